// What a callback key of an animation set means. A key's data points at a
// CallbackAction, which holds one reference for its key; when the controller passes
// the key, the SoundCallbackHandler it was handed plays the action's wave file.
// CutsceneCallbackKeyProvider gives the set "Cutscene_01" of the model
// "Data\AnimLandscape.x" its two sounds.
#pragma once

#include "platform/com.h"
#include "platform/d3dx9anim.h"

#include <string>

DEFINE_PLATFORM_GUID(IID_CallbackAction, 0x736fe02a, 0x717d, 0x491f, 0x87, 0xed, 0x4b, 0x16, 0x02, 0xc8, 0xf3, 0xca);

enum class CallbackActionKind : std::int32_t {
    None = 0,
    PlaySound = 1,
};

class CallbackAction final : public ComObject<IUnknown, IID_CallbackAction> {
public:
    // A new action of kind None without file name and with one reference; null when
    // memory runs out.
    static CallbackAction* Create();

    // The object behind `data` (a key's data pointer) when it is an action, with one
    // reference added for the caller; null otherwise.
    static CallbackAction* From(void* data);

    CallbackActionKind Kind() const { return kind; }
    // Empty unless the kind is PlaySound.
    const char* FileName() const { return fileName.c_str(); }
    // Makes this a PlaySound action of `waveFile`; false when the copy cannot be made.
    bool SetPlaySound(const char* waveFile);

private:
    CallbackAction() = default;
    ~CallbackAction() override = default;

    CallbackActionKind kind = CallbackActionKind::None;
    std::string fileName;
};

// The handler the Scene passes to AdvanceTime: plays the sound of every action it is
// handed, without waiting; anything else is ignored. Stateless.
class SoundCallbackHandler final : public ID3DXAnimationCallbackHandler {
public:
    SoundCallbackHandler() = default;
    virtual ~SoundCallbackHandler() = default;

    HRESULT HandleCallback(UINT track, void* callbackData) override;
};

// The CallbackKeyProvider the Scene registers on every model (context unused).
UINT CutsceneCallbackKeyProvider(void* context, const char* modelFileName, ID3DXKeyframedAnimationSet* animationSet,
                                 D3DXKEY_CALLBACK* keys);
