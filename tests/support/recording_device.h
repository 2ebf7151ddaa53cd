// A device for unit tests: it draws nothing and remembers what it was asked.
// Vertex and index buffers hold real memory, so meshes can be built and drawn
// on it; every draw keeps the triangles it would have drawn, read from the
// bound index buffer, together with the material and texture in force.
#pragma once

#include "platform/d3d9.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace recording {

// One indexed draw as it stood when made. The material is a copy, so later SetMaterial calls do
// not alter it; the texture is a bare pointer with no reference held, fit for comparing even after
// the texture is gone.
struct DrawCall {
    INT baseVertex;
    UINT startIndex, primitiveCount;
    // Holds fewer than 3 * primitiveCount entries if the index buffer ends early, and none if no
    // index buffer was bound.
    std::vector<std::uint32_t> triangles;  // 3 indices per primitive, base vertex added
    D3DMATERIAL9 material;
    IDirect3DBaseTexture9* texture;
};

// Setters that tests care about store their argument and count the call; DrawIndexedPrimitive then
// copies the stored state into a DrawCall. The other state setters only report success, so a test
// cannot read anything back from them.
class Device : public IDirect3DDevice9 {
    template <typename Interface, D3DRESOURCETYPE Type>
    struct Buffer : Interface {
        // Sized once in the constructor and not resized afterwards, so pointers handed out by Lock
        // stay valid until the buffer is deleted.
        std::vector<BYTE> bytes;
        D3DFORMAT format;
        // Starts at 1 for the caller of the create method, whose matching Release deletes the
        // buffer.
        ULONG refs = 1;
        // Not a counted reference: the device has to outlive its buffers, because the last Release
        // writes to owner->liveBuffers.
        Device* owner;
        Buffer(UINT n, D3DFORMAT f, Device* d) : bytes(n), format(f), owner(d) { ++owner->liveBuffers; }
        HRESULT QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override
        {
            // The count is kept in a local because refs no longer exists once the object has
            // deleted itself.
            ULONG left = --refs;
            if (left == 0) {
                --owner->liveBuffers;
                delete this;
            }
            return left;
        }
        HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
        DWORD SetPriority(DWORD) override { return 0; }
        DWORD GetPriority() override { return 0; }
        void PreLoad() override {}
        D3DRESOURCETYPE GetType() override { return Type; }
        // Hands out the buffer's own memory, so writes take effect at once and Unlock has nothing
        // to do. The size argument is ignored, and an offset equal to the buffer's size is
        // accepted, giving a pointer to the end.
        HRESULT Lock(UINT offset, UINT, void** data, DWORD) override
        {
            if (offset > bytes.size())
                return D3DERR_INVALIDCALL;
            *data = bytes.data() + offset;
            return S_OK;
        }
        HRESULT Unlock() override { return S_OK; }
    };
    struct VertexBuffer final : Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
        using Buffer::Buffer;
        // Only Size is filled in; the other fields, Format included, read as zero.
        HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d) override
        {
            std::memset(d, 0, sizeof *d);
            d->Size = UINT(bytes.size());
            return S_OK;
        }
    };
    struct IndexBuffer final : Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
        using Buffer::Buffer;
        // Also reports Format, from which a caller can tell 16-bit indices from 32-bit ones.
        HRESULT GetDesc(D3DINDEXBUFFER_DESC* d) override
        {
            std::memset(d, 0, sizeof *d);
            d->Format = format;
            d->Size = UINT(bytes.size());
            return S_OK;
        }
    };

public:
    // D3DMATERIAL9 has no constructor of its own, so without this a draw before the first
    // SetMaterial would record indeterminate values.
    Device() { std::memset(&material, 0, sizeof(material)); }

    // what the tests look at
    std::vector<DrawCall> draws;
    // Goes up in the Buffer constructor and down in its last Release, so a value of 0 at the end
    // of a test means that no buffer leaked.
    int liveBuffers = 0;
    int materialSets = 0, textureSets = 0, fvfSets = 0;
    D3DMATERIAL9 material;
    IDirect3DBaseTexture9* texture = nullptr;
    DWORD fvf = 0;
    ULONG refs = 1;

    // Clears the log but keeps the bindings: material, texture, fvf and index buffer stay in
    // force, so a draw made right after this still records them. liveBuffers is kept too, since
    // the buffers still exist.
    void ForgetCalls()
    {
        draws.clear();
        materialSets = textureSets = fvfSets = 0;
    }

    HRESULT QueryInterface(REFIID, void** o) override { *o = nullptr; return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }  // lives on the test's stack

    HRESULT TestCooperativeLevel() override { return S_OK; }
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
    HRESULT CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, void**) override
    {
        return E_NOTIMPL;
    }
    // Usage, FVF and pool are ignored; only the length shapes the buffer.
    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out, void**) override
    {
        *out = new VertexBuffer(length, D3DFMT_VERTEXDATA, this);
        return S_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL, IDirect3DIndexBuffer9** out,
                              void**) override
    {
        *out = new IndexBuffer(length, format, this);
        return S_OK;
    }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override { return S_OK; }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override { return S_OK; }
    HRESULT SetViewport(const D3DVIEWPORT9*) override { return S_OK; }
    HRESULT GetViewport(D3DVIEWPORT9*) override { return S_OK; }
    // Each call counts, even one that sets the same material again, so tests can detect redundant
    // state changes. The pointer is read at once and must not be null.
    HRESULT SetMaterial(const D3DMATERIAL9* m) override
    {
        ++materialSets;
        material = *m;
        return S_OK;
    }
    HRESULT GetMaterial(D3DMATERIAL9* m) override
    {
        *m = material;
        return S_OK;
    }
    HRESULT SetLight(DWORD, const D3DLIGHT9*) override { return S_OK; }
    HRESULT GetLight(DWORD, D3DLIGHT9*) override { return S_OK; }
    HRESULT LightEnable(DWORD, BOOL) override { return S_OK; }
    HRESULT GetLightEnable(DWORD, BOOL*) override { return S_OK; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE, DWORD) override { return S_OK; }
    HRESULT GetRenderState(D3DRENDERSTATETYPE, DWORD*) override { return S_OK; }
    // The stage is ignored, so a texture set on any stage replaces the one recorded for draws.
    HRESULT SetTexture(DWORD, IDirect3DBaseTexture9* t) override
    {
        ++textureSets;
        texture = t;
        return S_OK;
    }
    HRESULT GetTexture(DWORD, IDirect3DBaseTexture9** t) override
    {
        *t = texture;
        return S_OK;
    }
    HRESULT SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override { return S_OK; }
    HRESULT GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override { return S_OK; }
    HRESULT SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override { return S_OK; }
    HRESULT GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override { return S_OK; }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override { return S_OK; }
    // Reads the indices as a triangle list whatever primitive type is passed. With base 100, start
    // 6 and count 2 over 16-bit indices, it reads the 12 bytes from byte 12 on and stores six
    // indices, each raised by 100.
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT base, UINT, UINT, UINT start, UINT count) override
    {
        DrawCall call{base, start, count, {}, material, texture};
        if (indices != nullptr) {
            bool wide = indices->format == D3DFMT_INDEX32;
            size_t size = wide ? 4 : 2;
            for (UINT i = 0; i < count * 3; ++i) {
                size_t at = (size_t(start) + i) * size;
                // Stops at the end of the buffer instead of reading past it: a 10-byte buffer of
                // 16-bit indices yields five entries for a draw of two triangles.
                if (at + size > indices->bytes.size())
                    break;
                // Must start at zero, since a 16-bit index fills only two of the four bytes; on a
                // little-endian machine those are the low ones.
                std::uint32_t index = 0;
                std::memcpy(&index, indices->bytes.data() + at, size);
                // A negative base works as well, as unsigned addition wraps: index 10 with base -4
                // gives 6.
                call.triangles.push_back(index + std::uint32_t(base));
            }
        }
        draws.push_back(std::move(call));
        return S_OK;
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override { return S_OK; }
    HRESULT SetFVF(DWORD f) override
    {
        ++fvfSets;
        fvf = f;
        return S_OK;
    }
    HRESULT GetFVF(DWORD* f) override
    {
        *f = fvf;
        return S_OK;
    }
    HRESULT SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override { return S_OK; }
    HRESULT GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override { return E_NOTIMPL; }
    HRESULT SetIndices(IDirect3DIndexBuffer9* i) override
    {
        // The cast holds only for buffers made by this device's CreateIndexBuffer, or for null,
        // which unbinds. No reference is taken, so the buffer must stay alive until the last draw
        // that uses it.
        indices = static_cast<IndexBuffer*>(i);
        return S_OK;
    }
    HRESULT GetIndices(IDirect3DIndexBuffer9**) override { return E_NOTIMPL; }

private:
    IndexBuffer* indices = nullptr;
};

}  // namespace recording
