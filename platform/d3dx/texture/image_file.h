// Recognises an image file by its first bytes, checks its header against the
// bytes that follow it, and decodes BMP, JPEG, PNG and TGA files with
// stb_image. DDS files are described by dds_reader.h.
//
// stb_image fills missing data with zeros instead of failing, so a truncated
// BMP, TGA or JPEG would load as a picture with a black or grey bottom. The
// header checks here refuse such files first, and refuse dimensions that the
// file's size cannot hold, so no decoder allocates for pixels that are not there:
//   BMP   the pixel rows (padded to 4 bytes) after the declared data offset;
//   TGA   the colour map and every pixel, walking the run-length packets;
//   PNG   every chunk up to IEND, and no more than deflate's best ratio
//         (1032 : 1) of filtered rows per byte of IDAT;
//   JPEG  every marker segment up to the first scan, an EOI marker after it,
//         and at least one bit for every 8 x 8 block of the first component.
#pragma once

#include "platform/d3dx/texture/rgba_image.h"
#include "platform/d3dx9tex.h"

#include <cstddef>
#include <cstdint>

enum class ImageFileKind { Unknown, Bmp, Jpeg, Png, Tga, Dds };

struct ImageHeader {
    ImageFileKind kind = ImageFileKind::Unknown;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipLevels = 1;
    D3DFORMAT format = D3DFMT_UNKNOWN;  // the stored pixels by Direct3D name (D3DFMT_P8 for palettes, ...)
    D3DRESOURCETYPE resourceType = D3DRTYPE_TEXTURE;
};

// By signature; TGA, which has none, by a header whose fields are all legal.
ImageFileKind DetectImageFile(const std::uint8_t* data, std::size_t size);

// S_OK with the header, or D3DXERR_INVALIDDATA for an unknown, truncated or
// inconsistent file of any kind (DDS included).
HRESULT ReadImageHeader(const std::uint8_t* data, std::size_t size, ImageHeader& header);

// The top level of a BMP, JPEG, PNG or TGA file as RGBA, after ReadImageHeader
// accepted it. D3DXERR_INVALIDDATA when the decoder fails or disagrees with
// the header; E_OUTOFMEMORY when the pixels cannot be allocated.
HRESULT DecodeStbImage(const std::uint8_t* data, std::size_t size, const ImageHeader& header, RgbaImage& out);

D3DXIMAGE_INFO ImageInfoOf(const ImageHeader& header);
