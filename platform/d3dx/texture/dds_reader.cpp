/*
 * Turns the bytes of a DDS file into a DdsImage that says where each mip level lies, and expands a
 * listed level to RGBA. ParseDds copies the header, has ReadPixelFormat choose between a format
 * that can be copied as stored and a bit-mask layout, then walks the mip chain and adds one
 * bounds-checked DdsLevel at a time. The storedAsWritable flag set during parsing later decides
 * both how level sizes are computed and which decoder runs. DecodeDdsLevel needs a DdsImage filled
 * by ParseDds together with the same file bytes, because levels hold offsets and not pointers.
 */
#include "platform/d3dx/texture/dds_reader.h"

#include "platform/d3dx/texture/dxt_block.h"
#include "platform/d3dx/texture/image_limits.h"
#include "platform/d3dx/texture/pixel_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "the DDS records are read in place");

bool IsDdsFile(const std::uint8_t* data, std::size_t size)
{
    if (data == nullptr || size < 4)
        return false;
    std::uint32_t magic;
    // Copied rather than read through a cast pointer, since the buffer may have any alignment.
    std::memcpy(&magic, data, 4);
    return magic == DDS_MAGIC;
}

// A row matches only when the bit count and all four masks are equal, so an alpha mask of 0 is
// what separates an X format from its A twin.
struct MaskFormat {
    std::uint32_t bits, r, g, b, a;
    D3DFORMAT format;
};

// Bit-mask layouts that have a Direct3D name. Those the loader writes can be copied as they are.
static const MaskFormat kMaskFormats[] = {
    {32, 0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u, D3DFMT_A8R8G8B8},
    {32, 0xFF0000u, 0xFF00u, 0xFFu, 0, D3DFMT_X8R8G8B8},
    {32, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u, D3DFMT_A8B8G8R8},
    {32, 0xFFu, 0xFF00u, 0xFF0000u, 0, D3DFMT_X8B8G8R8},
    {24, 0xFF0000u, 0xFF00u, 0xFFu, 0, D3DFMT_R8G8B8},
    {16, 0xF800u, 0x7E0u, 0x1Fu, 0, D3DFMT_R5G6B5},
    {16, 0x7C00u, 0x3E0u, 0x1Fu, 0x8000u, D3DFMT_A1R5G5B5},
    {16, 0x7C00u, 0x3E0u, 0x1Fu, 0, D3DFMT_X1R5G5B5},
    {16, 0xF00u, 0xF0u, 0xFu, 0xF000u, D3DFMT_A4R4G4B4},
    {16, 0xF00u, 0xF0u, 0xFu, 0, D3DFMT_X4R4G4B4},
};

// The alpha mask comes in separately because pf still holds the file's own aBitMask, which counts
// only when the flags declare alpha. A 32-bit file with the A8R8G8B8 masks but no alpha flag
// passes 0 here and is named X8R8G8B8.
static D3DFORMAT NameOfMasks(const DdsPixelFormat& pf, std::uint32_t alphaMask)
{
    if (pf.flags & DDPF_LUMINANCE) {
        if (pf.rgbBitCount == 8 && pf.rBitMask == 0xFF && alphaMask == 0)
            return D3DFMT_L8;
        if (pf.rgbBitCount == 16 && pf.rBitMask == 0xFF && alphaMask == 0xFF00)
            return D3DFMT_A8L8;
        return D3DFMT_UNKNOWN;
    }
    if (!(pf.flags & DDPF_RGB)) {
        if (pf.rgbBitCount == 8 && alphaMask == 0xFF)
            return D3DFMT_A8;
        return D3DFMT_UNKNOWN;
    }
    for (const MaskFormat& m : kMaskFormats)
        if (m.bits == pf.rgbBitCount && m.r == pf.rBitMask && m.g == pf.gBitMask && m.b == pf.bBitMask &&
            m.a == alphaMask)
            return m.format;
    return D3DFMT_UNKNOWN;
}

// The test for 32 bits comes first because shifting a 32-bit value by 32 is undefined. Mask
// 0x10000 in a 16-bit pixel leaves 1 after the shift and is refused.
static bool MaskFits(std::uint32_t mask, std::uint32_t bits) { return bits >= 32 || (mask >> bits) == 0; }

// Fills format, storedAsWritable, hasAlpha and pixelFormat (with the alpha mask
// cleared when the flags say the file has no alpha).
static bool ReadPixelFormat(const DdsPixelFormat& pf, DdsImage& out)
{
    out.pixelFormat = pf;
    if (pf.flags & DDPF_FOURCC) {
        D3DFORMAT format = D3DFORMAT(pf.fourCC);
        // Some writers put a Direct3D format number where the FourCC goes.
        if (!IsDxtFormat(format) && !(IsWritableFormat(format) && BytesPerPixel(format) != 0))
            return false;
        out.format = format;
        out.storedAsWritable = true;
        // DXT1 is excluded by hand: hasAlpha stays false for it, although single blocks may hold
        // transparent pixels.
        out.hasAlpha = FormatHasAlpha(format) && format != D3DFMT_DXT1;
        return true;
    }
    if (!(pf.flags & (DDPF_RGB | DDPF_LUMINANCE | DDPF_ALPHA)))
        return false;
    const std::uint32_t bits = pf.rgbBitCount;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    const std::uint32_t alphaMask = (pf.flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? pf.aBitMask : 0;
    // In an alpha-only file the colour masks mean nothing, so whatever they contain is ignored
    // here and zeroed below.
    const std::uint32_t colourMask = (pf.flags & DDPF_ALPHA) && !(pf.flags & (DDPF_RGB | DDPF_LUMINANCE))
                                         ? 0
                                         : (pf.rBitMask | pf.gBitMask | pf.bBitMask);
    // With every mask zero there would be nothing to extract from a pixel.
    if (!MaskFits(colourMask | alphaMask, bits) || (colourMask | alphaMask) == 0)
        return false;
    out.pixelFormat.aBitMask = alphaMask;
    if (colourMask == 0)
        out.pixelFormat.rBitMask = out.pixelFormat.gBitMask = out.pixelFormat.bBitMask = 0;
    out.format = NameOfMasks(pf, alphaMask);
    out.storedAsWritable = IsWritableFormat(out.format);
    out.hasAlpha = alphaMask != 0;
    return true;
}

// Works in 64 bits so the products cannot wrap. A masked row 5 pixels wide at 24 bits takes (120 +
// 7) / 8 = 15 bytes.
static std::uint64_t StoredLevelBytes(const DdsImage& image, std::uint32_t width, std::uint32_t height)
{
    if (image.storedAsWritable)
        return LayoutOfLevel(image.format, width, height).size;
    const std::uint64_t rowBytes = (std::uint64_t(width) * image.pixelFormat.rgbBitCount + 7) / 8;
    return rowBytes * height;
}

// The result is usable only after true: a failure can leave the pixel format, the dimensions or
// the first few levels already filled in.
bool ParseDds(const std::uint8_t* data, std::size_t size, DdsImage& out)
{
    out = DdsImage();
    // Besides covering the header copy, the size test makes the first `size - offset` in the level
    // loop non-negative.
    if (!IsDdsFile(data, size) || size < DDS_DATA_OFFSET)
        return false;
    DdsHeader header;
    std::memcpy(&header, data + 4, sizeof header);
    if (header.size != DDS_HEADER_SIZE)
        return false;
    if ((header.caps2 & DDSCAPS2_VOLUME) || ((header.flags & DDSD_DEPTH) && header.depth > 1))
        return false;
    if (header.width == 0 || header.height == 0 || header.width > IMAGE_MAX_DIMENSION ||
        header.height > IMAGE_MAX_DIMENSION)
        return false;
    // Has to run before the level loop, because StoredLevelBytes depends on the format fields set
    // here.
    if (!ReadPixelFormat(header.pixelFormat, out))
        return false;
    out.width = header.width;
    out.height = header.height;
    out.cubeMap = (header.caps2 & DDSCAPS2_CUBEMAP) != 0;

    // The number of halvings down to 1 x 1, counting the top level: 256 x 64 gives bit_width(256)
    // = 9, for 256, 128 and so on to 1.
    const std::uint32_t fullChain = std::bit_width(std::max(header.width, header.height));
    std::uint32_t levelCount = 1;
    // Either flag makes the count valid. A count of 0 still means one level, and a count beyond
    // the full chain is cut to it instead of failing the file.
    if (((header.flags & DDSD_MIPMAPCOUNT) || (header.caps & DDSCAPS_MIPMAP)) && header.mipMapCount > 0)
        levelCount = std::min(header.mipMapCount, fullChain);

    std::uint64_t offset = DDS_DATA_OFFSET;
    std::uint32_t w = header.width, h = header.height;
    for (std::uint32_t i = 0; i < levelCount; ++i) {
        const std::uint64_t bytes = StoredLevelBytes(out, w, h);
        // offset starts at or below size and grows only by amounts that passed this test, so the
        // unsigned subtraction never wraps.
        if (bytes > size - offset)
            return false;  // truncated: a declared level is not all there
        out.levels.push_back({w, h, std::size_t(offset), std::size_t(bytes)});
        offset += bytes;
        // Each side stops at 1 on its own: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x 1.
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    return true;
}

// Extracts one masked field and scales it to 0..255 with rounding. A 5-bit value of 16 becomes (16
// * 255 + 15) / 31 = 132; a 10-bit value keeps its top eight bits.
static std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask)
{
    // A zero mask has 32 trailing zeros, which would make the shift below undefined.
    if (mask == 0)
        return 0;
    const std::uint32_t shift = std::countr_zero(mask);
    const std::uint32_t width = std::bit_width(mask >> shift);
    const std::uint32_t value = (pixel & mask) >> shift;
    if (width >= 8)
        return std::uint8_t(value >> (width - 8));
    const std::uint32_t top = (1u << width) - 1;
    return std::uint8_t((value * 255 + top / 2) / top);
}

// Does no bounds checks of its own: DecodeDdsLevel has tested the level's range, and the row size
// here equals the one StoredLevelBytes used.
static void DecodeMaskedLevel(const std::uint8_t* bytes, const DdsImage& image, const DdsLevel& level, RgbaImage& out)
{
    const DdsPixelFormat& pf = image.pixelFormat;
    const std::uint32_t pixelBytes = pf.rgbBitCount / 8;
    const std::size_t rowBytes = std::size_t(level.width) * pixelBytes;
    const bool luminance = (pf.flags & DDPF_LUMINANCE) != 0;
    out = RgbaImage(level.width, level.height);
    for (std::uint32_t y = 0; y < level.height; ++y)
        for (std::uint32_t x = 0; x < level.width; ++x) {
            const std::uint8_t* p = bytes + y * rowBytes + std::size_t(x) * pixelBytes;
            std::uint32_t pixel = 0;
            // Assembled byte by byte so that a 24-bit pixel reads exactly three bytes: 10 20 30
            // (hex) becomes 0x302010.
            for (std::uint32_t k = 0; k < pixelBytes; ++k)
                pixel |= std::uint32_t(p[k]) << (8 * k);
            std::uint8_t* rgba = out.At(x, y);
            rgba[0] = Channel(pixel, pf.rBitMask);
            // Luminance files carry their grey value under the red mask only.
            rgba[1] = luminance ? rgba[0] : Channel(pixel, pf.gBitMask);
            rgba[2] = luminance ? rgba[0] : Channel(pixel, pf.bBitMask);
            // A file without alpha decodes as opaque, not as the 0 that Channel returns for an
            // empty mask.
            rgba[3] = pf.aBitMask ? Channel(pixel, pf.aBitMask) : 0xFF;
        }
}

bool DecodeDdsLevel(const std::uint8_t* data, std::size_t size, const DdsImage& image, std::uint32_t level,
                    RgbaImage& out)
{
    if (level >= image.levels.size())
        return false;
    const DdsLevel& l = image.levels[level];
    // Checked again because the bytes arrive separately from the parsed image. Subtracting after
    // the first test avoids an overflow in offset + size.
    if (l.offset > size || l.size > size - l.offset)
        return false;
    if (image.storedAsWritable)
        return DecodeLevel(data + l.offset, l.size, image.format, l.width, l.height, out);
    DecodeMaskedLevel(data + l.offset, image, l, out);
    return true;
}
