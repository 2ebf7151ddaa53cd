// Small image files made in memory for the loader's tests: PNG, JPEG, BMP and
// TGA through stb_image_write, and DDS, BMP and TGA bytes written by hand.
#pragma once

#include "platform/d3d9types.h"
#include "platform/d3dx/texture/rgba_image.h"

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// A picture with a distinct colour in every pixel and alpha that varies when `alpha`.
RgbaImage MakePattern(std::uint32_t width, std::uint32_t height, bool alpha);

Bytes WritePng(const RgbaImage& image, int channels);
Bytes WriteJpeg(const RgbaImage& image, int quality);
Bytes WriteStbBmp(const RgbaImage& image);                // 24-bit, bottom up
Bytes WriteStbTga(const RgbaImage& image, int channels);  // run-length encoded

// 32-bit BITMAPINFOHEADER bitmap stored top down (negative height).
Bytes WriteBmp32TopDown(const RgbaImage& image);
// 8-bit palettised bitmap (bottom up) and colour-mapped TGA (type 1, 24-bit
// map, bottom up) of a picture with at most 256 colours.
Bytes WriteBmp8(const RgbaImage& image);
Bytes WriteTgaColourMapped(const RgbaImage& image);
// Uncompressed true-colour TGA (type 2), 24 or 32 bits, origin at the top left.
Bytes WriteTgaUncompressed(const RgbaImage& image, int bits);

// A DDS file of `levels` levels. For a DXT format the levels are the blocks
// of `image` and its halvings made with the loader's own encoder; for
// uncompressed formats the pixels are packed with the given masks.
struct DdsMasks {
    std::uint32_t flags, bits, r, g, b, a;
};
Bytes WriteDdsDxt(const RgbaImage& image, D3DFORMAT format, std::uint32_t levels);
Bytes WriteDdsMasked(const RgbaImage& image, const DdsMasks& masks, std::uint32_t levels);

void StoreLe32(Bytes& bytes, std::size_t offset, std::uint32_t value);
void StoreBe32(Bytes& bytes, std::size_t offset, std::uint32_t value);
Bytes Truncated(const Bytes& bytes, std::size_t size);
