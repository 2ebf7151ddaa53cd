// The CPU half of D3DXCreateTextureFromFileExA: from the bytes of an image file
// and the caller's request to the bytes of every level of the texture, in the
// format and size the device will be asked for. Nothing here touches a device;
// what the device can do comes in as TextureLimits.
#pragma once

#include "platform/d3dx/texture/pixel_format.h"
#include "platform/d3dx9tex.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct TextureRequest {
    UINT width = D3DX_DEFAULT;
    UINT height = D3DX_DEFAULT;
    UINT mipLevels = D3DX_DEFAULT;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD filter = D3DX_DEFAULT;
    DWORD mipFilter = D3DX_DEFAULT;
    D3DCOLOR colorKey = 0;
};

struct TextureLimits {
    std::uint32_t maxWidth = 4096;
    std::uint32_t maxHeight = 4096;
    bool pow2Only = false;            // D3DPTEXTURECAPS_POW2 without NONPOW2CONDITIONAL
    bool nonPow2Conditional = false;  // non-power-of-two only without mip levels
    bool squareOnly = false;
    bool mipmaps = true;
    // Whether the device can create a texture of the format; empty: every writable format.
    std::function<bool(D3DFORMAT)> formatSupported;
};

struct TextureLevelData {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    LevelLayout layout;
    std::vector<std::uint8_t> bytes;  // layout.size bytes
};

struct TextureData {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<TextureLevelData> levels;
    D3DXIMAGE_INFO info{};
};

// D3DXGetImageInfoFromFile on bytes: S_OK or D3DXERR_INVALIDDATA.
HRESULT ReadImageInfo(const std::uint8_t* data, std::size_t size, D3DXIMAGE_INFO& info);

// S_OK with every level filled. D3DXERR_INVALIDDATA for a file that cannot be
// read, D3DERR_INVALIDCALL for bad arguments or a source larger than the
// device allows, D3DERR_NOTAVAILABLE when the device takes no usable format,
// E_OUTOFMEMORY when memory runs out.
HRESULT BuildTexture(const std::uint8_t* data, std::size_t size, const TextureRequest& request,
                     const TextureLimits& limits, TextureData& out);

// ---- the steps, for tests ----

// The format the texture is created in: the request, or for D3DFMT_UNKNOWN the
// file's own, then the nearest the device offers. D3DFMT_UNKNOWN when none.
D3DFORMAT ChooseTextureFormat(D3DFORMAT requested, D3DFORMAT fileFormat, bool imageHasAlpha, D3DCOLOR colorKey,
                              const TextureLimits& limits);

struct TextureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 0;
};
// D3DX's sizing: 0 and D3DX_DEFAULT take the file's size rounded up to a power
// of two, D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE the file's size as it is
// (rounded only where the device needs powers of two); block formats round up
// to whole blocks; the device's maximum caps everything. Levels: 0 and
// D3DX_DEFAULT give the whole chain, D3DX_FROM_FILE the file's count, N at most N.
TextureSize ChooseTextureSize(std::uint32_t fileWidth, std::uint32_t fileHeight, std::uint32_t fileLevels,
                              const TextureRequest& request, D3DFORMAT format, const TextureLimits& limits);
