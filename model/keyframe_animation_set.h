// The system's own animation set. It is built from a keyframed set that D3DX loaded
// (possibly rebuilt with callback keys) and takes that set's place in the
// controller. It keeps a private copy of every key, interpolates scale and
// translation linearly and rotation spherically, remembers per animation and
// channel where the last search ended so that rising positions cost no rescan,
// and finds callback keys forwards or backwards across periods.
//
// Its periodic position always loops, whatever playback type the source had.
#pragma once

#include "platform/com.h"
#include "platform/d3dx9anim.h"
#include "platform/d3dx/animation/animation_names.h"

#include <string>
#include <unordered_map>
#include <vector>

DEFINE_PLATFORM_GUID(IID_KeyframeAnimationSet, 0x5b23b100, 0xe885, 0x4f63, 0xb0, 0x2e, 0x50, 0xfc, 0x99, 0xba, 0x03,
                     0xdd);

// The keys of one animation (the frame of the same name) with its search state.
struct AnimationKeys {
    std::string name;
    std::vector<D3DXKEY_VECTOR3> scaleKeys;
    std::vector<D3DXKEY_VECTOR3> translationKeys;
    std::vector<D3DXKEY_QUATERNION> rotationKeys;
    UINT scaleKeyCount = 0;
    UINT translationKeyCount = 0;
    UINT rotationKeyCount = 0;
    double ticksPerSecond = 1.0;
    UINT lastScaleKey = 0;
    UINT lastRotationKey = 0;
    UINT lastTranslationKey = 0;
    double lastPosition = 0.0;
    bool scaleInOrder = false;  // keys in time order, searched by halves
    bool rotationInOrder = false;
    bool translationInOrder = false;

    HRESULT GetSRT(double position, D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation);
};

class KeyframeAnimationSet final
    : public ComObject<ID3DXAnimationSet, IID_ID3DXAnimationSet, IID_KeyframeAnimationSet> {
public:
    // Copies everything from `source`, which must answer ID3DXKeyframedAnimationSet.
    // Throws the failing HRESULT (as an HRESULT value) when it cannot; nothing is
    // left allocated then. Starts with one reference.
    explicit KeyframeAnimationSet(ID3DXAnimationSet* source);

    // The object behind an interface pointer, when it is one of these sets (no
    // reference added); null otherwise.
    static KeyframeAnimationSet* From(IUnknown* object);

    // ---- ID3DXAnimationSet ----
    const char* GetName() override { return name.c_str(); }
    double GetPeriod() override { return period; }
    double GetPeriodicPosition(double position) override;
    UINT GetNumAnimations() override { return animationCount; }
    HRESULT GetAnimationNameByIndex(UINT index, const char** animationName) override;
    HRESULT GetAnimationIndexByName(const char* animationName, UINT* index) override;
    HRESULT GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                   D3DXVECTOR3* translation) override;
    HRESULT GetCallback(double position, DWORD flags, double* callbackPosition, void** callbackData) override;

    // ---- read access for tools and tests ----
    double TicksPerSecond() const { return ticksPerSecond; }
    UINT CallbackKeyCount() const { return callbackKeyCount; }
    const D3DXKEY_CALLBACK& CallbackKey(UINT index) const { return callbackKeys[index]; }
    const AnimationKeys& Animation(UINT index) const { return animations[index]; }

private:
    ~KeyframeAnimationSet() override = default;
    void CopyFrom(ID3DXKeyframedAnimationSet* source);

    std::string name;
    std::vector<AnimationKeys> animations;
    UINT animationCount = 0;
    // The first animation of each name, letter case aside: the controller asks for
    // one per output it binds.
    std::unordered_map<std::string, UINT, CaselessNameHash, CaselessNameEqual> firstByName;
    std::vector<D3DXKEY_CALLBACK> callbackKeys;  // data pointers copied, no references held
    UINT callbackKeyCount = 0;
    double period = 0.0;
    double ticksPerSecond = 1.0;
};
