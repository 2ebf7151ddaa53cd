#include "model/hierarchy_allocator.h"

#include "model/animated_model.h"
#include "model/scene_mesh.h"
#include "platform/own_text.h"

#include <cstring>
#include <new>

namespace {

// Materials go to the device lit by the scene's lights only; an X file's ambient
// colour would tint every model differently under the same light.
constexpr D3DCOLORVALUE kWhite = {1.0f, 1.0f, 1.0f, 1.0f};

// An own copy of `text`; null for null, and when memory runs out (`failed` set).
char* CopyName(const char* text, bool* failed)
{
    char* copy = CopyText(text);
    if (text != nullptr && copy == nullptr)
        *failed = true;
    return copy;
}

D3DMATERIAL9 WithWhiteAmbient(const D3DMATERIAL9& material)
{
    D3DMATERIAL9 copy = material;
    copy.Ambient = kWhite;
    return copy;
}

const D3DXEFFECTINSTANCE* EffectOf(const D3DXEFFECTINSTANCE* effects, DWORD i)
{
    return effects != nullptr ? &effects[i] : nullptr;
}

// The state of one CreateMeshContainer, so that every failure leaves by one exit
// that frees whatever was made.
struct ContainerBuild {
    ModelMeshContainer* container = nullptr;
    SceneMesh* sceneMesh = nullptr;
    IDirect3DDevice9* device = nullptr;
    ID3DXMesh* kept = nullptr;  // the mesh from step 4 on, one reference of ours
    DWORD* remap = nullptr;
};

// The model's options for a mesh loaded as `source`, with 32-bit indices where its
// vertices need them: the loader gives a mesh of more than 65535 vertices 32-bit indices
// whatever the model asked for, and a clone of it into 16-bit ones cannot be made, which
// would fail the whole model.
DWORD KeptOptions(ID3DXMesh* source, DWORD options)
{
    return source->GetNumVertices() > 0xFFFF ? options | D3DXMESH_32BIT : options;
}

// Brings the loaded mesh to the model's options with normals: attached as it is
// when it already is so, else a clone (normals computed only when the file had none).
HRESULT KeepMesh(ContainerBuild& build, ID3DXMesh* source, DWORD modelOptions, const DWORD* adjacency)
{
    const DWORD options = KeptOptions(source, modelOptions);
    const DWORD fvf = source->GetFVF();
    const bool hasNormals = (fvf & D3DFVF_NORMAL) != 0;
    HRESULT result = S_OK;
    if (hasNormals && source->GetOptions() == options) {
        result = build.sceneMesh->Attach(source, nullptr);
    } else {
        if (FAILED(result = source->GetDevice(&build.device)))
            return result;
        ID3DXMesh* clone = nullptr;
        if (FAILED(result = source->CloneMeshFVF(options, fvf | D3DFVF_NORMAL, build.device, &clone)))
            return result;
        if (!hasNormals && adjacency != nullptr)
            D3DXComputeNormals(clone, adjacency);
        SafeRelease(build.device);
        result = build.sceneMesh->Attach(clone, nullptr);
        clone->Release();
    }
    // A mesh the container cannot hold would leave nothing to draw or remap.
    if (FAILED(result))
        return result;
    build.kept = build.sceneMesh->MeshWithReference();
    return build.kept != nullptr ? S_OK : E_FAIL;
}

// Rewrites the attribute buffer through `table`; ids the file gives beyond its
// material list have no entry and stay as they are.
HRESULT RemapAttributes(ID3DXMesh* mesh, const DWORD* table, DWORD entries)
{
    DWORD* ids = nullptr;
    HRESULT result = mesh->LockAttributeBuffer(0, &ids);
    if (FAILED(result))
        return result;
    const DWORD faces = mesh->GetNumFaces();
    for (DWORD f = 0; f < faces; ++f)
        if (ids[f] < entries)
            ids[f] = table[ids[f]];
    mesh->UnlockAttributeBuffer();
    return S_OK;
}

}  // namespace

HRESULT HierarchyAllocator::CreateFrame(const char* name, D3DXFRAME** newFrame)
{
    if (newFrame == nullptr)
        return D3DERR_INVALIDCALL;
    *newFrame = nullptr;
    auto* frame = new (std::nothrow) ModelFrame{};
    if (frame == nullptr)
        return E_OUTOFMEMORY;
    bool failed = false;
    frame->Name = CopyName(name, &failed);
    if (failed) {
        delete frame;
        return E_OUTOFMEMORY;
    }
    D3DXMatrixIdentity(&frame->TransformationMatrix);
    *newFrame = frame;
    return S_OK;
}

HRESULT HierarchyAllocator::CreateMeshContainer(const char* name, const D3DXMESHDATA* meshData,
                                                const D3DXMATERIAL* materials,
                                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                                const DWORD* adjacency, ID3DXSkinInfo*,
                                                D3DXMESHCONTAINER** newMeshContainer)
{
    if (newMeshContainer == nullptr)
        return D3DERR_INVALIDCALL;
    *newMeshContainer = nullptr;
    if (meshData == nullptr || meshData->Type != D3DXMESHTYPE_MESH || meshData->pMesh == nullptr ||
        meshData->pMesh->GetFVF() == 0)
        return E_FAIL;
    if (materials == nullptr)
        numMaterials = 0;

    const ProviderSlot& textures = owner->Provider(AnimatedModel::kTextureProviderSlot);
    const ProviderSlot& effects = owner->Provider(AnimatedModel::kEffectProviderSlot);
    const ProviderSlot& attributeIds = owner->Provider(AnimatedModel::kAttributeIdProviderSlot);
    const bool mapsToIds = attributeIds.function != nullptr;

    ContainerBuild build;
    HRESULT result = S_OK;
    bool failed = false;
    build.container = new (std::nothrow) ModelMeshContainer{};
    if (build.container == nullptr)
        return E_OUTOFMEMORY;
    build.container->Name = CopyName(name, &failed);
    if (failed) {
        result = E_OUTOFMEMORY;
        goto fail;
    }
    build.sceneMesh = new (std::nothrow) SceneMesh();
    if (build.sceneMesh == nullptr) {
        result = E_OUTOFMEMORY;
        goto fail;
    }
    if (FAILED(result = KeepMesh(build, meshData->pMesh, owner->MeshOptions(), adjacency)))
        goto fail;

    if (!mapsToIds && numMaterials != 0) {
        if (build.sceneMesh->AddAttributes(numMaterials) < 0) {
            result = E_OUTOFMEMORY;
            goto fail;
        }
        MeshAttribute* records = build.sceneMesh->AttributeRecords();
        for (DWORD i = 0; i < numMaterials; ++i) {
            records[i].material = WithWhiteAmbient(materials[i].MatD3D);
            if (textures.function != nullptr) {
                records[i].texture = textures.As<TextureProvider>()(textures.context, materials[i].pTextureFilename);
                if (records[i].texture != nullptr)
                    records[i].texture->AddRef();
            }
            if (effects.function != nullptr) {
                records[i].effect = effects.As<EffectProvider>()(effects.context, EffectOf(effectInstances, i));
                if (records[i].effect != nullptr)
                    records[i].effect->AddRef();
            }
        }
    } else if (numMaterials != 0) {
        build.remap = new (std::nothrow) DWORD[numMaterials];
        if (build.remap == nullptr) {
            result = E_OUTOFMEMORY;
            goto fail;
        }
        bool differs = false;
        for (DWORD i = 0; i < numMaterials; ++i) {
            const D3DMATERIAL9 material = WithWhiteAmbient(materials[i].MatD3D);
            build.remap[i] = attributeIds.As<AttributeIdProvider>()(attributeIds.context, materials[i].pTextureFilename,
                                                                    &material, EffectOf(effectInstances, i));
            differs = differs || build.remap[i] != i;
        }
        // Ids that map to themselves leave the buffer untouched (and unlocked).
        if (differs && FAILED(result = RemapAttributes(build.kept, build.remap, numMaterials)))
            goto fail;
        delete[] build.remap;
        build.remap = nullptr;
    }

    // A mesh that cannot be welded or optimised is drawn as it is.
    build.sceneMesh->Weld(0, nullptr);
    build.sceneMesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);

    build.container->sceneMesh = build.sceneMesh;
    build.sceneMesh = nullptr;
    build.container->MeshData.Type = D3DXMESHTYPE_MESH;
    build.container->MeshData.pMesh = build.container->sceneMesh->MeshWithReference();
    build.container->NumMaterials = numMaterials;
    SafeRelease(build.kept);

    if (numMaterials != 0 && !mapsToIds) {
        // The container keeps the file's materials as they are (its own Ambient too).
        build.container->pMaterials = new (std::nothrow) D3DXMATERIAL[numMaterials]{};
        if (build.container->pMaterials == nullptr) {
            result = E_OUTOFMEMORY;
            goto fail;
        }
        for (DWORD i = 0; i < numMaterials; ++i) {
            build.container->pMaterials[i].MatD3D = materials[i].MatD3D;
            build.container->pMaterials[i].pTextureFilename = CopyName(materials[i].pTextureFilename, &failed);
            if (failed) {
                result = E_OUTOFMEMORY;
                goto fail;
            }
        }
    }
    *newMeshContainer = build.container;
    return S_OK;

fail:
    DestroyMeshContainer(build.container);
    SafeRelease(build.device);
    SafeRelease(build.kept);
    delete[] build.remap;
    delete build.sceneMesh;
    return result;
}

HRESULT HierarchyAllocator::DestroyFrame(D3DXFRAME* frame)
{
    if (frame == nullptr)
        return S_OK;
    delete[] frame->Name;
    delete static_cast<ModelFrame*>(frame);
    return S_OK;
}

HRESULT HierarchyAllocator::DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer)
{
    if (meshContainer == nullptr)
        return S_OK;
    auto* container = static_cast<ModelMeshContainer*>(meshContainer);
    if (container->pMaterials != nullptr) {
        for (DWORD i = 0; i < container->NumMaterials; ++i)
            delete[] container->pMaterials[i].pTextureFilename;
        delete[] container->pMaterials;
    }
    delete[] container->pAdjacency;
    SafeRelease(container->MeshData.pMesh);
    delete[] container->Name;
    delete container->sceneMesh;
    delete container;
    return S_OK;
}
