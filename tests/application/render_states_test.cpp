#include "app/application.h"

#include "resources/resource.h"
#include "tools/testkit/null_direct3d.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A Direct3D object that answers only what the render-state check asks: the
// capabilities of one device and which texture formats it takes.
class CapsDirect3D : public NullDirect3D {
public:
    D3DCAPS9 caps = {};
    std::vector<D3DFORMAT> textureFormats;
    HRESULT capsResult = S_OK;

    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) override
    {
        if (usage != 0 || type != D3DRTYPE_TEXTURE)
            return D3DERR_INVALIDCALL;
        for (D3DFORMAT offered : textureFormats)
            if (offered == format)
                return S_OK;
        return D3DERR_NOTAVAILABLE;
    }
    HRESULT GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* out) override
    {
        *out = caps;
        return capsResult;
    }
};

constexpr DWORD kAllFilters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                              D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MAGFANISOTROPIC |
                              D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;

bool Greyed(HMENU menu, UINT command) { return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED) != 0; }

bool Checked(HMENU menu, UINT command) { return (GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0; }

class RenderStates : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.direct3d = &direct3d;
        app.menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINMENU));
        ASSERT_NE(app.menu, nullptr);
        app.deviceSettings.windowed = true;
        app.deviceSettings.windowedSettings.deviceType = D3DDEVTYPE_HAL;
        app.deviceSettings.windowedSettings.displayMode.Format = D3DFMT_X8R8G8B8;
        direct3d.caps.TextureFilterCaps = kAllFilters;
        direct3d.caps.MaxAnisotropy = 16;
        direct3d.textureFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
    }
    void TearDown() override
    {
        DestroyMenu(app.menu);
        app.menu = nullptr;
        app.direct3d = nullptr;
    }
    CapsDirect3D direct3d;
    Application app;
};

}  // namespace

TEST_F(RenderStates, AnisotropyItemsFollowTheDeviceLimit)
{
    struct Case {
        DWORD maxAnisotropy;
        UINT supported;
        UINT lastEnabled;  // command of the largest enabled value, 0 when none
    };
    const Case cases[] = {
        {16, 16, ID_MAXANISOTROPY_16},
        {12, 8, ID_MAXANISOTROPY_8},
        {0, 0, 0},
    };
    for (const Case& c : cases) {
        direct3d.caps.MaxAnisotropy = c.maxAnisotropy;
        app.maxAnisotropy = 64;
        ASSERT_TRUE(app.CheckDeviceCapabilities());
        EXPECT_EQ(app.maxAnisotropySupported, c.supported);
        EXPECT_EQ(app.maxAnisotropy, c.supported);
        for (UINT command = ID_MAXANISOTROPY_1; command <= ID_MAXANISOTROPY_64; ++command)
            EXPECT_EQ(Greyed(app.menu, command), c.lastEnabled == 0 || command > c.lastEnabled)
                << c.maxAnisotropy << " item " << command;
    }
}

TEST_F(RenderStates, UnsupportedFiltersFallBackToTheBestSupported)
{
    direct3d.caps.TextureFilterCaps =
        D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT;
    app.minFilter = D3DTEXF_ANISOTROPIC;
    app.magFilter = D3DTEXF_LINEAR;
    app.mipFilter = D3DTEXF_LINEAR;
    ASSERT_TRUE(app.CheckDeviceCapabilities());
    EXPECT_EQ(app.minFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(app.magFilter, D3DTEXF_POINT);
    EXPECT_EQ(app.mipFilter, D3DTEXF_NONE);  // neither mip capability
    EXPECT_TRUE(Greyed(app.menu, ID_MINFILTER_ANISOTROPIC));
    EXPECT_FALSE(Greyed(app.menu, ID_MINFILTER_LINEAR));
    EXPECT_TRUE(Greyed(app.menu, ID_MIPFILTER_LINEAR));
    EXPECT_FALSE(Greyed(app.menu, ID_MIPFILTER_NONE));  // "None" is never greyed
    app.UpdateRenderStateMenu();
    EXPECT_TRUE(Checked(app.menu, ID_MINFILTER_LINEAR));
    EXPECT_TRUE(Checked(app.menu, ID_MAGFILTER_POINT));
    EXPECT_TRUE(Checked(app.menu, ID_MIPFILTER_NONE));
}

TEST_F(RenderStates, TextureFormatsAreTheFirstTheDeviceTakes)
{
    struct Case {
        std::vector<D3DFORMAT> offered;
        bool ok;
        D3DFORMAT texture;
        D3DFORMAT alpha;
    };
    const Case cases[] = {
        {{D3DFMT_DXT3, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8}, true, D3DFMT_DXT3, D3DFMT_DXT3},
        {{D3DFMT_R5G6B5, D3DFMT_A4R4G4B4}, true, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4},
        {{D3DFMT_A1R5G5B5, D3DFMT_X1R5G5B5}, true, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5},
    };
    for (const Case& c : cases) {
        direct3d.textureFormats = c.offered;
        EXPECT_EQ(app.CheckDeviceCapabilities(), c.ok);
        EXPECT_EQ(app.textureFormat, c.texture);
        EXPECT_EQ(app.alphaTextureFormat, c.alpha);
    }
    direct3d.capsResult = E_FAIL;
    EXPECT_FALSE(app.CheckDeviceCapabilities());  // no message for unreadable capabilities
}

TEST_F(RenderStates, ApplyDoesNothingBeforeTheCameraExists)
{
    direct3d.caps.MaxAnisotropy = 0;
    app.maxAnisotropy = 4;
    app.ApplyRenderStates();  // no device, no camera: not even the check runs
    EXPECT_EQ(app.maxAnisotropy, 4u);
}
