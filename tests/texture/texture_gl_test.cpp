// The whole road on a real device: image file -> D3DXCreateTextureFromFileExA
// -> managed texture -> textured quad -> presented frame read back.
#include "image_fixtures.h"

#include "platform/d3dx/texture/dds_format.h"
#include "platform/d3dx9tex.h"
#include "tests/d3d9/d3d9_fixture.h"

#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

using namespace d3d9test;

namespace {

namespace fs = std::filesystem;

// The member order and the 24-byte size must match kFvf: a position already in screen space with
// rhw, then one pair of texture coordinates.
struct TexturedVertex {
    float x, y, z, rhw;
    float u, v;
};
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_TEX1;

// Draws a square of size pixels from the top left corner. Direct3D 9 puts pixel centres at whole
// coordinates, so the half-pixel shift makes texel centres meet pixel centres. Without it,
// one-to-one drawing would sample on texel borders.
void DrawQuad(IDirect3DDevice9* device, float size)
{
    const TexturedVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, 0, 0},
                                    {size - 0.5f, -0.5f, 0.5f, 1, 1, 0},
                                    {size - 0.5f, size - 0.5f, 0.5f, 1, 1, 1},
                                    {-0.5f, size - 0.5f, 0.5f, 1, 0, 1}};
    device->SetFVF(kFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
}

// Four flat quadrants: red, green, blue, white (clockwise from the top left).
const std::uint8_t kQuadrants[4][4] = {
    {230, 20, 20, 255}, {20, 230, 20, 255}, {255, 255, 255, 255}, {20, 20, 230, 255}};

RgbaImage Quadrants(std::uint32_t size)
{
    RgbaImage image(size, size);
    for (std::uint32_t y = 0; y < size; ++y)
        for (std::uint32_t x = 0; x < size; ++x) {
            // q counts the quadrants row by row, while kQuadrants runs clockwise, so the bottom
            // two are swapped on lookup: blue at the left, white at the right. With size 16 the
            // borders fall on multiples of 4, so each DXT block of level 0 has a single colour.
            const int q = (y < size / 2 ? 0 : 2) + (x < size / 2 ? 0 : 1);
            std::copy_n(kQuadrants[q == 2 ? 3 : q == 3 ? 2 : q], 4, image.At(x, y));
        }
    return image;
}

// With TESSALY_SNAPSHOT_DIR set, frames are also written there as PNG files to look at.
void Snapshot(const Image& image, const std::string& name)
{
    const char* folder = std::getenv("TESSALY_SNAPSHOT_DIR");
    if (folder == nullptr)
        return;
    const std::string path = std::string(folder) + "/" + name + ".png";
    // Rows are packed without padding, hence a stride of width * 4. Whether the write succeeds has
    // no effect on the test.
    stbi_write_png(path.c_str(), int(image.width), int(image.height), 4, image.rgba.data(), int(image.width) * 4);
}

// Adds a scratch folder and fixed render states to the device fixture. Tests write a file, load it
// through the public entry point and compare the frame read back, and each releases the textures
// it loaded.
class TextureOnDevice : public DeviceTest {
protected:
    void SetUp() override
    {
        // The base class comes first because the render states below need its device. TearDown
        // runs in the opposite order.
        DeviceTest::SetUp();
        // The process id keeps test processes running side by side from deleting each other's
        // files.
        folder = fs::temp_directory_path() / ("tessaly_texture_gl_" + std::to_string(::getpid()));
        fs::create_directories(folder / "Data");
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        // With culling and the depth test off, the quad shows whatever its winding and depth.
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    }
    void TearDown() override
    {
        fs::remove_all(folder);
        DeviceTest::TearDown();
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const fs::path path = folder / "Data" / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the path.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }

    // Loads as the scene does: default size, 3 levels, the given format, managed.
    IDirect3DTexture9* Load(const std::string& path, D3DFORMAT format, HRESULT expected = D3D_OK)
    {
        // Starts as null so that a failed load can be recognised by the returned pointer. On
        // success the caller owns the one reference.
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(
            D3DXCreateTextureFromFileExA(device_, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 3, 0, format,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
            expected);
        return texture;
    }

    void ExpectQuadrants(const Image& image, int tolerance, const char* what)
    {
        const int quarter = int(kSize) / 4;
        // The centres of the quadrants, far from the borders where filtering or JPEG could blend
        // two colours. expected turns this row-by-row order into the clockwise order of
        // kQuadrants.
        const int spots[4][2] = {
            {quarter, quarter}, {3 * quarter, quarter}, {quarter, 3 * quarter}, {3 * quarter, 3 * quarter}};
        const int expected[4] = {0, 1, 3, 2};
        for (int s = 0; s < 4; ++s) {
            const BYTE* p = image.At(spots[s][0], spots[s][1]);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(p[c], kQuadrants[expected[s]][c], tolerance) << what << " spot " << s << " channel " << c;
        }
    }

    fs::path folder;
};

}  // namespace

TEST_F(TextureOnDevice, EveryFormatDrawsItsPicture)
{
    const RgbaImage picture = Quadrants(16);
    // Tolerances follow from the storage. In DXT's 5-bit channels 20 becomes 2 of 31 and returns
    // as 16, hence 4. Dithered R5G6B5 may land a whole step of about 8 away, hence 9. JPEG gets
    // 16, and the 8-bit formats loaded from lossless files must match exactly.
    struct Case {
        const char* name;
        Bytes bytes;
        D3DFORMAT format;
        int tolerance;
    } cases[] = {
        {"grass.png", WritePng(picture, 3), D3DFMT_DXT3, 4},
        {"grass.bmp", WriteStbBmp(picture), D3DFMT_X8R8G8B8, 0},
        {"grass.tga", WriteStbTga(picture, 4), D3DFMT_A8R8G8B8, 0},
        {"grass.jpg", WriteJpeg(picture, 95), D3DFMT_X8R8G8B8, 16},
        {"grass565.png", WritePng(picture, 4), D3DFMT_R5G6B5, 9},  // dithered
        {"grass24.png", WritePng(picture, 3), D3DFMT_R8G8B8, 0},
        {"grass_dxt1.dds", WriteDdsDxt(picture, D3DFMT_DXT1, 3), D3DFMT_DXT1, 4},
        {"grass_dxt5.dds", WriteDdsDxt(picture, D3DFMT_DXT5, 5), D3DFMT_UNKNOWN, 4},
        {"grass_dds.dds", WriteDdsMasked(picture, {DDPF_RGB, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 1), D3DFMT_DXT3, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IDirect3DTexture9* texture = Load(Write(c.name, c.bytes), c.format);
        ASSERT_NE(texture, nullptr);
        // The request for 3 levels decides, whether the file brings 1, 3 or 5 of its own.
        EXPECT_EQ(texture->GetLevelCount(), 3u);
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 16u);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        device_->SetTexture(0, texture);
        const Image image = Frame([&] { DrawQuad(device_, float(kSize)); });
        Snapshot(image, c.name);
        ExpectQuadrants(image, c.tolerance, c.name);
        // The device holds a reference to a bound texture, so it is unbound first. Release
        // returning 0 then shows that neither the loader nor the device kept one.
        device_->SetTexture(0, nullptr);
        EXPECT_EQ(texture->Release(), 0u);
    }
}

TEST_F(TextureOnDevice, APictureDrawnOneToOneMatchesItsFile)
{
    // Smooth ramps with a sharp diagonal edge, texel for pixel, through JPEG and DXT3.
    RgbaImage picture(kSize, kSize);
    for (std::uint32_t y = 0; y < kSize; ++y)
        for (std::uint32_t x = 0; x < kSize; ++x) {
            std::uint8_t* p = picture.At(x, y);
            // Stays within a byte as long as kSize is at most 64: 63 * 4 = 252.
            p[0] = std::uint8_t(x * 4);
            p[1] = std::uint8_t(y * 4);
            p[2] = x > y ? 200 : 40;
            p[3] = 255;
        }
    for (const char* name : {"ramp.jpg", "ramp.png"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = std::string(name) == "ramp.jpg" ? WriteJpeg(picture, 95) : WritePng(picture, 3);
        IDirect3DTexture9* texture = Load(Write(name, bytes), D3DFMT_DXT3);
        ASSERT_NE(texture, nullptr);
        device_->SetTexture(0, texture);
        const Image image = Frame([&] { DrawQuad(device_, float(kSize)); });
        Snapshot(image, name);
        double sum = 0;
        int worst = 0;
        for (std::uint32_t y = 0; y < kSize; ++y)
            for (std::uint32_t x = 0; x < kSize; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int d = std::abs(int(image.At(x, y)[c]) - int(picture.At(x, y)[c]));
                    sum += d;
                    worst = std::max(worst, d);
                }
        // The average is held tight while single pixels may be off by 48: a block crossed by the
        // diagonal has two distant blues on top of the ramps, and DXT must fit them all on one
        // line between two colours.
        EXPECT_LE(sum / (kSize * kSize * 3), 4.0);
        EXPECT_LE(worst, 48);
        device_->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(TextureOnDevice, SmallerLevelsAreTheBoxFilteredPicture)
{
    // A black and white checkerboard: level 0 is black or white, level 1 mid grey.
    RgbaImage board(16, 16);
    for (std::uint32_t y = 0; y < 16; ++y)
        for (std::uint32_t x = 0; x < 16; ++x) {
            std::uint8_t* p = board.At(x, y);
            p[0] = p[1] = p[2] = (x + y) % 2 ? 255 : 0;
            p[3] = 255;
        }
    IDirect3DTexture9* texture = Load(Write("board.png", WritePng(board, 3)), D3DFMT_X8R8G8B8);
    ASSERT_NE(texture, nullptr);
    device_->SetTexture(0, texture);
    // The default mip filter is none, which would sample level 0 and return black or white. With
    // point filtering, 16 texels over 8 pixels is a ratio of 2, and log2(2) picks level 1.
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    // 8 pixels wide: one pixel per texel of level 1.
    const Image image = Frame([&] { DrawQuad(device_, 8); });
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_NEAR(image.At(x, y)[0], 128, 2) << x << "," << y;
    device_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(TextureOnDevice, ManagedTextureSurvivesReset)
{
    IDirect3DTexture9* texture = Load(Write("keep.png", WritePng(Quadrants(16), 3)), D3DFMT_DXT3);
    ASSERT_NE(texture, nullptr);
    D3DPRESENT_PARAMETERS pp = Windowed(kSize, kSize);
    // A managed texture may stay alive across Reset, and the test does not load it again: the
    // picture drawn afterwards has to come from the copy kept for the managed pool.
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    // Reset returns the render states to their defaults, so the ones from SetUp have to be set
    // again before drawing.
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    device_->SetTexture(0, texture);
    ExpectQuadrants(Frame([&] { DrawQuad(device_, float(kSize)); }), 4, "after reset");
    device_->SetTexture(0, nullptr);
    EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(TextureOnDevice, BrokenFilesGiveNoTexture)
{
    const Bytes png = WritePng(Quadrants(16), 3);
    // The closing chunk of a PNG is 12 bytes long, so losing 5 damages only that chunk and leaves
    // the pixel data whole. The file must still be refused.
    EXPECT_EQ(Load(Write("cut.png", Truncated(png, png.size() - 5)), D3DFMT_DXT3, D3DXERR_INVALIDDATA), nullptr);
    EXPECT_EQ(Load((folder / "Data" / "missing.png").string(), D3DFMT_DXT3, D3DXERR_INVALIDDATA), nullptr);
    Bytes huge = WriteDdsDxt(Quadrants(16), D3DFMT_DXT3, 1);
    // Offsets 12 and 16 of a DDS file hold height and width. 60000 x 60000 in DXT3 would need
    // 15000 * 15000 * 16 = 3.6 billion bytes, while the file carries 256, so the claimed size has
    // to be checked against the data present.
    StoreLe32(huge, 12, 60000);
    StoreLe32(huge, 16, 60000);
    EXPECT_EQ(Load(Write("huge.dds", huge), D3DFMT_DXT3, D3DXERR_INVALIDDATA), nullptr);
}
