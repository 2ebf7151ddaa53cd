// A device that draws nothing and remembers what it was asked: buffers created, state
// set and every DrawIndexedPrimitive with the triangles it would have drawn (read from
// the bound index buffer) and the material, texture and world transform in force. Mesh, model and X-file
// tests and the mesh benchmarks run on it.
#pragma once

#include <cstring>
#include <vector>

#include "tools/testkit/null_device.h"

namespace fake {

// A snapshot taken at the moment of the draw: material and world are copies, so later state
// changes leave it as it was.
struct DrawCall {
    INT baseVertex;
    UINT minIndex, numVertices, startIndex, primitiveCount;
    // The base vertex is already added: index 2 drawn with base 100 is stored as 102. Stays empty
    // while recordTriangles is off.
    std::vector<uint32_t> triangles;  // 3 indices per primitive drawn
    D3DMATERIAL9 material;
    // Held without a reference, so it serves to tell which texture was bound, not to keep that
    // texture alive.
    IDirect3DBaseTexture9* texture;
    D3DMATRIX world;
};

// Setters store the state in force and DrawIndexedPrimitive copies it into a DrawCall. The device
// must outlive the buffers it creates, because their final release writes to its count.
class Device final : public NullDevice {
    // A buffer of plain bytes: its locks are counted, and its final release leaves the
    // device's count of live buffers.
    template <class Interface, D3DRESOURCETYPE Type>
    struct Buffer : Interface {
        std::vector<BYTE> bytes;
        // The first reference belongs to whoever asked for the buffer.
        ULONG refs = 1;
        Device* owner;
        Buffer(UINT n, Device* d) : bytes(n), owner(d) {}
        HRESULT QueryInterface(REFIID, void** o) override
        {
            *o = nullptr;
            return E_NOINTERFACE;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override
        {
            // Kept in a local because the member must not be read once the object has deleted
            // itself.
            ULONG l = --refs;
            if (l == 0) {
                owner->liveBuffers--;
                delete this;
            }
            return l;
        }
        HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
        DWORD SetPriority(DWORD) override { return 0; }
        DWORD GetPriority() override { return 0; }
        void PreLoad() override {}
        D3DRESOURCETYPE GetType() override { return Type; }
        // Size and flags are ignored and the offset is not checked, so callers must stay inside
        // the buffer. The bytes are never resized, so the pointer holds until the buffer is gone.
        HRESULT Lock(UINT off, UINT, void** d, DWORD) override
        {
            *d = bytes.data() + off;
            owner->bufferLocks++;
            return S_OK;
        }
        HRESULT Unlock() override { return S_OK; }
    };
    struct VBuf final : Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
        VBuf(UINT n, Device* d) : Buffer(n, d) {}
        // Fills in the size alone; the other fields read as zero whatever was asked for at
        // creation.
        HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override
        {
            std::memset(d, 0, sizeof *d);
            d->Size = UINT(bytes.size());
            return S_OK;
        }
    };
    struct IBuf final : Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
        // Decides whether a draw reads the indices as 2 or 4 bytes each.
        D3DFORMAT format;
        IBuf(UINT n, D3DFORMAT f, Device* d) : Buffer(n, d), format(f) {}
        HRESULT GetDesc(D3DINDEXBUFFER_DESC* d) override
        {
            std::memset(d, 0, sizeof *d);
            d->Format = format;
            d->Size = UINT(bytes.size());
            return S_OK;
        }
    };

public:
    // what the tests look at
    std::vector<DrawCall> draws;
    int vertexBuffersCreated = 0, indexBuffersCreated = 0, bufferLocks = 0, liveBuffers = 0;
    int streamSets = 0, indexSets = 0, fvfSets = 0, materialSets = 0, textureSets = 0;
    D3DMATERIAL9 material{};
    IDirect3DBaseTexture9* texture = nullptr;
    D3DMATRIX world{};
    int worldSets = 0;
    DWORD lastFvf = 0;
    UINT lastStride = 0;
    // Follows vertex buffers only; the pool of an index buffer is not recorded.
    D3DPOOL lastPool = D3DPOOL_DEFAULT;
    ULONG refs = 1;

    // Leaves out locks and the material, texture and transform sets. Refused draws do not count
    // either, as they never reach `draws`.
    int DeviceCalls() const
    {
        return vertexBuffersCreated + indexBuffersCreated + streamSets + indexSets + fvfSets + int(draws.size());
    }
    // Forgets the calls but not the state: material, texture, world and bound buffers stay in
    // force for the next draw, and liveBuffers keeps counting buffers that still exist.
    void ForgetCalls()
    {
        draws.clear();
        vertexBuffersCreated = indexBuffersCreated = bufferLocks = streamSets = indexSets = fvfSets = 0;
        materialSets = textureSets = worldSets = 0;
    }

    ULONG AddRef() override { return ++refs; }
    // Reaching zero frees nothing; a test can compare the count with its starting value of 1 to
    // see whether references were given back.
    ULONG Release() override { return --refs; }  // lives on the test's stack

    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL pool, IDirect3DVertexBuffer9** out, void**) override
    {
        ++vertexBuffersCreated;
        ++liveBuffers;
        lastPool = pool;
        *out = new VBuf(length, this);
        return S_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL, IDirect3DIndexBuffer9** out,
                              void**) override
    {
        ++indexBuffersCreated;
        ++liveBuffers;
        *out = new IBuf(length, format, this);
        return S_OK;
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT minIndex, UINT numVertices, UINT start,
                                 UINT count) override
    {
        if (type != D3DPT_TRIANGLELIST || indices == nullptr)
            return D3DERR_INVALIDCALL;
        DrawCall call{base, minIndex, numVertices, start, count, {}, material, texture, world};
        const size_t size = indices->format == D3DFMT_INDEX32 ? 4 : 2;
        // Tests the end of the range in bytes: start 6 with 2 triangles of 16-bit indices needs (6
        // + 6) * 2 = 24, so a buffer of 24 bytes passes and one of 22 is refused. Widening before
        // the multiplication keeps a large count from wrapping in 32 bits where size_t is wider.
        if ((size_t(start) + size_t(count) * 3) * size > indices->bytes.size())
            return D3DERR_INVALIDCALL;
        // The range check has already run, so a bad draw is refused in this mode too; only the
        // copying of indices is saved.
        if (!recordTriangles) {
            draws.push_back(std::move(call));
            return S_OK;
        }
        for (size_t i = start; i < size_t(start) + size_t(count) * 3; ++i) {
            uint32_t v = 0;
            // A 16-bit index fills the low half of the zeroed value on a little-endian machine,
            // and memcpy asks for no alignment.
            std::memcpy(&v, indices->bytes.data() + i * size, size);
            // A negative base works through unsigned wrap-around: index 10 with base -4 gives 6.
            call.triangles.push_back(v + uint32_t(base));
        }
        draws.push_back(std::move(call));
        return S_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) override
    {
        // Other transforms, such as view and projection, are accepted but neither stored nor
        // counted.
        if (state == D3DTS_WORLD) {
            ++worldSets;
            world = *m;
        }
        return S_OK;
    }
    HRESULT SetMaterial(const D3DMATERIAL9* m) override
    {
        ++materialSets;
        material = *m;
        return S_OK;
    }
    // The stage is ignored, so the latest call on any stage decides which texture a draw reports.
    // No reference is taken, so binding does not change the texture's count.
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture9* t) override
    {
        ++textureSets;
        texture = t;
        return S_OK;
    }
    HRESULT SetFVF(DWORD fvf) override
    {
        ++fvfSets;
        lastFvf = fvf;
        return S_OK;
    }
    HRESULT GetFVF(DWORD* fvf) override
    {
        *fvf = lastFvf;
        return S_OK;
    }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9* vb, UINT, UINT stride) override
    {
        ++streamSets;
        lastStride = stride;
        vertices = static_cast<VBuf*>(vb);
        return S_OK;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* ib) override
    {
        ++indexSets;
        // The cast relies on the buffer coming from this class. Null unbinds, after which draws
        // are refused. No reference is held, so a bound buffer must not be drawn from after its
        // last release.
        indices = static_cast<IBuf*>(ib);
        return S_OK;
    }

    bool recordTriangles = true;

private:
    VBuf* vertices = nullptr;
    IBuf* indices = nullptr;
};

}  // namespace fake
