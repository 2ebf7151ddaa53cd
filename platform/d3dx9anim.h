// D3DX frame hierarchies, .x file loading and animation: keyframed animation sets,
// the animation controller and the caller-implemented allocation and callback
// interfaces. Implemented in platform/d3dx/xfile and platform/d3dx/animation.
#pragma once

#include "platform/d3dx9mesh.h"

struct ID3DXAnimationSet;
struct ID3DXKeyframedAnimationSet;
struct ID3DXAnimationController;
struct ID3DXAnimationCallbackHandler;
struct ID3DXAllocateHierarchy;
struct ID3DXLoadUserData;
struct ID3DXSkinInfo;
typedef ID3DXAnimationSet* LPD3DXANIMATIONSET;
typedef ID3DXKeyframedAnimationSet* LPD3DXKEYFRAMEDANIMATIONSET;
typedef ID3DXAnimationController* LPD3DXANIMATIONCONTROLLER;
typedef ID3DXAnimationCallbackHandler* LPD3DXANIMATIONCALLBACKHANDLER;
typedef ID3DXAllocateHierarchy* LPD3DXALLOCATEHIERARCHY;
typedef ID3DXSkinInfo* LPD3DXSKININFO;

DEFINE_PLATFORM_GUID(IID_ID3DXAnimationSet, 0x698cfb3f, 0x9289, 0x4d95, 0x9a, 0x57, 0x33, 0xa9, 0x4b, 0x5a, 0x65, 0xf9);
DEFINE_PLATFORM_GUID(IID_ID3DXKeyframedAnimationSet, 0xfa4e8e3a, 0x9786, 0x407d, 0x8b, 0x4c, 0x59, 0x95, 0x89, 0x37,
                     0x64, 0xaf);
DEFINE_PLATFORM_GUID(IID_ID3DXAnimationController, 0xac8948ec, 0xf86d, 0x43e2, 0x96, 0xde, 0x31, 0xfc, 0x35, 0xf9, 0x6d,
                     0x9e);
DEFINE_PLATFORM_GUID(IID_ID3DXSkinInfo, 0x11eaa540, 0xf9a6, 0x4d49, 0xae, 0x6a, 0xe1, 0x92, 0x21, 0xf7, 0x0c, 0xc4);

// ---- keys: times are in ticks (the set's source ticks per second) ----
struct D3DXKEY_VECTOR3 {
    float Time;
    D3DXVECTOR3 Value;
};
// Rotation keys hold the .x file's quaternion (reordered to x, y, z, w): the
// conjugate of the row-vector rotation. GetSRT answers the conjugate of their
// interpolation, ready for D3DXMatrixRotationQuaternion.
struct D3DXKEY_QUATERNION {
    float Time;
    D3DXQUATERNION Value;
};
struct D3DXKEY_CALLBACK {
    float Time;
    void* pCallbackData;
};
typedef D3DXKEY_VECTOR3* LPD3DXKEY_VECTOR3;
typedef D3DXKEY_QUATERNION* LPD3DXKEY_QUATERNION;
typedef D3DXKEY_CALLBACK* LPD3DXKEY_CALLBACK;

enum D3DXPLAYBACK_TYPE : DWORD {
    D3DXPLAY_LOOP = 0,
    D3DXPLAY_ONCE = 1,
    D3DXPLAY_PINGPONG = 2,
};

enum D3DXCALLBACK_SEARCH_FLAGS : DWORD {
    D3DXCALLBACK_SEARCH_EXCLUDING_INITIAL_POSITION = 0x01,
    D3DXCALLBACK_SEARCH_BEHIND_INITIAL_POSITION = 0x02,
};

enum D3DXPRIORITY_TYPE : DWORD {
    D3DXPRIORITY_LOW = 0,
    D3DXPRIORITY_HIGH = 1,
};

struct D3DXTRACK_DESC {
    D3DXPRIORITY_TYPE Priority;
    float Weight;
    float Speed;
    double Position;
    BOOL Enable;
};

// ---- frame hierarchy ----
enum D3DXMESHDATATYPE : DWORD {
    D3DXMESHTYPE_MESH = 1,
    D3DXMESHTYPE_PMESH = 2,
    D3DXMESHTYPE_PATCHMESH = 3,
};

struct D3DXMESHDATA {
    D3DXMESHDATATYPE Type;
    union {
        ID3DXMesh* pMesh;
        ID3DXPMesh* pPMesh;
        IUnknown* pPatchMesh;
    };
};

struct D3DXMESHCONTAINER {
    char* Name;
    D3DXMESHDATA MeshData;
    D3DXMATERIAL* pMaterials;
    D3DXEFFECTINSTANCE* pEffects;
    DWORD NumMaterials;
    DWORD* pAdjacency;
    ID3DXSkinInfo* pSkinInfo;
    D3DXMESHCONTAINER* pNextMeshContainer;
};
typedef D3DXMESHCONTAINER* LPD3DXMESHCONTAINER;

struct D3DXFRAME {
    char* Name;
    D3DXMATRIX TransformationMatrix;
    D3DXMESHCONTAINER* pMeshContainer;
    D3DXFRAME* pFrameSibling;
    D3DXFRAME* pFrameFirstChild;
};
typedef D3DXFRAME* LPD3DXFRAME;

// Implemented by the caller of D3DXLoadMeshHierarchyFromX: makes and frees every
// frame and mesh container of the hierarchy. Not reference counted.
struct ID3DXAllocateHierarchy {
    virtual HRESULT CreateFrame(const char* name, D3DXFRAME** newFrame) = 0;
    virtual HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                        const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                        const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                        D3DXMESHCONTAINER** newMeshContainer) = 0;
    virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
    virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) = 0;

protected:
    ~ID3DXAllocateHierarchy() = default;
};

// Optional caller hook for top-level and child data objects the loader does not know.
struct ID3DXLoadUserData {
    virtual HRESULT LoadTopLevelData(const void* xofChildData) = 0;
    virtual HRESULT LoadFrameChildData(D3DXFRAME* frame, const void* xofChildData) = 0;
    virtual HRESULT LoadMeshChildData(D3DXMESHCONTAINER* meshContainer, const void* xofChildData) = 0;

protected:
    ~ID3DXLoadUserData() = default;
};

// Skin weights of a mesh, as read from an .x file.
struct ID3DXSkinInfo : IUnknown {
    virtual DWORD GetNumBones() = 0;
    virtual const char* GetBoneName(DWORD bone) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
    virtual D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) = 0;
};

// ---- animation sets ----
// Positions are in seconds. GetSRT takes a periodic position (GetPeriodicPosition).
// GetCallback searches the callback keys on the unwrapped timeline, where a looping
// set meets its keys again in every period: forwards for the first key at or after
// `position` (after it with EXCLUDING_INITIAL_POSITION), backwards with
// BEHIND_INITIAL_POSITION; D3DERR_NOTFOUND when there is none.
struct ID3DXAnimationSet : IUnknown {
    virtual const char* GetName() = 0;
    virtual double GetPeriod() = 0;
    virtual double GetPeriodicPosition(double position) = 0;
    virtual UINT GetNumAnimations() = 0;
    virtual HRESULT GetAnimationNameByIndex(UINT index, const char** name) = 0;
    virtual HRESULT GetAnimationIndexByName(const char* name, UINT* index) = 0;
    virtual HRESULT GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale, D3DXQUATERNION* rotation,
                           D3DXVECTOR3* translation) = 0;
    virtual HRESULT GetCallback(double position, DWORD flags, double* callbackPosition, void** callbackData) = 0;
};

// Keys are kept sorted by time (equal times in the order given); a Set*Key that
// would break the order fails. The period runs from 0 to the latest scale,
// rotation or translation key; animation names match without regard to case.
struct ID3DXKeyframedAnimationSet : ID3DXAnimationSet {
    virtual D3DXPLAYBACK_TYPE GetPlaybackType() = 0;
    virtual double GetSourceTicksPerSecond() = 0;
    virtual UINT GetNumScaleKeys(UINT animation) = 0;
    virtual HRESULT GetScaleKeys(UINT animation, D3DXKEY_VECTOR3* keys) = 0;
    virtual HRESULT GetScaleKey(UINT animation, UINT key, D3DXKEY_VECTOR3* value) = 0;
    virtual HRESULT SetScaleKey(UINT animation, UINT key, const D3DXKEY_VECTOR3* value) = 0;
    virtual UINT GetNumTranslationKeys(UINT animation) = 0;
    virtual HRESULT GetTranslationKeys(UINT animation, D3DXKEY_VECTOR3* keys) = 0;
    virtual HRESULT GetTranslationKey(UINT animation, UINT key, D3DXKEY_VECTOR3* value) = 0;
    virtual HRESULT SetTranslationKey(UINT animation, UINT key, const D3DXKEY_VECTOR3* value) = 0;
    virtual UINT GetNumRotationKeys(UINT animation) = 0;
    virtual HRESULT GetRotationKeys(UINT animation, D3DXKEY_QUATERNION* keys) = 0;
    virtual HRESULT GetRotationKey(UINT animation, UINT key, D3DXKEY_QUATERNION* value) = 0;
    virtual HRESULT SetRotationKey(UINT animation, UINT key, const D3DXKEY_QUATERNION* value) = 0;
    virtual HRESULT UnregisterScaleKey(UINT animation, UINT key) = 0;
    virtual HRESULT UnregisterRotationKey(UINT animation, UINT key) = 0;
    virtual HRESULT UnregisterTranslationKey(UINT animation, UINT key) = 0;
    virtual UINT GetNumCallbackKeys() = 0;
    virtual HRESULT GetCallbackKeys(D3DXKEY_CALLBACK* keys) = 0;
    virtual HRESULT GetCallbackKey(UINT key, D3DXKEY_CALLBACK* value) = 0;
    virtual HRESULT SetCallbackKey(UINT key, const D3DXKEY_CALLBACK* value) = 0;
    // Adds an animation with copies of the given keys; its index goes to `animationIndex` when given.
    virtual HRESULT RegisterAnimationSRTKeys(const char* name, UINT numScaleKeys, UINT numRotationKeys,
                                             UINT numTranslationKeys, const D3DXKEY_VECTOR3* scaleKeys,
                                             const D3DXKEY_QUATERNION* rotationKeys,
                                             const D3DXKEY_VECTOR3* translationKeys, UINT* animationIndex) = 0;
    virtual HRESULT UnregisterAnimation(UINT index) = 0;
};

// Implemented by the caller of AdvanceTime: told of every callback key passed.
struct ID3DXAnimationCallbackHandler {
    virtual HRESULT HandleCallback(UINT track, void* callbackData) = 0;

protected:
    ~ID3DXAnimationCallbackHandler() = default;
};

// Tracks start enabled with weight 1, speed 1, position 0 and low priority. Tracks
// and registered sets each hold one reference to their set; unregistering a set
// also takes it off every track. AdvanceTime moves each enabled track with a set,
// hands every callback key passed to the handler ([old, new) in track time), then
// writes each output's pose as Scaling * RotationQuaternion * Translation.
// The priority blend (0.5 at creation) is the share of the high-priority tracks.
struct ID3DXAnimationController : IUnknown {
    virtual UINT GetMaxNumAnimationOutputs() = 0;
    virtual UINT GetMaxNumAnimationSets() = 0;
    virtual UINT GetMaxNumTracks() = 0;
    virtual UINT GetMaxNumEvents() = 0;
    // Binds the animation named `name` to where its pose is written; any output may be null.
    virtual HRESULT RegisterAnimationOutput(const char* name, D3DXMATRIX* matrix, D3DXVECTOR3* scale,
                                            D3DXQUATERNION* rotation, D3DXVECTOR3* translation) = 0;
    virtual HRESULT RegisterAnimationSet(ID3DXAnimationSet* animationSet) = 0;
    virtual HRESULT UnregisterAnimationSet(ID3DXAnimationSet* animationSet) = 0;
    virtual UINT GetNumAnimationSets() = 0;
    virtual HRESULT GetAnimationSet(UINT index, ID3DXAnimationSet** animationSet) = 0;
    virtual HRESULT GetAnimationSetByName(const char* name, ID3DXAnimationSet** animationSet) = 0;
    virtual HRESULT AdvanceTime(double timeDelta, ID3DXAnimationCallbackHandler* callbackHandler) = 0;
    virtual HRESULT ResetTime() = 0;
    virtual double GetTime() = 0;
    virtual HRESULT SetTrackAnimationSet(UINT track, ID3DXAnimationSet* animationSet) = 0;
    virtual HRESULT GetTrackAnimationSet(UINT track, ID3DXAnimationSet** animationSet) = 0;
    virtual HRESULT SetTrackPriority(UINT track, D3DXPRIORITY_TYPE priority) = 0;
    virtual HRESULT SetTrackSpeed(UINT track, float speed) = 0;
    virtual HRESULT SetTrackWeight(UINT track, float weight) = 0;
    virtual HRESULT SetTrackPosition(UINT track, double position) = 0;
    virtual HRESULT SetTrackEnable(UINT track, BOOL enable) = 0;
    virtual HRESULT SetTrackDesc(UINT track, const D3DXTRACK_DESC* desc) = 0;
    virtual HRESULT GetTrackDesc(UINT track, D3DXTRACK_DESC* desc) = 0;
    virtual HRESULT SetPriorityBlend(float blendWeight) = 0;
    virtual float GetPriorityBlend() = 0;
    virtual HRESULT CloneAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                             UINT maxNumEvents, ID3DXAnimationController** clone) = 0;
};

// Reads an .x file: every frame and mesh container is made through `allocator`;
// the root frame goes to `frameHierarchy`, the controller (null without
// animation) to `animController`. The caller frees with D3DXFrameDestroy.
HRESULT D3DXLoadMeshHierarchyFromXA(const char* filename, DWORD meshOptions, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* allocator, ID3DXLoadUserData* userDataLoader,
                                    D3DXFRAME** frameHierarchy, ID3DXAnimationController** animController);
#define D3DXLoadMeshHierarchyFromX D3DXLoadMeshHierarchyFromXA
HRESULT D3DXFrameDestroy(D3DXFRAME* frameRoot, ID3DXAllocateHierarchy* allocator);
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* frameRoot, const char* name);

// `numAnimations` is how many animations RegisterAnimationSRTKeys may add.
HRESULT D3DXCreateKeyframedAnimationSet(const char* name, double ticksPerSecond, D3DXPLAYBACK_TYPE playback,
                                        UINT numAnimations, UINT numCallbackKeys, const D3DXKEY_CALLBACK* callbackKeys,
                                        ID3DXKeyframedAnimationSet** animationSet);
HRESULT D3DXCreateAnimationController(UINT maxNumAnimationOutputs, UINT maxNumAnimationSets, UINT maxNumTracks,
                                      UINT maxNumEvents, ID3DXAnimationController** controller);
