// The device's frame, states, resources, reset and reference counts.
#include "tests/d3d9/d3d9_fixture.h"

#include "platform/win32/gl_window.h"

using namespace d3d9test;

namespace {

// The field order is the one kScreenFvf describes: position with rhw, then diffuse colour. The
// struct's size serves as the stride, so a field added here needs a matching flag there.
struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

// Coordinates are pixels and skip the transforms. The fan starts at (x1, y1), so the shared
// diagonal runs to (x2, y2), and the corners go clockwise on screen when x1 < x2 and y1 < y2. Call
// it inside a scene.
void DrawRect(IDirect3DDevice9* device, float x1, float y1, float x2, float y2, float z, D3DCOLOR colour)
{
    const ScreenVertex quad[4] = {
        {x1, y1, z, 1, colour}, {x2, y1, z, 1, colour}, {x2, y2, z, 1, colour}, {x1, y2, z, 1, colour}};
    device->SetFVF(kScreenFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(ScreenVertex)), D3D_OK);
}

// A flat list in which MF_END closes the current level: Exit ends the File popup, Grid ends the
// View popup, and the flag on View marks it as the last entry of the bar.
const MENUTEMPLATEITEM kBarMenu[] = {
    {MF_POPUP, 0, "&File"},
    {MF_END, 7101, "E&xit"},
    {MF_POPUP | MF_END, 0, "&View"},
    {MF_END, 7102, "&Grid"},
};
// Registered during static initialisation, so the menu can be loaded by number 901 once the tests
// run; the menu bar test checks the result.
const bool kBarMenuRegistered = RegisterResource(RT_MENU, 901, kBarMenu, std::size(kBarMenu));

}  // namespace

TEST_F(DeviceTest, ClearGivesTheExactColourInsideTheViewportOnly)
{
    const Image first = Frame([] {}, D3DCOLOR_ARGB(0, 121, 211, 255));
    const BYTE* p = first.At(10, 10);
    EXPECT_EQ(p[0], 121);
    EXPECT_EQ(p[1], 211);
    EXPECT_EQ(p[2], 255);

    // Covers x 16 to 23 and y 8 to 15. The clear without rectangles that follows must fill just
    // these pixels.
    D3DVIEWPORT9 viewport = {16, 8, 8, 8, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&viewport), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(1, 2, 3), 1.0f, 0), D3D_OK);
    // The overlap is x 16 to 17 and y 8 to 9, four pixels, which is why (17, 9) is probed as the
    // last one inside and (18, 9) as the first one out.
    const D3DRECT rect = {0, 0, 18, 10};  // clipped to the viewport
    ASSERT_EQ(device_->Clear(1, &rect, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 50), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Image image;
    ASSERT_TRUE(ReadFrame(device_, &image));
    EXPECT_EQ(image.At(16, 8)[0], 200);
    EXPECT_EQ(image.At(17, 9)[1], 100);
    EXPECT_EQ(image.At(18, 9)[0], 1);    // right of the rectangle, inside the viewport
    EXPECT_EQ(image.At(16, 10)[2], 3);   // below the rectangle
    EXPECT_EQ(image.At(15, 8)[0], 121);  // outside the viewport: kept from the first frame
    EXPECT_EQ(image.At(40, 40)[1], 211);
}

TEST_F(DeviceTest, SceneMisuseAndBadClearsAreInvalidCalls)
{
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    // The refused Present must leave the scene open, as the EndScene after it has to succeed.
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    EXPECT_EQ(device_->EndScene(), D3DERR_INVALIDCALL);
    // A count of one rectangle with no array to read it from.
    EXPECT_EQ(device_->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    const RECT source = {0, 0, 4, 4};
    EXPECT_EQ(device_->Present(&source, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);  // not a COPY swap chain
    EXPECT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), D3DERR_INVALIDCALL);      // no stream
    EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, StatesStartAtTheDocumentedDefaults)
{
    struct Case {
        D3DRENDERSTATETYPE state;
        DWORD value;
    };
    const Case cases[] = {
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_FILLMODE, D3DFILL_SOLID},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_CULLMODE, D3DCULL_CCW},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_ALPHABLENDENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_AMBIENT, 0},
        {D3DRS_COLORVERTEX, TRUE},
        {D3DRS_LOCALVIEWER, TRUE},
        {D3DRS_NORMALIZENORMALS, FALSE},
        {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
        {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
        {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
        {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
        {D3DRS_SRCBLEND, D3DBLEND_ONE},
        {D3DRS_DESTBLEND, D3DBLEND_ZERO},
        {D3DRS_COLORWRITEENABLE, 0xF},
    };
    for (const Case& c : cases) {
        // A filler that no case expects, so a getter that reports success without writing the
        // value is caught.
        DWORD value = 0xDEAD;
        ASSERT_EQ(device_->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value) << "render state " << c.state;
    }
    DWORD value = 0;
    device_->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, D3DTEXF_NONE);
    device_->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, D3DTADDRESS_WRAP);
    device_->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &value);
    EXPECT_EQ(value, 1u);
    device_->GetTextureStageState(0, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, D3DTOP_MODULATE);
    // Only stage 0 starts active; a disabled stage 1 ends the texture cascade.
    device_->GetTextureStageState(1, D3DTSS_COLOROP, &value);
    EXPECT_EQ(value, D3DTOP_DISABLE);
    D3DVIEWPORT9 viewport;
    device_->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, kSize);
    EXPECT_EQ(viewport.Height, kSize);
    EXPECT_EQ(viewport.MaxZ, 1.0f);

    // Enabling a light never set creates the documented default light.
    ASSERT_EQ(device_->LightEnable(3, TRUE), D3D_OK);
    D3DLIGHT9 light;
    ASSERT_EQ(device_->GetLight(3, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Diffuse.r, 1.0f);
    EXPECT_EQ(light.Direction.z, 1.0f);
    // Creating light 3 must not create the lower numbers along with it.
    EXPECT_EQ(device_->GetLight(2, &light), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, DepthTestAndDisabledDepthWrites)
{
    const D3DCOLOR red = D3DCOLOR_XRGB(255, 0, 0), green = D3DCOLOR_XRGB(0, 255, 0);
    // With culling off, only the depth settings can decide which quad shows.
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Image image = Frame([&] {
        DrawRect(device_, 0, 0, 32, 64, 0.2f, red);    // near
        DrawRect(device_, 0, 0, 64, 64, 0.8f, green);  // far: hidden where red is
    });
    // Red writes 0.2 over columns 0 to 31, so green at 0.8 fails there. At column 50 the buffer
    // still holds the cleared 1.0 and green passes.
    EXPECT_EQ(image.At(10, 10)[0], 255);
    EXPECT_EQ(image.At(50, 10)[1], 255);

    // The test stays on but the buffer keeps 1.0, so green at 0.8 passes over red at 0.2 as well.
    device_->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    image = Frame([&] {
        DrawRect(device_, 0, 0, 32, 64, 0.2f, red);
        DrawRect(device_, 0, 0, 64, 64, 0.8f, green);  // the near quad left no depth behind
    });
    EXPECT_EQ(image.At(10, 10)[1], 255);
    EXPECT_EQ(image.At(10, 10)[0], 0);

    device_->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER);
    image = Frame([&] {
        DrawRect(device_, 0, 0, 64, 64, 0.5f, red);  // 0.5 > 1.0 fails: nothing drawn
    });
    EXPECT_EQ(image.At(10, 10)[0], 0);

    // The comparison goes back to the default first, so this last case depends on D3DRS_ZENABLE
    // alone: under the test, green at 0.8 would lose to red at 0.2.
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    image = Frame([&] {
        DrawRect(device_, 0, 0, 64, 64, 0.2f, red);
        DrawRect(device_, 0, 0, 64, 64, 0.8f, green);  // no depth test: the last one wins
    });
    EXPECT_EQ(image.At(10, 10)[1], 255);
}

TEST_F(DeviceTest, CullModesFollowDirect3DWinding)
{
    // Clockwise on screen (y down): top-left, top-right, bottom-left.
    const ScreenVertex clockwise[3] = {
        {4, 4, 0.5f, 1, 0xFFFFFFFFu}, {28, 4, 0.5f, 1, 0xFFFFFFFFu}, {4, 28, 0.5f, 1, 0xFFFFFFFFu}};
    // The same shape moved 32 pixels right, with its last two corners swapped to reverse the
    // winding.
    const ScreenVertex counter[3] = {
        {36, 4, 0.5f, 1, 0xFFFFFFFFu}, {36, 28, 0.5f, 1, 0xFFFFFFFFu}, {60, 4, 0.5f, 1, 0xFFFFFFFFu}};
    struct Case {
        DWORD cull;
        bool clockwiseShown, counterShown;
    };
    // The mode names the winding that is removed, so D3DCULL_CCW keeps the clockwise triangle.
    const Case cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
    for (const Case& c : cases) {
        device_->SetRenderState(D3DRS_CULLMODE, c.cull);
        const Image image = Frame([&] {
            device_->SetFVF(kScreenFvf);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise, sizeof(ScreenVertex));
            device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, counter, sizeof(ScreenVertex));
        });
        // Each probe lies 4 pixels in from its triangle's top-left corner both ways, well short of
        // the slanted side, so it tells shown from culled without depending on edge rules.
        EXPECT_EQ(image.At(8, 8)[0] == 255, c.clockwiseShown) << "cull " << c.cull;
        EXPECT_EQ(image.At(40, 8)[0] == 255, c.counterShown) << "cull " << c.cull;
    }
}

TEST_F(DeviceTest, WireframeDrawsEdgesOnly)
{
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const Image image = Frame([&] { DrawRect(device_, 8, 8, 56, 56, 0.5f, 0xFFFFFFFFu); });
    // The diagonal runs from (8, 8) to (56, 56), where x equals y; this pixel is ten columns away
    // from it.
    EXPECT_EQ(image.At(30, 20)[0], 0);  // inside, away from the diagonal of the fan
    int edge = 0;
    for (UINT x = 10; x < 54; ++x)
        edge += image.At(x, 8)[0] == 255 ? 1 : 0;
    // The loop looks at 44 columns of the top edge, so up to three may be missed where line
    // rasterisation differs.
    EXPECT_GT(edge, 40);
}

TEST_F(DeviceTest, ViewportPlacesClipSpaceAndRemapsDepth)
{
    struct Vertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    // With identity view and projection, and the world matrix at its default, the vertex positions
    // are clip space positions with w of 1.
    const D3DMATRIX identity = Identity();
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &identity);
    // These vertices carry no normals; with lighting off their diffuse colour is drawn as it is.
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    auto quad = [&](float z, D3DCOLOR colour) {
        const Vertex v[4] = {{-1, 1, z, colour}, {1, 1, z, colour}, {1, -1, z, colour}, {-1, -1, z, colour}};
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(Vertex));
    };
    const Image image = Frame([&] {
        // The whole clip square fills a viewport in the lower right, with depth 0..1 onto 0.5..1.
        D3DVIEWPORT9 corner = {32, 40, 24, 16, 0.5f, 1.0f};
        ASSERT_EQ(device_->SetViewport(&corner), D3D_OK);
        quad(0.0f, 0xFFFF0000u);  // depth 0.5
        // The full viewport is put back so that the second quad covers the whole target and
        // surrounds the first one.
        D3DVIEWPORT9 full = {0, 0, kSize, kSize, 0.0f, 1.0f};
        device_->SetViewport(&full);
        quad(0.6f, 0xFF00FF00u);  // depth 0.6: behind the red quad
    });
    // The viewport spans x 32 to 55 and y 40 to 55. Probing both end pixels and their outer
    // neighbours catches a placement that is one pixel off on those sides.
    EXPECT_EQ(image.At(32, 40)[0], 255);  // first pixel of the viewport
    EXPECT_EQ(image.At(55, 55)[0], 255);  // last pixel
    EXPECT_EQ(image.At(31, 40)[1], 255);  // just outside: green
    EXPECT_EQ(image.At(56, 50)[1], 255);
    EXPECT_EQ(image.At(40, 39)[1], 255);
    // 60 + 8 = 68 passes the right edge of the 64 pixel target, so the viewport is refused rather
    // than clipped.
    D3DVIEWPORT9 outside = {60, 0, 8, 8, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&outside), D3DERR_INVALIDCALL);
}

TEST_F(DeviceTest, MultisampledBackBufferIsResolvedTheRightWayUp)
{
    DWORD levels = 0;
    D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
    // Counts down to take the highest sample count the device offers with a windowed back buffer.
    // If none is found, the test is skipped.
    for (DWORD n = 16; n >= 2; --n)
        if (SUCCEEDED(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE,
                                                       static_cast<D3DMULTISAMPLE_TYPE>(n), &levels))) {
            type = static_cast<D3DMULTISAMPLE_TYPE>(n);
            break;
        }
    if (type == D3DMULTISAMPLE_NONE)
        GTEST_SKIP() << "no multisampling";
    D3DPRESENT_PARAMETERS pp = Windowed(kSize, kSize);
    pp.MultiSampleType = type;
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, 0, &backBuffer), D3D_OK);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.MultiSampleType, type);
    // The reference has to go back before the test ends, or the device's final count in TearDown
    // would not be 0.
    backBuffer->Release();
    // A triangle in the top-left corner only.
    const Image image = Frame([&] { DrawRect(device_, 0, 0, 20, 10, 0.5f, 0xFFFFFFFFu); });
    EXPECT_EQ(image.At(5, 5)[0], 255);
    // Row 58 mirrors row 5 in a 64 row image (63 - 5), so a resolve that turned the picture over
    // would put white here.
    EXPECT_EQ(image.At(5, 58)[0], 0);
    EXPECT_EQ(image.At(30, 5)[0], 0);
}

// Present hands the window its frame without copying it; what the program sees must not change.
TEST_F(DeviceTest, WhatIsNotDrawnAgainShowsTheLastPresentedFrame)
{
    // Two frames of different colours, so that a buffer left from the older one would show up as
    // red.
    Frame([] {}, D3DCOLOR_XRGB(200, 0, 0));
    Frame([] {}, D3DCOLOR_XRGB(0, 200, 0));
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);  // nothing drawn since
    Image image;
    ASSERT_TRUE(ReadFrame(device_, &image));
    EXPECT_EQ(image.At(30, 30)[1], 200);
    EXPECT_EQ(image.At(30, 30)[0], 0);

    // Drawn over in part, with no clear first: the rest is the last frame, not an older one.
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // The quad at 0.5 passes against the 1.0 left by the clear in Frame; nothing has drawn depth
    // since.
    DrawRect(device_, 0, 0, 8, 8, 0.5f, 0xFF0000FFu);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(ReadFrame(device_, &image));
    EXPECT_EQ(image.At(4, 4)[2], 255);
    EXPECT_EQ(image.At(30, 30)[1], 200);
    EXPECT_EQ(image.At(30, 30)[0], 0);

    // A clear of the depth buffer alone leaves the colours too.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    ASSERT_TRUE(ReadFrame(device_, &image));
    EXPECT_EQ(image.At(4, 4)[2], 255);
    EXPECT_EQ(image.At(30, 30)[1], 200);

    // Drawn but not yet presented: the read-back is still the presented frame.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(9, 9, 9), 1.0f, 0), D3D_OK);
    // The back buffer now holds grey, while the read-back has to return the frame from the last
    // Present.
    ASSERT_TRUE(ReadFrame(device_, &image));
    EXPECT_EQ(image.At(30, 30)[1], 200);
}

// The window's picture (chrome aside) is the presented frame, stretched over a client area of
// another size, the right way up; it stays while the next frame is drawn, and after a reset.
TEST_F(DeviceTest, TheWindowShowsThePresentedFrameUntilTheNextOne)
{
    // The client area is given within the window's picture: `top` is the number of rows above it,
    // which the probes below add to their y.
    const gl_window::ClientArea client = gl_window::GetClientArea(window_);
    ASSERT_GT(client.width, 0);
    ASSERT_GT(client.height, 0);
    struct Case {
        UINT width, height;
        const char* what;
    };
    // The first pass has a frame of 64 x 64 that must be scaled to the client area, the second a
    // frame of exactly that size; both must give the same picture.
    const Case cases[] = {{kSize, kSize, "stretched"},
                          {static_cast<UINT>(client.width), static_cast<UINT>(client.height), "at its size"}};
    for (const Case& c : cases) {
        D3DPRESENT_PARAMETERS pp = Windowed(c.width, c.height);
        ASSERT_EQ(device_->Reset(&pp), D3D_OK) << c.what;
        // Reset returns the render states to their defaults, so they are set again on every pass.
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_ZENABLE, FALSE);
        const float w = static_cast<float>(c.width), h = static_cast<float>(c.height);
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 0, 255), 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        DrawRect(device_, 0, 0, w, h / 4, 0.5f, 0xFFFFFFFFu);      // the top quarter white
        DrawRect(device_, 0, h / 4, w / 2, h, 0.5f, 0xFFFF0000u);  // the lower left red, the rest blue
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

        struct Probe {
            float x, y;
            BYTE r, g, b;
        };
        // Positions are fractions of the client area, so one table serves both sizes. They keep
        // away from the colour borders at a quarter of the height and half the width, where
        // scaling may blend neighbours.
        const Probe probes[] = {{0.25f, 0.1f, 255, 255, 255},
                                {0.75f, 0.1f, 255, 255, 255},
                                {0.25f, 0.7f, 255, 0, 0},
                                {0.75f, 0.7f, 0, 0, 255}};
        // A fatal check in here leaves only the lambda; the test goes on after the call.
        auto expectPicture = [&](const char* when) {
            std::vector<unsigned char> rgba;
            int width = 0, height = 0;
            // This reads the window's own picture, unlike the ReadFrame of the fixture, which
            // returns the device's frame at the back buffer's size.
            ASSERT_TRUE(gl_window::ReadFrame(window_, &rgba, &width, &height)) << c.what << when;
            for (const Probe& p : probes) {
                const int x = static_cast<int>(p.x * client.width),
                          y = client.top + static_cast<int>(p.y * client.height);
                const unsigned char* pixel = &rgba[(static_cast<size_t>(y) * width + x) * 4];
                EXPECT_EQ(pixel[0], p.r) << c.what << when << " at " << p.x << ", " << p.y;
                EXPECT_EQ(pixel[1], p.g) << c.what << when << " at " << p.x << ", " << p.y;
                EXPECT_EQ(pixel[2], p.b) << c.what << when << " at " << p.x << ", " << p.y;
            }
        };
        expectPicture("");
        Image presented;
        ASSERT_TRUE(ReadFrame(device_, &presented));
        // For the 64 x 64 frame the three probes are (16, 6), (16, 44) and (48, 44): white, red
        // and blue.
        EXPECT_EQ(presented.At(c.width / 4, c.height / 10)[1], 255) << c.what;
        EXPECT_EQ(presented.At(c.width / 4, c.height * 7 / 10)[0], 255) << c.what;
        EXPECT_EQ(presented.At(c.width * 3 / 4, c.height * 7 / 10)[2], 255) << c.what;

        // This frame is drawn but never presented, and its green and cyan match none of the
        // probes, so any leak into the window is seen.
        ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 99, 0), 1.0f, 0), D3D_OK);
        ASSERT_EQ(device_->BeginScene(), D3D_OK);
        DrawRect(device_, 0, 0, w / 2, h / 2, 0.5f, 0xFF00FFFFu);
        ASSERT_EQ(device_->EndScene(), D3D_OK);
        expectPicture(", the next frame drawn");
        D3DPRESENT_PARAMETERS again = Windowed(c.width, c.height);
        // Reset replaces the back buffer and drops the unpresented frame, yet the window has to
        // keep the picture it was last given.
        ASSERT_EQ(device_->Reset(&again), D3D_OK) << c.what;
        expectPicture(", after a reset");
    }
}

// Under a menu bar the window keeps an image of the bar and draws it with the frame: every
// row of the frame must still show, the right way up and untouched by the bar, and a
// change of the bar (disabled, enabled again) must show in the next frame.
TEST_F(DeviceTest, UnderAMenuBarEveryRowOfTheFrameShowsAndTheBarFollowsItsState)
{
    ASSERT_TRUE(kBarMenuRegistered);
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(901));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(SetMenu(window_, menu));
    // Measured after the menu is attached, since the bar takes its rows from the client area.
    const gl_window::ClientArea client = gl_window::GetClientArea(window_);
    ASSERT_GT(client.top, 0);
    ASSERT_GT(client.height, 1);
    // The frame has exactly the client's size, so each of its rows falls on one row of the window
    // and can be checked without scaling.
    D3DPRESENT_PARAMETERS pp = Windowed(static_cast<UINT>(client.width), static_cast<UINT>(client.height));
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, FALSE);
    const float w = static_cast<float>(client.width), h = static_cast<float>(client.height);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(255, 0, 0), 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // Rows one pixel high at both ends reveal a picture that is shifted by a single row, covered
    // by the bar or upside down.
    DrawRect(device_, 0, 0, w, 1, 0.5f, 0xFFFFFFFFu);      // the top row white
    DrawRect(device_, 0, h - 1, w, h, 0.5f, 0xFF0000FFu);  // the bottom row blue, the rest red
    ASSERT_EQ(device_->EndScene(), D3D_OK);

    // Presents again without drawing, so the later calls rely on the last presented frame still
    // being there. The height check confirms that the picture is the bar's rows followed by the
    // frame's.
    auto show = [&](std::vector<unsigned char>* rgba, int* width, int* height) {
        ASSERT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_TRUE(gl_window::ReadFrame(window_, rgba, width, height));
        ASSERT_EQ(*height, client.top + client.height);
    };
    // Returns the row's colour as 0xRRGGBB, or -1 as soon as a pixel differs from the first one in
    // the row; a pure red row gives 0xFF0000. `frameRow` counts from the top of the client area,
    // below the bar.
    auto rowColour = [&](const std::vector<unsigned char>& rgba, int width, int frameRow) {
        const int y = client.top + frameRow;
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
            if (p[0] != rgba[static_cast<size_t>(y) * width * 4] ||
                p[1] != rgba[static_cast<size_t>(y) * width * 4 + 1] ||
                p[2] != rgba[static_cast<size_t>(y) * width * 4 + 2])
                return -1;  // not one colour
        }
        const unsigned char* p = &rgba[static_cast<size_t>(y) * width * 4];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    // The bytes of all rows above the client area, four for each pixel, copied so that a later
    // read into the same buffer cannot change them.
    auto strip = [&](const std::vector<unsigned char>& rgba, int width) {
        return std::vector<unsigned char>(rgba.begin(), rgba.begin() + static_cast<ptrdiff_t>(client.top) * width * 4);
    };

    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
    show(&rgba, &width, &height);
    EXPECT_EQ(rowColour(rgba, width, 0), 0xFFFFFF);
    // The row just below the white one must already be red, so the top row is neither doubled nor
    // stretched.
    EXPECT_EQ(rowColour(rgba, width, 1), 0xFF0000);
    EXPECT_EQ(rowColour(rgba, width, client.height / 2), 0xFF0000);
    EXPECT_EQ(rowColour(rgba, width, client.height - 1), 0x0000FF);
    const std::vector<unsigned char> enabledBar = strip(rgba, width);

    // Disabling the window changes how the bar is drawn while the frame stays the same, so a kept
    // image of the bar has to be renewed at the next Present.
    EnableWindow(window_, FALSE);
    show(&rgba, &width, &height);
    EXPECT_NE(strip(rgba, width), enabledBar) << "the disabled bar looks as the enabled one";
    EXPECT_EQ(rowColour(rgba, width, 0), 0xFFFFFF);
    EnableWindow(window_, TRUE);
    show(&rgba, &width, &height);
    // Once enabled again, the bar must match the first capture byte for byte.
    EXPECT_EQ(strip(rgba, width), enabledBar);
    EXPECT_EQ(rowColour(rgba, width, 0), 0xFFFFFF);

    // Detached first because destroying a window also destroys the menu attached to it. Once
    // detached, the menu belongs to the test, which frees it before TearDown destroys the window.
    SetMenu(window_, nullptr);
    DestroyMenu(menu);
}
