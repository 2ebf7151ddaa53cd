// One X file loaded as a frame hierarchy with an animation controller. The model is
// loaded once and may be placed many times: each placement can keep its own clone
// of the controller and put it into the model before advancing or drawing (the
// model itself knows nothing of placements).
//
// Loading is customised through four provider slots, plain functions with a
// context handed back as their first argument: slots 0 to 2 are asked while the
// mesh containers are built (HierarchyAllocator), slot 3 right after the file is
// read, to give animation sets callback keys.
#pragma once

#include "platform/d3dx9anim.h"

#include <cstddef>
#include <vector>

struct ModelFrame;

// Slot 0: the texture of an X-file material (its texture file name may be empty).
// The receiver adds its own reference to what is returned.
typedef IDirect3DTexture9* (*TextureProvider)(void* context, const char* textureFileName);
// Slot 1: the effect of an X-file material. The receiver adds its own reference.
typedef ID3DXEffect* (*EffectProvider)(void* context, const D3DXEFFECTINSTANCE* effectInstance);
// Slot 2: the caller-wide attribute id under which a material's triangles are drawn.
typedef DWORD (*AttributeIdProvider)(void* context, const char* textureFileName, const D3DMATERIAL9* material,
                                     const D3DXEFFECTINSTANCE* effectInstance);
// Slot 3: writes callback keys (time in the set's ticks, data holding one reference
// for its key) for `animationSet` into `keys`, which has room for the model's
// `maxCallbackKeys`; answers how many were written (0 leaves the set unchanged).
typedef UINT (*CallbackKeyProvider)(void* context, const char* modelFileName, ID3DXKeyframedAnimationSet* animationSet,
                                    D3DXKEY_CALLBACK* keys);

// Any of the four shapes, kept untyped in its slot.
typedef void (*ProviderFunction)();

struct ProviderSlot {
    ProviderFunction function = nullptr;  // empty when unregistered
    void* context = nullptr;

    template <typename Function>
    Function As() const
    {
        return reinterpret_cast<Function>(function);
    }
};

class AnimatedModel {
public:
    enum : DWORD {
        kTextureProviderSlot = 0,
        kEffectProviderSlot = 1,
        kAttributeIdProviderSlot = 2,
        kCallbackKeyProviderSlot = 3,
        kProviderSlotCount = 4,
    };
    static constexpr std::size_t kMaxFileName = 260;  // with the terminating zero

    AnimatedModel();
    virtual ~AnimatedModel();
    AnimatedModel(const AnimatedModel&) = delete;
    AnimatedModel& operator=(const AnimatedModel&) = delete;

    // Registering is refused once a hierarchy is loaded; clearing (a null function)
    // is always allowed. Each slot takes only its own function shape: a function
    // offered for another slot's index is refused.
    bool RegisterProvider(DWORD index, TextureProvider function, void* context);
    bool RegisterProvider(DWORD index, EffectProvider function, void* context);
    bool RegisterProvider(DWORD index, AttributeIdProvider function, void* context);
    bool RegisterProvider(DWORD index, CallbackKeyProvider function, void* context);
    bool RegisterProvider(DWORD index, std::nullptr_t function, void* context);

    HRESULT Load(const char* fileName, DWORD meshOptions, IDirect3DDevice9* device, bool convertSets);
    virtual void Unload();
    HRESULT EnsureControllerCapacity(UINT sets, UINT tracks, UINT outputs, UINT events, UINT callbackKeys);

    const char* FileName() const { return fileName; }
    // The held controller passes to the caller with its reference; the model holds none.
    ID3DXAnimationController* DetachController();
    // Holds `newController` (may be null) with a reference of its own; with
    // `applyNow` its current pose is written into the frames at once.
    void SetController(ID3DXAnimationController* newController, bool applyNow);

    // A null matrix stands for identity.
    virtual void SetWorldMatrix(const D3DXMATRIX* matrix, bool updateFrames);
    virtual void ResetTime(bool updateFrames);
    virtual void AdvanceTime(double seconds, bool updateFrames, ID3DXAnimationCallbackHandler* handler);
    virtual void DrawAllGroups();
    // A negative id draws every group.
    virtual void DrawGroup(LONG attributeId);

    // ---- read access for the allocator, tools and tests ----
    ModelFrame* FrameRoot() const { return frameRoot; }
    ID3DXAnimationController* Controller() const { return controller; }  // no reference added
    IDirect3DDevice9* Device() const { return device; }
    // An index past the slots answers an empty slot.
    const ProviderSlot& Provider(DWORD index) const;
    const D3DXMATRIX& WorldMatrix() const { return worldMatrix; }
    DWORD MeshOptions() const { return meshOptions; }
    UINT MinTracks() const { return minTracks; }
    UINT MinAnimationSets() const { return minAnimationSets; }
    UINT MinAnimationOutputs() const { return minAnimationOutputs; }
    UINT MinEvents() const { return minEvents; }
    UINT MaxCallbackKeys() const { return maxCallbackKeys; }
    // The callback data objects the model holds for the keys of its sets.
    std::size_t CallbackDataCount() const { return callbackData.size(); }

protected:
    // Combined matrices below `parent` (null: each frame's own local matrix).
    void UpdateFrameMatrices(ModelFrame* frame, const D3DXMATRIX* parent);
    void DrawFrame(ModelFrame* first, LONG attributeId);
    void DrawContainers(ModelFrame* frame, LONG attributeId);
    HRESULT RebuildSetsWithCallbackKeys();
    HRESULT ConvertAnimationSets();
    void ReleaseAllCallbackData();

private:
    bool StoreProvider(DWORD index, DWORD slotOfShape, ProviderFunction function, void* context);
    HRESULT TakeAllSets(ID3DXAnimationSet** sets, UINT count);
    void RegisterAllSets(ID3DXAnimationSet** sets, UINT count);
    ID3DXAnimationSet* RebuiltSet(ID3DXAnimationSet* source, D3DXKEY_CALLBACK* keyBuffer);
    bool KeepCallbackData(const D3DXKEY_CALLBACK* keys, UINT count);

    ModelFrame* frameRoot = nullptr;
    ID3DXAnimationController* controller = nullptr;
    IDirect3DDevice9* device = nullptr;
    ProviderSlot providers[kProviderSlotCount];
    char fileName[kMaxFileName] = {};
    D3DXMATRIX worldMatrix;
    DWORD meshOptions = 0;
    UINT minTracks = 2;
    UINT minAnimationSets = 1;
    UINT minAnimationOutputs = 1;
    UINT minEvents = 30;
    UINT maxCallbackKeys = 1024;
    // One reference for every callback key the provider wrote into a set of this
    // model, released at Unload. The model keeps them itself rather than finding
    // them through the controller, which a placement may have taken away.
    std::vector<IUnknown*> callbackData;
};
