/*
 * Converts whole levels between RgbaImage and stored texture bytes. LayoutOfLevel gives the row
 * size that EncodeLevel and DecodeLevel both use to find each pixel or block, so the two
 * directions agree on every offset. Block formats go through the DXT coder 4 x 4 pixels at a time,
 * the others through PackPixel and UnpackPixel. Dithering happens just before packing and works on
 * a copy of the pixel, so the source picture is not changed.
 */
#include "platform/d3dx/texture/pixel_format.h"

#include "platform/d3dx/texture/dxt_block.h"

#include <algorithm>

// DecodeLevel refuses whatever this rejects. A new uncompressed format also needs entries in
// BytesPerPixel, PackPixel, UnpackPixel and, if it has fewer than 8 bits a channel, ColourBits.
bool IsWritableFormat(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return true;
    default: return IsDxtFormat(format);
    }
}

bool FormatHasAlpha(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_DXT1:  // one-bit alpha through the three-colour blocks
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

// The 0 for other formats makes LayoutOfLevel report a size of 0, which is how EncodeLevel knows
// to return no bytes.
std::uint32_t BytesPerPixel(D3DFORMAT format)
{
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: return 2;
    default: return 0;
    }
}

LevelLayout LayoutOfLevel(D3DFORMAT format, std::uint32_t width, std::uint32_t height)
{
    LevelLayout layout;
    if (const std::uint32_t blockBytes = DxtBlockBytes(format)) {
        // Partial blocks count as whole ones, and the smallest mip levels still take one block. A
        // 10 x 5 level has (10 + 3) / 4 = 3 blocks across and (5 + 3) / 4 = 2 down, so 8-byte
        // blocks make 2 rows of 24 bytes. The sum is taken in 64 bits so that adding 3 cannot
        // wrap.
        const std::uint64_t blocksWide = std::max<std::uint64_t>(1, (std::uint64_t(width) + 3) / 4);
        const std::uint64_t blocksHigh = std::max<std::uint64_t>(1, (std::uint64_t(height) + 3) / 4);
        layout.rowBytes = std::uint32_t(blocksWide * blockBytes);
        layout.rowCount = std::uint32_t(blocksHigh);
    } else {
        layout.rowBytes = width * BytesPerPixel(format);
        layout.rowCount = height;
    }
    layout.size = std::uint64_t(layout.rowBytes) * layout.rowCount;
    return layout;
}

// Round to nearest when narrowing 8 bits to `bits`.
static std::uint32_t Narrow(std::uint8_t v, std::uint32_t bits)
{
    const std::uint32_t top = (1u << bits) - 1;
    // The 127 is half the divisor, rounded down. With 5 bits, 128 becomes (128 * 31 + 127) / 255 =
    // 16, and 255 becomes 31.
    return (v * top + 127) / 255;
}

// Scales so that the largest value reaches exactly 255, which a plain shift would not. With 5
// bits, 16 becomes (16 * 255 + 15) / 31 = 132, and Narrow turns 132 back into 16.
static std::uint8_t Widen(std::uint32_t v, std::uint32_t bits)
{
    const std::uint32_t top = (1u << bits) - 1;
    return std::uint8_t((v * 255 + top / 2) / top);
}

// Stores the low byte first whatever the host's byte order; UnpackPixel reassembles the word the
// same way.
static void WriteWord(std::uint8_t* out, std::uint32_t v)
{
    out[0] = std::uint8_t(v);
    out[1] = std::uint8_t(v >> 8);
}

// Format names list channels from the highest bits down, so in little-endian memory blue comes
// first. Unused X bits are written as ones, which makes the pixel opaque if it is read as the
// matching A format. Block and unknown formats leave the output untouched.
void PackPixel(D3DFORMAT format, const std::uint8_t* rgba, std::uint8_t* out)
{
    const std::uint8_t r = rgba[0], g = rgba[1], b = rgba[2], a = rgba[3];
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = format == D3DFMT_A8R8G8B8 ? a : 0xFF;
        return;
    case D3DFMT_R8G8B8:
        out[0] = b;
        out[1] = g;
        out[2] = r;
        return;
    // Pure red gives 31 << 11 = 0xF800, stored as the bytes 00 F8.
    case D3DFMT_R5G6B5: WriteWord(out, (Narrow(r, 5) << 11) | (Narrow(g, 6) << 5) | Narrow(b, 5)); return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        // One bit of alpha is a threshold: 127 becomes fully transparent and 128 fully opaque.
        const std::uint32_t top = format == D3DFMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u;
        WriteWord(out, top | (Narrow(r, 5) << 10) | (Narrow(g, 5) << 5) | Narrow(b, 5));
        return;
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        const std::uint32_t top = format == D3DFMT_X4R4G4B4 ? 15u : Narrow(a, 4);
        WriteWord(out, (top << 12) | (Narrow(r, 4) << 8) | (Narrow(g, 4) << 4) | Narrow(b, 4));
        return;
    }
    default: return;
    }
}

void UnpackPixel(D3DFORMAT format, const std::uint8_t* in, std::uint8_t* rgba)
{
    // Read before the format is known, so the input must hold at least 2 bytes in every case.
    const std::uint32_t word = std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8);
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        rgba[0] = in[2];
        rgba[1] = in[1];
        rgba[2] = in[0];
        rgba[3] = format == D3DFMT_A8R8G8B8 ? in[3] : 0xFF;
        return;
    case D3DFMT_R8G8B8:
        rgba[0] = in[2];
        rgba[1] = in[1];
        rgba[2] = in[0];
        rgba[3] = 0xFF;
        return;
    case D3DFMT_R5G6B5:
        rgba[0] = Widen((word >> 11) & 31, 5);
        rgba[1] = Widen((word >> 5) & 63, 6);
        rgba[2] = Widen(word & 31, 5);
        rgba[3] = 0xFF;
        return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        rgba[0] = Widen((word >> 10) & 31, 5);
        rgba[1] = Widen((word >> 5) & 31, 5);
        rgba[2] = Widen(word & 31, 5);
        // The stored top bit counts only for the A format; an X format is opaque whatever that bit
        // holds.
        rgba[3] = format == D3DFMT_X1R5G5B5 || (word & 0x8000u) ? 0xFF : 0;
        return;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        rgba[0] = Widen((word >> 8) & 15, 4);
        rgba[1] = Widen((word >> 4) & 15, 4);
        rgba[2] = Widen(word & 15, 4);
        rgba[3] = format == D3DFMT_X4R4G4B4 ? 0xFF : Widen(word >> 12, 4);
        return;
    default: rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0; return;
    }
}

static void GatherBlock(const RgbaImage& image, std::uint32_t bx, std::uint32_t by, std::uint8_t rgba[64])
{
    for (std::uint32_t y = 0; y < 4; ++y)
        for (std::uint32_t x = 0; x < 4; ++x) {
            // Clamping repeats the last column and row in blocks that hang over the edge: with a
            // width of 6, block 1 reads columns 4, 5, 5, 5. The image must not be empty, or width
            // - 1 would wrap.
            const std::uint32_t sx = std::min(bx * 4 + x, image.width - 1);
            const std::uint32_t sy = std::min(by * 4 + y, image.height - 1);
            std::copy_n(image.At(sx, sy), 4, &rgba[(y * 4 + x) * 4]);
        }
}

// Bits kept of red, green and blue; 0 for formats that keep all eight.
static void ColourBits(D3DFORMAT format, std::uint32_t bits[3])
{
    bits[0] = bits[1] = bits[2] = 0;
    switch (format) {
    case D3DFMT_R5G6B5:
        bits[0] = bits[2] = 5;
        bits[1] = 6;
        return;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: bits[0] = bits[1] = bits[2] = 5; return;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: bits[0] = bits[1] = bits[2] = 4; return;
    default: return;
    }
}

// Holds each number from 0 to 15 once, spread so that neighbours differ widely; the offsets Dither
// derives from it average to zero and leave overall brightness alone.
static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// The pixel moved by up to half a quantisation step, by its place in the 4 x 4 pattern.
static void Dither(const std::uint8_t* rgba, std::uint32_t x, std::uint32_t y, const std::uint32_t bits[3],
                   std::uint8_t* out)
{
    // Maps 0 to 15 onto -0.469 to +0.469 of a step. For 5 bits a step is about 8.23, so grey 128
    // becomes 124 at the weakest place and 132 at the strongest, which pack to 15 and 16.
    const float position = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f - 0.5f;
    for (int c = 0; c < 3; ++c) {
        // Zero bits would divide by zero here, so EncodeLevel turns dithering off for formats that
        // keep all eight.
        const float step = 255.0f / float((1u << bits[c]) - 1);
        const float v = rgba[c] + position * step;
        out[c] = std::uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f));
    }
    out[3] = rgba[3];
}

std::vector<std::uint8_t> EncodeLevel(const RgbaImage& image, D3DFORMAT format, bool dither)
{
    const LevelLayout layout = LayoutOfLevel(format, image.width, image.height);
    std::vector<std::uint8_t> out(layout.size);
    // Also guards GatherBlock and the pixel loops: an empty image in a block format still has a
    // layout of at least one block, which is returned zeroed.
    if (image.Empty() || out.empty())
        return out;
    if (const std::uint32_t blockBytes = DxtBlockBytes(format)) {
        const std::uint32_t blocksWide = layout.rowBytes / blockBytes;
        std::uint8_t rgba[64];
        for (std::uint32_t by = 0; by < layout.rowCount; ++by)
            for (std::uint32_t bx = 0; bx < blocksWide; ++bx) {
                GatherBlock(image, bx, by, rgba);
                EncodeDxtBlock(format, rgba, &out[std::size_t(by) * layout.rowBytes + std::size_t(bx) * blockBytes]);
            }
        return out;
    }
    const std::uint32_t bpp = BytesPerPixel(format);
    std::uint32_t bits[3];
    ColourBits(format, bits);
    dither = dither && bits[0] != 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint8_t* destination = &out[std::size_t(y) * layout.rowBytes + std::size_t(x) * bpp];
            if (!dither) {
                PackPixel(format, image.At(x, y), destination);
                continue;
            }
            std::uint8_t moved[4];
            Dither(image.At(x, y), x, y, bits, moved);
            PackPixel(format, moved, destination);
        }
    return out;
}

bool DecodeLevel(const std::uint8_t* data, std::size_t size, D3DFORMAT format, std::uint32_t width,
                 std::uint32_t height, RgbaImage& out)
{
    if (!IsWritableFormat(format) || width == 0 || height == 0)
        return false;
    const LevelLayout layout = LayoutOfLevel(format, width, height);
    // Checked before the picture is allocated, so short data costs no memory and leaves `out` as
    // it was; surplus bytes are ignored.
    if (layout.size > size)
        return false;
    out = RgbaImage(width, height);
    if (const std::uint32_t blockBytes = DxtBlockBytes(format)) {
        const std::uint32_t blocksWide = layout.rowBytes / blockBytes;
        std::uint8_t rgba[64];
        for (std::uint32_t by = 0; by < layout.rowCount; ++by)
            for (std::uint32_t bx = 0; bx < blocksWide; ++bx) {
                DecodeDxtBlock(format, &data[std::size_t(by) * layout.rowBytes + std::size_t(bx) * blockBytes], rgba);
                // The decoder yields 16 pixels, but those beyond the edge are only padding and
                // have no place in `out`. With a width of 6, the second block supplies columns 4
                // and 5.
                for (std::uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                    for (std::uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                        std::copy_n(&rgba[(y * 4 + x) * 4], 4, out.At(bx * 4 + x, by * 4 + y));
            }
        return true;
    }
    const std::uint32_t bpp = BytesPerPixel(format);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            UnpackPixel(format, &data[std::size_t(y) * layout.rowBytes + std::size_t(x) * bpp], out.At(x, y));
    return true;
}
