// An ID3DXMesh in front of a real one that answers scripted options and FVF, counts
// the calls the hierarchy allocator makes, and fails the ones a test names.
#pragma once

#include "platform/d3dx9mesh.h"

#include <cstring>

// Forwards to the real mesh except where a test scripts the answer. Scripted options and FVF
// change only what the getters report: the real buffers and vertex stride stay as they were, so a
// scripted FVF need not agree with GetNumBytesPerVertex.
class ScriptedMesh final : public ID3DXMesh {
public:
    // Calls that can be made to fail.
    enum Call { kNone, kGetDevice, kClone, kLockAttributes };

    // Owned: the constructor takes over the caller's reference without adding one, and the
    // destructor releases it. It must not be null, since the constructor reads the options and FVF
    // through it.
    ID3DXMesh* real = nullptr;
    DWORD options = 0;
    DWORD fvf = 0;
    // One call at a time can fail, and it goes on failing until this is changed.
    Call failing = kNone;
    HRESULT failure = E_FAIL;
    int clones = 0, attributeLocks = 0;
    // Starts at 1 for the test's own hold, so a user that gives back all it took leaves it at 1.
    ULONG references = 1;

    explicit ScriptedMesh(ID3DXMesh* mesh) : real(mesh), options(mesh->GetOptions()), fvf(mesh->GetFVF()) {}
    ~ScriptedMesh() override { real->Release(); }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (riid == IID_IUnknown || riid == IID_ID3DXMesh) {
            *object = static_cast<ID3DXMesh*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Reaching zero destroys nothing; the real mesh goes when this object leaves its scope.
    ULONG Release() override { return --references; }  // lives on the test's stack

    HRESULT DrawSubset(DWORD id) override { return real->DrawSubset(id); }
    DWORD GetNumFaces() override { return real->GetNumFaces(); }
    DWORD GetNumVertices() override { return real->GetNumVertices(); }
    DWORD GetFVF() override { return fvf; }
    DWORD GetNumBytesPerVertex() override { return real->GetNumBytesPerVertex(); }
    DWORD GetOptions() override { return options; }
    HRESULT GetDevice(IDirect3DDevice9** device) override
    {
        // A scripted failure returns before `device` is written, so the caller's pointer keeps its
        // earlier value.
        if (failing == kGetDevice)
            return failure;
        return real->GetDevice(device);
    }
    HRESULT CloneMeshFVF(DWORD newOptions, DWORD newFvf, IDirect3DDevice9* device, ID3DXMesh** clone) override
    {
        // Counted before the failure check, so refused attempts show up too. A successful clone
        // comes from the real mesh and is not scripted.
        ++clones;
        if (failing == kClone)
            return failure;
        return real->CloneMeshFVF(newOptions, newFvf, device, clone);
    }
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override { return real->GetVertexBuffer(buffer); }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override { return real->GetIndexBuffer(buffer); }
    HRESULT LockVertexBuffer(DWORD flags, void** data) override { return real->LockVertexBuffer(flags, data); }
    HRESULT UnlockVertexBuffer() override { return real->UnlockVertexBuffer(); }
    HRESULT LockIndexBuffer(DWORD flags, void** data) override { return real->LockIndexBuffer(flags, data); }
    HRESULT UnlockIndexBuffer() override { return real->UnlockIndexBuffer(); }
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) override
    {
        return real->GetAttributeTable(table, size);
    }
    HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override
    {
        return real->GenerateAdjacency(epsilon, adjacency);
    }
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override
    {
        ++attributeLocks;
        // The real buffer stays unlocked on this path, so no matching unlock is due.
        if (failing == kLockAttributes)
            return failure;
        return real->LockAttributeBuffer(flags, data);
    }
    HRESULT UnlockAttributeBuffer() override { return real->UnlockAttributeBuffer(); }
    HRESULT OptimizeInplace(DWORD flags, const DWORD* in, DWORD* out, DWORD* faceRemap,
                            ID3DXBuffer** vertexRemap) override
    {
        return real->OptimizeInplace(flags, in, out, faceRemap, vertexRemap);
    }
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) override
    {
        return real->SetAttributeTable(table, size);
    }
};
