// Adapters, modes and caps, and Check* answers that agree with what can be created.
#include <cstring>
#include <string>

#include "tests/d3d9/d3d9_fixture.h"

using namespace d3d9test;

namespace {

// Sets the answers of the Direct3D object beside what it then does. Modes and caps are read
// straight from d3d_, while the loops over formats, depth formats and multisample types pair a
// check with a real attempt at creation, and the two have to succeed or fail together. Window and
// object are made anew for each test, and the desktop mode is read first because the checks take
// its format as the adapter format. TryDevice gives each question a whole device of its own.
class EnumerationTest : public ::testing::Test {
protected:
    // A failed ASSERT ends SetUp and the test body is skipped, but TearDown still runs, so it has
    // to cope with members that are still null.
    void SetUp() override
    {
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        ASSERT_EQ(d3d_->GetAdapterDisplayMode(0, &desktop_), D3D_OK);
    }
    void TearDown() override
    {
        if (d3d_ != nullptr) {
            // A device keeps a reference on the Direct3D object, so a count of 0 here also shows
            // that the test left no device behind.
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        if (window_ != nullptr)
            DestroyWindow(window_);
    }

    // Creates and releases a device: its result code.
    HRESULT TryDevice(D3DPRESENT_PARAMETERS pp, DWORD flags = D3DCREATE_HARDWARE_VERTEXPROCESSING)
    {
        IDirect3DDevice9* device = nullptr;
        // pp is the method's own copy. CreateDevice may fill in fields such as the back buffer
        // format, and the caller's parameters stay as they were for a second try.
        const HRESULT hr = d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, flags, &pp, &device);
        if (SUCCEEDED(hr)) {
            EXPECT_NE(device, nullptr);
            EXPECT_EQ(device->Release(), 0u);
        } else {
            EXPECT_EQ(device, nullptr);
        }
        return hr;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    D3DDISPLAYMODE desktop_ = {};
};

// Every format the enumeration of the device setup tries, and some it does not.
const D3DFORMAT kAllFormats[] = {
    D3DFMT_R8G8B8,   D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5,    D3DFMT_A1R5G5B5,
    D3DFMT_A4R4G4B4, D3DFMT_R3G3B2,   D3DFMT_A8,       D3DFMT_A8R3G3B2, D3DFMT_X4R4G4B4,    D3DFMT_A2B10G10R10,
    D3DFMT_A8B8G8R8, D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_P8,       D3DFMT_A2R10G10B10, D3DFMT_DXT1,
    D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5,     D3DFMT_D16,         D3DFMT_D24S8,
    D3DFMT_D24X8,    D3DFMT_D32,      D3DFMT_D15S1,    D3DFMT_D24X4S4,  D3DFMT_UYVY,        D3DFMT_V8U8,
};
const D3DFORMAT kDepthFormats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1};

}  // namespace

TEST_F(EnumerationTest, AdaptersModesAndIdentifier)
{
    ASSERT_GE(d3d_->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 id;
    ASSERT_EQ(d3d_->GetAdapterIdentifier(0, 0, &id), D3D_OK);
    EXPECT_GT(std::strlen(id.Description), 3u);
    EXPECT_EQ(d3d_->GetAdapterIdentifier(d3d_->GetAdapterCount(), 0, &id), D3DERR_INVALIDCALL);

    EXPECT_EQ(desktop_.Format, D3DFMT_X8R8G8B8);
    EXPECT_GE(desktop_.RefreshRate, 60u);  // a display reporting no rate counts as 60 Hz
    const UINT count = d3d_->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(d3d_->GetAdapterModeCount(0, D3DFMT_A8R8G8B8), count);  // alpha is not part of a mode
    // A compressed format is no display format: it has zero modes, and asking for its mode 0 below
    // gives D3DERR_NOTAVAILABLE, not an invalid call.
    EXPECT_EQ(d3d_->GetAdapterModeCount(0, D3DFMT_DXT1), 0u);
    // Both flags gather over the whole list, so the place of a mode in it does not matter. For the
    // desktop only the size is compared, so a mode with another refresh rate counts too.
    bool has640 = false, hasDesktop = false;
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode;
        ASSERT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode), D3D_OK);
        EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
        EXPECT_GE(mode.RefreshRate, 60u);
        EXPECT_LE(mode.Width, desktop_.Width);
        has640 = has640 || (mode.Width == 640 && mode.Height == 480);
        hasDesktop = hasDesktop || (mode.Width == desktop_.Width && mode.Height == desktop_.Height);
    }
    EXPECT_TRUE(has640);
    EXPECT_TRUE(hasDesktop);
    D3DDISPLAYMODE mode;
    EXPECT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_X8R8G8B8, count, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_DXT1, 0, &mode), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->EnumAdapterModes(9, D3DFMT_X8R8G8B8, 0, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

TEST_F(EnumerationTest, HalCapsAreWhatTheViewerNeedsAndOtherTypesAreNotAvailable)
{
    D3DCAPS9 caps;
    ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT);
    EXPECT_TRUE(caps.DevCaps & D3DDEVCAPS_PUREDEVICE);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_DITHER);
    EXPECT_TRUE(caps.ShadeCaps & D3DPSHADECAPS_COLORGOURAUDRGB);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_CULLCCW);
    EXPECT_TRUE(caps.ZCmpCaps & D3DPCMPCAPS_LESSEQUAL);
    // Masking with the six bits lets the caps hold more filters, yet missing even one, say
    // MIPFLINEAR, makes the masked value differ from basic.
    const DWORD basic = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFPOINT |
                        D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFPOINT | D3DPTFILTERCAPS_MIPFLINEAR;
    EXPECT_EQ(caps.TextureFilterCaps & basic, basic);
    // Anisotropy is offered exactly with a maximum above 1.
    EXPECT_EQ((caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) != 0, caps.MaxAnisotropy > 1);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_GT(caps.MaxVertexIndex, 0xFFFFu);
    EXPECT_TRUE(caps.PresentationIntervals & D3DPRESENT_INTERVAL_IMMEDIATE);
    // A device type that is known but not offered gives D3DERR_NOTAVAILABLE, while an adapter
    // index out of range gives D3DERR_INVALIDCALL.
    EXPECT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_SW, &caps), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d_->GetDeviceCaps(7, D3DDEVTYPE_HAL, &caps), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
}

TEST_F(EnumerationTest, TextureFormatAnswersMatchCreation)
{
    D3DPRESENT_PARAMETERS pp = Windowed(16, 16);
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    // Counts the accepted formats. Agreement alone would also hold if both sides refused
    // everything, so the total is checked after the loop.
    int offered = 0;
    for (D3DFORMAT format : kAllFormats) {
        const HRESULT check = d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desktop_.Format, 0, D3DRTYPE_TEXTURE, format);
        IDirect3DTexture9* texture = nullptr;
        // Level count 0 asks for the full mipmap chain, here 16, 8, 4, 2 and 1. A side of 16 is
        // also a whole number of 4 x 4 blocks, as the DXT formats need.
        const HRESULT create = device->CreateTexture(16, 16, 0, 0, format, D3DPOOL_MANAGED, &texture, nullptr);
        EXPECT_EQ(SUCCEEDED(check), SUCCEEDED(create)) << "format " << format;
        if (SUCCEEDED(create))
            texture->Release();
        offered += SUCCEEDED(check) ? 1 : 0;
    }
    // The texture formats the viewer picks from are all there.
    for (D3DFORMAT format :
         {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4})
        EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desktop_.Format, 0, D3DRTYPE_TEXTURE, format), D3D_OK);
    EXPECT_GT(offered, 10);
    // Each texture holds a reference on the device, so 0 here needs every texture of the loop to
    // be released.
    EXPECT_EQ(device->Release(), 0u);
}

TEST_F(EnumerationTest, BackBufferDepthAndMultisampleAnswersMatchCreation)
{
    for (D3DFORMAT format : kAllFormats) {
        const HRESULT check = d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, desktop_.Format, format, TRUE);
        D3DPRESENT_PARAMETERS pp = Windowed(16, 16, D3DFMT_UNKNOWN);
        pp.BackBufferFormat = format;
        EXPECT_EQ(SUCCEEDED(check), SUCCEEDED(TryDevice(pp))) << "back buffer " << format;
    }
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3D_OK);
    // Fullscreen: the display format, or that format with alpha.
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);

    int depthOffered = 0;
    for (D3DFORMAT depth : kDepthFormats) {
        // Both answers are needed: the format must exist as a depth surface on this adapter, and
        // it must work beside an X8R8G8B8 colour target. The second call is not made when the
        // first fails.
        const bool check =
            SUCCEEDED(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desktop_.Format, D3DUSAGE_DEPTHSTENCIL,
                                              D3DRTYPE_SURFACE, depth)) &&
            SUCCEEDED(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, desktop_.Format, D3DFMT_X8R8G8B8, depth));
        EXPECT_EQ(check, SUCCEEDED(TryDevice(Windowed(16, 16, depth)))) << "depth " << depth;
        depthOffered += check ? 1 : 0;
    }
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desktop_.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      D3DFMT_D24S8),
              D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, desktop_.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      D3DFMT_D16),
              D3D_OK);
    EXPECT_GE(depthOffered, 3);

    // Runs over the whole enumeration: 0 is no multisampling, 1 the non-maskable type, 2 to 16 the
    // sample counts.
    for (DWORD type = 0; type <= 16; ++type) {
        DWORD levels = 0;
        const HRESULT check = d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                               static_cast<D3DMULTISAMPLE_TYPE>(type), &levels);
        D3DPRESENT_PARAMETERS pp = Windowed(16, 16);
        pp.MultiSampleType = static_cast<D3DMULTISAMPLE_TYPE>(type);
        EXPECT_EQ(SUCCEEDED(check), SUCCEEDED(TryDevice(pp))) << "multisample " << type;
        if (SUCCEEDED(check)) {
            EXPECT_GE(levels, 1u);
            // Qualities count from 0 to levels - 1. With levels 1 only quality 0 exists, and 1 is
            // refused. TryDevice took a copy, so pp still holds the type just accepted.
            pp.MultiSampleQuality = levels;  // one past the last quality
            EXPECT_EQ(TryDevice(pp), D3DERR_INVALIDCALL);
        }
        // Type 0 has to be accepted; the other types may be refused as long as creation refuses
        // them too.
        if (type == 0) {
            EXPECT_EQ(check, D3D_OK);
        }
    }
}

TEST_F(EnumerationTest, CreationRulesForFlagsAndParameters)
{
    EXPECT_EQ(TryDevice(Windowed(16, 16), 0), D3DERR_INVALIDCALL);  // no vertex processing chosen
    // A pure device leaves vertex work to the hardware, so it cannot be joined with software
    // processing; the hardware flag in the next call makes it valid.
    EXPECT_EQ(TryDevice(Windowed(16, 16), D3DCREATE_PUREDEVICE | D3DCREATE_SOFTWARE_VERTEXPROCESSING),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(TryDevice(Windowed(16, 16), D3DCREATE_PUREDEVICE | D3DCREATE_HARDWARE_VERTEXPROCESSING), D3D_OK);
    EXPECT_EQ(TryDevice(Windowed(16, 16), D3DCREATE_MIXED_VERTEXPROCESSING), D3D_OK);
    EXPECT_EQ(TryDevice(Windowed(16, 16), D3DCREATE_SOFTWARE_VERTEXPROCESSING), D3D_OK);
    D3DPRESENT_PARAMETERS pp = Windowed(16, 16);
    pp.FullScreen_RefreshRateInHz = 60;  // windowed devices have no refresh rate
    EXPECT_EQ(TryDevice(pp), D3DERR_INVALIDCALL);
    pp = Windowed(16, 16);
    pp.BackBufferFormat = D3DFMT_UNKNOWN;  // windowed: the desktop format
    IDirect3DDevice9* device = nullptr;
    // Calls CreateDevice directly, since TryDevice works on a copy and the format written back
    // into pp would be lost.
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3D_OK);
    EXPECT_EQ(pp.BackBufferFormat, desktop_.Format);
    device->Release();
    pp = Windowed(16, 16);
    pp.Windowed = FALSE;  // fullscreen needs a mode of that size
    EXPECT_EQ(TryDevice(pp), D3DERR_INVALIDCALL);
    // A pointer that is not null and is never followed: finding null afterwards shows that the
    // failed call cleared it rather than left it alone.
    IDirect3DDevice9* none = reinterpret_cast<IDirect3DDevice9*>(1);
    pp = Windowed(16, 16);
    EXPECT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &none),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
}
