// D3DXCreateTextureFromFileExA and friends: the thin part that reads the file,
// asks the device what it can do, and fills a managed texture level by level
// with what texture_builder made.
#include "platform/d3dx9tex.h"

#include "platform/d3dx/texture/image_limits.h"
#include "platform/d3dx/texture/texture_builder.h"
#include "platform/files.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// The whole file, or false when it cannot be opened or read or is too large.
static bool ReadWholeFile(const char* path, std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = OpenResolvedFile(path, "rb");
    if (file == nullptr)
        return false;
    // The size comes from seeking to the end, so the file must be seekable. An empty file fails
    // the `length > 0` test, as does the -1 left by a failed seek or ftell. The last seek rewinds,
    // without which fread would start at the end and read nothing.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(file) : -1;
    ok = ok && length > 0 && std::uint64_t(length) <= IMAGE_MAX_FILE_BYTES && std::fseek(file, 0, SEEK_SET) == 0;
    if (ok) {
        // A failed allocation becomes an ordinary false here, so control still reaches fclose and
        // the caller sees the same result as for an unreadable file.
        try {
            bytes.resize(std::size_t(length));
            ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    std::fclose(file);
    return ok;
}

// Whether the device's adapter, in its current display format, can make a texture of `format`.
static bool DeviceTakesFormat(IDirect3DDevice9* device, DWORD usage, D3DFORMAT format)
{
    IDirect3D9* direct3d = nullptr;
    if (FAILED(device->GetDirect3D(&direct3d)) || direct3d == nullptr)
        return true;  // no way to ask: let CreateTexture decide
    // Stays true when either query below fails, the same answer as when there is no Direct3D
    // object to ask.
    bool supported = true;
    D3DDEVICE_CREATION_PARAMETERS creation{};
    D3DDISPLAYMODE mode{};
    if (SUCCEEDED(device->GetCreationParameters(&creation)) &&
        SUCCEEDED(direct3d->GetAdapterDisplayMode(creation.AdapterOrdinal, &mode)))
        supported = SUCCEEDED(direct3d->CheckDeviceFormat(creation.AdapterOrdinal, creation.DeviceType, mode.Format,
                                                          usage, D3DRTYPE_TEXTURE, format));
    // GetDirect3D added a reference, which has to be given back on this path.
    direct3d->Release();
    return supported;
}

// Starts from the defaults of TextureLimits and overwrites them only with what the device reports:
// a failed caps query, or a maximum of zero, leaves the default standing.
static TextureLimits LimitsOf(IDirect3DDevice9* device, DWORD usage)
{
    TextureLimits limits;
    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps))) {
        if (caps.MaxTextureWidth > 0)
            limits.maxWidth = caps.MaxTextureWidth;
        if (caps.MaxTextureHeight > 0)
            limits.maxHeight = caps.MaxTextureHeight;
        // The two flags give three cases: POW2 alone sets pow2Only, POW2 with NONPOW2CONDITIONAL
        // sets nonPow2Conditional, and without POW2 both stay false, whatever the conditional bit
        // says.
        const bool pow2 = (caps.TextureCaps & D3DPTEXTURECAPS_POW2) != 0;
        const bool conditional = (caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
        limits.pow2Only = pow2 && !conditional;
        limits.nonPow2Conditional = pow2 && conditional;
        limits.squareOnly = (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY) != 0;
        limits.mipmaps = (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0;
    }
    // Captures the bare device pointer without taking a reference, so the limits must not outlive
    // the caller's hold on the device.
    limits.formatSupported = [device, usage](D3DFORMAT format) { return DeviceTakesFormat(device, usage, format); };
    return limits;
}

static HRESULT FillLevel(IDirect3DTexture9* texture, UINT index, const TextureLevelData& level)
{
    D3DLOCKED_RECT locked{};
    const HRESULT result = texture->LockRect(index, &locked, nullptr, 0);
    if (FAILED(result))
        return result;
    // A pitch below rowBytes would make each row overwrite the end of the one before. The level is
    // already locked here, so it is unlocked before the error goes back.
    if (locked.pBits == nullptr || locked.Pitch < INT(level.layout.rowBytes)) {
        texture->UnlockRect(index);
        return D3DERR_INVALIDCALL;
    }
    auto* destination = static_cast<std::uint8_t*>(locked.pBits);
    // Source rows are tightly packed while locked rows are Pitch bytes apart, so they are copied
    // singly. With rowBytes 20 and Pitch 32, row 2 is read from byte 40 and written at byte 64.
    for (std::uint32_t row = 0; row < level.layout.rowCount; ++row)
        std::memcpy(destination + std::size_t(row) * std::size_t(locked.Pitch),
                    level.bytes.data() + std::size_t(row) * level.layout.rowBytes, level.layout.rowBytes);
    return texture->UnlockRect(index);
}

// Writes `*texture` only once every level is filled; the reference from CreateTexture then passes
// to the caller.
static HRESULT CreateFilledTexture(IDirect3DDevice9* device, const TextureData& data, DWORD usage, D3DPOOL pool,
                                   IDirect3DTexture9** texture)
{
    IDirect3DTexture9* created = nullptr;
    HRESULT result = device->CreateTexture(data.width, data.height, UINT(data.levels.size()), usage, data.format, pool,
                                           &created, nullptr);
    if (FAILED(result))
        return result;
    if (created == nullptr)
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < data.levels.size() && SUCCEEDED(result); ++i)
        result = FillLevel(created, i, data.levels[i]);
    if (FAILED(result)) {
        // Drops the reference held here, so a partly filled texture is not leaked or handed out.
        created->Release();
        return result;
    }
    *texture = created;
    return S_OK;
}

HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture)
{
    (void)palette;  // only palettised textures have one, and none is made
    // Cleared before the other arguments are checked, so a caller that passed a valid pointer
    // finds null after any failure below.
    if (texture != nullptr)
        *texture = nullptr;
    if (device == nullptr || srcFile == nullptr || srcFile[0] == '\0' || texture == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(srcFile, bytes))
        return D3DXERR_INVALIDDATA;

    TextureRequest request;
    request.width = width;
    request.height = height;
    request.mipLevels = mipLevels;
    request.format = format;
    request.filter = filter;
    request.mipFilter = mipFilter;
    request.colorKey = colorKey;
    TextureData data;
    HRESULT result = BuildTexture(bytes.data(), bytes.size(), request, LimitsOf(device, usage), data);
    if (FAILED(result))
        return result;
    // Assigning a new vector gives the storage back, where clear() would keep the capacity.
    bytes = std::vector<std::uint8_t>();  // the file is no longer needed while the texture is filled
    result = CreateFilledTexture(device, data, usage, pool, texture);
    if (FAILED(result))
        return result;
    // Optional, and written only after the texture exists, so a failed call leaves the caller's
    // structure as it was.
    if (srcInfo != nullptr)
        *srcInfo = data.info;
    return S_OK;
}

HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture)
{
    // The managed pool with no usage flags gives a texture that can be locked, which FillLevel
    // relies on.
    return D3DXCreateTextureFromFileExA(device, srcFile, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
                                        D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo)
{
    if (srcFile == nullptr || srcFile[0] == '\0' || srcInfo == nullptr)
        return D3DERR_INVALIDCALL;
    // No device is involved, but the whole file is still loaded, so the size limit and the refusal
    // of empty files apply here too.
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(srcFile, bytes))
        return D3DXERR_INVALIDDATA;
    return ReadImageInfo(bytes.data(), bytes.size(), *srcInfo);
}
