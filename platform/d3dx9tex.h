// D3DX texture loading. Implemented in platform/d3dx/texture.
#pragma once

#include "platform/d3d9.h"

#define D3DX_DEFAULT ((UINT)-1)
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#define D3DX_FROM_FILE ((UINT)-3)
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)

// Filter flags of the image loader.
#define D3DX_FILTER_NONE (1u << 0)
#define D3DX_FILTER_POINT (2u << 0)
#define D3DX_FILTER_LINEAR (3u << 0)
#define D3DX_FILTER_TRIANGLE (4u << 0)
#define D3DX_FILTER_BOX (5u << 0)
#define D3DX_FILTER_MIRROR_U (1u << 16)
#define D3DX_FILTER_MIRROR_V (2u << 16)
#define D3DX_FILTER_DITHER (1u << 19)

enum D3DXIMAGE_FILEFORMAT : DWORD {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
};

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

// The image loader. Files: BMP (uncompressed and palettised, no RLE), JPEG
// (baseline and progressive), PNG, TGA (true-colour, grey, colour-mapped,
// run-length) and DDS (uncompressed bit-mask layouts, DXT1 .. DXT5, with their
// mip chains; the first face of a cube map). The name goes through ResolvePath,
// so "Data\Grass.JPG" finds data/grass.jpg.
//   width, height: 0 or D3DX_DEFAULT take the file's size rounded up to a power
//     of two; D3DX_DEFAULT_NONPOW2 and D3DX_FROM_FILE the file's size as it is
//     (rounded where the device's TextureCaps need powers of two). DXT formats
//     round up to whole 4 x 4 blocks; MaxTextureWidth/Height cap the result.
//   mipLevels: 0 or D3DX_DEFAULT the whole chain, D3DX_FROM_FILE the file's
//     count, otherwise at most that many; a DDS file's own levels are used when
//     the size is the file's, the rest are made with `mipFilter` (default box).
//   format: converted to A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5,
//     A1R5G5B5, A4R4G4B4, X4R4G4B4 or DXT1 .. DXT5; D3DFMT_UNKNOWN takes the
//     file's; a format the device refuses (CheckDeviceFormat) becomes the
//     nearest one it takes.
//   filter: D3DX_FILTER_NONE .. BOX, with D3DX_FILTER_DITHER for 16-bit
//     targets; D3DX_DEFAULT is TRIANGLE | DITHER.
//   colorKey: pixels equal to it (A8R8G8B8, alpha included) become
//     transparent black; 0 turns it off.
// Results: D3DXERR_INVALIDDATA for a missing, unreadable, unknown, truncated
// or inconsistent file; D3DERR_INVALIDCALL for bad arguments or an image
// larger than the device's maximum; D3DERR_NOTAVAILABLE when the device takes
// no usable format; E_OUTOFMEMORY; or the device's own CreateTexture/LockRect
// failure. `*texture` is null after any failure. `palette` is not written.
HRESULT D3DXCreateTextureFromFileA(IDirect3DDevice9* device, const char* srcFile, IDirect3DTexture9** texture);
#define D3DXCreateTextureFromFile D3DXCreateTextureFromFileA
HRESULT D3DXCreateTextureFromFileExA(IDirect3DDevice9* device, const char* srcFile, UINT width, UINT height,
                                     UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                     DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                     IDirect3DTexture9** texture);
#define D3DXCreateTextureFromFileEx D3DXCreateTextureFromFileExA
// The file's size, level count, pixel format by Direct3D name and file kind,
// with the same checks and results as the loader.
HRESULT D3DXGetImageInfoFromFileA(const char* srcFile, D3DXIMAGE_INFO* srcInfo);

// The loader's answer for an image file it cannot decode.
#ifndef D3DXERR_INVALIDDATA
#define D3DXERR_INVALIDDATA MAKE_D3DHRESULT(2905u)
#endif
