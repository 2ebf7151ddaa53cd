// The texture formats the loader writes, how big one level of each is, and the
// conversion of a whole level between RgbaImage and the format's bytes.
#pragma once

#include "platform/d3d9types.h"
#include "platform/d3dx/texture/rgba_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A8R8G8B8, X8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5, A4R4G4B4, X4R4G4B4, DXT1 .. DXT5.
bool IsWritableFormat(D3DFORMAT format);
bool FormatHasAlpha(D3DFORMAT format);
std::uint32_t BytesPerPixel(D3DFORMAT format);  // 0 for block formats and unknown ones

// One level as it is stored: `rowCount` rows of `rowBytes` bytes (rows of
// pixels, or of 4 x 4 blocks), without padding.
struct LevelLayout {
    std::uint32_t rowBytes = 0;
    std::uint32_t rowCount = 0;
    std::uint64_t size = 0;
};
LevelLayout LayoutOfLevel(D3DFORMAT format, std::uint32_t width, std::uint32_t height);

// One pixel of a non-block writable format; `rgba` is 4 bytes.
void PackPixel(D3DFORMAT format, const std::uint8_t* rgba, std::uint8_t* out);
void UnpackPixel(D3DFORMAT format, const std::uint8_t* in, std::uint8_t* rgba);

// The whole level in `format`, laid out as LayoutOfLevel says. Block formats
// pad the last row and column of blocks by repeating the edge pixels. With
// `dither`, colour going to fewer than 8 bits a channel gets a 4 x 4 ordered
// dither first, so smooth ramps do not band (alpha is never dithered).
std::vector<std::uint8_t> EncodeLevel(const RgbaImage& image, D3DFORMAT format, bool dither = false);
// The inverse; false when `size` is shorter than the level or the format is not writable.
bool DecodeLevel(const std::uint8_t* data, std::size_t size, D3DFORMAT format, std::uint32_t width,
                 std::uint32_t height, RgbaImage& out);
