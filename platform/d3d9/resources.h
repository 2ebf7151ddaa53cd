// The device's resources: textures with their level surfaces, vertex and index
// buffers. Each keeps a system-memory copy of its contents (what Lock hands
// out), so managed resources survive Reset and locks can read back; Unlock
// sends the changed part to the GL object.
#pragma once

#include <memory>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9/formats.h"

namespace d3d9gl {

class Device;
class Texture;

// What every resource shares; the object holds one reference on its device for
// as long as it lives, as Direct3D 9 resources do. `Answers` are the interface
// ids the resource answers besides IDirect3DResource9.
template <typename Interface, const IID&... Answers>
class ResourceBase : public ComObject<Interface, IID_IDirect3DResource9, Answers...> {
public:
    ResourceBase(Device* device, D3DPOOL pool, DWORD usage);
    ~ResourceBase() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD priority) override
    {
        const DWORD old = priority_;
        priority_ = priority;
        return old;
    }
    DWORD GetPriority() override { return priority_; }
    void PreLoad() override {}

    Device* OwnerDevice() const { return device_; }
    D3DPOOL Pool() const { return pool_; }
    DWORD Usage() const { return usage_; }

protected:
    Device* device_;
    D3DPOOL pool_;
    DWORD usage_;
    DWORD priority_ = 0;
};

// A level of a texture. Its reference count is the texture's, as for every
// surface that belongs to a container.
class TextureSurface final : public IDirect3DSurface9 {
public:
    TextureSurface(Texture* owner, UINT level) : owner_(owner), level_(level) {}
    ~TextureSurface() override = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

private:
    Texture* owner_;
    UINT level_;
};

class Texture final : public ResourceBase<IDirect3DTexture9, IID_IDirect3DBaseTexture9, IID_IDirect3DTexture9> {
public:
    // Validated by the device before construction.
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format, D3DPOOL pool);
    ~Texture() override;

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD SetLOD(DWORD lod) override;
    DWORD GetLOD() override { return lod_; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) override { return D3DERR_INVALIDCALL; }
    D3DTEXTUREFILTERTYPE GetAutoGenFilterType() override { return D3DTEXF_NONE; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }

    unsigned GlName() const { return name_; }
    const FormatInfo& Format() const { return format_; }
    // The first level sampling may use: the larger of SetLOD and the sampler's MAXMIPLEVEL.
    void ApplyBaseLevel(DWORD samplerMaxMipLevel);
    void CreateGlObject();  // (re)creates the GL texture from the kept contents

private:
    struct Level {
        UINT width;
        UINT height;
        unsigned pitch;
        unsigned rows;
        std::vector<BYTE> bytes;
        bool locked = false;
    };
    void Upload(UINT level);

    const FormatInfo& format_;
    std::vector<Level> levels_;
    std::vector<std::unique_ptr<TextureSurface>> surfaces_;
    unsigned name_ = 0;
    DWORD lod_ = 0;
    int appliedBaseLevel_ = 0;
};

// Vertex and index buffers share everything but their description.
template <typename Interface, const IID& Own>
class Buffer : public ResourceBase<Interface, Own> {
public:
    Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool);
    ~Buffer() override;

    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT Unlock() override;

    unsigned GlName() const { return name_; }
    UINT Length() const { return static_cast<UINT>(bytes_.size()); }
    const BYTE* Bytes() const { return bytes_.data(); }

private:
    std::vector<BYTE> bytes_;
    unsigned name_ = 0;
    int locks_ = 0;
    UINT dirtyBegin_ = 0;
    UINT dirtyEnd_ = 0;
    bool discard_ = false;
};

class VertexBuffer final : public Buffer<IDirect3DVertexBuffer9, IID_IDirect3DVertexBuffer9> {
public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
        : Buffer(device, length, usage, pool), fvf_(fvf)
    {
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

private:
    DWORD fvf_;
};

class IndexBuffer final : public Buffer<IDirect3DIndexBuffer9, IID_IDirect3DIndexBuffer9> {
public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : Buffer(device, length, usage, pool), format_(format)
    {
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
    D3DFORMAT IndexFormat() const { return format_; }
    UINT IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4u : 2u; }

private:
    D3DFORMAT format_;
};

// The device's back buffer as a surface (GetBackBuffer). Its reference count is
// the device's, as for the swap chain's other implicit objects.
class BackBufferSurface final : public IDirect3DSurface9 {
public:
    explicit BackBufferSurface(Device* device) : device_(device) {}
    ~BackBufferSurface() override = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }

private:
    Device* device_;
};

}  // namespace d3d9gl
