// An ID3DXAllocateHierarchy that keeps copies of what the loader hands it and counts
// every call, so tests can check the hierarchy and that everything made is freed.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9anim.h"

// The loader sees only the D3DXMESHCONTAINER base; the added fields hold the test's own copies,
// which stay readable after CreateMeshContainer returns.
struct RecordedContainer : D3DXMESHCONTAINER {
    std::vector<D3DXMATERIAL> materialCopies;
    std::vector<std::string> textureNames;  // "" for none
    std::vector<std::string> effectNames;
    std::vector<DWORD> effectDefaults;
    std::vector<DWORD> adjacencyCopy;
    DWORD skinBones = 0;
    bool hadSkin = false;
};

class RecordingAllocator final : public ID3DXAllocateHierarchy {
public:
    int framesMade = 0, framesFreed = 0, containersMade = 0, containersFreed = 0;
    int failContainerAt = -1;  // CreateMeshContainer number (from 0) that fails with E_FAIL
    std::vector<std::string> containerNames;

    virtual ~RecordingAllocator() = default;

    HRESULT CreateFrame(const char* name, D3DXFRAME** out) override
    {
        auto* f = new D3DXFRAME;
        // Zeroing leaves the sibling, child and container pointers null until the loader links the
        // frame.
        std::memset(f, 0, sizeof(*f));
        f->Name = name ? Copy(name) : nullptr;
        ++framesMade;
        *out = f;
        return S_OK;
    }

    HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* data, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effects, DWORD count, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override
    {
        *out = nullptr;
        // Made plus failed is the number of earlier calls. With failContainerAt = 1 the first call
        // passes (0), the second fails (1) and the third passes (2). The default of -1 never
        // matches.
        if (containersMade + containersFailed == failContainerAt) {
            ++containersFailed;
            return E_FAIL;
        }
        auto* c = new RecordedContainer;
        D3DXMESHCONTAINER* base = c;
        // Clears the base part only: the vectors and strings behind it are already constructed and
        // must not be overwritten.
        std::memset(base, 0, sizeof(D3DXMESHCONTAINER));
        c->Name = name ? Copy(name) : nullptr;
        c->MeshData = *data;
        // The container keeps the mesh beyond this call, so it takes a reference, which
        // DestroyMeshContainer gives back.
        data->pMesh->AddRef();
        c->NumMaterials = count;
        for (DWORD i = 0; i < count; ++i) {
            c->materialCopies.push_back(materials[i]);
            // The copied material still holds the caller's filename pointer, so the text itself is
            // kept separately.
            c->textureNames.push_back(materials[i].pTextureFilename ? materials[i].pTextureFilename : "");
            c->effectNames.push_back(effects[i].pEffectFilename ? effects[i].pEffectFilename : "");
            c->effectDefaults.push_back(effects[i].NumDefaults);
        }
        DWORD faces = data->pMesh->GetNumFaces();
        if (adjacency != nullptr)
            c->adjacencyCopy.assign(adjacency, adjacency + faces * 3);
        // Only the bone count is noted; pSkinInfo stays null and no reference is taken.
        if (skin != nullptr) {
            c->hadSkin = true;
            c->skinBones = skin->GetNumBones();
        }
        containerNames.push_back(name ? name : "");
        ++containersMade;
        *out = c;
        return S_OK;
    }

    HRESULT DestroyFrame(D3DXFRAME* f) override
    {
        delete[] f->Name;
        delete f;
        ++framesFreed;
        return S_OK;
    }

    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* base) override
    {
        // The cast holds because CreateMeshContainer makes every container as a RecordedContainer;
        // deleting it as that type also frees the vectors.
        auto* c = static_cast<RecordedContainer*>(base);
        delete[] c->Name;
        if (c->MeshData.pMesh)
            c->MeshData.pMesh->Release();
        delete c;
        ++containersFreed;
        return S_OK;
    }

    // A refused container counts on neither side, so a load that failed halfway must still
    // balance.
    bool Balanced() const { return framesMade == framesFreed && containersMade == containersFreed; }

private:
    static char* Copy(const char* s)
    {
        char* out = new char[std::strlen(s) + 1];
        std::strcpy(out, s);
        return out;
    }
    int containersFailed = 0;
};
