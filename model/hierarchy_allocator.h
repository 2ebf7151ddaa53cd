// The records of a loaded X-file hierarchy and the allocator that makes and frees
// them for D3DXLoadMeshHierarchyFromX and D3DXFrameDestroy. Frames get a second
// matrix for the combined transform; every mesh is brought to the model's mesh
// options with normals, wrapped in a SceneMesh, welded and optimised, and its
// materials go to the model's providers: either as the container's own material
// table (textures and effects from slots 0 and 1) or mapped to caller-wide
// attribute ids (slot 2) by rewriting the mesh's attribute buffer.
//
// Skin information is not kept: meshes are drawn rigidly under their frame.
#pragma once

#include "platform/d3dx9anim.h"

#include <cstddef>
#include <type_traits>

class AnimatedModel;
class SceneMesh;

// D3DX links and walks these through their leading D3DXFRAME / D3DXMESHCONTAINER.
struct ModelFrame : D3DXFRAME {
    D3DXMATRIX combinedTransform;  // local x parent's combined; zero until first computed
};

struct ModelMeshContainer : D3DXMESHCONTAINER {
    SceneMesh* sceneMesh;  // owned; draws the container
};

static_assert(std::is_standard_layout_v<D3DXFRAME> && std::is_standard_layout_v<D3DXMESHCONTAINER>);
static_assert(sizeof(ModelFrame) == sizeof(D3DXFRAME) + sizeof(D3DXMATRIX),
              "a ModelFrame is a D3DXFRAME followed by the combined matrix");
static_assert(sizeof(ModelMeshContainer) == sizeof(D3DXMESHCONTAINER) + sizeof(SceneMesh*),
              "a ModelMeshContainer is a D3DXMESHCONTAINER followed by its SceneMesh");

class HierarchyAllocator : public ID3DXAllocateHierarchy {
public:
    explicit HierarchyAllocator(AnimatedModel* model) : owner(model) {}
    virtual ~HierarchyAllocator() = default;

    HRESULT CreateFrame(const char* name, D3DXFRAME** newFrame) override;
    HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* meshData, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials, const DWORD* adjacency,
                                ID3DXSkinInfo* skinInfo, D3DXMESHCONTAINER** newMeshContainer) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) override;

private:
    AnimatedModel* owner;
};
