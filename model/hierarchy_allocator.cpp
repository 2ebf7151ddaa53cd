#include "model/hierarchy_allocator.h"

#include "model/animated_model.h"
#include "model/scene_mesh.h"

HRESULT HierarchyAllocator::CreateFrame(const char*, D3DXFRAME** newFrame)
{
    if (newFrame != nullptr)
        *newFrame = nullptr;
    return E_NOTIMPL;
}

HRESULT HierarchyAllocator::CreateMeshContainer(const char*, const D3DXMESHDATA*, const D3DXMATERIAL*,
                                                const D3DXEFFECTINSTANCE*, DWORD, const DWORD*, ID3DXSkinInfo*,
                                                D3DXMESHCONTAINER** newMeshContainer)
{
    if (newMeshContainer != nullptr)
        *newMeshContainer = nullptr;
    return E_NOTIMPL;
}

HRESULT HierarchyAllocator::DestroyFrame(D3DXFRAME*) { return S_OK; }
HRESULT HierarchyAllocator::DestroyMeshContainer(D3DXMESHCONTAINER*) { return S_OK; }
