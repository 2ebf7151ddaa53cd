// Textures: creation and LockRect for every format the loaders produce,
// stage 0 modulation, address modes and the min/mag/mip filters.
#include <cstring>

#include "tests/d3d9/d3d9_fixture.h"

using namespace d3d9test;

namespace {

// Exercises textures through a device: creating and locking them, then drawing screen-space
// rectangles and reading pixels back. The drawing tests write known texels through LockRect, bind
// the texture to stage 0, call DrawTextured inside Frame and compare chosen pixels with values
// worked out by hand. A texture is unlocked before it is bound, and unbound before it is released.
// Sampler states carry over from one frame to the next within a test, so the order of its draws
// matters.
struct TexturedVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
// The flags must describe TexturedVertex exactly: 16 bytes of position with rhw, 4 of colour, 8 of
// texture coordinates.
constexpr DWORD kFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// A screen rectangle whose texel centres land on pixel centres, as Direct3D 9 maps them.
void DrawTextured(IDirect3DDevice9* device, float x1, float y1, float x2, float y2, float u2, float v2,
                  D3DCOLOR colour = 0xFFFFFFFFu)
{
    // Pixel centres lie at whole coordinates in Direct3D 9, so moving the corners by half a pixel
    // makes pixel p of a 64-wide quad sample at (p + 0.5) / 64. With four texels across, pixel 16
    // reads 16.5 / 16 = 1.03, just inside texel 1.
    const TexturedVertex quad[4] = {{x1 - 0.5f, y1 - 0.5f, 0.5f, 1, colour, 0, 0},
                                    {x2 - 0.5f, y1 - 0.5f, 0.5f, 1, colour, u2, 0},
                                    {x2 - 0.5f, y2 - 0.5f, 0.5f, 1, colour, u2, v2},
                                    {x1 - 0.5f, y2 - 0.5f, 0.5f, 1, colour, 0, v2}};
    device->SetFVF(kFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(TexturedVertex)), D3D_OK);
}

// Texel (x, y) of the 4 x 4 test pattern: distinct in every channel.
D3DCOLOR Pattern(int x, int y) { return D3DCOLOR_ARGB(255, 40 + 60 * x, 40 + 60 * y, 200 - 40 * x - 10 * y); }

IDirect3DTexture9* MakePattern(IDirect3DDevice9* device)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Rows are stepped by Pitch in bytes, which may be more than four texels take up, and only
    // then indexed as DWORDs.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = Pattern(x, y);
    EXPECT_EQ(texture->UnlockRect(0), D3D_OK);
    return texture;
}

// Image bytes run red, green, blue while D3DCOLOR keeps red in bits 16 to 23, hence the shifts.
// Alpha is not compared.
void ExpectColour(const BYTE* p, D3DCOLOR c, int tolerance, const char* what)
{
    EXPECT_NEAR(p[0], (c >> 16) & 0xFF, tolerance) << what;
    EXPECT_NEAR(p[1], (c >> 8) & 0xFF, tolerance) << what;
    EXPECT_NEAR(p[2], c & 0xFF, tolerance) << what;
}

}  // namespace

TEST_F(DeviceTest, TextureModulatesTheDiffuseColour)
{
    IDirect3DTexture9* texture = MakePattern(device_);
    device_->SetTexture(0, texture);
    const D3DCOLOR diffuse = D3DCOLOR_ARGB(255, 128, 255, 64);
    const Image image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1, diffuse); });
    const D3DCOLOR t = Pattern(1, 2);
    // Each texel covers 16 pixels, so (24, 40) is the middle of texel (1, 2), whose colour is 100,
    // 160, 140. Modulation by 128, 255, 64 gives about 50, 160 and 35.
    const BYTE* p = image.At(16 + 8, 32 + 8);
    EXPECT_NEAR(p[0], ((t >> 16) & 0xFF) * 128 / 255.0, 2);
    EXPECT_NEAR(p[1], ((t >> 8) & 0xFF), 2);
    EXPECT_NEAR(p[2], (t & 0xFF) * 64 / 255.0, 2);
    device_->SetTexture(0, nullptr);
    // Without a texture the stage passes the diffuse colour on.
    const Image plain = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1, diffuse); });
    ExpectColour(plain.At(20, 20), diffuse, 0, "no texture");
    texture->Release();
}

TEST_F(DeviceTest, WrapRepeatsAndClampHoldsTheEdge)
{
    IDirect3DTexture9* texture = MakePattern(device_);
    device_->SetTexture(0, texture);
    // u and v run 0..2 over the target: 8 pixels per texel.
    Image image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 2, 2); });
    ExpectColour(image.At(4, 4), Pattern(0, 0), 1, "wrap first");
    // u = 44.5 / 32 = 1.39; its fraction 0.39 times 4 is 1.56, so wrapping reads texel 1.
    ExpectColour(image.At(32 + 12, 4), Pattern(1, 0), 1, "wrap repeated");
    ExpectColour(image.At(4, 32 + 20), Pattern(0, 2), 1, "wrap repeated in v");

    device_->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device_->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 2, 2); });
    ExpectColour(image.At(20, 4), Pattern(2, 0), 1, "clamp inside");
    // The same pixel now has its u of 1.39 held at the edge, which picks texel 3 and not 1.
    ExpectColour(image.At(32 + 12, 4), Pattern(3, 0), 1, "clamp holds the last column");
    ExpectColour(image.At(60, 60), Pattern(3, 3), 1, "clamp corner");
    device_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DeviceTest, PointAndLinearFiltering)
{
    IDirect3DTexture9* texture = MakePattern(device_);
    device_->SetTexture(0, texture);
    // 16 pixels per texel: pixel 15 samples exactly between texels 0 and 1... plus half a pixel.
    Image image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1); });
    // Pixel 15 lies at 15.5 / 16 = 0.97 texels and pixel 16 at 1.03, so the switch falls exactly
    // between them.
    ExpectColour(image.At(15, 8), Pattern(0, 0), 1, "point keeps the texel");
    ExpectColour(image.At(16, 8), Pattern(1, 0), 1, "point switches at the edge");

    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1); });
    // u = 16/64 at the centre of pixel 15.5: pixel 16 is 1/32 of a texel past the edge
    const BYTE* p = image.At(16, 24);
    // Texel centres lie at half positions, so 1.03125 is 0.53125 of the way from centre 0.5 to
    // centre 1.5. Red becomes 40 * 0.46875 + 100 * 0.53125, about 72.
    const double w1 = 0.5 + 1.0 / 32;  // weight of texel 1
    const D3DCOLOR a = Pattern(0, 1), b = Pattern(1, 1);
    EXPECT_NEAR(p[0], ((a >> 16) & 0xFF) * (1 - w1) + ((b >> 16) & 0xFF) * w1, 2);
    // Green is left out: row 24 lies 1/32 of a texel below the centre of texel row 1, which moves
    // green by nearly 2 but blue by just 0.3.
    EXPECT_NEAR(p[2], (a & 0xFF) * (1 - w1) + (b & 0xFF) * w1, 2);
    // Anisotropic filtering is accepted wherever the caps offer it.
    D3DCAPS9 caps;
    device_->GetDeviceCaps(&caps);
    if (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) {
        device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        device_->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, caps.MaxAnisotropy);
        image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1); });
        ExpectColour(image.At(8, 8), Pattern(0, 0), 10, "anisotropic, magnified: close to the texel");
    }
    device_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DeviceTest, MipFiltersPickAndBlendLevels)
{
    const D3DCOLOR levelColours[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFFFFFFFFu};
    IDirect3DTexture9* texture = nullptr;
    // Level count 0 asks for the full chain down to 1 x 1: 16, 8, 4, 2, 1, five levels, one for
    // each colour.
    ASSERT_EQ(device_->CreateTexture(16, 16, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(texture->GetLevelCount(), 5u);
    for (UINT level = 0; level < 5; ++level) {
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        EXPECT_EQ(desc.Width, 16u >> level);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        for (UINT y = 0; y < desc.Height; ++y)
            for (UINT x = 0; x < desc.Width; ++x)
                reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x] = levelColours[level];
        texture->UnlockRect(level);
    }
    device_->SetTexture(0, texture);
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    // 16 texels over 4 pixels: level 2.
    Image image = Frame([&] { DrawTextured(device_, 0, 0, 4, 4, 1, 1); });
    ExpectColour(image.At(1, 1), levelColours[0], 0, "no mip filter: the top level");
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    image = Frame([&] { DrawTextured(device_, 0, 0, 4, 4, 1, 1); });
    ExpectColour(image.At(1, 1), levelColours[2], 0, "point mip: level 2");
    device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3);
    // With 16 pixels for 16 texels level 0 would be chosen; the limit keeps sampling at level 3 or
    // smaller.
    image = Frame([&] { DrawTextured(device_, 0, 0, 16, 16, 1, 1); });
    ExpectColour(image.At(5, 5), levelColours[3], 0, "MAXMIPLEVEL limits the largest level");
    // Left at 3, the limit would hide the green and blue levels that the next draw blends.
    device_->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0);
    // 16 texels over 6 pixels: lod 1.415, between green and blue.
    device_->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    image = Frame([&] { DrawTextured(device_, 0, 0, 6, 6, 1, 1); });
    const BYTE* p = image.At(2, 2);
    // Lod 1.415 mixes 0.585 of green with 0.415 of blue, about 149 and 106. The other three levels
    // all contain red, so red at 0 shows that none of them takes part.
    EXPECT_GT(p[1], 60);
    EXPECT_GT(p[2], 60);
    EXPECT_EQ(p[0], 0);
    device_->SetTexture(0, nullptr);
    texture->Release();
}

TEST_F(DeviceTest, EveryLoaderFormatHoldsItsTexels)
{
    // One texel value per format, and the colour it stands for (alpha must read 1 for X formats).
    struct Case {
        D3DFORMAT format;
        DWORD texel;
        D3DCOLOR expected;
        int tolerance;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0xFF306090u, 0xFF306090u, 0},
        {D3DFMT_X8R8G8B8, 0x00306090u, 0xFF306090u, 0},
        {D3DFMT_R5G6B5, (0x1Fu << 11) | (0x20u << 5) | 0x00u, 0xFFFF8200u, 3},
        {D3DFMT_X1R5G5B5, (0x10u << 10) | (0x1Fu << 5) | 0x08u, 0xFF84FF42u, 3},
        {D3DFMT_A1R5G5B5, 0x8000u | (0x1Fu << 10) | 0x10u, 0xFFFF0084u, 3},
        {D3DFMT_A4R4G4B4, 0xF000u | (0x8u << 8) | (0x4u << 4) | 0xCu, 0xFF8844CCu, 3},
        {D3DFMT_X4R4G4B4, (0x8u << 8) | (0x4u << 4) | 0xCu, 0xFF8844CCu, 3},
        {D3DFMT_L8, 0x80u, 0xFF808080u, 0},
        {D3DFMT_A8L8, 0xFF40u, 0xFF404040u, 0},
    };
    // Blending makes alpha visible in the colour. Were the X8R8G8B8 texel's stored alpha of 0
    // used, the pixel would show the background and not 0x306090.
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(device_->CreateTexture(4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK)
            << "format " << c.format;
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Format, c.format);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        // The pitch of a four-texel row divided by 4 gives the texel size, which assumes unpadded
        // rows: 16 / 4 = 4 for A8R8G8B8, 4 / 4 = 1 for L8.
        const int bytes = locked.Pitch / 4;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes, &c.texel, bytes);
        texture->UnlockRect(0);
        device_->SetTexture(0, texture);
        const Image image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1); });
        ExpectColour(image.At(30, 30), c.expected, c.tolerance, "format");
        device_->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(DeviceTest, CompressedFormatsDecodeTheirBlocks)
{
    D3DDEVICE_CREATION_PARAMETERS creation;
    device_->GetCreationParameters(&creation);
    D3DDISPLAYMODE desktop;
    d3d_->GetAdapterDisplayMode(creation.AdapterOrdinal, &desktop);
    // One block of solid colour: colour_0 = colour_1 = pure red in 565, every index 0.
    const BYTE colourBlock[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    struct Case {
        D3DFORMAT format;
        int blockBytes;
    };
    for (const Case& c : {Case{D3DFMT_DXT1, 8}, Case{D3DFMT_DXT3, 16}, Case{D3DFMT_DXT5, 16}}) {
        const HRESULT offered = d3d_->CheckDeviceFormat(creation.AdapterOrdinal, D3DDEVTYPE_HAL, desktop.Format, 0,
                                                        D3DRTYPE_TEXTURE, c.format);
        IDirect3DTexture9* texture = nullptr;
        const HRESULT created = device_->CreateTexture(8, 8, 1, 0, c.format, D3DPOOL_MANAGED, &texture, nullptr);
        ASSERT_EQ(SUCCEEDED(offered), SUCCEEDED(created));
        if (FAILED(created))
            continue;
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(locked.Pitch, 2 * c.blockBytes);  // two blocks per row of blocks
        // Blocks go row by row, two per row: for DXT5 block 3 starts at 32 + 16 = 48. Pitch counts
        // a row of blocks, not a row of texels.
        for (int block = 0; block < 4; ++block) {
            BYTE* out = static_cast<BYTE*>(locked.pBits) + (block / 2) * locked.Pitch + (block % 2) * c.blockBytes;
            if (c.blockBytes == 16) {
                std::memset(out, 0xFF, 8);  // opaque alpha: explicit 4-bit values, or alpha_0 = alpha_1 = 255
                // In DXT5 only the first two bytes are alpha endpoints; the other six hold
                // indices, and zero selects alpha_0.
                if (c.format == D3DFMT_DXT5)
                    std::memset(out + 2, 0, 6);
            }
            // The colour part is the last 8 bytes of a block: offset 0 for DXT1, offset 8 behind
            // the alpha part of the others.
            std::memcpy(out + c.blockBytes - 8, colourBlock, 8);
        }
        texture->UnlockRect(0);
        device_->SetTexture(0, texture);
        const Image image = Frame([&] { DrawTextured(device_, 0, 0, 64, 64, 1, 1); });
        ExpectColour(image.At(40, 20), 0xFFFF0000u, 1, "compressed");
        device_->SetTexture(0, nullptr);
        texture->Release();
    }
}

TEST_F(DeviceTest, LockRectRulesAndSubRectangles)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT whole, part;
    ASSERT_EQ(texture->LockRect(0, &whole, nullptr, 0), D3D_OK);
    EXPECT_EQ(whole.Pitch, 32);
    EXPECT_EQ(texture->LockRect(0, &part, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    const RECT rect = {2, 1, 4, 3};
    ASSERT_EQ(texture->LockRect(0, &part, &rect, 0), D3D_OK);
    // whole.pBits serves just as an address after its unlock; the comparison relies on both locks
    // exposing the same memory. Row 1, column 2 is 40 bytes in.
    EXPECT_EQ(static_cast<BYTE*>(part.pBits) - static_cast<BYTE*>(whole.pBits), 1 * 32 + 2 * 4);
    texture->UnlockRect(0);
    const RECT outside = {6, 0, 9, 2};
    EXPECT_EQ(texture->LockRect(0, &part, &outside, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(texture->LockRect(2, &part, nullptr, 0), D3DERR_INVALIDCALL);  // no such level
    IDirect3DSurface9* surface = nullptr;
    // The surface carries its own reference and is released apart from the texture. Level 1 of 8 x
    // 4 is 4 x 2, so its pitch is 4 * 4 = 16.
    ASSERT_EQ(texture->GetSurfaceLevel(1, &surface), D3D_OK);
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
    ASSERT_EQ(surface->LockRect(&part, nullptr, 0), D3D_OK);
    EXPECT_EQ(part.Pitch, 16);
    surface->UnlockRect();
    surface->Release();
    // Bad creation arguments.
    IDirect3DTexture9* bad = nullptr;
    EXPECT_EQ(device_->CreateTexture(0, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    // A 4 x 4 texture has three levels at most: 4, 2 and 1.
    EXPECT_EQ(device_->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->CreateTexture(4, 4, 1, 0, D3DFMT_D24S8, D3DPOOL_MANAGED, &bad, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(bad, nullptr);
    texture->Release();
}
