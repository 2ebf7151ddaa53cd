// D3DXCreateTextureFromFileExA and friends against a fake device: which
// texture is asked for, what lands in its levels, and what every failure does.
#include "fake_device.h"
#include "image_fixtures.h"

#include "platform/d3dx/texture/dxt_block.h"
#include "platform/d3dx/texture/pixel_format.h"
#include "platform/d3dx/texture/texture_builder.h"
#include "platform/d3dx9tex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

// Notes the call and its arguments before anything can fail, so tests can inspect refused requests
// too. A refused request returns before any allocation and leaves the out pointer untouched, so
// any nulling a test sees was done by the loader.
HRESULT FakeDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture, void**)
{
    ++createCalls;
    lastCreate = {width, height, levels, usage, format, pool};
    if (FAILED(createResult))
        return createResult;
    auto* made = new FakeTexture;
    made->width = width;
    made->height = height;
    made->format = format;
    made->pool = pool;
    // Copied when the texture is made, so a test has to set the device's lockResult before it
    // calls the loader.
    made->lockResult = lockResult;
    // Points at the device's own counter, so the device has to outlive its textures.
    made->liveCount = &liveTextures;
    ++liveTextures;
    // The level count is taken literally: 0 would make a texture without levels, not a whole
    // chain.
    for (UINT i = 0; i < levels; ++i) {
        // A side that reaches 1 stays there while the other goes on halving: 16x4 gives 16x4, 8x2,
        // 4x1, 2x1 and 1x1.
        const UINT w = std::max(1u, width >> i), h = std::max(1u, height >> i);
        const LevelLayout layout = LayoutOfLevel(format, w, h);
        const UINT pitch = layout.rowBytes + 12;  // a real lock's rows may be padded
        // The 0xCD fill makes bytes the loader failed to write stand out when a level is compared
        // with the expected one.
        made->levels.push_back(
            {w, h, pitch, layout.rowCount, std::vector<BYTE>(std::size_t(pitch) * layout.rowCount, 0xCD)});
    }
    *texture = made;
    return S_OK;
}

namespace {

namespace fs = std::filesystem;

// Gives each test a folder on disk with a Data subfolder, and a fake device with its default
// limits. Tests change the device's public fields to bring about a limit or a failure.
class D3dxTexture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time from writing to, or
        // deleting, each other's files.
        folder = fs::temp_directory_path() / ("tessaly_texture_" + std::to_string(::getpid()));
        fs::create_directories(folder / "Data");
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string Write(const std::string& relative, const Bytes& bytes)
    {
        const fs::path path = folder / relative;
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before its path is returned. Binary mode keeps the image bytes
        // unchanged.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return path.string();
    }

    fs::path folder;
    FakeDevice device;
};

// The level rows as the loader wrote them, without the lock's padding.
std::vector<BYTE> Unpadded(const FakeTexture::Level& level, UINT rowBytes)
{
    // Steps through the level by pitch but copies only rowBytes of each row, so rowBytes must not
    // exceed the pitch.
    std::vector<BYTE> out;
    for (UINT row = 0; row < level.rows; ++row)
        out.insert(out.end(), level.bytes.begin() + std::size_t(row) * level.pitch,
                   level.bytes.begin() + std::size_t(row) * level.pitch + rowBytes);
    return out;
}

}  // namespace

TEST_F(D3dxTexture, LoadsWithTheScenesArgumentsThroughAWindowsStylePath)
{
    const Bytes png = WritePng(MakePattern(300, 200, false), 3);
    Write("Data/Grass.PNG", png);
    // The world names the file with backslashes and in another case.
    const std::string windowsName = folder.string() + "\\data\\GRASS.png";
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateTextureFromFileExA(&device, windowsName.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 3, 0, D3DFMT_DXT3,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture),
              S_OK);
    ASSERT_NE(texture, nullptr);
    // D3DX_DEFAULT rounds each side up to a power of two, so 300x200 becomes 512x256, while info
    // below still reports the size in the file.
    EXPECT_EQ(device.lastCreate.width, 512u);
    EXPECT_EQ(device.lastCreate.height, 256u);
    EXPECT_EQ(device.lastCreate.levels, 3u);
    EXPECT_EQ(device.lastCreate.format, D3DFMT_DXT3);
    EXPECT_EQ(device.lastCreate.pool, D3DPOOL_MANAGED);
    EXPECT_EQ(info.Width, 300u);
    EXPECT_EQ(info.Height, 200u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);

    // Every level holds exactly what the CPU layer makes, row by row.
    TextureRequest request;
    // Repeats the level count and format of the call above and leaves the rest at its defaults, so
    // both paths should produce the same bytes.
    request.mipLevels = 3;
    request.format = D3DFMT_DXT3;
    TextureData expected;
    ASSERT_EQ(BuildTexture(png.data(), png.size(), request, TextureLimits(), expected), S_OK);
    auto* fake = static_cast<FakeTexture*>(texture);
    ASSERT_EQ(fake->levels.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        // A level left locked would mean that the loader skipped an UnlockRect.
        EXPECT_FALSE(fake->levels[i].locked);
        EXPECT_EQ(Unpadded(fake->levels[i], expected.levels[i].layout.rowBytes), expected.levels[i].bytes) << i;
    }
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(device.liveTextures, 0);
}

TEST_F(D3dxTexture, PlainCallTakesTheFilesFormatAndWholeChain)
{
    const std::string path = Write("Data/alpha.tga", WriteStbTga(MakePattern(16, 4, true), 4));
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), &texture), S_OK);
    EXPECT_EQ(device.lastCreate.format, D3DFMT_A8R8G8B8);
    // The whole chain of a 16x4 image has five levels, set by the longer side: 16, 8, 4, 2, 1.
    EXPECT_EQ(device.lastCreate.levels, 5u);
    EXPECT_EQ(device.lastCreate.pool, D3DPOOL_MANAGED);
    texture->Release();

    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileA(path.c_str(), &info), S_OK);
    EXPECT_EQ(info.Width, 16u);
    EXPECT_EQ(info.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_TGA);
}

TEST_F(D3dxTexture, AFormatTheDeviceLacksIsReplaced)
{
    const std::string path = Write("Data/rgb.bmp", WriteStbBmp(MakePattern(8, 8, false)));
    // R8G8B8 is requested but not listed, so the loader has to settle on another format; X8R8G8B8
    // has the same colour bits and no alpha.
    device.direct3d.textureFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(&device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_R8G8B8,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              S_OK);
    EXPECT_EQ(device.lastCreate.format, D3DFMT_X8R8G8B8);
    texture->Release();
    // With the list empty, the same request gets R8G8B8 itself, which shows that the replacement
    // above came from the device's answer and not from a fixed rule.
    device.direct3d.textureFormats = {};
    ASSERT_EQ(D3DXCreateTextureFromFileExA(&device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, D3DFMT_R8G8B8,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              S_OK);
    EXPECT_EQ(device.lastCreate.format, D3DFMT_R8G8B8);
    texture->Release();
    EXPECT_EQ(device.direct3d.references, 1u);  // every GetDirect3D was released
}

TEST_F(D3dxTexture, DeviceLimitsShapeTheTexture)
{
    const std::string path = Write("Data/wide.png", WritePng(MakePattern(100, 20, false), 3));
    device.caps.TextureCaps = 0;  // no mip maps
    // The 100-pixel width rounds up to 128, beyond this limit. The call has to fail rather than
    // shrink the image.
    device.caps.MaxTextureWidth = 64;
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, path.c_str(), &texture), D3DERR_INVALIDCALL);  // wider than allowed
    EXPECT_EQ(texture, nullptr);
    // Exactly the rounded width, so the limit is inclusive.
    device.caps.MaxTextureWidth = 128;
    ASSERT_EQ(D3DXCreateTextureFromFileExA(&device, path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 3, 0, D3DFMT_X8R8G8B8,
                                           D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              S_OK);
    EXPECT_EQ(device.lastCreate.width, 128u);
    EXPECT_EQ(device.lastCreate.height, 32u);
    // Three levels were asked for, but a device without mip maps gets one.
    EXPECT_EQ(device.lastCreate.levels, 1u);
    texture->Release();
}

TEST_F(D3dxTexture, FailuresLeaveNothingBehind)
{
    const Bytes good = WriteJpeg(MakePattern(16, 16, false), 80);
    const std::string goodPath = Write("Data/good.jpg", good);
    const std::string cutPath = Write("Data/cut.jpg", Truncated(good, good.size() / 2));
    const std::string emptyPath = Write("Data/empty.png", Bytes());
    // A non-null marker that is never dereferenced: only a loader that writes null to the out
    // pointer can make the checks below pass.
    IDirect3DTexture9* texture = reinterpret_cast<IDirect3DTexture9*>(std::uintptr_t(1));

    struct Case {
        const char* name;
        IDirect3DDevice9* device;
        std::string path;
        IDirect3DTexture9** out;
        HRESULT expected;
    } cases[] = {
        {"missing file", &device, (folder / "Data/none.png").string(), &texture, D3DXERR_INVALIDDATA},
        {"truncated file", &device, cutPath, &texture, D3DXERR_INVALIDDATA},
        {"empty file", &device, emptyPath, &texture, D3DXERR_INVALIDDATA},
        {"directory", &device, (folder / "Data").string(), &texture, D3DXERR_INVALIDDATA},
        {"no device", nullptr, goodPath, &texture, D3DERR_INVALIDCALL},
        {"no name", &device, "", &texture, D3DERR_INVALIDCALL},
        {"no out pointer", &device, goodPath, nullptr, D3DERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the case before has already nulled it.
        texture = reinterpret_cast<IDirect3DTexture9*>(std::uintptr_t(1));
        EXPECT_EQ(
            D3DXCreateTextureFromFileExA(c.device, c.path.c_str(), D3DX_DEFAULT, D3DX_DEFAULT, 3, 0, D3DFMT_X8R8G8B8,
                                         D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, c.out),
            c.expected);
        if (c.out != nullptr) {
            EXPECT_EQ(texture, nullptr);
        }
    }
    // All the cases above must be refused before the device is asked for a texture, so bad input
    // costs no device memory.
    EXPECT_EQ(device.createCalls, 0);
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, nullptr, &texture), D3DERR_INVALIDCALL);
    D3DXIMAGE_INFO info{};
    EXPECT_EQ(D3DXGetImageInfoFromFileA(cutPath.c_str(), &info), D3DXERR_INVALIDDATA);
    EXPECT_EQ(D3DXGetImageInfoFromFileA(goodPath.c_str(), nullptr), D3DERR_INVALIDCALL);

    // The device's own failures come back as they are, and a texture that
    // cannot be filled is released.
    device.createResult = E_OUTOFMEMORY;
    // The file is good here, so the error can only come from the device, and it must reach the
    // caller unchanged.
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, goodPath.c_str(), &texture), E_OUTOFMEMORY);
    EXPECT_EQ(texture, nullptr);
    device.createResult = S_OK;
    // Creation works again but locking fails, so this time a texture exists when the error occurs
    // and the loader has to release it.
    device.lockResult = D3DERR_INVALIDCALL;
    EXPECT_EQ(D3DXCreateTextureFromFileA(&device, goodPath.c_str(), &texture), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture, nullptr);
    // Would be 1 if the texture whose lock failed had been kept.
    EXPECT_EQ(device.liveTextures, 0);
}
