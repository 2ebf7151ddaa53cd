// Reads the records of dds_format.h into a description of the levels a file
// holds, and decodes any of those levels to an RgbaImage. Nothing here trusts
// the file: every level is checked to lie inside the bytes given.
#pragma once

#include "platform/d3d9types.h"
#include "platform/d3dx/texture/dds_format.h"
#include "platform/d3dx/texture/rgba_image.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct DdsLevel {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t offset = 0;  // from the start of the file
    std::size_t size = 0;
};

struct DdsImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The Direct3D name of the stored pixels (D3DFMT_L8, D3DFMT_A8B8G8R8, ...),
    // or D3DFMT_UNKNOWN for a bit-mask layout without one.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    // True when the level bytes are exactly `format` as the loader writes it,
    // so they can go to the texture as they are.
    bool storedAsWritable = false;
    bool hasAlpha = false;
    bool cubeMap = false;
    DdsPixelFormat pixelFormat{};
    std::vector<DdsLevel> levels;
};

// Recognises the magic number only.
bool IsDdsFile(const std::uint8_t* data, std::size_t size);

// False for anything that is not a whole, supported 2D or cube DDS file:
// volume textures, DX10 headers, unknown pixel formats, zero or oversized
// dimensions, and files shorter than every level they declare.
bool ParseDds(const std::uint8_t* data, std::size_t size, DdsImage& out);

// Level `level` of a parsed file as RGBA. False when the level does not exist.
bool DecodeDdsLevel(const std::uint8_t* data, std::size_t size, const DdsImage& image, std::uint32_t level,
                    RgbaImage& out);
