// Sizes, mip levels, format choice and conversion, DXT compression and the
// colour key of the CPU half of the texture loader.
#include "image_fixtures.h"

#include "platform/d3dx/texture/dds_format.h"
#include "platform/d3dx/texture/dxt_block.h"
#include "platform/d3dx/texture/image_filter.h"
#include "platform/d3dx/texture/texture_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace {

// One row of the size table. The file* fields describe the picture that was read, the UINT fields
// hold what the caller asks for, and format is the chosen pixel format. Rows are filled by
// position, so reordering the fields silently shifts the values.
struct SizeCase {
    const char* name;
    std::uint32_t fileWidth, fileHeight, fileLevels;
    UINT width, height, mipLevels;
    D3DFORMAT format;
    TextureLimits limits;
    std::uint32_t expectWidth, expectHeight, expectLevels;
};

// With no arguments this describes a permissive device: sides up to 4096, no power-of-two or
// square rule, mipmaps available. The flags are positional, so Limits(4096, false, false, true)
// sets only squareOnly.
TextureLimits Limits(std::uint32_t maxSize = 4096, bool pow2 = false, bool conditional = false, bool square = false,
                     bool mipmaps = true)
{
    TextureLimits limits;
    limits.maxWidth = limits.maxHeight = maxSize;
    limits.pow2Only = pow2;
    limits.nonPow2Conditional = conditional;
    limits.squareOnly = square;
    limits.mipmaps = mipmaps;
    return limits;
}

// Short aliases keep each table row on one line. FILE_ carries the underscore because FILE is
// already the stream type of the C library.
constexpr UINT DEF = D3DX_DEFAULT, NP2 = D3DX_DEFAULT_NONPOW2, FILE_ = D3DX_FROM_FILE;
constexpr D3DFORMAT ARGB = D3DFMT_A8R8G8B8, DXT3 = D3DFMT_DXT3;

}  // namespace

TEST(TextureSize, FollowsTheDocumentedRules)
{
    // Rounding comes first, then the chain length follows from the larger side: 300 x 200 becomes
    // 512 x 256, and 512 halves down to 1 in 10 levels. A request for 10 levels on 8 x 2 is cut to
    // 4 (8, 4, 2, 1). The device limit applies to each side alone, so 5000 x 100 gives 4096 x 100.
    // For DXT the sides go up to multiples of 4: 6 x 10 gives 8 x 12, and 1 x 2 gives 4 x 4 with 3
    // levels.
    const SizeCase cases[] = {
        {"default rounds up, as the scene asks", 300, 200, 1, DEF, DEF, 3, ARGB, Limits(), 512, 256, 3},
        {"zero is default", 300, 200, 1, 0, 0, 0, ARGB, Limits(), 512, 256, 10},
        {"default levels: whole chain", 300, 200, 1, DEF, DEF, DEF, ARGB, Limits(), 512, 256, 10},
        {"power of two stays", 64, 16, 1, DEF, DEF, DEF, ARGB, Limits(), 64, 16, 7},
        {"nonpow2 keeps the size", 300, 200, 1, NP2, NP2, 3, ARGB, Limits(), 300, 200, 3},
        {"nonpow2 on a pow2-only device", 300, 200, 1, NP2, NP2, 3, ARGB, Limits(4096, true), 512, 256, 3},
        {"conditional nonpow2 with mips", 300, 200, 1, NP2, NP2, 3, ARGB, Limits(4096, false, true), 512, 256, 3},
        {"conditional nonpow2 without", 300, 200, 1, NP2, NP2, 1, ARGB, Limits(4096, false, true), 300, 200, 1},
        {"from file", 300, 200, 1, FILE_, FILE_, FILE_, ARGB, Limits(), 300, 200, 1},
        {"levels from a dds file", 64, 64, 4, FILE_, FILE_, FILE_, ARGB, Limits(), 64, 64, 4},
        {"explicit size", 300, 200, 1, 64, 32, 3, ARGB, Limits(), 64, 32, 3},
        {"more levels than the chain", 8, 2, 1, DEF, DEF, 10, ARGB, Limits(), 8, 2, 4},
        {"one by one", 1, 1, 1, DEF, DEF, 3, ARGB, Limits(), 1, 1, 1},
        {"capped by the device", 300, 200, 1, DEF, DEF, 3, ARGB, Limits(256), 256, 256, 3},
        {"explicit size capped", 300, 200, 1, 5000, 100, 1, ARGB, Limits(4096), 4096, 100, 1},
        {"square only", 64, 16, 1, DEF, DEF, 1, ARGB, Limits(4096, false, false, true), 64, 64, 1},
        {"no mipmaps on the device", 64, 64, 1, DEF, DEF, 3, ARGB, Limits(4096, false, false, false, false), 64, 64, 1},
        {"dxt rounds to whole blocks", 6, 10, 1, NP2, NP2, 1, DXT3, Limits(), 8, 12, 1},
        {"dxt of a tiny image", 1, 2, 1, DEF, DEF, DEF, DXT3, Limits(), 4, 4, 3},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh request for each row keeps one case from leaking into the next. Its own format
        // field stays at the default, as the format is passed separately and decides whether the
        // sides are rounded to blocks.
        TextureRequest request;
        request.width = c.width;
        request.height = c.height;
        request.mipLevels = c.mipLevels;
        const TextureSize size =
            ChooseTextureSize(c.fileWidth, c.fileHeight, c.fileLevels, request, c.format, c.limits);
        // EXPECT instead of ASSERT, so a wrong width does not hide the height and level results or
        // the rows that follow.
        EXPECT_EQ(size.width, c.expectWidth);
        EXPECT_EQ(size.height, c.expectHeight);
        EXPECT_EQ(size.levels, c.expectLevels);
    }
}

TEST(TextureSize, LevelsHalveDownToOne)
{
    const Bytes bytes = WritePng(MakePattern(300, 200, false), 3);
    // Width and height keep the request's defaults, which round up to powers of two like
    // D3DX_DEFAULT: the 300 x 200 PNG has to come out as 512 x 256.
    TextureRequest request;
    request.mipLevels = 3;
    request.format = D3DFMT_DXT3;
    TextureData data;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    // This has to stop the test on failure, since the loop below indexes three levels without
    // checking.
    ASSERT_EQ(data.levels.size(), 3u);
    const std::uint32_t expected[3][2] = {{512, 256}, {256, 128}, {128, 64}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(data.levels[i].width, expected[i][0]);
        EXPECT_EQ(data.levels[i].height, expected[i][1]);
        // DXT3 takes 16 bytes for each 4 x 4 block. Level 0 is 128 x 64 blocks, so 131072 bytes,
        // and level 2 is 32 x 16 blocks, so 8192 bytes.
        EXPECT_EQ(data.levels[i].bytes.size(), std::size_t(expected[i][0] / 4) * (expected[i][1] / 4) * 16);
    }
    // Below a block, a DXT level still takes one whole block.
    const LevelLayout tiny = LayoutOfLevel(D3DFMT_DXT1, 2, 1);
    EXPECT_EQ(tiny.size, 8u);
}

TEST(MipChain, BoxFilterAveragesEachSquare)
{
    RgbaImage image(4, 2);
    // Stored row by row: 0, 10, 100, 200 lie above 20, 30, 101, 201, so the left 2 x 2 square
    // holds 0, 10, 20 and 30. Channel c adds c to each value, which shifts its average by c and
    // reveals channels that get mixed up.
    const std::uint8_t values[8] = {0, 10, 100, 200, 20, 30, 101, 201};
    for (std::uint32_t i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c)
            image.pixels[i * 4 + c] = std::uint8_t(values[i] + c);
    const RgbaImage half = NextMipLevel(image, D3DX_FILTER_BOX);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_EQ(half.At(0, 0)[0], 15);   // (0 + 10 + 20 + 30) / 4
    EXPECT_EQ(half.At(1, 0)[0], 151);  // (100 + 200 + 101 + 201 + 2) / 4, rounded
    // Alpha is the same square plus 3: (103 + 203 + 104 + 204 + 2) / 4 = 154.
    EXPECT_EQ(half.At(1, 0)[3], 154);
    // Halving 2 x 1 reaches the case where one side is already 1 and cannot shrink further, so
    // just two pixels are averaged.
    const RgbaImage last = NextMipLevel(half, D3DX_FILTER_BOX);
    EXPECT_EQ(last.width, 1u);
    EXPECT_EQ(last.At(0, 0)[0], 83);  // (15 + 151) / 2
}

TEST(MipChain, LevelsOfTheTextureAreBoxFiltered)
{
    // A checkerboard of black and white pixels: every lower level is mid grey.
    RgbaImage image(8, 8);
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            std::uint8_t* p = image.At(x, y);
            p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = 255;
        }
    const Bytes bytes = WritePng(image, 4);
    // 8 x 8 is already a power of two, so the default size leaves level 0 unresampled and the
    // greys below it come from the mip filter alone.
    TextureRequest request;
    request.mipLevels = 3;
    request.format = D3DFMT_X8R8G8B8;
    TextureData data;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    ASSERT_EQ(data.levels.size(), 3u);
    // A 2 x 2 square of the board holds two black and two white pixels: 510 / 4 = 127.5, rounded
    // up to 128. Level 2 then averages equal values and stays at 128. Level 0 is skipped because
    // it still holds the black and white pixels.
    for (int level = 1; level < 3; ++level)
        for (std::size_t i = 0; i < data.levels[level].bytes.size(); i += 4) {
            // In memory the bytes run blue, green, red, filler. The X byte has to be written as
            // 255, not left at whatever the filter produced.
            EXPECT_EQ(data.levels[level].bytes[i], 128);
            EXPECT_EQ(data.levels[level].bytes[i + 3], 255);
        }
}

TEST(Resize, FiltersKeepFlatColourAndEdges)
{
    // A flat picture stays flat under any filter whose weights add up to one, and darkens at the
    // border if samples outside the picture count as black.
    RgbaImage image(3, 3);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 40;
        image.pixels[i + 1] = 80;
        image.pixels[i + 2] = 120;
        image.pixels[i + 3] = 255;
    }
    for (std::uint32_t filter : {D3DX_FILTER_POINT, D3DX_FILTER_LINEAR, D3DX_FILTER_TRIANGLE, D3DX_FILTER_BOX}) {
        SCOPED_TRACE(filter);
        // The sizes cover enlarging, shrinking down to a single column, and stretching the two
        // axes by different factors.
        for (auto [w, h] : {std::pair{4u, 4u}, std::pair{1u, 2u}, std::pair{16u, 5u}}) {
            const RgbaImage out = ResizeImage(image, w, h, filter);
            ASSERT_EQ(out.width, w);
            ASSERT_EQ(out.height, h);
            // 40 + 80 + 120 + 255 = 495, so one sum covers the four channels of a pixel.
            for (std::size_t i = 0; i < out.pixels.size(); i += 4)
                ASSERT_EQ(out.pixels[i] + out.pixels[i + 1] + out.pixels[i + 2] + out.pixels[i + 3], 495);
        }
    }
    // No filter: the picture at the top left, transparent black around it.
    const RgbaImage padded = ResizeImage(image, 4, 4, D3DX_FILTER_NONE);
    // (2, 2) is the last pixel of the 3 x 3 source, copied unscaled. Column 3 and row 3 lie just
    // outside it.
    EXPECT_EQ(padded.At(2, 2)[0], 40);
    EXPECT_EQ(padded.At(3, 0)[3], 0);
    EXPECT_EQ(padded.At(0, 3)[0], 0);
}

TEST(Resize, LinearMagnificationInterpolates)
{
    // The source centres are at 0.5 and 1.5. The sample at 0.75 is a quarter of the way from 0 to
    // 200, hence 50, and the one at 1.25 gives 150. The outer two samples fall beyond the centres,
    // where clamping to the edge pixel keeps them at 0 and 200.
    RgbaImage image(2, 1);
    image.At(0, 0)[0] = 0;
    image.At(1, 0)[0] = 200;
    const RgbaImage out = ResizeImage(image, 4, 1, D3DX_FILTER_LINEAR);
    // Pixel centres at 0.25, 0.75, 1.25, 1.75 of the source: 0, 50, 150, 200 after clamping.
    EXPECT_EQ(out.At(0, 0)[0], 0);
    EXPECT_EQ(out.At(1, 0)[0], 50);
    EXPECT_EQ(out.At(2, 0)[0], 150);
    EXPECT_EQ(out.At(3, 0)[0], 200);
}

namespace {

// Input and result are in R, G, B, A order, while bytes is the order in memory, low byte first.
// The length of bytes also states how large a pixel of the format is.
struct ConversionCase {
    D3DFORMAT format;
    std::uint8_t rgba[4];
    std::vector<std::uint8_t> bytes;
    std::uint8_t back[4];  // what reading the bytes gives
};

}  // namespace

TEST(PixelFormat, ConvertsToEveryWritableFormat)
{
    // Traced for A4R4G4B4: 255, 136, 17, 68 divide by 17 to 15, 8, 1, 4, which pack as 0x4F81 and
    // are stored as 0x81, 0x4F. Bits named X are written as ones, so X4R4G4B4 black is 0xF000. A
    // one-bit alpha switches between 127 and 128, and formats without alpha read back as 255.
    const ConversionCase cases[] = {
        {D3DFMT_A8R8G8B8, {0x12, 0x34, 0x56, 0x78}, {0x56, 0x34, 0x12, 0x78}, {0x12, 0x34, 0x56, 0x78}},
        {D3DFMT_X8R8G8B8, {0x12, 0x34, 0x56, 0x78}, {0x56, 0x34, 0x12, 0xFF}, {0x12, 0x34, 0x56, 0xFF}},
        {D3DFMT_R8G8B8, {0x12, 0x34, 0x56, 0x78}, {0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0xFF}},
        // Narrowed with rounding (128 -> 32 of 63, 128 -> 16 of 31), widened back to the nearest 8-bit value.
        {D3DFMT_R5G6B5, {255, 128, 0, 7}, {0x00, 0xFC}, {255, 130, 0, 255}},
        {D3DFMT_X1R5G5B5, {255, 0, 128, 0}, {0x10, 0xFC}, {255, 0, 132, 255}},
        {D3DFMT_A1R5G5B5, {0, 255, 0, 127}, {0xE0, 0x03}, {0, 255, 0, 0}},
        {D3DFMT_A1R5G5B5, {0, 0, 255, 128}, {0x1F, 0x80}, {0, 0, 255, 255}},
        {D3DFMT_A4R4G4B4, {255, 136, 17, 68}, {0x81, 0x4F}, {255, 136, 17, 68}},
        {D3DFMT_X4R4G4B4, {0, 0, 0, 0}, {0x00, 0xF0}, {0, 0, 0, 255}},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(c.format);
        // The filler shows up in the comparison below if PackPixel leaves one of the expected
        // bytes unwritten. Four bytes hold the widest format in the table.
        std::uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        PackPixel(c.format, c.rgba, out);
        // Checked before the comparison, which takes the number of bytes to read from the table.
        ASSERT_EQ(BytesPerPixel(c.format), c.bytes.size());
        EXPECT_EQ(std::vector<std::uint8_t>(out, out + c.bytes.size()), c.bytes);
        std::uint8_t back[4];
        UnpackPixel(c.format, out, back);
        EXPECT_EQ(std::vector<std::uint8_t>(back, back + 4), std::vector<std::uint8_t>(c.back, c.back + 4));
    }
}

TEST(PixelFormat, DitherKeepsTheAverageColour)
{
    // 103 lies between two 5-bit levels (99 and 107): rounding alone moves
    // every pixel to 107, the ordered dither mixes both so a 4 x 4 tile averages 103.
    RgbaImage flat(4, 4);
    for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
        flat.pixels[i] = 103;
        flat.pixels[i + 1] = 0;
        flat.pixels[i + 2] = 255;
        flat.pixels[i + 3] = 77;
    }
    // Encodes the tile, decodes it again and averages one channel over its 16 pixels. The decode
    // is checked with EXPECT_TRUE because the ASSERT macros return without a value, which a lambda
    // returning double does not allow.
    const auto mean = [&](bool dither, int channel) {
        const auto bytes = EncodeLevel(flat, D3DFMT_X1R5G5B5, dither);
        RgbaImage back;
        EXPECT_TRUE(DecodeLevel(bytes.data(), bytes.size(), D3DFMT_X1R5G5B5, 4, 4, back));
        double sum = 0;
        for (std::size_t i = 0; i < back.pixels.size(); i += 4)
            sum += back.pixels[i + channel];
        return sum / 16;
    };
    // 103 * 31 / 255 is 12.52, which rounds to 13 and widens to 107 in each pixel.
    EXPECT_NEAR(mean(false, 0), 107, 0.01);
    // An even split gives (8 * 99 + 8 * 107) / 16 = 103. One pixel changing level moves the mean
    // by 8 / 16 = 0.5, so the tolerance allows a split that is two pixels off.
    EXPECT_NEAR(mean(true, 0), 103, 1.0);
    // The ends of the range stay where they are.
    EXPECT_EQ(mean(true, 1), 0);
    // 255 is already the highest level, so a dither offset added to it must be clamped and not
    // wrap round to a dark value.
    EXPECT_EQ(mean(true, 2), 255);
    // Alpha is not dithered.
    const auto bytes = EncodeLevel(flat, D3DFMT_A4R4G4B4, true);
    RgbaImage back;
    ASSERT_TRUE(DecodeLevel(bytes.data(), bytes.size(), D3DFMT_A4R4G4B4, 4, 4, back));
    for (std::size_t i = 3; i < back.pixels.size(); i += 4)
        EXPECT_EQ(back.pixels[i], 85);  // 77 rounds to 5 of 15, every pixel alike
}

namespace {

// Alpha is kept apart from colour because the DXT formats code it separately and with a different
// precision.
struct Error {
    double colourRms = 0;
    int colourMax = 0;
    int alphaMax = 0;
};

// Walks both pictures by the index of the first, so they must have the same size, and a must not
// be empty or the mean divides by zero.
Error Compare(const RgbaImage& a, const RgbaImage& b)
{
    Error e;
    double sum = 0;
    for (std::size_t i = 0; i < a.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            const int d = std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c]));
            sum += d * d;
            e.colourMax = std::max(e.colourMax, d);
        }
        e.alphaMax = std::max(e.alphaMax, std::abs(int(a.pixels[i + 3]) - int(b.pixels[i + 3])));
    }
    // The divisor is the number of colour samples, three for each pixel and none for alpha: a 64 x
    // 64 picture gives 16384 / 4 * 3 = 12288.
    e.colourRms = std::sqrt(sum / (a.pixels.size() / 4 * 3));
    return e;
}

// Smooth colour and alpha ramps, the kind of picture DXT is made for.
RgbaImage Gradient(std::uint32_t size)
{
    RgbaImage image(size, size);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            std::uint8_t* p = image.At(x, y);
            p[0] = std::uint8_t(x * 255 / (size - 1));
            p[1] = std::uint8_t(y * 255 / (size - 1));
            // x + y is at most 2 * size - 2, so blue falls from 255 at the top left to exactly 0
            // at the bottom right.
            p[2] = std::uint8_t(255 - (x + y) * 255 / (2 * size - 2));
            // Three parts x and one part y make alpha run in another direction than the colours,
            // so a mix-up between channels cannot cancel out. The largest sum, 4 * size - 4, maps
            // to 255.
            p[3] = std::uint8_t((x * 3 + y) * 255 / (4 * size - 4));
        }
    return image;
}

}  // namespace

TEST(Dxt, Dxt3RoundTripStaysWithinItsQuantisation)
{
    // Stated error: alpha is stored in 4 bits, so it comes back within 255 / 30
    // (rounded: 9); colour within an RMS of 3.5 and no channel off by more
    // than 16 on these ramps (measured: RMS 2.95, largest 9, alpha 8).
    const RgbaImage image = Gradient(64);
    const auto bytes = EncodeLevel(image, D3DFMT_DXT3);
    ASSERT_EQ(bytes.size(), 16u * 16u * 16u);
    RgbaImage back;
    ASSERT_TRUE(DecodeLevel(bytes.data(), bytes.size(), D3DFMT_DXT3, 64, 64, back));
    const Error e = Compare(image, back);
    // The measured errors go into the test report even when the test passes, so a slow drift
    // towards the limits can be seen.
    RecordProperty("colour_rms", std::to_string(e.colourRms));
    RecordProperty("colour_max", e.colourMax);
    RecordProperty("alpha_max", e.alphaMax);
    EXPECT_LE(e.alphaMax, 9);
    EXPECT_LE(e.colourRms, 3.5);
    EXPECT_LE(e.colourMax, 16);
    // Alpha is exact where it is a multiple of 17.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        if (image.pixels[i] % 17 == 0) {
            ASSERT_EQ(back.pixels[i], image.pixels[i]);
        }
}

TEST(Dxt, EveryDxtFormatRoundTrips)
{
    const RgbaImage image = Gradient(64);
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5}) {
        SCOPED_TRACE(format);
        // Each format starts from its own copy, so the alpha changes below do not pile up over the
        // loop.
        RgbaImage source = image;
        if (format == D3DFMT_DXT1) {  // one-bit alpha: opaque everywhere here
            for (std::size_t i = 3; i < source.pixels.size(); i += 4)
                source.pixels[i] = 255;
        }
        if (format == D3DFMT_DXT2 || format == D3DFMT_DXT4) {  // premultiplied: keep alpha high so colour survives
            // The remainder is 0 to 55, which puts alpha between 200 and 255. Dividing the colour
            // by alpha after decoding then magnifies its error by at most 255 / 200, about 1.28.
            // With alpha near 0 the colour would be lost.
            for (std::size_t i = 3; i < source.pixels.size(); i += 4)
                source.pixels[i] = std::uint8_t(200 + source.pixels[i] % 56);
        }
        const auto bytes = EncodeLevel(source, format);
        RgbaImage back;
        ASSERT_TRUE(DecodeLevel(bytes.data(), bytes.size(), format, 64, 64, back));
        const Error e = Compare(source, back);
        EXPECT_LE(e.colourRms, 6.0);
        // DXT4 and DXT5 interpolate between two 8-bit alphas in each block, while DXT2 and DXT3
        // store 4 bits for each pixel, whose half step of 8.5 rounds to 9.
        EXPECT_LE(e.alphaMax, format == D3DFMT_DXT5 || format == D3DFMT_DXT4 ? 8 : 9);
    }
}

TEST(Dxt, Dxt1KeepsTransparentPixels)
{
    RgbaImage image = Gradient(32);
    // i / 4 is the pixel number, so one pixel in three is clear. 32 is not a multiple of 3, so the
    // pattern shifts from row to row, and each 4 x 4 block mixes clear and opaque pixels.
    for (std::size_t i = 3; i < image.pixels.size(); i += 4)
        image.pixels[i] = (i / 4) % 3 == 0 ? 0 : 255;
    const auto bytes = EncodeLevel(image, D3DFMT_DXT1);
    RgbaImage back;
    ASSERT_TRUE(DecodeLevel(bytes.data(), bytes.size(), D3DFMT_DXT1, 32, 32, back));
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        // A clear DXT1 pixel uses the code for transparent black, so its colour is gone and only
        // alpha is compared. Such a block has three colours left for its opaque pixels instead of
        // four, hence the wide limit of 48.
        if (image.pixels[i + 3] == 0) {
            ASSERT_EQ(back.pixels[i + 3], 0) << i / 4;
        } else {
            ASSERT_EQ(back.pixels[i + 3], 255) << i / 4;
            for (int c = 0; c < 3; ++c)
                ASSERT_LE(std::abs(int(back.pixels[i + c]) - int(image.pixels[i + c])), 48);
        }
    }
    // A fully transparent block.
    RgbaImage clear(4, 4);
    const auto none = EncodeLevel(clear, D3DFMT_DXT1);
    ASSERT_TRUE(DecodeLevel(none.data(), none.size(), D3DFMT_DXT1, 4, 4, back));
    for (std::size_t i = 3; i < back.pixels.size(); i += 4)
        EXPECT_EQ(back.pixels[i], 0);
}

TEST(ColorKey, KeyedPixelsBecomeTransparentBlack)
{
    // The whole of row 3 is painted magenta. The pattern must not contain that colour elsewhere,
    // or the check that other rows stay opaque would fail.
    RgbaImage image = MakePattern(8, 8, false);
    for (std::uint32_t x = 0; x < 8; ++x) {
        std::uint8_t* p = image.At(x, 3);
        p[0] = 255;
        p[1] = 0;
        p[2] = 255;
    }
    const Bytes bytes = WriteStbBmp(image);  // 24-bit: the key is an opaque colour
    TextureRequest request;
    // Keeping the file's size with a single level means no resampling blends magenta into its
    // neighbours before the pixels are checked.
    request.width = request.height = D3DX_FROM_FILE;
    request.mipLevels = 1;
    // The key is ordered alpha, red, green, blue: opaque, 255, 0, 255. The comparison includes
    // alpha, and pixels from a 24-bit file count as 255.
    request.colorKey = 0xFFFF00FF;
    TextureData data;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    EXPECT_EQ(data.format, D3DFMT_A8R8G8B8);  // the file's R8G8B8 gains alpha for the key
    RgbaImage back;
    ASSERT_TRUE(DecodeLevel(data.levels[0].bytes.data(), data.levels[0].bytes.size(), data.format, 8, 8, back));
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 8; ++x) {
            const std::uint8_t* p = back.At(x, y);
            // The bytes cannot be negative, so a sum of 0 proves that colour and alpha are both
            // cleared.
            if (y == 3)
                ASSERT_EQ(p[0] + p[1] + p[2] + p[3], 0);
            else
                ASSERT_EQ(p[3], 255);
        }
    // A key whose alpha differs matches nothing.
    request.colorKey = 0x80FF00FF;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    ASSERT_TRUE(DecodeLevel(data.levels[0].bytes.data(), data.levels[0].bytes.size(), data.format, 8, 8, back));
    EXPECT_EQ(back.At(0, 3)[3], 255);
    // Into DXT3 the keyed row has alpha 0.
    request.colorKey = 0xFFFF00FF;
    request.format = D3DFMT_DXT3;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    ASSERT_TRUE(DecodeLevel(data.levels[0].bytes.data(), data.levels[0].bytes.size(), D3DFMT_DXT3, 8, 8, back));
    // Rows 3 and 4 lie on either side of a block boundary. DXT3 stores alpha for each pixel, so 0
    // and 255 come back exactly even though the colours are compressed.
    EXPECT_EQ(back.At(5, 3)[3], 0);
    EXPECT_EQ(back.At(5, 4)[3], 255);
}

TEST(TextureFormat, FallsBackToWhatTheDeviceOffers)
{
    // Makes limits that accept just the listed formats. The set is captured by value because the
    // callback outlives the parameter.
    const auto offering = [](std::set<D3DFORMAT> formats) {
        TextureLimits limits;
        limits.formatSupported = [formats](D3DFORMAT f) { return formats.count(f) != 0; };
        return limits;
    };
    const TextureLimits full;
    const TextureLimits noDxt = offering({D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5});
    const TextureLimits sixteen = offering({D3DFMT_R5G6B5, D3DFMT_A4R4G4B4});
    // The arguments are the requested format, the file's format, whether the picture has alpha,
    // the colour key (0 for none) and the limits. The fallback preserves alpha before depth:
    // without DXT, DXT3 goes to A8R8G8B8 and not X8R8G8B8, and on a 16-bit device to A4R4G4B4,
    // while the opaque X1R5G5B5 goes to R5G6B5.
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, false, 0, full), D3DFMT_R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, false, 0, noDxt), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_DXT3, D3DFMT_X8R8G8B8, false, 0, full), D3DFMT_DXT3);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_DXT3, D3DFMT_X8R8G8B8, false, 0, noDxt), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_DXT3, D3DFMT_X8R8G8B8, false, 0, sixteen), D3DFMT_A4R4G4B4);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_X1R5G5B5, D3DFMT_X8R8G8B8, false, 0, sixteen), D3DFMT_R5G6B5);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, false, 0, offering({})), D3DFMT_UNKNOWN);
    // Unknown: the file's own format, with alpha where the picture or the key needs it.
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_UNKNOWN, D3DFMT_DXT5, true, 0, full), D3DFMT_DXT5);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_UNKNOWN, D3DFMT_L8, false, 0, full), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_UNKNOWN, D3DFMT_P8, true, 0, full), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_UNKNOWN, D3DFMT_R5G6B5, false, 0xFF000000, full), D3DFMT_A1R5G5B5);
    // A format the loader cannot write becomes the nearest 32-bit one.
    EXPECT_EQ(ChooseTextureFormat(D3DFMT_L8, D3DFMT_R8G8B8, false, 0, full), D3DFMT_X8R8G8B8);

    const Bytes bytes = WritePng(MakePattern(8, 8, false), 3);
    TextureData data;
    TextureRequest request;
    request.format = D3DFMT_DXT3;
    // When no format fits, the D3DFMT_UNKNOWN from the choice above reaches the caller of
    // BuildTexture as an error code.
    EXPECT_EQ(BuildTexture(bytes.data(), bytes.size(), request, offering({}), data), D3DERR_NOTAVAILABLE);
}

TEST(TextureRequestArguments, BadFiltersAreInvalidCalls)
{
    const Bytes bytes = WritePng(MakePattern(8, 8, false), 3);
    TextureData data;
    TextureRequest request;
    request.filter = 0;
    EXPECT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), D3DERR_INVALIDCALL);
    // The filter kind sits in the low bits and dithering is a separate flag, so the two combine.
    // The filter is made valid here so that the next rejection can only come from mipFilter.
    request.filter = D3DX_FILTER_POINT | D3DX_FILTER_DITHER;
    request.mipFilter = 9;
    EXPECT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), D3DERR_INVALIDCALL);
    request.mipFilter = D3DX_FILTER_POINT;
    EXPECT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    // A default request passes the filter checks, so the missing data is what gets reported, with
    // a different code from a bad argument.
    EXPECT_EQ(BuildTexture(nullptr, 0, TextureRequest(), TextureLimits(), data), D3DXERR_INVALIDDATA);
}

TEST(DdsLevels, SameFormatIsCopiedAsStored)
{
    const RgbaImage image = Gradient(16);
    const Bytes bytes = WriteDdsDxt(image, D3DFMT_DXT1, 3);
    TextureRequest request;
    request.mipLevels = D3DX_FROM_FILE;
    request.format = D3DFMT_DXT1;
    TextureData data;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    ASSERT_EQ(data.levels.size(), 3u);
    // Levels follow each other without padding: 16 x 16, 8 x 8 and 4 x 4 in DXT1 take 128, 32 and
    // 8 bytes. Ending exactly at the file's size shows that no stored block was skipped.
    std::size_t offset = DDS_DATA_OFFSET;
    for (const TextureLevelData& level : data.levels) {
        ASSERT_TRUE(std::equal(level.bytes.begin(), level.bytes.end(), bytes.begin() + offset));
        offset += level.bytes.size();
    }
    EXPECT_EQ(offset, bytes.size());
}

TEST(DdsLevels, FileLevelsAreKeptAndMissingOnesMade)
{
    // Each stored level is a flat colour unlike its parent: a loader that
    // filtered level 0 instead of reading level 1 would give the wrong colour.
    const std::uint8_t colours[2][4] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    // The blank picture just provides a valid header and the room for two levels. The pixels are
    // then overwritten in place, 64 for the 8 x 8 level and 16 for the 4 x 4 one.
    Bytes bytes =
        WriteDdsMasked(RgbaImage(8, 8), {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u}, 2);
    std::size_t offset = DDS_DATA_OFFSET;
    for (int level = 0; level < 2; ++level) {
        const std::size_t count = level == 0 ? 64 : 16;
        for (std::size_t i = 0; i < count; ++i, offset += 4) {
            // The masks put blue in the lowest byte, so the R, G, B, A colours are written with
            // red and blue swapped.
            bytes[offset] = colours[level][2];
            bytes[offset + 1] = colours[level][1];
            bytes[offset + 2] = colours[level][0];
            bytes[offset + 3] = colours[level][3];
        }
    }
    TextureRequest request;
    request.mipLevels = 4;  // the file has two
    // Asking for a format other than the file's forces the levels through decoding and packing
    // instead of a plain copy.
    request.format = D3DFMT_R5G6B5;
    TextureData data;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    ASSERT_EQ(data.levels.size(), 4u);
    const std::uint16_t red = 0xF800, blue = 0x001F;
    // Levels 2 and 3 are not in the file and must be made from the last stored level, which is
    // blue. Filtering down from level 0 would give red.
    const std::uint16_t expect[4] = {red, blue, blue, blue};
    for (int level = 0; level < 4; ++level) {
        const auto& b = data.levels[level].bytes;
        EXPECT_EQ(std::uint16_t(b[0] | (b[1] << 8)), expect[level]) << level;
    }
}

TEST(DdsLevels, Dxt5DecodesToArgb)
{
    RgbaImage image(4, 4);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 255;
        image.pixels[i + 1] = 255;
        image.pixels[i + 2] = 0;
        // Byte offsets below 32 are the top two rows. The block's only alphas are 0 and 255, which
        // its two end values hold exactly, and yellow is exact in 5:6:5, so the comparison needs
        // no tolerance.
        image.pixels[i + 3] = i < 32 ? 0 : 255;
    }
    const Bytes bytes = WriteDdsDxt(image, D3DFMT_DXT5, 1);
    TextureRequest request;
    request.format = D3DFMT_A8R8G8B8;
    request.mipLevels = 1;
    TextureData data;
    ASSERT_EQ(BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data), S_OK);
    const auto& b = data.levels[0].bytes;
    // B, G, R, A of the first pixel (alpha 0) and of the last (alpha 255).
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + 4), (std::vector<std::uint8_t>{0, 255, 255, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(b.end() - 4, b.end()), (std::vector<std::uint8_t>{0, 255, 255, 255}));
}
