/*
 * Compresses and expands single 4 x 4 blocks of the DXT formats. EncodeDxtBlock leaves the choice
 * of end points to stb_dxt and adds transparent DXT1 pixels, four-bit alpha and premultiplied
 * colour around it. DecodeDxtBlock does its own decoding: colour first, then the alpha decoder
 * overwrites the fourth byte of each pixel. DXT2 and DXT4 colour is multiplied by alpha before
 * encoding and divided by it after decoding, so callers pass and receive colour that is not
 * premultiplied.
 */
#include "platform/d3dx/texture/dxt_block.h"

#include <stb_dxt.h>

#include <cstring>

bool IsDxtFormat(D3DFORMAT format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

std::uint32_t DxtBlockBytes(D3DFORMAT format)
{
    if (format == D3DFMT_DXT1)
        return 8;
    return IsDxtFormat(format) ? 16 : 0;
}

// Repeats the top bits of each field in its low bits so that the full range is reached: red 31
// becomes 248 | 7 = 255, and red 16 becomes 128 | 4 = 132.
static void Expand565(std::uint16_t c, int rgb[3])
{
    const int r = (c >> 11) & 31, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// Assembles the word low byte first, whatever the alignment of p or the byte order of the host.
static std::uint16_t ReadWord(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

static void WriteWord(std::uint8_t* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Squared RGB distance. Alpha takes no part, and leaving out the square root does not change which
// colour is nearest.
static int Distance2(const std::uint8_t* a, const int* b)
{
    const int dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return dr * dr + dg * dg + db * db;
}

// DXT1 with transparent pixels needs the three-colour mode (colour0 <= colour1),
// which stb_dxt never writes: keep its end points for the opaque pixels, put
// them in three-colour order and choose every index again.
static void EncodeDxt1WithTransparency(const std::uint8_t rgba[64], std::uint8_t* block)
{
    std::uint8_t opaque[64];
    int firstOpaque = -1;
    // The cut-off of 128 must agree with the test in EncodeDxtBlock that sends blocks here.
    for (int i = 0; i < 16; ++i)
        if (rgba[i * 4 + 3] >= 128) {
            firstOpaque = i;
            break;
        }
    if (firstOpaque < 0) {
        // Both colours 0 satisfy colour0 <= colour1, so the block is in three-colour mode, where
        // index 3 is transparent.
        std::memset(block, 0, 4);
        std::memset(block + 4, 0xFF, 4);  // every index 3: transparent black
        return;
    }
    // Transparent pixels take an opaque pixel's colour so they do not pull the end points.
    for (int i = 0; i < 16; ++i) {
        const std::uint8_t* src = rgba[i * 4 + 3] >= 128 ? &rgba[i * 4] : &rgba[firstOpaque * 4];
        std::memcpy(&opaque[i * 4], src, 3);
        opaque[i * 4 + 3] = 255;
    }
    std::uint8_t solid[8];
    stb_compress_dxt_block(solid, opaque, 0, STB_DXT_HIGHQUAL);
    // Only the end points are taken from stb_dxt's block; its indices refer to a four-colour
    // palette and would be wrong here.
    std::uint16_t c0 = ReadWord(solid), c1 = ReadWord(solid + 2);
    // Swapping puts the smaller word first: 0xF800 and 0x001F are stored as 0x001F, 0xF800. Equal
    // words need no swap, as they also select three-colour mode.
    if (c0 > c1) {
        const std::uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    int palette[3][3];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    // Uses the same rounding as DecodeColourBlock, so indices are chosen against the colours that
    // decoding will give: 0 and 255 meet at 128.
    for (int k = 0; k < 3; ++k)
        palette[2][k] = (palette[0][k] + palette[1][k] + 1) / 2;
    std::uint32_t indices = 0;
    for (int i = 0; i < 16; ++i) {
        // A transparent pixel keeps index 3. Opaque pixels search entries 0 to 2 only, since 3
        // would make them vanish.
        std::uint32_t index = 3;
        if (rgba[i * 4 + 3] >= 128) {
            index = 0;
            int best = Distance2(&rgba[i * 4], palette[0]);
            for (std::uint32_t k = 1; k < 3; ++k) {
                const int d = Distance2(&rgba[i * 4], palette[k]);
                if (d < best) {
                    best = d;
                    index = k;
                }
            }
        }
        // Two bits per pixel from the bottom up: pixel 5 lands in bits 10 and 11.
        indices |= index << (i * 2);
    }
    WriteWord(block, c0);
    WriteWord(block + 2, c1);
    for (int k = 0; k < 4; ++k)
        block[4 + k] = std::uint8_t(indices >> (8 * k));
}

static void EncodeColourBlock(const std::uint8_t rgba[64], std::uint8_t* block)
{
    // stb_dxt wants a constant alpha when it writes colour only.
    std::uint8_t opaque[64];
    std::memcpy(opaque, rgba, 64);
    for (int i = 0; i < 16; ++i)
        opaque[i * 4 + 3] = 255;
    stb_compress_dxt_block(block, opaque, 0, STB_DXT_HIGHQUAL);
}

// Rounds each alpha to the nearest of 16 steps: 128 gives (1920 + 127) / 255 = 8, which decodes as
// 136. The even pixel of each pair takes the low nibble.
static void EncodeExplicitAlpha(const std::uint8_t rgba[64], std::uint8_t* block)
{
    for (int i = 0; i < 8; ++i) {
        const int lo = (rgba[(2 * i) * 4 + 3] * 15 + 127) / 255;
        const int hi = (rgba[(2 * i + 1) * 4 + 3] * 15 + 127) / 255;
        block[i] = std::uint8_t(lo | (hi << 4));
    }
}

// Scales colour by alpha with rounding: 200 at alpha 128 becomes (25600 + 127) / 255 = 100. Alpha
// itself is copied unchanged.
static void Premultiply(const std::uint8_t rgba[64], std::uint8_t out[64])
{
    for (int i = 0; i < 16; ++i) {
        const int a = rgba[i * 4 + 3];
        for (int k = 0; k < 3; ++k)
            out[i * 4 + k] = std::uint8_t((rgba[i * 4 + k] * a + 127) / 255);
        out[i * 4 + 3] = std::uint8_t(a);
    }
}

void EncodeDxtBlock(D3DFORMAT format, const std::uint8_t rgba[64], std::uint8_t* block)
{
    // Declared outside the if because rgba may point at it for the rest of the function.
    std::uint8_t premultiplied[64];
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT4) {
        Premultiply(rgba, premultiplied);
        rgba = premultiplied;
    }
    switch (format) {
    case D3DFMT_DXT1: {
        bool transparent = false;
        // One pixel below 128 moves the whole block to three-colour mode. Otherwise alpha is
        // dropped, so a pixel with alpha 200 comes back as 255.
        for (int i = 0; i < 16; ++i)
            transparent = transparent || rgba[i * 4 + 3] < 128;
        if (transparent)
            EncodeDxt1WithTransparency(rgba, block);
        else
            EncodeColourBlock(rgba, block);
        return;
    }
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        EncodeExplicitAlpha(rgba, block);
        EncodeColourBlock(rgba, block + 8);
        return;
    case D3DFMT_DXT4:
    // With its alpha argument set, stb_dxt writes all 16 bytes: the interpolated alpha block, then
    // the colour block.
    case D3DFMT_DXT5: stb_compress_dxt_block(block, rgba, 1, STB_DXT_HIGHQUAL); return;
    default: return;
    }
}

static void DecodeColourBlock(const std::uint8_t* block, bool allowThreeColour, std::uint8_t rgba[64])
{
    const std::uint16_t c0 = ReadWord(block), c1 = ReadWord(block + 2);
    int palette[4][4];
    Expand565(c0, palette[0]);
    Expand565(c1, palette[1]);
    palette[0][3] = palette[1][3] = palette[2][3] = palette[3][3] = 255;
    // The order of the end points selects the mode for DXT1 only; the other formats pass false and
    // get four colours for either order.
    if (c0 > c1 || !allowThreeColour) {
        for (int k = 0; k < 3; ++k) {
            // The added 1 rounds to nearest: end points 255 and 0 give 170 and 85.
            palette[2][k] = (2 * palette[0][k] + palette[1][k] + 1) / 3;
            palette[3][k] = (palette[0][k] + 2 * palette[1][k] + 1) / 3;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = (palette[0][k] + palette[1][k] + 1) / 2;
            palette[3][k] = 0;
        }
        palette[3][3] = 0;
    }
    const std::uint32_t indices = std::uint32_t(block[4]) | (std::uint32_t(block[5]) << 8) |
                                  (std::uint32_t(block[6]) << 16) | (std::uint32_t(block[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        const int* c = palette[(indices >> (i * 2)) & 3];
        for (int k = 0; k < 4; ++k)
            rgba[i * 4 + k] = std::uint8_t(c[k]);
    }
}

// Has to run after DecodeColourBlock, which sets every alpha to 255 or 0. Multiplying by 17 maps
// 0..15 exactly onto 0..255.
static void DecodeExplicitAlpha(const std::uint8_t* block, std::uint8_t rgba[64])
{
    for (int i = 0; i < 16; ++i) {
        const int nibble = (block[i / 2] >> ((i & 1) * 4)) & 15;
        rgba[i * 4 + 3] = std::uint8_t(nibble * 17);
    }
}

static void DecodeInterpolatedAlpha(const std::uint8_t* block, std::uint8_t rgba[64])
{
    const int a0 = block[0], a1 = block[1];
    // Slots 6 and 7 already hold the 0 and 255 of the six-value mode; the other mode overwrites
    // both.
    int values[8] = {a0, a1, 0, 0, 0, 0, 0, 255};
    if (a0 > a1) {
        // Six steps between the end points: alphas 70 and 0 give 60, 50, 40, 30, 20 and 10 in
        // slots 2 to 7.
        for (int k = 1; k < 7; ++k)
            values[k + 1] = ((7 - k) * a0 + k * a1 + 3) / 7;
    } else {
        // Four steps, filling slots 2 to 5: alphas 0 and 50 give 10, 20, 30 and 40.
        for (int k = 1; k < 5; ++k)
            values[k + 1] = ((5 - k) * a0 + k * a1 + 2) / 5;
    }
    // The indices take 48 bits and some straddle a byte boundary, so all six bytes are gathered
    // into one 64-bit value first.
    std::uint64_t bits = 0;
    for (int k = 0; k < 6; ++k)
        bits |= std::uint64_t(block[2 + k]) << (8 * k);
    for (int i = 0; i < 16; ++i)
        rgba[i * 4 + 3] = std::uint8_t(values[(bits >> (i * 3)) & 7]);
}

static void Unpremultiply(std::uint8_t rgba[64])
{
    for (int i = 0; i < 16; ++i) {
        const int a = rgba[i * 4 + 3];
        // Colour cannot be recovered at alpha 0, and dividing would fail, so the stored colour
        // stays.
        if (a == 0)
            continue;
        for (int k = 0; k < 3; ++k) {
            // Compression can leave a colour above its alpha, hence the clamp: 130 at alpha 128
            // gives 259 and is stored as 255.
            const int v = (rgba[i * 4 + k] * 255 + a / 2) / a;
            rgba[i * 4 + k] = std::uint8_t(v > 255 ? 255 : v);
        }
    }
}

void DecodeDxtBlock(D3DFORMAT format, const std::uint8_t* block, std::uint8_t rgba[64])
{
    switch (format) {
    case D3DFMT_DXT1: DecodeColourBlock(block, true, rgba); return;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
        DecodeColourBlock(block + 8, false, rgba);
        DecodeExplicitAlpha(block, rgba);
        break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
        DecodeColourBlock(block + 8, false, rgba);
        DecodeInterpolatedAlpha(block, rgba);
        break;
    // Other formats decode to transparent black, so the output is written in each case.
    default: std::memset(rgba, 0, 64); return;
    }
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT4)
        Unpremultiply(rgba);
}
