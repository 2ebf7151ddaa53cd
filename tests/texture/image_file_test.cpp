// The image readers on good and broken files of every format.
#include "image_fixtures.h"

#include "platform/d3dx/texture/dds_format.h"
#include "platform/d3dx/texture/texture_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// Runs encoded pictures through ReadImageInfo and BuildTexture and checks the results, the pixels
// and the error codes. Two tables drive most tests: good files with the header values they should
// report, and broken files made by patching a few bytes of a good one. The entries hold functions,
// so the bytes are made when a test asks for them. The good table also feeds the truncation and
// random corruption tests. Throughout, a failed build is expected to leave no levels behind.
struct GoodFile {
    const char* name;
    std::function<Bytes()> make;
    std::uint32_t width, height, mipLevels;
    D3DFORMAT fileFormat;
    D3DXIMAGE_FILEFORMAT fileKind;
};

const DdsMasks kArgb8 = {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u};
const DdsMasks kRgb565 = {DDPF_RGB, 16, 0xF800, 0x7E0, 0x1F, 0};
// Red and blue trade places against kArgb8, so a reader that ignores the masks would swap these
// two colours.
const DdsMasks kAbgr8 = {DDPF_RGB | DDPF_ALPHAPIXELS, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000u};
// Luminance uses the red mask alone; the zero masks make the writer drop the other channels.
const DdsMasks kLuminance8 = {DDPF_LUMINANCE, 8, 0xFF, 0, 0, 0};
const DdsMasks kRgb24 = {DDPF_RGB, 24, 0xFF0000, 0xFF00, 0xFF, 0};

std::vector<GoodFile> GoodFiles()
{
    // 20 by 12 is no power of two, so these files also exercise the rounding up of the size. The
    // 16 by 8 picture can carry a full chain of five levels: 16, 8, 4, 2 and 1 wide.
    const RgbaImage opaque = MakePattern(20, 12, false);
    const RgbaImage alpha = MakePattern(16, 8, true);
    // The lambdas capture the pictures by value, because they are called after this function has
    // returned.
    return {
        {"png_rgba", [=] { return WritePng(alpha, 4); }, 16, 8, 1, D3DFMT_A8R8G8B8, D3DXIFF_PNG},
        {"png_rgb", [=] { return WritePng(opaque, 3); }, 20, 12, 1, D3DFMT_R8G8B8, D3DXIFF_PNG},
        {"png_grey", [=] { return WritePng(opaque, 1); }, 20, 12, 1, D3DFMT_L8, D3DXIFF_PNG},
        {"jpeg", [=] { return WriteJpeg(opaque, 90); }, 20, 12, 1, D3DFMT_X8R8G8B8, D3DXIFF_JPG},
        {"bmp24", [=] { return WriteStbBmp(opaque); }, 20, 12, 1, D3DFMT_R8G8B8, D3DXIFF_BMP},
        {"bmp32_top_down", [=] { return WriteBmp32TopDown(alpha); }, 16, 8, 1, D3DFMT_X8R8G8B8, D3DXIFF_BMP},
        {"bmp8_palette", [=] { return WriteBmp8(opaque); }, 20, 12, 1, D3DFMT_P8, D3DXIFF_BMP},
        {"tga_colour_mapped", [=] { return WriteTgaColourMapped(opaque); }, 20, 12, 1, D3DFMT_P8, D3DXIFF_TGA},
        {"tga_rle32", [=] { return WriteStbTga(alpha, 4); }, 16, 8, 1, D3DFMT_A8R8G8B8, D3DXIFF_TGA},
        {"tga_raw24", [=] { return WriteTgaUncompressed(opaque, 24); }, 20, 12, 1, D3DFMT_R8G8B8, D3DXIFF_TGA},
        {"dds_dxt1", [=] { return WriteDdsDxt(opaque, D3DFMT_DXT1, 3); }, 20, 12, 3, D3DFMT_DXT1, D3DXIFF_DDS},
        {"dds_dxt3", [=] { return WriteDdsDxt(alpha, D3DFMT_DXT3, 4); }, 16, 8, 4, D3DFMT_DXT3, D3DXIFF_DDS},
        {"dds_dxt5", [=] { return WriteDdsDxt(alpha, D3DFMT_DXT5, 5); }, 16, 8, 5, D3DFMT_DXT5, D3DXIFF_DDS},
        {"dds_argb8", [=] { return WriteDdsMasked(alpha, kArgb8, 2); }, 16, 8, 2, D3DFMT_A8R8G8B8, D3DXIFF_DDS},
        {"dds_r5g6b5", [=] { return WriteDdsMasked(opaque, kRgb565, 1); }, 20, 12, 1, D3DFMT_R5G6B5, D3DXIFF_DDS},
        {"dds_abgr8", [=] { return WriteDdsMasked(alpha, kAbgr8, 1); }, 16, 8, 1, D3DFMT_A8B8G8R8, D3DXIFF_DDS},
        {"dds_l8", [=] { return WriteDdsMasked(opaque, kLuminance8, 1); }, 20, 12, 1, D3DFMT_L8, D3DXIFF_DDS},
        {"dds_rgb24", [=] { return WriteDdsMasked(opaque, kRgb24, 1); }, 20, 12, 1, D3DFMT_R8G8B8, D3DXIFF_DDS},
    };
}

// Builds with default limits and, unless the caller passes a request, with the default one.
HRESULT Build(const Bytes& bytes, TextureData& data, const TextureRequest& request = TextureRequest())
{
    return BuildTexture(bytes.data(), bytes.size(), request, TextureLimits(), data);
}

}  // namespace

TEST(ImageFile, EveryGoodFileGivesItsInfoAndATexture)
{
    for (const GoodFile& file : GoodFiles()) {
        // Names the table entry in any failure message, since all entries share the same checks.
        SCOPED_TRACE(file.name);
        const Bytes bytes = file.make();
        D3DXIMAGE_INFO info{};
        ASSERT_EQ(ReadImageInfo(bytes.data(), bytes.size(), info), S_OK);
        EXPECT_EQ(info.Width, file.width);
        EXPECT_EQ(info.Height, file.height);
        EXPECT_EQ(info.Depth, 1u);
        EXPECT_EQ(info.MipLevels, file.mipLevels);
        EXPECT_EQ(info.Format, file.fileFormat);
        EXPECT_EQ(info.ImageFileFormat, file.fileKind);
        EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);

        TextureData data;
        ASSERT_EQ(Build(bytes, data), S_OK);
        // The default request rounds each side up to a power of two: 20 by 12 becomes 32 by 16.
        EXPECT_EQ(data.width, std::bit_ceil(file.width));
        EXPECT_EQ(data.height, std::bit_ceil(file.height));
        // A full chain down to 1 by 1 is expected: for 32 by 16, bit_width(32) gives 6 levels.
        EXPECT_EQ(data.levels.size(), std::size_t(std::bit_width(std::max(data.width, data.height))));
        // The info keeps the size in the file, 20, while data.width is the rounded 32.
        EXPECT_EQ(data.info.Width, file.width);
    }
}

TEST(ImageFile, DecodedPixelsMatchTheSource)
{
    // Lossless formats must come back exactly; the request keeps the file's size.
    const RgbaImage alpha = MakePattern(16, 8, true);
    const Bytes files[] = {WritePng(alpha, 4), WriteStbTga(alpha, 4), WriteTgaUncompressed(alpha, 32),
                           WriteDdsMasked(alpha, kArgb8, 1), WriteDdsMasked(alpha, kAbgr8, 1)};
    TextureRequest request;
    // With the size kept, one level and a 32-bit format, neither scaling nor lossy encoding can
    // change a pixel, so exact comparison is fair.
    request.width = request.height = D3DX_FROM_FILE;
    request.mipLevels = 1;
    request.format = D3DFMT_A8R8G8B8;
    for (const Bytes& bytes : files) {
        TextureData data;
        ASSERT_EQ(Build(bytes, data, request), S_OK);
        ASSERT_EQ(data.levels.size(), 1u);
        RgbaImage back;
        ASSERT_TRUE(
            DecodeLevel(data.levels[0].bytes.data(), data.levels[0].bytes.size(), D3DFMT_A8R8G8B8, 16, 8, back));
        EXPECT_EQ(back.pixels, alpha.pixels);
    }
    // Palettes: colour exact and the right way up.
    const RgbaImage opaque = MakePattern(20, 12, false);
    // This picture has 20 * 12 = 240 pixels, hence at most 240 colours, which fits a palette of
    // 256.
    for (const Bytes& bytes : {WriteBmp8(opaque), WriteTgaColourMapped(opaque)}) {
        TextureData data;
        ASSERT_EQ(Build(bytes, data, request), S_OK);
        RgbaImage back;
        ASSERT_TRUE(
            DecodeLevel(data.levels[0].bytes.data(), data.levels[0].bytes.size(), D3DFMT_A8R8G8B8, 20, 12, back));
        EXPECT_EQ(back.pixels, opaque.pixels);
    }
    // The 32-bit top-down bitmap: colour exact and the right way up.
    TextureData data;
    ASSERT_EQ(Build(WriteBmp32TopDown(alpha), data, request), S_OK);
    RgbaImage back;
    ASSERT_TRUE(DecodeLevel(data.levels[0].bytes.data(), data.levels[0].bytes.size(), D3DFMT_A8R8G8B8, 16, 8, back));
    // Alpha is left out of the comparison: the fixture stores it in the fourth byte, but this kind
    // of file is reported as D3DFMT_X8R8G8B8, which has no alpha.
    for (std::uint32_t y = 0; y < 8; ++y)
        for (std::uint32_t x = 0; x < 16; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(back.At(x, y)[c], alpha.At(x, y)[c]) << x << "," << y;
}

TEST(ImageFile, EveryTruncationFails)
{
    for (const GoodFile& file : GoodFiles()) {
        SCOPED_TRACE(file.name);
        const Bytes bytes = file.make();
        // The cuts fall before, inside and after the headers; 17 is one byte short of a TGA
        // header. The last sizes drop just one or two bytes, so even a nearly whole file must be
        // refused.
        for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(17), bytes.size() / 2,
                                 bytes.size() - 2, bytes.size() - 1}) {
            SCOPED_TRACE(size);
            const Bytes cut = Truncated(bytes, size);
            D3DXIMAGE_INFO info{};
            // The header reader alone must notice the cut too, not just the full build.
            EXPECT_EQ(ReadImageInfo(cut.data(), cut.size(), info), D3DXERR_INVALIDDATA);
            TextureData data;
            EXPECT_EQ(Build(cut, data), D3DXERR_INVALIDDATA);
            EXPECT_TRUE(data.levels.empty());
        }
    }
}

namespace {

// There is no expected value here because the test wants the same D3DXERR_INVALIDDATA for all
// entries.
struct BrokenFile {
    const char* name;
    std::function<Bytes()> make;
};

// Takes the bytes by value and returns the changed copy, so calls can be nested to patch two
// fields and the captured original stays good. The offset must leave room for four bytes.
Bytes WithLe32(Bytes bytes, std::size_t offset, std::uint32_t value)
{
    StoreLe32(bytes, offset, value);
    return bytes;
}

Bytes WithBe32(Bytes bytes, std::size_t offset, std::uint32_t value)
{
    StoreBe32(bytes, offset, value);
    return bytes;
}

Bytes WithByte(Bytes bytes, std::size_t offset, std::uint8_t value)
{
    bytes[offset] = value;
    return bytes;
}

// Gives the offset of the first 0xFF byte followed by the marker. It returns 0 when there is none,
// so callers must pass a file that holds the marker.
std::size_t FindMarker(const Bytes& bytes, std::uint8_t marker)
{
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker)
            return i;
    return 0;
}

// Offsets below are absolute positions in files from the fixture writers; a change to a writer's
// layout moves them. Each entry spoils one property and leaves the rest intact, so a refusal can
// be traced to that property.
std::vector<BrokenFile> BrokenFiles()
{
    const RgbaImage image = MakePattern(16, 8, true);
    // After the 8-byte signature and 8 bytes of chunk length and type, the width is at 16, the
    // height at 20 and the bit depth at 24. The next chunk starts at 33.
    const Bytes png = WritePng(image, 4);
    const Bytes jpeg = WriteJpeg(image, 90);
    // The BMP patches use 10 for the pixel data offset, 14 for the header size, 18 and 22 for
    // width and height, 28 for the bits per pixel and 30 for the compression. Height 0x80000000
    // has no positive counterpart in 32 bits, so negating it would overflow.
    const Bytes bmp = WriteStbBmp(image);
    // In a TGA header, byte 1 says whether there is a colour map, byte 2 is the image type, bytes
    // 12 to 15 hold the size and byte 16 the bits per pixel.
    const Bytes tga = WriteTgaUncompressed(image, 32);
    // One level is stored, so the entry that claims four levels in the header has no data for the
    // other three.
    const Bytes dxt = WriteDdsDxt(image, D3DFMT_DXT3, 1);
    return {
        {"garbage", [] { return Bytes(64, 0x5A); }},
        {"text",
         [] {
             const char t[] = "not an image at all";
             // sizeof counts the terminating zero, so this is 20 bytes, longer than a TGA header.
             return Bytes(t, t + sizeof t);
         }},
        // PNG
        {"png_bad_signature", [=] { return WithByte(png, 1, 'Q'); }},
        {"png_huge_claim", [=] { return WithBe32(WithBe32(png, 16, 60000), 20, 60000); }},
        {"png_zero_width", [=] { return WithBe32(png, 16, 0); }},
        {"png_bad_depth", [=] { return WithByte(png, 24, 7); }},
        {"png_chunk_past_end", [=] { return WithBe32(png, 33, 0x7FFFFFF0); }},
        {"png_deflate_garbage",
         [=] {
             Bytes b = png;
             // Starts at 43 to spare the chunk header at 33 and the two zlib header bytes at 41,
             // and stops before the 12-byte end chunk. The file structure stays valid and the
             // damage sits in the compressed data.
             for (std::size_t i = 43; i < 43 + 16 && i < b.size() - 12; ++i)
                 b[i] = 0xFF;
             return b;
         }},
        // JPEG
        {"jpeg_no_end_marker", [=] { return Truncated(jpeg, FindMarker(jpeg, 0xD9)); }},
        {"jpeg_huge_claim",
         [=] {
             Bytes b = jpeg;
             const std::size_t sof = FindMarker(b, 0xC0);
             // In a frame segment the height is at 5 and the width at 7 from the marker, both 16
             // bits, so this claims 65535 by 65535.
             b[sof + 5] = b[sof + 6] = b[sof + 7] = b[sof + 8] = 0xFF;
             return b;
         }},
        {"jpeg_zero_height",
         [=] {
             Bytes b = jpeg;
             const std::size_t sof = FindMarker(b, 0xC0);
             b[sof + 5] = b[sof + 6] = 0;
             return b;
         }},
        {"jpeg_lossless_frame",
         [=] {
             Bytes b = jpeg;
             // 0xC3 marks a lossless frame, where 0xC0 marks a baseline one; the segment keeps its
             // length and contents.
             b[FindMarker(b, 0xC0) + 1] = 0xC3;
             return b;
         }},
        {"jpeg_segment_past_end",
         [=] {
             Bytes b = jpeg;
             // Bytes 4 and 5 are the length of the first segment after the start marker; 65535
             // runs past the end of this small file.
             b[4] = 0xFF;
             b[5] = 0xFF;
             return b;
         }},
        {"jpeg_scan_before_frame",
         [=] {
             Bytes b = jpeg;
             // 0xFE turns the frame header into a comment segment, so a reader skips it and
             // reaches the scan with no frame known.
             b[FindMarker(b, 0xC0) + 1] = 0xFE;
             return b;
         }},
        // BMP
        {"bmp_huge_claim", [=] { return WithLe32(WithLe32(bmp, 18, 60000), 22, 60000); }},
        {"bmp_rle", [=] { return WithLe32(bmp, 30, 1); }},
        {"bmp_bad_bits", [=] { return WithByte(bmp, 28, 13); }},
        {"bmp_offset_past_end", [=] { return WithLe32(bmp, 10, 0x10000000); }},
        {"bmp_bad_header_size", [=] { return WithLe32(bmp, 14, 20); }},
        {"bmp_most_negative_height", [=] { return WithLe32(bmp, 22, 0x80000000u); }},
        // TGA
        {"tga_huge_claim",
         [=] {
             Bytes b = tga;
             // Width and height both become 65535, far more pixels than the data that follows.
             b[12] = b[13] = b[14] = b[15] = 0xFF;
             return b;
         }},
        {"tga_bad_type", [=] { return WithByte(tga, 2, 5); }},
        {"tga_bad_bits", [=] { return WithByte(tga, 16, 12); }},
        {"tga_map_without_palette", [=] { return WithByte(tga, 1, 1); }},
        {"tga_map_not_from_zero",
         [=] {
             Bytes b = WriteTgaColourMapped(MakePattern(8, 8, false));
             // Byte 3 is the low byte of the first colour map index, so the map now claims to
             // start at entry 1.
             b[3] = 1;
             return b;
         }},
        {"tga_rle_short",
         [=] {
             // Type 10 makes the raw pixels read as run-length packets. The cut leaves 22 bytes
             // after the header: two packets of one pixel use 10, then the byte 34 announces 35
             // raw pixels, or 140 bytes, with 11 left.
             Bytes b = WithByte(tga, 2, 10);
             return Truncated(b, 40);
         }},
        // DDS
        {"dds_bad_header_size", [=] { return WithLe32(dxt, 4, 100); }},
        {"dds_zero_width", [=] { return WithLe32(dxt, 16, 0); }},
        {"dds_huge_claim", [=] { return WithLe32(WithLe32(dxt, 12, 60000), 16, 60000); }},
        {"dds_too_wide", [=] { return WithLe32(dxt, 16, 0x7FFFFFFF); }},
        {"dds_levels_missing", [=] { return WithLe32(WithLe32(dxt, 28, 4), 8, DDSD_MIPMAPCOUNT | 7); }},
        {"dds_unknown_fourcc", [=] { return WithLe32(dxt, 84, 0x31495441); }},
        {"dds_dx10", [=] { return WithLe32(dxt, 84, 0x30315844); }},
        {"dds_volume", [=] { return WithLe32(dxt, 112, DDSCAPS2_VOLUME); }},
        {"dds_no_pixel_kind", [=] { return WithLe32(dxt, 80, 0); }},
        {"dds_odd_bit_count",
         [=] {
             Bytes b = WriteDdsMasked(image, kArgb8, 1);
             // 12 bits is not a whole number of bytes per pixel.
             return WithLe32(b, 88, 12);
         }},
        {"dds_mask_wider_than_pixel",
         [=] {
             Bytes b = WriteDdsMasked(image, kRgb565, 1);
             // The red mask now lies above bit 15, outside a 16-bit pixel.
             return WithLe32(b, 92, 0xF80000);
         }},
    };
}

}  // namespace

TEST(ImageFile, BrokenFilesFailCleanly)
{
    for (const BrokenFile& file : BrokenFiles()) {
        SCOPED_TRACE(file.name);
        const Bytes bytes = file.make();
        TextureData data;
        EXPECT_EQ(Build(bytes, data), D3DXERR_INVALIDDATA);
        // A caller must not find half-built levels after an error.
        EXPECT_TRUE(data.levels.empty());
        D3DXIMAGE_INFO info{};
        const HRESULT infoResult = ReadImageInfo(bytes.data(), bytes.size(), info);
        // Only the decoder sees a broken deflate stream; the header is fine.
        if (std::string(file.name) != "png_deflate_garbage") {
            EXPECT_EQ(infoResult, D3DXERR_INVALIDDATA);
        }
    }
}

TEST(ImageFile, CorruptedBytesNeverCrash)
{
    // A little fuzzing in the unit tests: every byte of every small file
    // replaced in turn, with the sanitizers watching.
    std::mt19937 random(1234);
    for (const GoodFile& file : GoodFiles()) {
        SCOPED_TRACE(file.name);
        const Bytes bytes = file.make();
        // The limit of 400 keeps the run short while covering the headers and the first data of
        // each file.
        for (std::size_t i = 0; i < bytes.size() && i < 400; ++i) {
            // Starts from the good bytes again, so exactly one position is replaced at a time.
            Bytes broken = bytes;
            broken[i] = std::uint8_t(random());
            TextureData data;
            const HRESULT result = Build(broken, data);
            // Either outcome is accepted, since a changed pixel or an equal random byte still
            // leaves a good file. What must hold is that levels exist exactly when the build
            // succeeds.
            if (SUCCEEDED(result))
                ASSERT_FALSE(data.levels.empty());
            else
                ASSERT_TRUE(data.levels.empty());
        }
    }
}

TEST(ImageFile, SourceLargerThanTheDeviceIsRefused)
{
    const Bytes bytes = WritePng(MakePattern(40, 8, false), 3);
    TextureLimits limits;
    limits.maxWidth = 32;
    TextureData data;
    // The file itself is good, so the expected error is D3DERR_INVALIDCALL and not
    // D3DXERR_INVALIDDATA.
    EXPECT_EQ(BuildTexture(bytes.data(), bytes.size(), TextureRequest(), limits, data), D3DERR_INVALIDCALL);
    // A width of 40 rounds up to 64, which just meets this limit.
    limits.maxWidth = 64;
    EXPECT_EQ(BuildTexture(bytes.data(), bytes.size(), TextureRequest(), limits, data), S_OK);
}

TEST(ImageFile, CubeMapGivesItsFirstFace)
{
    const RgbaImage face = MakePattern(8, 8, false);
    Bytes bytes = WriteDdsMasked(face, kArgb8, 1);
    StoreLe32(bytes, 112, DDSCAPS2_CUBEMAP | 0xFC00);  // all six faces
    // Copied before the other faces are appended, so it holds the first face alone: 8 * 8 * 4 =
    // 256 bytes.
    const Bytes faceBytes(bytes.begin() + DDS_DATA_OFFSET, bytes.end());
    // The other five faces are filled with their own number, so picking the wrong one would show
    // in the comparison.
    for (int f = 1; f < 6; ++f)
        bytes.insert(bytes.end(), faceBytes.size(), std::uint8_t(f));
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(ReadImageInfo(bytes.data(), bytes.size(), info), S_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    TextureRequest request;
    request.format = D3DFMT_A8R8G8B8;
    TextureData data;
    ASSERT_EQ(Build(bytes, data, request), S_OK);
    // The masks of the file match the layout of D3DFMT_A8R8G8B8, so raw bytes can be compared
    // without decoding.
    EXPECT_TRUE(std::equal(faceBytes.begin(), faceBytes.end(), data.levels[0].bytes.begin()));
}
