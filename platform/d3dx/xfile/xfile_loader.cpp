// D3DXLoadMeshHierarchyFromXA, D3DXFrameDestroy and D3DXFrameFind: the read model handed
// to the caller's allocator, and the animation sets put into a controller.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/d3dx9anim.h"
#include "platform/d3dx/mesh/mesh_objects.h"
#include "platform/d3dx/xfile/xfile_loader.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"

namespace {

using namespace xfile;

// Controller capacities beyond what the file itself needs.
constexpr UINT kDefaultTracks = 2;
constexpr UINT kDefaultEvents = 30;

// The skin weights of one mesh, as ID3DXSkinInfo.
class SkinInfo final : public ComObject<ID3DXSkinInfo, IID_ID3DXSkinInfo> {
public:
    explicit SkinInfo(std::vector<SkinBoneData> bones) : bones_(std::move(bones)) {}

    DWORD GetNumBones() override { return static_cast<DWORD>(bones_.size()); }
    const char* GetBoneName(DWORD bone) override { return bone < bones_.size() ? bones_[bone].name.c_str() : nullptr; }
    DWORD GetNumBoneInfluences(DWORD bone) override
    {
        return bone < bones_.size() ? static_cast<DWORD>(bones_[bone].vertices.size()) : 0;
    }
    HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) override
    {
        if (bone >= bones_.size() || vertices == nullptr || weights == nullptr)
            return D3DERR_INVALIDCALL;
        const SkinBoneData& b = bones_[bone];
        if (!b.vertices.empty()) {
            std::memcpy(vertices, b.vertices.data(), b.vertices.size() * sizeof(DWORD));
            std::memcpy(weights, b.weights.data(), b.weights.size() * sizeof(float));
        }
        return S_OK;
    }
    D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) override
    {
        return bone < bones_.size() ? &bones_[bone].offset : nullptr;
    }

private:
    ~SkinInfo() override = default;
    std::vector<SkinBoneData> bones_;
};

template <class T>
void ReleaseIf(T*& p)
{
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// Arrays are built by appending, a piece at a time through a small buffer, so that no
// clearing pass runs over storage every byte of which is written next.
constexpr std::size_t kPieceBytes = 64 << 10;

std::vector<BYTE> VertexBytes(MeshData& data)
{
    if (!data.stream.empty() && data.stream.size() == std::size_t{data.vertexCount} * data.stride) {
        WriteVertices(data, data.stream.data());
        return std::move(data.stream);
    }
    std::vector<BYTE> out;
    out.reserve(std::size_t{data.vertexCount} * data.stride);
    PrefaultForWrite(out.data(), out.capacity());
    const std::uint64_t perPiece = std::max<std::uint64_t>(1, kPieceBytes / data.stride);
    std::vector<BYTE> piece(static_cast<std::size_t>(perPiece) * data.stride);
    for (std::uint64_t first = 0; first < data.vertexCount; first += perPiece) {
        std::uint64_t count = std::min<std::uint64_t>(perPiece, data.vertexCount - first);
        WriteVertices(data, first, count, piece.data());
        out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(count * data.stride));
    }
    return out;
}

// The D3DX mesh of built triangles: 16-bit indices unless the caller asked for 32 or the
// vertices need them. The indices and attribute ids move into the mesh.
HRESULT CreateD3DXMesh(MeshData& data, DWORD options, IDirect3DDevice9* device, ID3DXMesh** out)
{
    *out = nullptr;
    if (data.vertexCount > 0xFFFF)
        options |= D3DXMESH_32BIT;
    d3dxmesh::FilledArrays arrays;
    try {
        arrays.vertices = VertexBytes(data);
        arrays.vertexCount = data.vertexCount;
        arrays.indices = data.indices.TakeBytes((options & D3DXMESH_32BIT) != 0);
        arrays.attributes = std::move(data.attributes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    }
    d3dxmesh::Mesh* mesh = nullptr;
    HRESULT hr = d3dxmesh::CreateFilledMeshObject(options, data.fvf, device, arrays, &mesh);
    if (FAILED(hr))
        return hr;
    if (mesh == nullptr)
        return E_FAIL;
    *out = mesh;
    return S_OK;
}

// What D3DX hands the allocator alongside a mesh: pointers into `data`, alive for the call.
struct ContainerArguments {
    std::vector<D3DXMATERIAL> materials;
    std::vector<D3DXEFFECTINSTANCE> effects;
    std::vector<std::vector<D3DXEFFECTDEFAULT>> defaults;

    explicit ContainerArguments(MeshData& data)
    {
        materials.resize(data.materials.size());
        effects.resize(data.materials.size());
        defaults.resize(data.materials.size());
        for (std::size_t i = 0; i < data.materials.size(); ++i) {
            MaterialData& m = data.materials[i];
            materials[i].MatD3D = m.material;
            materials[i].pTextureFilename = m.hasTexture ? m.textureFilename.data() : nullptr;
            D3DXEFFECTINSTANCE& e = effects[i];
            e.pEffectFilename = m.effect.present && !m.effect.filename.empty() ? m.effect.filename.data() : nullptr;
            for (EffectDefaultData& d : m.effect.defaults) {
                D3DXEFFECTDEFAULT out;
                out.pParamName = d.name.data();
                out.Type = d.type;
                out.NumBytes = static_cast<DWORD>(d.value.size());
                out.pValue = d.value.data();
                defaults[i].push_back(out);
            }
            e.NumDefaults = static_cast<DWORD>(defaults[i].size());
            e.pDefaults = defaults[i].empty() ? nullptr : defaults[i].data();
        }
    }
};

void CountMeshUses(const FrameData& frame, std::unordered_map<const XObject*, int>& uses)
{
    for (const XObject* mesh : frame.meshes)
        ++uses[mesh];
    for (const FrameData& child : frame.children)
        CountMeshUses(child, uses);
}

class HierarchyBuilder {
public:
    HierarchyBuilder(const XFileData& file, DWORD options, IDirect3DDevice9* device, ID3DXAllocateHierarchy* alloc)
        : file_(file), options_(options), device_(device), alloc_(alloc)
    {
    }

    // The loader's own copy of the file: a mesh built only once may free its parsed
    // lists while it is built.
    void AllowRelease(XFileData* file, const FrameData& root)
    {
        owned_ = file;
        CountMeshUses(root, uses_);
    }

    // Builds `frame` and its subtree; on failure whatever was made of it is destroyed.
    // Nothing below throws: running out of memory is E_OUTOFMEMORY like any failure, so
    // every level gives back what it made.
    HRESULT Build(const FrameData& data, D3DXFRAME** out)
    {
        *out = nullptr;
        D3DXFRAME* frame = nullptr;
        HRESULT hr = CreateFrame(data, &frame);
        if (FAILED(hr))
            return hr;
        if (frame == nullptr)
            return E_OUTOFMEMORY;
        frame->TransformationMatrix = data.matrix;
        frame->pMeshContainer = nullptr;
        frame->pFrameSibling = nullptr;
        frame->pFrameFirstChild = nullptr;
        hr = AddMeshes(data, frame);
        D3DXFRAME** link = &frame->pFrameFirstChild;
        for (std::size_t i = 0; SUCCEEDED(hr) && i < data.children.size(); ++i) {
            D3DXFRAME* child = nullptr;
            hr = Build(data.children[i], &child);
            if (SUCCEEDED(hr)) {
                *link = child;
                link = &child->pFrameSibling;
            }
        }
        if (FAILED(hr)) {
            D3DXFrameDestroy(frame, alloc_);
            return hr;
        }
        *out = frame;
        return S_OK;
    }

    std::string error;

private:
    HRESULT CreateFrame(const FrameData& data, D3DXFRAME** frame)
    {
        try {
            return alloc_->CreateFrame(data.hasName ? data.name.c_str() : nullptr, frame);
        } catch (const std::bad_alloc&) {
            *frame = nullptr;
            return OutOfMemory();
        }
    }

    HRESULT OutOfMemory()
    {
        error = "out of memory";  // fits the string's own storage: nothing to allocate
        return E_OUTOFMEMORY;
    }

    HRESULT AddMeshes(const FrameData& data, D3DXFRAME* frame)
    {
        D3DXMESHCONTAINER** link = &frame->pMeshContainer;
        for (const XObject* object : data.meshes) {
            D3DXMESHCONTAINER* container = nullptr;
            HRESULT hr = BuildContainer(*object, &container);
            if (FAILED(hr))
                return hr;
            if (container == nullptr)
                continue;
            container->pNextMeshContainer = nullptr;
            *link = container;
            link = &container->pNextMeshContainer;
        }
        return S_OK;
    }

    // One mesh container, or none for a mesh with nothing to draw. The mesh and skin
    // references are the loader's until the allocator takes its own.
    HRESULT BuildContainer(const XObject& object, D3DXMESHCONTAINER** out)
    {
        *out = nullptr;
        ID3DXMesh* mesh = nullptr;
        ID3DXSkinInfo* skin = nullptr;
        HRESULT hr;
        try {
            hr = MakeContainer(object, mesh, skin, out);
        } catch (const std::bad_alloc&) {
            hr = OutOfMemory();
        }
        ReleaseIf(skin);
        ReleaseIf(mesh);
        if (FAILED(hr))
            *out = nullptr;
        return hr;
    }

    HRESULT MakeContainer(const XObject& object, ID3DXMesh*& mesh, ID3DXSkinInfo*& skin, D3DXMESHCONTAINER** out)
    {
        MeshData data;
        // Frames point at the objects of *owned_, which is the loader's to change.
        auto uses = uses_.find(&object);
        HRESULT hr = owned_ != nullptr && uses != uses_.end() && uses->second == 1
                         ? BuildMeshReleasing(*owned_, const_cast<XObject&>(object), &data, &error)
                         : BuildMesh(file_, object, &data, &error, false);
        if (FAILED(hr) || data.FaceCount() == 0)
            return hr;  // a mesh with nothing to draw gets no container
        hr = CreateD3DXMesh(data, options_, device_, &mesh);
        if (FAILED(hr))
            return hr;
        // The arrays the mesh now holds are not needed any more.
        data.indices = IndexList();
        FreeStorage(data.attributes);
        data.sources = {};
        ContainerArguments args(data);
        if (data.hasSkin && !data.bones.empty()) {
            skin = new (std::nothrow) SkinInfo(std::move(data.bones));
            if (skin == nullptr)
                return OutOfMemory();  // not a mesh without its skin
        }
        D3DXMESHDATA meshData;
        meshData.Type = D3DXMESHTYPE_MESH;
        meshData.pMesh = mesh;
        hr = alloc_->CreateMeshContainer(data.hasName ? data.name.c_str() : nullptr, &meshData, args.materials.data(),
                                         args.effects.data(), static_cast<DWORD>(args.materials.size()),
                                         data.adjacency.data(), skin, out);
        return hr;
    }

    const XFileData& file_;
    XFileData* owned_ = nullptr;  // file_ itself, when the loader owns it
    std::unordered_map<const XObject*, int> uses_;
    DWORD options_;
    IDirect3DDevice9* device_;
    ID3DXAllocateHierarchy* alloc_;
};

void CollectNamedFrames(D3DXFRAME* frame, std::vector<D3DXFRAME*>& named)
{
    for (; frame != nullptr; frame = frame->pFrameSibling) {
        if (frame->Name != nullptr && frame->Name[0] != 0)
            named.push_back(frame);
        CollectNamedFrames(frame->pFrameFirstChild, named);
    }
}

// Every named frame's local matrix becomes an output; the sets are registered with the
// file's last set first (index 0), which track 0 plays. `sets` holds room for every set
// before the first is made, so each one made is in it for the caller to release.
HRESULT FillController(const ModelData& model, D3DXFRAME* root, std::vector<ID3DXKeyframedAnimationSet*>& sets,
                       ID3DXAnimationController** controller)
{
    std::vector<D3DXFRAME*> named;
    CollectNamedFrames(root, named);
    for (const AnimationSetData& s : model.animationSets) {
        ID3DXKeyframedAnimationSet* set = nullptr;
        if (HRESULT hr = MakeAnimationSet(s, model.ticksPerSecond, &set); FAILED(hr))
            return hr;
        sets.push_back(set);
    }
    HRESULT hr =
        D3DXCreateAnimationController(static_cast<UINT>(std::max<std::size_t>(named.size(), 1)),
                                      static_cast<UINT>(sets.size()), kDefaultTracks, kDefaultEvents, controller);
    if (FAILED(hr))
        return hr;
    // Other refusals (a name given twice) leave that output or set out, as before; running
    // out of memory fails the load rather than losing a set or an output unseen.
    ID3DXAnimationController* c = *controller;
    for (D3DXFRAME* f : named)
        if (c->RegisterAnimationOutput(f->Name, &f->TransformationMatrix, nullptr, nullptr, nullptr) == E_OUTOFMEMORY)
            return E_OUTOFMEMORY;
    for (std::size_t i = sets.size(); i-- > 0;)
        if (c->RegisterAnimationSet(sets[i]) == E_OUTOFMEMORY)
            return E_OUTOFMEMORY;
    ID3DXAnimationSet* first = nullptr;
    if (SUCCEEDED(c->GetAnimationSet(0, &first)) && first != nullptr) {
        c->SetTrackAnimationSet(0, first);
        c->SetTrackEnable(0, TRUE);
        c->SetTrackSpeed(0, 1.0f);
        c->SetTrackWeight(0, 1.0f);
        c->SetTrackPosition(0, 0.0);
        first->Release();
    }
    return S_OK;
}

// The controller of the model's sets; on failure nothing made is kept.
HRESULT MakeController(const ModelData& model, D3DXFRAME* root, ID3DXAnimationController** out)
{
    *out = nullptr;
    std::vector<ID3DXKeyframedAnimationSet*> sets;
    ID3DXAnimationController* controller = nullptr;
    HRESULT hr;
    try {
        sets.reserve(model.animationSets.size());
        hr = FillController(model, root, sets, &controller);
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    }
    for (ID3DXKeyframedAnimationSet* s : sets)
        s->Release();
    if (FAILED(hr)) {
        ReleaseIf(controller);
        return hr;
    }
    *out = controller;
    return S_OK;
}

HRESULT DestroyTree(D3DXFRAME* frame, ID3DXAllocateHierarchy* alloc)
{
    HRESULT result = S_OK;
    while (frame != nullptr) {
        D3DXFRAME* sibling = frame->pFrameSibling;
        HRESULT hr = DestroyTree(frame->pFrameFirstChild, alloc);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr;) {
            D3DXMESHCONTAINER* next = c->pNextMeshContainer;
            hr = alloc->DestroyMeshContainer(c);
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
            c = next;
        }
        hr = alloc->DestroyFrame(frame);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
        frame = sibling;
    }
    return result;
}

}  // namespace

namespace xfile {

// The loader with its one-line reason on failure (tessaly-inspect prints it).
HRESULT LoadMeshHierarchy(const char* filename, DWORD meshOptions, IDirect3DDevice9* device,
                          ID3DXAllocateHierarchy* allocator, D3DXFRAME** frameHierarchy,
                          ID3DXAnimationController** animController, XFileData* readData, std::string* error)
{
    if (frameHierarchy != nullptr)
        *frameHierarchy = nullptr;
    if (animController != nullptr)
        *animController = nullptr;
    if (filename == nullptr || device == nullptr || allocator == nullptr || frameHierarchy == nullptr)
        return D3DERR_INVALIDCALL;
    try {
        XFileData local;
        XFileData& file = readData != nullptr ? *readData : local;
        HRESULT hr = ReadXFile(filename, &file, error);
        if (FAILED(hr))
            return hr;
        ModelData model;
        hr = BuildModel(file, &model, error);
        if (FAILED(hr))
            return hr;
        HierarchyBuilder builder(file, meshOptions, device, allocator);
        if (readData == nullptr)
            builder.AllowRelease(&file, model.root);
        D3DXFRAME* root = nullptr;
        hr = builder.Build(model.root, &root);
        if (FAILED(hr)) {
            if (error != nullptr)
                *error = builder.error.empty() ? "the hierarchy could not be built" : builder.error;
            return hr;
        }
        if (animController != nullptr && !model.animationSets.empty()) {
            hr = MakeController(model, root, animController);
            if (FAILED(hr)) {
                D3DXFrameDestroy(root, allocator);
                if (error != nullptr)
                    *error = "the animation controller could not be made";
                return hr;
            }
        }
        *frameHierarchy = root;
        return S_OK;
    } catch (const std::bad_alloc&) {
        if (error != nullptr)
            *error = "out of memory";
        return E_OUTOFMEMORY;
    }
}

}  // namespace xfile

HRESULT D3DXLoadMeshHierarchyFromXA(const char* filename, DWORD meshOptions, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* allocator, ID3DXLoadUserData* userDataLoader,
                                    D3DXFRAME** frameHierarchy, ID3DXAnimationController** animController)
{
    // Objects the loader does not know are skipped; there is no file-data interface to
    // hand a user-data loader.
    (void)userDataLoader;
    return xfile::LoadMeshHierarchy(filename, meshOptions, device, allocator, frameHierarchy, animController, nullptr,
                                    nullptr);
}

HRESULT D3DXFrameDestroy(D3DXFRAME* frameRoot, ID3DXAllocateHierarchy* allocator)
{
    if (frameRoot == nullptr || allocator == nullptr)
        return D3DERR_INVALIDCALL;
    return DestroyTree(frameRoot, allocator);
}

D3DXFRAME* D3DXFrameFind(const D3DXFRAME* frameRoot, const char* name)
{
    for (const D3DXFRAME* f = frameRoot; f != nullptr; f = f->pFrameSibling) {
        if (name == nullptr ? f->Name == nullptr : (f->Name != nullptr && std::strcmp(f->Name, name) == 0))
            return const_cast<D3DXFRAME*>(f);
        if (D3DXFRAME* found = D3DXFrameFind(f->pFrameFirstChild, name))
            return found;
    }
    return nullptr;
}
