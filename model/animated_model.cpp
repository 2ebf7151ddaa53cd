#include "model/animated_model.h"

#include "model/hierarchy_allocator.h"
#include "model/keyframe_animation_set.h"
#include "model/scene_mesh.h"

#include <cstring>
#include <new>

namespace {

// The working array of set references of the rebuild and the conversion.
ID3DXAnimationSet** NewSetArray(UINT count)
{
    return new (std::nothrow) ID3DXAnimationSet* [count] {};
}

// The keys of one animation of `source`, registered on `target` under the same name.
HRESULT CopyAnimation(ID3DXKeyframedAnimationSet* source, UINT j, ID3DXKeyframedAnimationSet* target)
{
    const UINT scaleCount = source->GetNumScaleKeys(j);
    const UINT rotationCount = source->GetNumRotationKeys(j);
    const UINT translationCount = source->GetNumTranslationKeys(j);
    const char* name = nullptr;
    HRESULT result = source->GetAnimationNameByIndex(j, &name);
    if (FAILED(result))
        return result;
    D3DXKEY_VECTOR3* scales = scaleCount ? new (std::nothrow) D3DXKEY_VECTOR3[scaleCount] : nullptr;
    D3DXKEY_QUATERNION* rotations = rotationCount ? new (std::nothrow) D3DXKEY_QUATERNION[rotationCount] : nullptr;
    D3DXKEY_VECTOR3* translations = translationCount ? new (std::nothrow) D3DXKEY_VECTOR3[translationCount] : nullptr;
    if ((scaleCount && !scales) || (rotationCount && !rotations) || (translationCount && !translations))
        result = E_OUTOFMEMORY;
    if (SUCCEEDED(result) && scaleCount)
        result = source->GetScaleKeys(j, scales);
    if (SUCCEEDED(result) && rotationCount)
        result = source->GetRotationKeys(j, rotations);
    if (SUCCEEDED(result) && translationCount)
        result = source->GetTranslationKeys(j, translations);
    if (SUCCEEDED(result))
        result = target->RegisterAnimationSRTKeys(name, scaleCount, rotationCount, translationCount, scales, rotations,
                                                  translations, nullptr);
    delete[] scales;
    delete[] rotations;
    delete[] translations;
    return result;
}

}  // namespace

AnimatedModel::AnimatedModel() { D3DXMatrixIdentity(&worldMatrix); }

AnimatedModel::~AnimatedModel() { Unload(); }

// ---- provider slots ----

const ProviderSlot& AnimatedModel::Provider(DWORD index) const
{
    static const ProviderSlot kEmpty;
    return index < kProviderSlotCount ? providers[index] : kEmpty;
}

bool AnimatedModel::StoreProvider(DWORD index, DWORD slotOfShape, ProviderFunction function, void* context)
{
    if (index >= kProviderSlotCount || index != slotOfShape)
        return false;
    // The slots are read while the hierarchy is built: changing them later would
    // not reach the loaded meshes.
    if (function != nullptr && frameRoot != nullptr)
        return false;
    providers[index].function = function;
    providers[index].context = context;
    return true;
}

bool AnimatedModel::RegisterProvider(DWORD index, TextureProvider function, void* context)
{
    return StoreProvider(index, kTextureProviderSlot, reinterpret_cast<ProviderFunction>(function), context);
}

bool AnimatedModel::RegisterProvider(DWORD index, EffectProvider function, void* context)
{
    return StoreProvider(index, kEffectProviderSlot, reinterpret_cast<ProviderFunction>(function), context);
}

bool AnimatedModel::RegisterProvider(DWORD index, AttributeIdProvider function, void* context)
{
    return StoreProvider(index, kAttributeIdProviderSlot, reinterpret_cast<ProviderFunction>(function), context);
}

bool AnimatedModel::RegisterProvider(DWORD index, CallbackKeyProvider function, void* context)
{
    return StoreProvider(index, kCallbackKeyProviderSlot, reinterpret_cast<ProviderFunction>(function), context);
}

bool AnimatedModel::RegisterProvider(DWORD index, std::nullptr_t, void* context)
{
    return StoreProvider(index, index, nullptr, context);
}

// ---- loading ----

HRESULT AnimatedModel::Load(const char* name, DWORD options, IDirect3DDevice9* newDevice, bool convertSets)
{
    if (name == nullptr || newDevice == nullptr)
        return D3DERR_INVALIDCALL;
    // A name the field cannot hold would later be compared cut short.
    if (std::strlen(name) >= kMaxFileName)
        return D3DERR_INVALIDCALL;
    Unload();
    newDevice->AddRef();
    device = newDevice;
    meshOptions = options;

    HierarchyAllocator allocator(this);
    D3DXFRAME* root = nullptr;
    HRESULT result = D3DXLoadMeshHierarchyFromX(name, meshOptions, device, &allocator, nullptr, &root, &controller);
    if (FAILED(result)) {
        frameRoot = nullptr;
        controller = nullptr;
        return result;
    }
    frameRoot = static_cast<ModelFrame*>(root);
    std::memcpy(fileName, name, std::strlen(name) + 1);
    if (controller == nullptr)
        return S_OK;
    EnsureControllerCapacity(0, 0, 0, 0, 0);
    if (providers[kCallbackKeyProviderSlot].function != nullptr)
        RebuildSetsWithCallbackKeys();
    if (convertSets)
        return ConvertAnimationSets();
    return S_OK;
}

void AnimatedModel::Unload()
{
    ReleaseAllCallbackData();
    if (frameRoot != nullptr) {
        HierarchyAllocator allocator(this);
        D3DXFrameDestroy(frameRoot, &allocator);
        frameRoot = nullptr;
    }
    SafeRelease(controller);
    SafeRelease(device);
    meshOptions = 0;
    fileName[0] = '\0';
}

HRESULT AnimatedModel::EnsureControllerCapacity(UINT sets, UINT tracks, UINT outputs, UINT events, UINT callbackKeys)
{
    if (sets != 0)
        minAnimationSets = sets;
    if (tracks != 0)
        minTracks = tracks;
    if (outputs != 0)
        minAnimationOutputs = outputs;
    if (events != 0)
        minEvents = events;
    if (callbackKeys != 0)
        maxCallbackKeys = callbackKeys;
    if (controller == nullptr)
        return S_OK;

    bool cloneNeeded = false;
    auto atLeast = [&cloneNeeded](UINT have, UINT least) {
        if (have >= least)
            return have;
        cloneNeeded = true;
        return least;
    };
    const UINT newOutputs = atLeast(controller->GetMaxNumAnimationOutputs(), minAnimationOutputs);
    const UINT newSets = atLeast(controller->GetMaxNumAnimationSets(), minAnimationSets);
    const UINT newTracks = atLeast(controller->GetMaxNumTracks(), minTracks);
    const UINT newEvents = atLeast(controller->GetMaxNumEvents(), minEvents);
    if (!cloneNeeded)
        return S_OK;
    ID3DXAnimationController* clone = nullptr;
    HRESULT result = controller->CloneAnimationController(newOutputs, newSets, newTracks, newEvents, &clone);
    if (FAILED(result))
        return result;
    controller->Release();
    controller = clone;
    return S_OK;
}

// Takes every set out of the controller, in its order, into `sets` (one reference each).
// They are taken from the last, so that none of the others moves.
HRESULT AnimatedModel::TakeAllSets(ID3DXAnimationSet** sets, UINT count)
{
    for (UINT k = count; k-- > 0;) {
        ID3DXAnimationSet* set = nullptr;
        HRESULT result = controller->GetAnimationSet(k, &set);
        if (FAILED(result) || set == nullptr) {
            // What is out goes back behind the rest, so that no set is lost.
            RegisterAllSets(sets + k + 1, count - k - 1);
            return FAILED(result) ? result : E_FAIL;
        }
        sets[k] = set;
        set->AddRef();
        controller->UnregisterAnimationSet(set);
        set->Release();
    }
    return S_OK;
}

// Registers every set of `sets` in order, gives up the array's references and
// puts track 0 on the first set.
void AnimatedModel::RegisterAllSets(ID3DXAnimationSet** sets, UINT count)
{
    for (UINT k = 0; k < count; ++k) {
        if (sets[k] == nullptr)
            continue;
        controller->RegisterAnimationSet(sets[k]);
        SafeRelease(sets[k]);
    }
    ID3DXAnimationSet* first = nullptr;
    if (SUCCEEDED(controller->GetAnimationSet(0, &first)) && first != nullptr) {
        controller->SetTrackAnimationSet(0, first);
        first->Release();
    }
}

// The data objects of keys a set now carries belong to the model from here on.
bool AnimatedModel::KeepCallbackData(const D3DXKEY_CALLBACK* keys, UINT count)
{
    try {
        callbackData.reserve(callbackData.size() + count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (UINT k = 0; k < count; ++k)
        if (keys[k].pCallbackData != nullptr)
            callbackData.push_back(static_cast<IUnknown*>(keys[k].pCallbackData));
    return true;
}

// A new keyframed set like `source` with the provider's callback keys, or null when
// the provider gives none or the set cannot be rebuilt.
ID3DXAnimationSet* AnimatedModel::RebuiltSet(ID3DXAnimationSet* source, D3DXKEY_CALLBACK* keyBuffer)
{
    ID3DXKeyframedAnimationSet* keyframed = nullptr;
    if (FAILED(source->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyframed))) ||
        keyframed == nullptr)
        return nullptr;
    const ProviderSlot& slot = providers[kCallbackKeyProviderSlot];
    UINT count = slot.As<CallbackKeyProvider>()(slot.context, fileName, keyframed, keyBuffer);
    // A provider cannot write more keys than the buffer holds; a larger answer is not believed.
    if (count > maxCallbackKeys)
        count = maxCallbackKeys;
    if (count == 0) {
        keyframed->Release();
        return nullptr;
    }
    ID3DXKeyframedAnimationSet* rebuilt = nullptr;
    HRESULT result = D3DXCreateKeyframedAnimationSet(keyframed->GetName(), keyframed->GetSourceTicksPerSecond(),
                                                     keyframed->GetPlaybackType(), keyframed->GetNumAnimations(), count,
                                                     keyBuffer, &rebuilt);
    const UINT animations = keyframed->GetNumAnimations();
    for (UINT j = 0; SUCCEEDED(result) && j < animations; ++j)
        result = CopyAnimation(keyframed, j, rebuilt);
    keyframed->Release();
    // The keys' data is the model's whether the set took them or not: a set left
    // without them must not lose the references the provider handed over.
    if (SUCCEEDED(result) && KeepCallbackData(keyBuffer, count))
        return rebuilt;
    SafeRelease(rebuilt);
    for (UINT k = 0; k < count; ++k)
        if (keyBuffer[k].pCallbackData != nullptr)
            static_cast<IUnknown*>(keyBuffer[k].pCallbackData)->Release();
    return nullptr;
}

HRESULT AnimatedModel::RebuildSetsWithCallbackKeys()
{
    if (controller == nullptr || controller->GetNumAnimationSets() == 0)
        return D3DERR_INVALIDCALL;
    const UINT n = controller->GetNumAnimationSets();
    auto* keyBuffer = new (std::nothrow) D3DXKEY_CALLBACK[maxCallbackKeys];
    ID3DXAnimationSet** sets = NewSetArray(n);
    if (keyBuffer == nullptr || sets == nullptr) {
        delete[] keyBuffer;
        delete[] sets;
        return E_OUTOFMEMORY;
    }
    HRESULT result = TakeAllSets(sets, n);
    if (SUCCEEDED(result)) {
        for (UINT k = 0; k < n; ++k) {
            if (ID3DXAnimationSet* rebuilt = RebuiltSet(sets[k], keyBuffer)) {
                sets[k]->Release();
                sets[k] = rebuilt;
            }
        }
        RegisterAllSets(sets, n);
    }
    delete[] sets;
    delete[] keyBuffer;
    return result;
}

HRESULT AnimatedModel::ConvertAnimationSets()
{
    if (controller == nullptr || controller->GetNumAnimationSets() == 0)
        return D3DERR_INVALIDCALL;
    const UINT n = controller->GetNumAnimationSets();
    ID3DXAnimationSet** sets = NewSetArray(n);
    if (sets == nullptr)
        return E_OUTOFMEMORY;
    HRESULT result = TakeAllSets(sets, n);
    if (SUCCEEDED(result)) {
        for (UINT i = 0; i < n; ++i) {
            KeyframeAnimationSet* converted = nullptr;
            try {
                converted = new KeyframeAnimationSet(sets[i]);
            } catch (...) {
                // The set stays as it was loaded.
                continue;
            }
            sets[i]->Release();
            sets[i] = converted;
        }
        RegisterAllSets(sets, n);
    }
    delete[] sets;
    return result;
}

// Every key's data holds one reference, which the model gives up here, once per key.
void AnimatedModel::ReleaseAllCallbackData()
{
    for (IUnknown* data : callbackData)
        data->Release();
    callbackData.clear();
}

// ---- controller ----

ID3DXAnimationController* AnimatedModel::DetachController()
{
    ID3DXAnimationController* detached = controller;
    controller = nullptr;
    return detached;
}

void AnimatedModel::SetController(ID3DXAnimationController* newController, bool applyNow)
{
    if (newController != nullptr)
        newController->AddRef();
    SafeRelease(controller);
    controller = newController;
    if (applyNow && controller != nullptr)
        controller->AdvanceTime(0.0, nullptr);
}

// ---- time and frames ----

void AnimatedModel::SetWorldMatrix(const D3DXMATRIX* matrix, bool updateFrames)
{
    if (matrix != nullptr)
        worldMatrix = *matrix;
    else
        D3DXMatrixIdentity(&worldMatrix);
    if (frameRoot != nullptr && updateFrames)
        UpdateFrameMatrices(frameRoot, matrix);
}

void AnimatedModel::ResetTime(bool updateFrames)
{
    if (frameRoot == nullptr)
        return;
    if (controller != nullptr)
        controller->ResetTime();
    if (updateFrames)
        UpdateFrameMatrices(frameRoot, &worldMatrix);
}

void AnimatedModel::AdvanceTime(double seconds, bool updateFrames, ID3DXAnimationCallbackHandler* handler)
{
    if (frameRoot == nullptr)
        return;
    if (controller != nullptr)
        controller->AdvanceTime(seconds, handler);
    if (updateFrames)
        UpdateFrameMatrices(frameRoot, &worldMatrix);
}

// Siblings are a loop and children recurse: a file may hold any number of
// siblings, while the reader bounds how deep frames nest.
void AnimatedModel::UpdateFrameMatrices(ModelFrame* frame, const D3DXMATRIX* parent)
{
    for (; frame != nullptr; frame = static_cast<ModelFrame*>(frame->pFrameSibling)) {
        if (parent != nullptr)
            D3DXMatrixMultiply(&frame->combinedTransform, &frame->TransformationMatrix, parent);
        else
            frame->combinedTransform = frame->TransformationMatrix;
        if (frame->pFrameFirstChild != nullptr)
            UpdateFrameMatrices(static_cast<ModelFrame*>(frame->pFrameFirstChild), &frame->combinedTransform);
    }
}

// ---- drawing ----

void AnimatedModel::DrawAllGroups()
{
    if (frameRoot != nullptr)
        DrawFrame(frameRoot, -1);
}

void AnimatedModel::DrawGroup(LONG attributeId)
{
    if (frameRoot != nullptr)
        DrawFrame(frameRoot, attributeId);
}

void AnimatedModel::DrawContainers(ModelFrame* frame, LONG attributeId)
{
    device->SetTransform(D3DTS_WORLD, &frame->combinedTransform);
    for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
        SceneMesh* mesh = static_cast<ModelMeshContainer*>(c)->sceneMesh;
        if (mesh == nullptr)
            continue;
        if (attributeId < 0)
            mesh->DrawAllGroups();
        else
            mesh->DrawGroup(static_cast<DWORD>(attributeId));
    }
}

// The frames are drawn in the order they always have been: `first` and all its
// siblings, then the children of each, from the last sibling back to the first.
// The chain is walked back by turning its sibling links round and restoring them
// on the way, so a chain of any length needs neither recursion nor storage; only
// nesting recurses, and the reader bounds how deep that goes.
void AnimatedModel::DrawFrame(ModelFrame* first, LONG attributeId)
{
    D3DXFRAME* reversed = nullptr;
    for (D3DXFRAME* frame = first; frame != nullptr;) {
        DrawContainers(static_cast<ModelFrame*>(frame), attributeId);
        D3DXFRAME* next = frame->pFrameSibling;
        frame->pFrameSibling = reversed;
        reversed = frame;
        frame = next;
    }
    D3DXFRAME* restored = nullptr;
    for (D3DXFRAME* frame = reversed; frame != nullptr;) {
        D3DXFRAME* next = frame->pFrameSibling;
        frame->pFrameSibling = restored;
        restored = frame;
        if (frame->pFrameFirstChild != nullptr)
            DrawFrame(static_cast<ModelFrame*>(frame->pFrameFirstChild), attributeId);
        frame = next;
    }
}
