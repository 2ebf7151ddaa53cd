// A window, the Direct3D object and a small windowed device, shared by the
// device tests, with helpers that draw one frame and read it back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "platform/d3d9.h"
#include "platform/win32.h"

namespace d3d9test {

inline LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Empties the queue, then sleeps 10 ms, and repeats, so messages that arrive after the queue first
// runs dry are still handled. Five rounds take about 50 ms at least.
inline void Pump(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

// The size is that of the whole window, so with the default style the client area is smaller.
// Returns null on failure; the caller destroys the window.
inline HWND MakeWindow(int width = 200, int height = 160, DWORD style = WS_OVERLAPPEDWINDOW)
{
    WNDCLASSA description = {};
    description.lpfnWndProc = Procedure;
    description.hInstance = GetModuleHandleA(nullptr);
    description.lpszClassName = "TessalyD3D9Test";
    RegisterClassA(&description);  // a repeated registration is refused, harmlessly
    HWND window = CreateWindowExA(0, "TessalyD3D9Test", "d3d9 test", style, 10, 10, width, height, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window != nullptr) {
        ShowWindow(window, SW_SHOWNORMAL);
        Pump();
    }
    return window;
}

// Passing D3DFMT_UNKNOWN as the depth format leaves out the automatic depth buffer. The immediate
// interval keeps Present from waiting for the display's refresh.
inline D3DPRESENT_PARAMETERS Windowed(UINT width, UINT height, D3DFORMAT depth = D3DFMT_D24S8)
{
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
    pp.AutoDepthStencilFormat = depth;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return pp;
}

struct Image {
    UINT width = 0;
    UINT height = 0;
    std::vector<BYTE> rgba;
    // Four bytes a pixel, rows packed without padding: in an image 64 wide, (10, 2) starts at byte
    // (2 * 64 + 10) * 4 = 552. Coordinates are not checked.
    const BYTE* At(UINT x, UINT y) const { return rgba.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

inline bool ReadFrame(IDirect3DDevice9* device, Image* image)
{
    BYTE* pixels = nullptr;
    if (!D3D9ReadPresentedFrame(device, &image->width, &image->height, &pixels))
        return false;
    // The pixels belong to the reader, so they are copied before being freed.
    image->rgba.assign(pixels, pixels + static_cast<size_t>(image->width) * image->height * 4);
    D3D9FreeFrame(pixels);
    return true;
}

// Fixture: one window and one 64 x 64 windowed device per test.
class DeviceTest : public ::testing::Test {
protected:
    static constexpr UINT kSize = 64;

    // Each step needs the one before it, so a failure stops the setup; TearDown still runs and
    // finds the later members null.
    void SetUp() override
    {
        window_ = MakeWindow();
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp = Windowed(kSize, kSize);
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &pp, &device_),
                  D3D_OK);
    }

    // The device goes first because it holds a reference on the Direct3D object. A count other
    // than 0 means the test kept a reference to something it should have released.
    void TearDown() override
    {
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_ != nullptr) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        if (window_ != nullptr)
            DestroyWindow(window_);
    }

    // Clears to `clear`, draws, presents and reads the frame back.
    Image Frame(const std::function<void()>& draw, D3DCOLOR clear = 0xFF000000u)
    {
        Image image;
        // Depth is cleared to 1.0, the farthest value, so under the default comparison the first
        // thing drawn at a pixel passes. These checks are non-fatal because a fatal one cannot be
        // used in a function that returns a value.
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        draw();
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_TRUE(ReadFrame(device_, &image));
        return image;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

inline D3DMATRIX Identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// There is no call that reads the count, so it is raised and the value Release returns is taken,
// leaving it as it was.
inline ULONG RefCount(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

}  // namespace d3d9test
