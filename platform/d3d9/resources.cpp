/*
 * Implements textures, vertex and index buffers and the surfaces that stand for texture levels and
 * the back buffer. A lock returns a pointer into the system-memory copy, and the matching unlock
 * makes the device's context current and passes the data to GL. Texture work binds on unit 0
 * behind the device's back, so the device is told to forget its remembered bindings; buffers go
 * through GL_COPY_WRITE_BUFFER, which drawing does not use. Surfaces keep no count of their own
 * but forward it to their texture or device.
 */
#include "platform/d3d9/resources.h"

#include <algorithm>
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/d3d9/gl.h"

namespace d3d9gl {

// ---- shared resource behaviour ----

template <typename Interface, const IID&... Answers>
ResourceBase<Interface, Answers...>::ResourceBase(Device* device, D3DPOOL pool, DWORD usage)
    : device_(device), pool_(pool), usage_(usage)
{
    // The reference keeps the device alive until the destructor has run. The pool is reported so
    // that creation and destruction notices pair up.
    device_->AddRef();
    device_->ResourceCreated(pool_);
}

template <typename Interface, const IID&... Answers>
ResourceBase<Interface, Answers...>::~ResourceBase()
{
    // The notice has to precede Release, which may drop the last reference and end the device.
    // Derived destructors have already run by now, so their GL clean-up still had a live device.
    device_->ResourceDestroyed(pool_);
    device_->Release();
}

template <typename Interface, const IID&... Answers>
HRESULT ResourceBase<Interface, Answers...>::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}

// The member templates are defined in this source file only, so each interface in use needs its
// instantiation here; a new kind of resource would otherwise fail to link.
template class ResourceBase<IDirect3DTexture9, IID_IDirect3DBaseTexture9, IID_IDirect3DTexture9>;
template class ResourceBase<IDirect3DVertexBuffer9, IID_IDirect3DVertexBuffer9>;
template class ResourceBase<IDirect3DIndexBuffer9, IID_IDirect3DIndexBuffer9>;

static bool QueryResource(IUnknown* self, REFIID riid, REFIID own, REFIID middle, void** object)
{
    if (object == nullptr)
        return false;
    // The pointer is stored as an IUnknown, which works because these interfaces form a single
    // inheritance chain and share one address. Surfaces pass the same id for `own` and `middle`,
    // having no interface in between.
    if (riid == IID_IUnknown || riid == IID_IDirect3DResource9 || riid == own || riid == middle) {
        *object = self;
        self->AddRef();
        return true;
    }
    *object = nullptr;
    return false;
}

// ---- texture ----

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, const FormatInfo& format,
                 D3DPOOL pool)
    : ResourceBase(device, pool, usage), format_(format)
{
    // Each level halves the one before, with 1 as the floor: 8x2 with four levels gives 8x2, 4x1,
    // 2x1 and 1x1. `levels` must be at least 1, because SetLOD and ApplyBaseLevel subtract 1 from
    // the level count. The format is kept by reference and has to outlive the texture.
    UINT w = width, h = height;
    for (UINT i = 0; i < levels; ++i) {
        Level level;
        level.width = w;
        level.height = h;
        level.pitch = RowPitch(format_, w);
        level.rows = RowCount(format_, h);
        // Widened before multiplying so that the product is not computed in 32 bits. The zero fill
        // gives both the first lock and the first GL upload defined contents.
        level.bytes.assign(static_cast<size_t>(level.pitch) * level.rows, 0);
        levels_.push_back(std::move(level));
        surfaces_.push_back(std::make_unique<TextureSurface>(this, i));
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    // Textures in these two pools are never drawn from directly, so name_ stays 0, which Upload
    // and the destructor take as "no GL object".
    if (pool_ != D3DPOOL_SYSTEMMEM && pool_ != D3DPOOL_SCRATCH)
        CreateGlObject();
}

Texture::~Texture()
{
    if (name_ != 0) {
        device_->MakeContextCurrent();
        glDeleteTextures(1, &name_);
        // GL may hand the freed name to a later texture; a remembered binding would then make the
        // device skip a bind it needs.
        device_->ForgetTextureBindings();
    }
}

// Overwrites name_ without deleting what it named, so an earlier GL object must already be gone
// when this is called again.
void Texture::CreateGlObject()
{
    device_->MakeContextCurrent();
    glGenTextures(1, &name_);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name_);
    device_->ForgetTextureBindings();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL expects a full mip chain by default and treats a texture with fewer levels as incomplete.
    // Three levels give a maximum of 2.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels_.size()) - 1);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format_.swizzle);
    // With these settings GL reads rows back to back, so a level's pitch must hold no padding.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // While an unpack buffer is bound, GL would take the data pointer for an offset into it.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    for (size_t i = 0; i < levels_.size(); ++i) {
        const Level& level = levels_[i];
        const GLint l = static_cast<GLint>(i);
        const GLsizei w = static_cast<GLsizei>(level.width), h = static_cast<GLsizei>(level.height);
        if (format_.kind == FormatKind::Compressed)
            glCompressedTexImage2D(GL_TEXTURE_2D, l, format_.internalFormat, w, h, 0,
                                   static_cast<GLsizei>(level.bytes.size()), level.bytes.data());
        else
            glTexImage2D(GL_TEXTURE_2D, l, static_cast<GLint>(format_.internalFormat), w, h, 0, format_.glFormat,
                         format_.glType, level.bytes.data());
    }
    // A new GL texture starts at base level 0. A level of detail set earlier is kept in lod_ and
    // takes effect at the next ApplyBaseLevel.
    appliedBaseLevel_ = 0;
}

// Sends the whole level, even when only a small rectangle was locked. The storage from
// CreateGlObject is reused, so size and format must be unchanged.
void Texture::Upload(UINT index)
{
    if (name_ == 0)
        return;
    device_->MakeContextCurrent();
    const Level& level = levels_[index];
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, name_);
    device_->ForgetTextureBindings();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    const GLint l = static_cast<GLint>(index);
    const GLsizei w = static_cast<GLsizei>(level.width), h = static_cast<GLsizei>(level.height);
    if (format_.kind == FormatKind::Compressed)
        glCompressedTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, format_.internalFormat,
                                  static_cast<GLsizei>(level.bytes.size()), level.bytes.data());
    else
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, format_.glFormat, format_.glType, level.bytes.data());
}

DWORD Texture::SetLOD(DWORD lod)
{
    const DWORD old = lod_;
    if (pool_ != D3DPOOL_MANAGED)
        return 0;  // only managed textures have a level of detail
    // Clamped to the smallest level: with three levels a request for 7 becomes 2. GL is not
    // touched until ApplyBaseLevel runs.
    lod_ = std::min<DWORD>(lod, static_cast<DWORD>(levels_.size()) - 1);
    return old;
}

void Texture::ApplyBaseLevel(DWORD samplerMaxMipLevel)
{
    const DWORD last = static_cast<DWORD>(levels_.size()) - 1;
    // With lod_ 1, a sampler value of 5 and three levels, the larger value is 5 and the clamp
    // makes it 2.
    const int base = static_cast<int>(std::min(std::max(lod_, samplerMaxMipLevel), last));
    // The base level is stored in the GL texture object, so an unchanged value need not be sent
    // again.
    if (base == appliedBaseLevel_)
        return;
    // The texture is bound on unit 0 by the device.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, base);
    appliedBaseLevel_ = base;
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
    if (desc == nullptr || level >= levels_.size())
        return D3DERR_INVALIDCALL;
    desc->Format = format_.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = levels_[level].width;
    desc->Height = levels_[level].height;
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size())
        return D3DERR_INVALIDCALL;
    // The surface shares the texture's count, so this reference is the one the caller gives back
    // by releasing the surface.
    AddRef();
    *surface = surfaces_[level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT index, D3DLOCKED_RECT* locked, const RECT* rect, DWORD)
{
    if (locked == nullptr || index >= levels_.size())
        return D3DERR_INVALIDCALL;
    // Device memory is not lockable unless dynamic.
    if (pool_ == D3DPOOL_DEFAULT && !(usage_ & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    Level& level = levels_[index];
    // A level takes one lock at a time; other levels of the same texture can be locked meanwhile.
    if (level.locked)
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect != nullptr) {
        // Right and bottom are exclusive, and empty rectangles are refused. The sign checks come
        // first because the casts would turn negative values into huge ones.
        if (rect->left < 0 || rect->top < 0 || rect->right <= rect->left || rect->bottom <= rect->top ||
            static_cast<UINT>(rect->right) > level.width || static_cast<UINT>(rect->bottom) > level.height)
            return D3DERR_INVALIDCALL;
        if (format_.kind == FormatKind::Compressed) {
            // Compressed data is locked in whole blocks.
            if ((rect->left % 4) != 0 || (rect->top % 4) != 0)
                return D3DERR_INVALIDCALL;
            // With 16-byte blocks and a pitch of 64, left 8 and top 4 give 1 * 64 + 2 * 16 = 96.
            // Only the top-left corner must sit on a block boundary.
            offset =
                static_cast<size_t>(rect->top / 4) * level.pitch + static_cast<size_t>(rect->left / 4) * format_.bytes;
        } else {
            offset = static_cast<size_t>(rect->top) * level.pitch + static_cast<size_t>(rect->left) * format_.bytes;
        }
    }
    // Set only after every check has passed, so a refused lock leaves the level free.
    level.locked = true;
    locked->Pitch = static_cast<INT>(level.pitch);
    // The pointer stays valid because the byte vector is not resized after construction.
    locked->pBits = level.bytes.data() + offset;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT index)
{
    if (index >= levels_.size() || !levels_[index].locked)
        return D3DERR_INVALIDCALL;
    levels_[index].locked = false;
    Upload(index);
    return D3D_OK;
}

// ---- surfaces of a texture ----

HRESULT TextureSurface::QueryInterface(REFIID riid, void** object)
{
    return QueryResource(this, riid, IID_IDirect3DSurface9, IID_IDirect3DSurface9, object) ? S_OK : E_NOINTERFACE;
}
// Sharing the count means a surface held by the caller keeps the whole texture alive.
ULONG TextureSurface::AddRef() { return owner_->AddRef(); }
ULONG TextureSurface::Release() { return owner_->Release(); }
HRESULT TextureSurface::GetDevice(IDirect3DDevice9** device) { return owner_->GetDevice(device); }
HRESULT TextureSurface::GetDesc(D3DSURFACE_DESC* desc) { return owner_->GetLevelDesc(level_, desc); }
HRESULT TextureSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
    return owner_->LockRect(level_, locked, rect, flags);
}
HRESULT TextureSurface::UnlockRect() { return owner_->UnlockRect(level_); }

// ---- the back buffer ----

HRESULT BackBufferSurface::QueryInterface(REFIID riid, void** object)
{
    return QueryResource(this, riid, IID_IDirect3DSurface9, IID_IDirect3DSurface9, object) ? S_OK : E_NOINTERFACE;
}
ULONG BackBufferSurface::AddRef() { return device_->AddRef(); }
ULONG BackBufferSurface::Release() { return device_->Release(); }
HRESULT BackBufferSurface::GetDevice(IDirect3DDevice9** device)
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    device_->AddRef();
    *device = device_;
    return D3D_OK;
}
HRESULT BackBufferSurface::GetDesc(D3DSURFACE_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    // Read from the device at each call instead of being stored, so the description follows the
    // device's current setup.
    const BackBufferSetup& setup = device_->Setup();
    desc->Format = setup.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = D3DUSAGE_RENDERTARGET;
    desc->Pool = D3DPOOL_DEFAULT;
    desc->MultiSampleType = setup.multiSample;
    desc->MultiSampleQuality = setup.multiSampleQuality;
    desc->Width = setup.width;
    desc->Height = setup.height;
    return D3D_OK;
}

// ---- buffers ----

template <typename Interface, const IID& Own>
Buffer<Interface, Own>::Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool)
    : ResourceBase<Interface, Own>(device, pool, usage), bytes_(length, 0)
{
    device->MakeContextCurrent();
    glGenBuffers(1, &name_);
    // This target leaves the vertex and index bindings alone; binding as an index buffer would
    // alter the current vertex array object.
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    glBufferData(GL_COPY_WRITE_BUFFER, length, bytes_.data(),
                 (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
}

template <typename Interface, const IID& Own>
Buffer<Interface, Own>::~Buffer()
{
    this->device_->MakeContextCurrent();
    glDeleteBuffers(1, &name_);
}

template <typename Interface, const IID& Own>
HRESULT Buffer<Interface, Own>::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = nullptr;
    const UINT length = Length();
    // The sum is taken in 64 bits: offset 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits and
    // pass the check.
    if (offset > length || (size != 0 && static_cast<UINT64>(offset) + size > length))
        return D3DERR_INVALIDCALL;
    const UINT end = size == 0 ? length : offset + size;
    // Locks may nest, and their ranges merge into one: 0..16 and 64..80 become 0..80. The first
    // lock starts the record afresh.
    if (locks_ == 0) {
        dirtyBegin_ = offset;
        dirtyEnd_ = end;
        discard_ = false;
    } else {
        dirtyBegin_ = std::min(dirtyBegin_, offset);
        dirtyEnd_ = std::max(dirtyEnd_, end);
    }
    if ((flags & D3DLOCK_DISCARD) && (this->usage_ & D3DUSAGE_DYNAMIC))
        discard_ = true;
    // A read-only first lock empties the range, so its unlock sends nothing. In a nested lock the
    // range stays, as an outer lock may have written to it. This must run before the count goes
    // up.
    if (flags & D3DLOCK_READONLY)
        dirtyEnd_ = locks_ == 0 ? dirtyBegin_ : dirtyEnd_;
    ++locks_;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

template <typename Interface, const IID& Own>
HRESULT Buffer<Interface, Own>::Unlock()
{
    if (locks_ == 0)
        return D3DERR_INVALIDCALL;
    // Only the last unlock of a nest uploads, since the outer pointers may still be written
    // through.
    if (--locks_ > 0)
        return D3D_OK;
    if (dirtyEnd_ <= dirtyBegin_ && !discard_)
        return D3D_OK;
    this->device_->MakeContextCurrent();
    glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
    // The new store starts without contents, so the entire copy is sent, not just the dirty range.
    if (discard_) {
        // A fresh store lets GL keep drawing from the old one.
        glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes_.size()), bytes_.data(), GL_DYNAMIC_DRAW);
    } else {
        glBufferSubData(GL_COPY_WRITE_BUFFER, dirtyBegin_, dirtyEnd_ - dirtyBegin_, bytes_.data() + dirtyBegin_);
    }
    return D3D_OK;
}

// As with the resource base, the definitions above are visible only here, so both buffer kinds are
// instantiated explicitly.
template class Buffer<IDirect3DVertexBuffer9, IID_IDirect3DVertexBuffer9>;
template class Buffer<IDirect3DIndexBuffer9, IID_IDirect3DIndexBuffer9>;

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_VERTEXDATA;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = Length();
    desc->FVF = fvf_;
    return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = usage_;
    desc->Pool = pool_;
    desc->Size = Length();
    return D3D_OK;
}

}  // namespace d3d9gl
