// A device that draws nothing and remembers what it was asked: buffers created, state
// set and every DrawIndexedPrimitive with the triangles it would have drawn (read from
// the bound index buffer). Mesh tests and the mesh benchmark run on it.
#pragma once

#include <cstring>
#include <vector>

#include "platform/d3d9.h"

namespace fake {

// Keeps the arguments as they were passed. The triangle list has the base vertex already added,
// and it stays empty when the device's recordTriangles is off.
struct DrawCall {
    INT baseVertex;
    UINT minIndex, numVertices, startIndex, primitiveCount;
    std::vector<uint32_t> triangles; // 3 indices per primitive drawn
};

// Buffers keep a pointer back to the device and update its counters on Lock and on the last
// Release, so the device must outlive them. Binding stores a plain pointer and takes no reference:
// the caller keeps a bound index buffer alive for as long as it draws.
class Device final : public IDirect3DDevice9 {
    // Starts with one reference, which belongs to whoever called CreateVertexBuffer. The storage
    // is zero-filled on creation.
    struct VBuf final : IDirect3DVertexBuffer9 {
        std::vector<BYTE> bytes;
        ULONG refs = 1;
        Device* owner;
        explicit VBuf(UINT n, Device* d) : bytes(n), owner(d) {}
        HRESULT QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
        ULONG AddRef() override { return ++refs; }
        // The count is copied to a local first because refs is gone once the object deletes
        // itself. The live count drops before that for the same reason, as owner is a member too.
        ULONG Release() override { ULONG l = --refs; if (l == 0) { owner->liveBuffers--; delete this; } return l; }
        HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
        DWORD SetPriority(DWORD) override { return 0; }
        DWORD GetPriority() override { return 0; }
        void PreLoad() override {}
        D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
        // Hands out a pointer straight into the storage, off bytes in. Writes are therefore
        // visible at once and Unlock has nothing to copy back. The size and flags are ignored.
        HRESULT Lock(UINT off, UINT, void** d, DWORD) override { *d = bytes.data() + off; owner->bufferLocks++; return S_OK; }
        HRESULT Unlock() override { return S_OK; }
        // Just Size is filled in; the other fields read as zero.
        HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override { std::memset(d, 0, sizeof *d); d->Size = UINT(bytes.size()); return S_OK; }
    };
    // Works like the vertex buffer but remembers its format, which DrawIndexedPrimitive needs to
    // know how wide an index is.
    struct IBuf final : IDirect3DIndexBuffer9 {
        std::vector<BYTE> bytes;
        D3DFORMAT format;
        ULONG refs = 1;
        Device* owner;
        IBuf(UINT n, D3DFORMAT f, Device* d) : bytes(n), format(f), owner(d) {}
        HRESULT QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override { ULONG l = --refs; if (l == 0) { owner->liveBuffers--; delete this; } return l; }
        HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
        DWORD SetPriority(DWORD) override { return 0; }
        DWORD GetPriority() override { return 0; }
        void PreLoad() override {}
        D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
        HRESULT Lock(UINT off, UINT, void** d, DWORD) override { *d = bytes.data() + off; owner->bufferLocks++; return S_OK; }
        HRESULT Unlock() override { return S_OK; }
        // Reports the format as well as the size, so a caller can tell 16-bit from 32-bit indices.
        HRESULT GetDesc(D3DINDEXBUFFER_DESC* d) override { std::memset(d, 0, sizeof *d); d->Format = format; d->Size = UINT(bytes.size()); return S_OK; }
        ~IBuf() override = default;
    };

public:
    // what the tests look at
    std::vector<DrawCall> draws;
    // The first three count upwards until ForgetCalls. liveBuffers goes up on creation and down on
    // the last Release, so a value above zero after cleanup means a reference was leaked.
    int vertexBuffersCreated = 0, indexBuffersCreated = 0, bufferLocks = 0, liveBuffers = 0;
    // Every call counts, even one that sets the value already in place, so redundant state changes
    // show up here.
    int streamSets = 0, indexSets = 0, fvfSets = 0;
    DWORD lastFvf = 0;
    UINT lastStride = 0;
    // Taken from vertex buffers; creating an index buffer leaves it as it was.
    D3DPOOL lastPool = D3DPOOL_DEFAULT;
    // Starts at one for the device itself. A test can compare it before and after to see whether
    // an object gave back its reference.
    ULONG refs = 1;

    // Sums buffer creations, bindings, FVF changes and recorded draws. Locks are left out, and so
    // are draws that were rejected and calls that the device just answers with S_OK.
    int DeviceCalls() const { return vertexBuffersCreated + indexBuffersCreated + streamSets + indexSets + fvfSets + int(draws.size()); }
    // Starts a new count in the middle of a test. liveBuffers is kept because the buffers still
    // exist and their later Release would take a cleared count below zero. The bindings and the
    // last seen values stay too, so drawing can go on without setting them again.
    void ForgetCalls()
    {
        draws.clear();
        vertexBuffersCreated = indexBuffersCreated = bufferLocks = streamSets = indexSets = fvfSets = 0;
    }

    HRESULT QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; } // lives on the test's stack

    HRESULT TestCooperativeLevel() override { return S_OK; }
    // The calls answered with E_NOTIMPL leave their output arguments untouched.
    HRESULT GetDirect3D(IDirect3D9**) override { return E_NOTIMPL; }
    HRESULT GetDeviceCaps(D3DCAPS9*) override { return E_NOTIMPL; }
    HRESULT GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override { return E_NOTIMPL; }
    HRESULT Reset(D3DPRESENT_PARAMETERS*) override { return S_OK; }
    HRESULT Present(const RECT*, const RECT*, HWND, const RGNDATA*) override { return S_OK; }
    HRESULT GetBackBuffer(UINT, UINT, DWORD, IDirect3DSurface9**) override { return E_NOTIMPL; }
    HRESULT BeginScene() override { return S_OK; }
    HRESULT EndScene() override { return S_OK; }
    HRESULT Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override { return S_OK; }
    UINT GetAvailableTextureMem() override { return 0; }
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, void**) override { return E_NOTIMPL; }
    // Length and pool are all that matter here. The caller receives the buffer with its single
    // reference and must release it.
    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** out, void**) override
    {
        ++vertexBuffersCreated;
        ++liveBuffers;
        lastPool = pool;
        *out = new VBuf(length, this);
        return S_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL, IDirect3DIndexBuffer9** out, void**) override
    {
        ++indexBuffersCreated;
        ++liveBuffers;
        *out = new IBuf(length, format, this);
        return S_OK;
    }
    // The getters in this group report success without writing to their output, so a caller that
    // saves and restores state gets back whatever its variable already held.
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return S_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return S_OK; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return S_OK; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return S_OK; }
    HRESULT SetMaterial(const D3DMATERIAL9*) override { return S_OK; }
    HRESULT GetMaterial(D3DMATERIAL9*) override { return S_OK; }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return S_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return S_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return S_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return S_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return S_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return S_OK; }
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture9*) override { return S_OK; }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9**) override { return S_OK; }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return S_OK; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return S_OK; }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return S_OK; }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return S_OK; }
    // Succeeds without leaving a record, as DrawPrimitiveUP does. Indexed draws are the ones that
    // reach the draws list.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return S_OK; }
    // Checks the call before recording it, so an entry in draws had a bound index buffer and a
    // range that fits inside it. The vertex range arguments are stored but not compared with the
    // indices.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT numVertices, UINT start,
                                 UINT count) override
    {
        if (type != D3DPT_TRIANGLELIST || indices == nullptr)
            return D3DERR_INVALIDCALL;
        DrawCall call{base, minIndex, numVertices, start, count, {}};
        const size_t size = indices->format == D3DFMT_INDEX32 ? 4 : 2;
        // Widened to size_t before multiplying so that large arguments do not wrap at 32 bits
        // where size_t is wider. Start 6 with 2 triangles of 16-bit indices needs (6 + 6) * 2 = 24
        // bytes.
        if ((size_t(start) + size_t(count) * 3) * size > indices->bytes.size())
            return D3DERR_INVALIDCALL;
        // The range check above still applies in this mode; what is saved is copying the indices.
        if (!recordTriangles) {
            draws.push_back(std::move(call));
            return S_OK;
        }
        for (size_t i = start; i < size_t(start) + size_t(count) * 3; ++i) {
            // Must be zero first, because a 16-bit index fills just the low two bytes on a
            // little-endian machine.
            uint32_t v = 0;
            std::memcpy(&v, indices->bytes.data() + i * size, size);
            // A negative base works through unsigned wrap-around: index 5 with base -2 gives 3.
            call.triangles.push_back(v + uint32_t(base));
        }
        draws.push_back(std::move(call));
        return S_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return S_OK; }
    HRESULT SetFVF(DWORD fvf) override { ++fvfSets; lastFvf = fvf; return S_OK; }
    HRESULT GetFVF(DWORD* fvf) override { *fvf = lastFvf; return S_OK; }
    // Notes the stride and the buffer; the stream number and offset are ignored. The cast relies
    // on the buffer having been created by this class.
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9* vb, UINT, UINT stride) override
    {
        ++streamSets;
        lastStride = stride;
        vertices = static_cast<VBuf*>(vb);
        return S_OK;
    }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return E_NOTIMPL; }
    // Passing null unbinds, after which indexed draws fail with D3DERR_INVALIDCALL.
    HRESULT SetIndices(IDirect3DIndexBuffer9* ib) override
    {
        ++indexSets;
        indices = static_cast<IBuf*>(ib);
        return S_OK;
    }
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return E_NOTIMPL; }

    // Turn off when the call arguments are enough, to avoid building a list of indices for each
    // draw.
    bool recordTriangles = true;

private:
    VBuf* vertices = nullptr;
    // Borrowed, not owned: no reference is taken here and none is released.
    IBuf* indices = nullptr;
};

} // namespace fake
