/*
 * Makes a test picture in memory and encodes it as PNG, JPEG, BMP, TGA or DDS. stb_image_write
 * produces the common variants, and the rest are laid out by hand to reach forms such as palettes,
 * top-down rows and chosen bit masks. The hand-written writers size a zeroed buffer first and then
 * store fields at fixed offsets, so fields not mentioned are zero. Pictures keep their top row
 * first, and writers of bottom-up files reverse the rows. The DDS writers share one header
 * function and append each mip level, made from the level before it.
 */
#include "image_fixtures.h"

#include "platform/d3dx/texture/dds_format.h"
#include "platform/d3dx/texture/image_filter.h"
#include "platform/d3dx/texture/pixel_format.h"

#include <stb_image_write.h>

#include <algorithm>
#include <bit>
#include <cstring>

// The channels vary in different directions, so a flipped picture or swapped channels do not pass
// for the original.
RgbaImage MakePattern(std::uint32_t width, std::uint32_t height, bool alpha)
{
    RgbaImage image(width, height);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = image.At(x, y);
            // Runs from 0 to 255 across the width: for width 16, x = 1 gives 17 and x = 15 gives
            // 255. The max keeps a width of 1 from dividing by zero.
            p[0] = std::uint8_t(x * 255 / std::max(1u, width - 1));
            p[1] = std::uint8_t(y * 255 / std::max(1u, height - 1));
            p[2] = std::uint8_t((x + y) * 7);
            // Falls from 255 and wraps within a byte: x = 15, y = 7 gives 255 - 261 % 256 = 250.
            p[3] = alpha ? std::uint8_t(255 - (x * 16 + y * 3) % 256) : 255;
        }
    return image;
}

// Output callback for stb_image_write, which may deliver a file in several pieces, so it adds to
// the end and never replaces.
static void Append(void* context, void* data, int size)
{
    auto* bytes = static_cast<Bytes*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
}

// Keeps the first channels of each pixel, tightly packed. With one channel the grey value is
// simply red, not a weighted mix.
static std::vector<std::uint8_t> Channels(const RgbaImage& image, int channels)
{
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c = 0; c < channels; ++c)
            out.push_back(image.pixels[i + c]);
    return out;
}

Bytes WritePng(const RgbaImage& image, int channels)
{
    Bytes bytes;
    const auto pixels = Channels(image, channels);
    stbi_write_png_to_func(Append, &bytes, int(image.width), int(image.height), channels, pixels.data(),
                           int(image.width) * channels);
    return bytes;
}

Bytes WriteJpeg(const RgbaImage& image, int quality)
{
    Bytes bytes;
    const auto pixels = Channels(image, 3);
    stbi_write_jpg_to_func(Append, &bytes, int(image.width), int(image.height), 3, pixels.data(), quality);
    return bytes;
}

Bytes WriteStbBmp(const RgbaImage& image)
{
    Bytes bytes;
    const auto pixels = Channels(image, 3);
    stbi_write_bmp_to_func(Append, &bytes, int(image.width), int(image.height), 3, pixels.data());
    return bytes;
}

Bytes WriteStbTga(const RgbaImage& image, int channels)
{
    Bytes bytes;
    const auto pixels = Channels(image, channels);
    // stb writes run-length packets by default, which is why the raw TGA variant has its own
    // writer.
    stbi_write_tga_to_func(Append, &bytes, int(image.width), int(image.height), channels, pixels.data());
    return bytes;
}

// Overwrites four bytes in place, lowest first, and does not grow the buffer: offset + 4 must lie
// within it.
void StoreLe32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[offset + k] = std::uint8_t(value >> (8 * k));
}

// Highest byte first, as PNG stores its numbers: 60000 becomes 00 00 EA 60.
void StoreBe32(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        bytes[offset + k] = std::uint8_t(value >> (24 - 8 * k));
}

static void StoreLe16(Bytes& bytes, std::size_t offset, std::uint32_t value)
{
    bytes[offset] = std::uint8_t(value);
    bytes[offset + 1] = std::uint8_t(value >> 8);
}

Bytes WriteBmp32TopDown(const RgbaImage& image)
{
    const std::uint32_t dataOffset = 14 + 40;
    Bytes bytes(dataOffset + image.pixels.size());
    bytes[0] = 'B';
    bytes[1] = 'M';
    StoreLe32(bytes, 2, std::uint32_t(bytes.size()));
    StoreLe32(bytes, 10, dataOffset);
    StoreLe32(bytes, 14, 40);
    StoreLe32(bytes, 18, image.width);
    // A negative height marks rows stored from the top, so no flip is needed below; 8 is stored as
    // 0xFFFFFFF8.
    StoreLe32(bytes, 22, std::uint32_t(-std::int32_t(image.height)));
    StoreLe16(bytes, 26, 1);
    StoreLe16(bytes, 28, 32);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        // BMP keeps blue first, so red and blue change places. Four-byte pixels need no row
        // padding.
        bytes[dataOffset + i + 0] = image.pixels[i + 2];
        bytes[dataOffset + i + 1] = image.pixels[i + 1];
        bytes[dataOffset + i + 2] = image.pixels[i + 0];
        bytes[dataOffset + i + 3] = image.pixels[i + 3];
    }
    return bytes;
}

// The picture's colours in order of first appearance, and each pixel's index.
static std::vector<std::uint32_t> Palette(const RgbaImage& image, std::vector<std::uint8_t>& indices)
{
    std::vector<std::uint32_t> colours;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        // Alpha is not part of the key, so pixels that differ in alpha alone share an entry.
        const std::uint32_t c = image.pixels[i] | (image.pixels[i + 1] << 8) | (image.pixels[i + 2] << 16);
        auto found = std::find(colours.begin(), colours.end(), c);
        if (found == colours.end()) {
            colours.push_back(c);
            // push_back may move the storage, so the iterator is taken again.
            found = colours.end() - 1;
        }
        // The index is cut to one byte, so the picture may hold at most 256 colours.
        indices.push_back(std::uint8_t(found - colours.begin()));
    }
    return colours;
}

Bytes WriteBmp8(const RgbaImage& image)
{
    std::vector<std::uint8_t> indices;
    const std::vector<std::uint32_t> colours = Palette(image, indices);
    // BMP rows are padded to a multiple of four bytes: a width of 10 takes 12, a width of 20 stays
    // 20.
    const std::uint32_t rowBytes = (image.width + 3) / 4 * 4;
    // All 256 palette entries are reserved whatever the number in use, so the pixels start at 54 +
    // 1024 = 1078.
    const std::uint32_t dataOffset = 14 + 40 + 256 * 4;
    Bytes bytes(dataOffset + std::size_t(rowBytes) * image.height);
    bytes[0] = 'B';
    bytes[1] = 'M';
    StoreLe32(bytes, 2, std::uint32_t(bytes.size()));
    StoreLe32(bytes, 10, dataOffset);
    StoreLe32(bytes, 14, 40);
    StoreLe32(bytes, 18, image.width);
    StoreLe32(bytes, 22, image.height);
    StoreLe16(bytes, 26, 1);
    StoreLe16(bytes, 28, 8);
    StoreLe32(bytes, 46, 256);
    for (std::size_t k = 0; k < colours.size(); ++k) {
        bytes[54 + k * 4 + 0] = std::uint8_t(colours[k] >> 16);
        bytes[54 + k * 4 + 1] = std::uint8_t(colours[k] >> 8);
        bytes[54 + k * 4 + 2] = std::uint8_t(colours[k]);
    }
    // The positive height means the bottom row comes first, so row 0 goes to the last row of the
    // data.
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            bytes[dataOffset + std::size_t(image.height - 1 - y) * rowBytes + x] =
                indices[std::size_t(y) * image.width + x];
    return bytes;
}

Bytes WriteTgaColourMapped(const RgbaImage& image)
{
    std::vector<std::uint8_t> indices;
    const std::vector<std::uint32_t> colours = Palette(image, indices);
    Bytes bytes(18);
    bytes[1] = 1;
    bytes[2] = 1;
    // The map holds just the colours in use, unlike the fixed table of the BMP.
    StoreLe16(bytes, 5, std::uint32_t(colours.size()));
    bytes[7] = 24;
    StoreLe16(bytes, 12, image.width);
    StoreLe16(bytes, 14, image.height);
    bytes[16] = 8;
    for (std::uint32_t c : colours) {
        bytes.push_back(std::uint8_t(c >> 16));
        bytes.push_back(std::uint8_t(c >> 8));
        bytes.push_back(std::uint8_t(c));
    }
    // The descriptor byte at 17 stays zero, which means a bottom-left origin, so the rows are
    // written from the last to the first.
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x)
            bytes.push_back(indices[std::size_t(image.height - 1 - y) * image.width + x]);
    return bytes;
}

// Bits must be 24 or 32: the loop writes three or four bytes per pixel, while the buffer is sized
// from bits / 8.
Bytes WriteTgaUncompressed(const RgbaImage& image, int bits)
{
    const std::size_t pixelBytes = std::size_t(bits) / 8;
    Bytes bytes(18 + image.pixels.size() / 4 * pixelBytes);
    bytes[2] = 2;
    StoreLe16(bytes, 12, image.width);
    StoreLe16(bytes, 14, image.height);
    bytes[16] = std::uint8_t(bits);
    bytes[17] = std::uint8_t(0x20 | (bits == 32 ? 8 : 0));  // top-left origin, alpha bits
    std::size_t out = 18;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        bytes[out++] = image.pixels[i + 2];
        bytes[out++] = image.pixels[i + 1];
        bytes[out++] = image.pixels[i + 0];
        if (bits == 32)
            bytes[out++] = image.pixels[i + 3];
    }
    return bytes;
}

// Fills the fields common to all DDS files made here; the caller adds the pixel format, from
// offset 80, and then the data.
static Bytes DdsHeaderBytes(std::uint32_t width, std::uint32_t height, std::uint32_t levels)
{
    Bytes bytes(DDS_DATA_OFFSET);
    StoreLe32(bytes, 0, DDS_MAGIC);
    StoreLe32(bytes, 4, DDS_HEADER_SIZE);
    // The mip count flag is set just for more than one level, although the count itself is stored
    // either way.
    StoreLe32(bytes, 8, DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | (levels > 1 ? DDSD_MIPMAPCOUNT : 0));
    StoreLe32(bytes, 12, height);
    StoreLe32(bytes, 16, width);
    StoreLe32(bytes, 28, levels);
    StoreLe32(bytes, 76, DDS_PIXELFORMAT_SIZE);
    StoreLe32(bytes, 108, DDSCAPS_TEXTURE | (levels > 1 ? DDSCAPS_MIPMAP | DDSCAPS_COMPLEX : 0));
    return bytes;
}

Bytes WriteDdsDxt(const RgbaImage& image, D3DFORMAT format, std::uint32_t levels)
{
    Bytes bytes = DdsHeaderBytes(image.width, image.height, levels);
    StoreLe32(bytes, 80, DDPF_FOURCC);
    // The DXT values of D3DFORMAT are themselves the four-character codes, so the number can be
    // stored as it is.
    StoreLe32(bytes, 84, std::uint32_t(format));
    RgbaImage level = image;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const auto data = EncodeLevel(level, format);
        bytes.insert(bytes.end(), data.begin(), data.end());
        level = NextMipLevel(level, 5);
    }
    return bytes;
}

static std::uint32_t Scale(std::uint8_t v, std::uint32_t mask)
{
    // With no bits set, countr_zero would return 32, and shifting a 32-bit value by 32 is
    // undefined.
    if (mask == 0)
        return 0;
    const std::uint32_t shift = std::countr_zero(mask);
    const std::uint32_t top = mask >> shift;
    // Rounds to the nearest step of the field: 128 with mask 0xF800 gives (128 * 31 + 127) / 255 =
    // 16, shifted by 11 to 0x8000.
    return ((v * top + 127) / 255) << shift;
}

Bytes WriteDdsMasked(const RgbaImage& image, const DdsMasks& masks, std::uint32_t levels)
{
    Bytes bytes = DdsHeaderBytes(image.width, image.height, levels);
    StoreLe32(bytes, 80, masks.flags);
    StoreLe32(bytes, 88, masks.bits);
    StoreLe32(bytes, 92, masks.r);
    StoreLe32(bytes, 96, masks.g);
    StoreLe32(bytes, 100, masks.b);
    StoreLe32(bytes, 104, masks.a);
    RgbaImage level = image;
    for (std::uint32_t i = 0; i < levels; ++i) {
        for (std::size_t p = 0; p < level.pixels.size(); p += 4) {
            const std::uint8_t* px = &level.pixels[p];
            const std::uint32_t value =
                Scale(px[0], masks.r) | Scale(px[1], masks.g) | Scale(px[2], masks.b) | Scale(px[3], masks.a);
            // Lowest byte first and no row padding; a 24-bit pixel takes three bytes.
            for (std::uint32_t k = 0; k < masks.bits / 8; ++k)
                bytes.push_back(std::uint8_t(value >> (8 * k)));
        }
        level = NextMipLevel(level, 5);
    }
    return bytes;
}

Bytes Truncated(const Bytes& bytes, std::size_t size)
{
    // A size beyond the end gives the whole file, so the iterator never passes the end.
    return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}
