// Reference counts of every object, Reset, and a fullscreen device lost and regained.
#include "tests/d3d9/d3d9_fixture.h"

using namespace d3d9test;

// Follows objects from creation to release, and devices through loss and Reset. The DeviceTest
// cases work on the fixture's device_ and d3d_, and unbind and release what they made, as a
// leftover reference would spoil the counts. Release answers with the count that remains, so one
// call both gives back and measures. A lost device goes from D3DERR_DEVICELOST to
// D3DERR_DEVICENOTRESET to D3D_OK, and the last step takes a successful Reset. The fullscreen case
// goes that way with a window, object and device of its own.
TEST_F(DeviceTest, ReferenceCountsOfEveryObjectBalance)
{
    EXPECT_EQ(RefCount(device_), 1u);
    EXPECT_EQ(RefCount(d3d_), 2u);  // the device holds the Direct3D object

    IDirect3D9* parent = nullptr;
    ASSERT_EQ(device_->GetDirect3D(&parent), D3D_OK);
    EXPECT_EQ(RefCount(d3d_), 3u);
    EXPECT_EQ(parent->Release(), 2u);

    // Every resource holds its device.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DVertexBuffer9* vertices = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    ASSERT_EQ(device_->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &vertices, nullptr), D3D_OK);
    ASSERT_EQ(device_->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &indices, nullptr), D3D_OK);
    // The fixture's reference plus one for each of the three resources: 1 + 3 = 4.
    EXPECT_EQ(RefCount(device_), 4u);
    EXPECT_EQ(RefCount(texture), 1u);

    IDirect3DDevice9* owner = nullptr;
    ASSERT_EQ(vertices->GetDevice(&owner), D3D_OK);
    EXPECT_EQ(owner, device_);
    EXPECT_EQ(owner->Release(), 4u);

    // A level surface shares its texture's count.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(1, &level), D3D_OK);
    EXPECT_EQ(RefCount(texture), 2u);
    EXPECT_EQ(level->Release(), 1u);

    // Bindings hold references until replaced.
    device_->SetTexture(0, texture);
    device_->SetStreamSource(0, vertices, 0, 12);
    device_->SetIndices(indices);
    EXPECT_EQ(RefCount(texture), 2u);
    EXPECT_EQ(RefCount(vertices), 2u);
    EXPECT_EQ(RefCount(indices), 2u);
    device_->SetTexture(0, texture);  // the same again adds nothing
    EXPECT_EQ(RefCount(texture), 2u);

    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device_->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(RefCount(texture), 3u);
    bound->Release();
    IDirect3DVertexBuffer9* stream = nullptr;
    UINT offset = 0, stride = 0;
    ASSERT_EQ(device_->GetStreamSource(0, &stream, &offset, &stride), D3D_OK);
    EXPECT_EQ(stride, 12u);
    // The test's own reference, the binding and GetStreamSource make 3, so 2 remain. Without this
    // Release the buffer would outlive the test's last one below.
    EXPECT_EQ(stream->Release(), 2u);
    IDirect3DIndexBuffer9* boundIndices = nullptr;
    ASSERT_EQ(device_->GetIndices(&boundIndices), D3D_OK);
    EXPECT_EQ(boundIndices->Release(), 2u);

    // QueryInterface adds one reference for each interface it answers.
    IDirect3DBaseTexture9* base = nullptr;
    ASSERT_EQ(texture->QueryInterface(IID_IDirect3DBaseTexture9, reinterpret_cast<void**>(&base)), S_OK);
    EXPECT_EQ(base->Release(), 2u);
    // Starts as a non-null value that is never followed, so the null below must come from
    // QueryInterface, which has to clear the pointer when it refuses.
    void* nothing = reinterpret_cast<void*>(1);
    EXPECT_EQ(texture->QueryInterface(IID_IDirect3DVertexBuffer9, &nothing), E_NOINTERFACE);
    EXPECT_EQ(nothing, nullptr);

    // The back buffer belongs to the device.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, 0, &backBuffer), D3D_OK);
    // The surface shares the device's count: handing it out raises that from 4 to 5, and the
    // surface's own Release answers with the device's count, 4 again.
    EXPECT_EQ(RefCount(device_), 5u);
    D3DSURFACE_DESC desc;
    backBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Width, kSize);
    EXPECT_EQ(backBuffer->Release(), 4u);

    // Unbinding comes before the releases. A texture still bound would answer 1 instead of 0 and
    // keep its hold on the device, so the last count would not be 1.
    device_->SetTexture(0, nullptr);
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
    EXPECT_EQ(texture->Release(), 0u);
    EXPECT_EQ(vertices->Release(), 0u);
    EXPECT_EQ(indices->Release(), 0u);
    EXPECT_EQ(RefCount(device_), 1u);
}

TEST_F(DeviceTest, ResetNeedsDefaultPoolReleasedAndKeepsManagedResources)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device_->CreateTexture(1, 1, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    *static_cast<DWORD*>(locked.pBits) = 0xFF20A060u;
    texture->UnlockRect(0);
    IDirect3DVertexBuffer9* deviceMemory = nullptr;
    // A resource in D3DPOOL_DEFAULT must be released before Reset can work, while the managed
    // texture may stay alive and even bound.
    ASSERT_EQ(device_->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &deviceMemory, nullptr), D3D_OK);
    device_->SetTexture(0, texture);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);

    D3DPRESENT_PARAMETERS pp = Windowed(0, 0);
    EXPECT_EQ(device_->Reset(&pp), D3DERR_INVALIDCALL);
    // The refused Reset has already cost the device its working state: it reports that it needs a
    // Reset, and Present answers as for a lost device.
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    deviceMemory->Release();
    // The zero sizes are set again, so the sizes compared below can only come from the Reset that
    // works.
    pp = Windowed(0, 0);
    ASSERT_EQ(device_->Reset(&pp), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);

    // A windowed back buffer of size 0 takes the client area, written back into the parameters.
    RECT client;
    GetClientRect(window_, &client);
    EXPECT_EQ(pp.BackBufferWidth, static_cast<UINT>(client.right - client.left));
    EXPECT_EQ(pp.BackBufferHeight, static_cast<UINT>(client.bottom - client.top));
    D3DVIEWPORT9 viewport;
    device_->GetViewport(&viewport);
    EXPECT_EQ(viewport.Width, pp.BackBufferWidth);

    // Every state is back at its default, and the bindings let go of their objects.
    DWORD lighting = 0;
    device_->GetRenderState(D3DRS_LIGHTING, &lighting);
    EXPECT_EQ(lighting, TRUE);
    // Only the test's own reference is left: Reset dropped the one SetTexture took above.
    EXPECT_EQ(RefCount(texture), 1u);

    // The managed texture kept its texels.
    device_->SetTexture(0, texture);
    struct Vertex {
        float x, y, z, rhw, u, v;
    };
    // Positions are in pixels and already transformed, so no matrices are needed. In Direct3D 9
    // pixel centres lie on whole numbers, and the edges from -0.5 to 40 put pixel (10, 10) well
    // inside. The corners run clockwise on screen and so pass the default culling that Reset
    // brought back.
    const Vertex quad[4] = {
        {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {40, -0.5f, 0.5f, 1, 1, 0}, {40, 40, 0.5f, 1, 1, 1}, {-0.5f, 40, 0.5f, 1, 0, 1}};
    const Image image = Frame([&] {
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(Vertex));
    });
    EXPECT_EQ(image.width, pp.BackBufferWidth);
    // 0xFF20A060, written through the lock, is alpha FF, red 20, green A0, blue 60, and channels 0
    // to 2 are red, green and blue. With no vertex colour the texel is drawn unchanged.
    EXPECT_EQ(image.At(10, 10)[0], 0x20);
    EXPECT_EQ(image.At(10, 10)[1], 0xA0);
    EXPECT_EQ(image.At(10, 10)[2], 0x60);
    device_->SetTexture(0, nullptr);
    texture->Release();

    // A Reset that cannot work leaves the device waiting for a good one.
    D3DPRESENT_PARAMETERS bad = Windowed(16, 16);
    bad.SwapEffect = static_cast<D3DSWAPEFFECT>(7);
    EXPECT_EQ(device_->Reset(&bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    pp = Windowed(32, 32);
    EXPECT_EQ(device_->Reset(&pp), D3D_OK);
}

TEST_F(DeviceTest, IndexedDrawingHonoursTheBaseVertexAndBothIndexSizes)
{
    struct Vertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    // Eight vertices: two screen quads, left red, right green.
    const Vertex vertices[8] = {
        {0, 0, 0.5f, 1, 0xFFFF0000u},   {32, 0, 0.5f, 1, 0xFFFF0000u},  {32, 64, 0.5f, 1, 0xFFFF0000u},
        {0, 64, 0.5f, 1, 0xFFFF0000u},  {32, 0, 0.5f, 1, 0xFF00FF00u},  {64, 0, 0.5f, 1, 0xFF00FF00u},
        {64, 64, 0.5f, 1, 0xFF00FF00u}, {32, 64, 0.5f, 1, 0xFF00FF00u},
    };
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(
        device_->CreateVertexBuffer(sizeof(vertices), 0, D3DFVF_XYZRHW | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &vb, nullptr),
        D3D_OK);
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
    std::memcpy(data, vertices, sizeof(vertices));
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    // The buffer holds 8 x 20 = 160 bytes, and 60 + 200 = 260 reaches beyond it.
    EXPECT_EQ(vb->Lock(60, 200, &data, 0), D3DERR_INVALIDCALL);  // past the end

    for (D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
        // Bytes per index: the buffer below takes 12 bytes or 24, and the loop must write WORDs or
        // DWORDs to suit, or the draw would read wrong indices.
        const UINT size = format == D3DFMT_INDEX16 ? 2 : 4;
        IDirect3DIndexBuffer9* ib = nullptr;
        ASSERT_EQ(device_->CreateIndexBuffer(6 * size, 0, format, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
        const unsigned quad[6] = {0, 1, 2, 0, 2, 3};
        ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
        for (int i = 0; i < 6; ++i) {
            if (size == 2)
                static_cast<WORD*>(data)[i] = static_cast<WORD>(quad[i]);
            else
                static_cast<DWORD*>(data)[i] = quad[i];
        }
        ib->Unlock();
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device_->SetStreamSource(0, vb, 0, sizeof(Vertex));
        device_->SetIndices(ib);
        // The same indices reach the second quad through the base vertex.
        const Image image =
            Frame([&] { EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 4, 0, 4, 0, 2), D3D_OK); });
        // Base vertex 4 turns indices 0 to 3 into vertices 4 to 7, the green quad from x = 32 to
        // 64. Pixel 48 is green, and pixel 16 has no red because the first quad is not drawn.
        EXPECT_EQ(image.At(48, 30)[1], 255) << "index size " << size;
        EXPECT_EQ(image.At(16, 30)[0], 0) << "index size " << size;
        // Reaching past the vertices or the indices is refused.
        EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 5, 0, 4, 0, 2), D3DERR_INVALIDCALL);
        // The call before needs vertex 5 + 3 = 8, but the last is 7. This one starts at index 3
        // and needs six, 3 to 8, from a buffer that ends at 5.
        EXPECT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 3, 2), D3DERR_INVALIDCALL);
        device_->SetIndices(nullptr);
        device_->SetStreamSource(0, nullptr, 0, 0);
        ib->Release();
    }
    vb->Release();
}

// A fullscreen device on a popup window; the window manager (openbox in CI)
// has to minimise and restore it, so without one the test has nothing to see.
TEST(FullscreenDevice, LostWhileMinimisedAndRegainedByReset)
{
    HWND window = MakeWindow(640, 480, WS_POPUP | WS_VISIBLE);
    ASSERT_NE(window, nullptr);
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS pp = Windowed(640, 480);
    pp.Windowed = FALSE;
    pp.FullScreen_RefreshRateInHz = 0;
    IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &device),
              D3D_OK);
    // Another test's window may hold the focus at first: the device is then lost already.
    HRESULT presented = D3DERR_DEVICELOST;
    for (int attempt = 0; attempt < 20 && presented != D3D_OK; ++attempt) {
        SetFocus(window);
        Pump(5);
        // D3DERR_DEVICENOTRESET says that the focus is back and a Reset can work. While the answer
        // is still D3DERR_DEVICELOST a Reset would be refused, so the loop just tries again, 20
        // times at most.
        if (device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET)
            device->Reset(&pp);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
        presented = device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    EXPECT_EQ(presented, D3D_OK);

    ShowWindow(window, SW_MINIMIZE);
    Pump(20);
    if (!IsIconic(window)) {
        // GTEST_SKIP leaves the function at once, so device, object and window have to be given
        // back first.
        device->Release();
        d3d->Release();
        DestroyWindow(window);
        GTEST_SKIP() << "no window manager to minimise the window";
    }
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);  // calls still succeed
    EXPECT_EQ(device->Reset(&pp), D3DERR_DEVICELOST);                           // not yet

    // Restored and given the focus back (other test windows may have taken it meanwhile).
    ShowWindow(window, SW_RESTORE);
    HRESULT level = D3DERR_DEVICELOST;
    // Ends on any answer other than D3DERR_DEVICELOST; the focus may take several rounds of
    // messages to arrive.
    for (int attempt = 0; attempt < 20 && level == D3DERR_DEVICELOST; ++attempt) {
        SetActiveWindow(window);
        SetFocus(window);
        Pump(5);
        level = device->TestCooperativeLevel();
    }
    EXPECT_EQ(level, D3DERR_DEVICENOTRESET);
    // Having the focus is not enough: until Reset succeeds, Present still reports the device lost.
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    pp = Windowed(640, 480);
    pp.Windowed = FALSE;
    ASSERT_EQ(device->Reset(&pp), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060u, 1.0f, 0);
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Image image;
    ASSERT_TRUE(ReadFrame(device, &image));
    EXPECT_EQ(image.width, 640u);
    EXPECT_EQ(image.At(100, 100)[0], 0x40);

    // The first 0 shows that the device is destroyed, the second that it gave back its hold on the
    // Direct3D object.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    DestroyWindow(window);
}
