// Window and device creation and reset on the real window system and Direct3D device
// (needs a display; switching to fullscreen needs a window manager).
#include <gtest/gtest.h>

#include <cstdint>

#include "device/device_initializer.h"
#include "platform/clear_colour.h"
#include "platform/d3d9.h"
#include "platform/win32.h"

namespace {

// Exercises device and window creation, mode switches, resets and recovery after loss through
// ApplicationDeviceInitializer, judged by what the window system reports and by pixels read back.
// A fixture enumerates the adapters and picks fullscreen and windowed settings before a test body
// runs; the body may flip or edit those settings, then creates a window and device from them.
// Tests that change the window pump its messages before looking at it, and those that draw compare
// the frame's size with the client area or the display mode. The fixture holds one device
// reference and the window between steps, so a test that swaps the device releases the old one
// first.
LRESULT CALLBACK TestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Empties the calling thread's queue without blocking: PeekMessageA returns false once nothing is
// waiting, where GetMessageA would hang the test. It handles only what has already arrived.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// Lets the window manager's answers to moves and resizes arrive.
void Settle()
{
    // Ten rounds of pumping and a 10 ms sleep make about 100 ms, so answers that come after the
    // first pump are still handled.
    for (int i = 0; i < 10; ++i) {
        PumpMessages();
        Sleep(10);
    }
}

// Pixels a restored window may lie right of or below the position asked for: 50 is accepted up to
// 90.
const LONG kFrameSlack = 40;

// Size of a presented frame and the four bytes of its centre pixel; the colour checks use the
// first three.
struct Frame {
    UINT width = 0;
    UINT height = 0;
    BYTE centre[4] = {};
};

// Clears to the sky colour, presents, and reads back what was put on screen.
bool DrawAndRead(IDirect3DDevice9* device, Frame& frame)
{
    // Clearing the z-buffer along with the target makes the call fail on a device without a depth
    // buffer, so a true result also shows that one is attached.
    if (FAILED(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0)))
        return false;
    // A lost device is reported here, and the function returns false before any readback.
    if (FAILED(device->Present(nullptr, nullptr, nullptr, nullptr)))
        return false;
    BYTE* rgba = nullptr;
    if (!D3D9ReadPresentedFrame(device, &frame.width, &frame.height, &rgba))
        return false;
    // Rows are packed at four bytes a pixel. In a 640 by 480 frame the centre is row 240, column
    // 320: pixel 240 * 640 + 320 = 153920, byte 615680. The cast keeps the multiplication in
    // size_t.
    const BYTE* pixel = rgba + (static_cast<size_t>(frame.height / 2) * frame.width + frame.width / 2) * 4;
    for (int i = 0; i < 4; ++i)
        frame.centre[i] = pixel[i];
    // The centre has to be copied out before this, because pixel points into the buffer given up
    // here.
    D3D9FreeFrame(rgba);
    return true;
}

// Exact comparison, which suits back buffers with 8 bits a channel; the test over all enumerated
// formats uses a tolerance instead.
void ExpectSky(const Frame& frame)
{
    EXPECT_EQ(frame.centre[0], 121);
    EXPECT_EQ(frame.centre[1], 211);
    EXPECT_EQ(frame.centre[2], 255);
}

// Screen coordinates with right and bottom exclusive, so the width is right - left.
RECT WindowRect(HWND window)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    return rect;
}

// Left and top are 0 in client coordinates. A windowed back buffer takes its size from this
// rectangle.
RECT ClientRect(HWND window)
{
    RECT rect = {};
    GetClientRect(window, &rect);
    return rect;
}

// A fullscreen window covers the display from its top-left corner: at the mode's size
// where the display can switch to it, else at the desktop's size with the frame scaled.
void ExpectCoversTheDisplay(HWND window, const D3DDISPLAYMODE& mode, const D3DDISPLAYMODE& desktop)
{
    RECT rect = WindowRect(window);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    // With left and top at 0, right and bottom equal the width and height. Both must match the
    // same mode: with a 640 by 480 mode on a 1920 by 1080 desktop, a 640 by 1080 window fails.
    bool modeSize = rect.right == static_cast<LONG>(mode.Width) && rect.bottom == static_cast<LONG>(mode.Height);
    bool desktopSize =
        rect.right == static_cast<LONG>(desktop.Width) && rect.bottom == static_cast<LONG>(desktop.Height);
    EXPECT_TRUE(modeSize || desktopSize) << rect.right << " x " << rect.bottom;
}

class RealDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        // A failed ASSERT in SetUp skips the test body, but TearDown still runs, so it can meet
        // members that are still null.
        ASSERT_NE(direct3d, nullptr);
        ASSERT_EQ(direct3d->GetAdapterDisplayMode(0, &desktop), S_OK);
        ApplicationDeviceInitializer initializer;
        ASSERT_EQ(initializer.Enumerate(direct3d), S_OK);
        ASSERT_FALSE(initializer.adapters.empty()) << "no adapter passed the viewer's requirements";
        // Only the size is asked for here; the first test checks that 640 by 480 at 60 Hz or more
        // came out.
        const D3DDISPLAYMODE match = {640, 480, 0, D3DFMT_UNKNOWN};
        initializer.FindBestFullscreenSettings(settings, &match, false, false);
        // Both halves are now filled in and the tests count on windowed being true; those that
        // want fullscreen flip it themselves.
        initializer.FindBestWindowedSettings(settings, false, false);
    }

    // The start-up path: a new window and a device, as the Application makes them.
    void CreateFromScratch()
    {
        // This initializer is gone when the helper returns. GetDevice hands out a separate
        // reference, so the fixture's device stays valid and TearDown has to release it.
        ApplicationDeviceInitializer initializer;
        ASSERT_EQ(initializer.Enumerate(direct3d), S_OK);
        // The null window asks for a new one. The 400 by 400 applies to a windowed start; a
        // fullscreen start takes the mode's size.
        ASSERT_EQ(initializer.CreateDisplay(settings, 0, nullptr, TestWindowProc, "Tessaly", 400, 400, this), S_OK);
        device = initializer.GetDevice();
        window = initializer.window;
        ASSERT_NE(device, nullptr);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // The device goes before the window it was created on, and the IDirect3D9 goes last.
        SafeRelease(device);
        if (window != nullptr)
            DestroyWindow(window);
        // Handles what DestroyWindow left in the queue, so the next test does not start with it.
        PumpMessages();
        SafeRelease(direct3d);
    }

    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    HWND window = nullptr;
    DeviceSettings settings;
    // Read in SetUp, before a test can switch the display mode.
    D3DDISPLAYMODE desktop = {};
};

}  // namespace

TEST_F(RealDisplay, DefaultChoiceIsWindowedOnTheDesktopFormat)
{
    ASSERT_TRUE(settings.windowed);
    // A windowed device cannot change the display's format, so its settings must carry the
    // desktop's.
    EXPECT_EQ(settings.windowedSettings.displayMode.Format, desktop.Format);
    EXPECT_EQ(settings.windowedSettings.deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(settings.fullscreenSettings.displayMode.Width, 640u);
    EXPECT_EQ(settings.fullscreenSettings.displayMode.Height, 480u);
    EXPECT_GE(settings.fullscreenSettings.displayMode.RefreshRate, 60u);
}

TEST_F(RealDisplay, WindowedStartUpIsA400By400HiddenWindowClearedToTheSky)
{
    CreateFromScratch();
    EXPECT_FALSE(IsWindowVisible(window));
    RECT rect = WindowRect(window);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 400);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & WS_POPUP, 0u);

    ShowWindow(window, SW_SHOW);
    PumpMessages();
    EXPECT_TRUE(IsWindowVisible(window));
    RECT client = ClientRect(window);
    Frame frame;
    ASSERT_TRUE(DrawAndRead(device, frame));
    EXPECT_EQ(frame.width, static_cast<UINT>(client.right - client.left));
    EXPECT_EQ(frame.height, static_cast<UINT>(client.bottom - client.top));
    ExpectSky(frame);
}

TEST_F(RealDisplay, ShiftEnterToFullscreenAndBack)
{
    CreateFromScratch();
    ShowWindow(window, SW_SHOW);
    PumpMessages();

    // Both halves stay in the settings; this flag picks the one ResetDisplay uses, so going back
    // later only needs the flag set again.
    settings.windowed = false;
    // A temporary that has never enumerated is enough, because a reset works from the device,
    // settings and window passed in.
    ASSERT_EQ(ApplicationDeviceInitializer().ResetDisplay(device, settings, window), S_OK);
    PumpMessages();
    const D3DDISPLAYMODE& mode = settings.fullscreenSettings.displayMode;
    DWORD style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_VISIBLE), static_cast<DWORD>(WS_POPUP | WS_VISIBLE));
    EXPECT_EQ(GetMenu(window), nullptr);
    ExpectCoversTheDisplay(window, mode, desktop);
    Frame frame;
    ASSERT_TRUE(DrawAndRead(device, frame));
    // The back buffer has the mode's size even where the window covers a larger desktop and the
    // picture is scaled.
    EXPECT_EQ(frame.width, mode.Width);
    EXPECT_EQ(frame.height, mode.Height);
    ExpectSky(frame);

    settings.windowed = true;
    ASSERT_EQ(ApplicationDeviceInitializer().ResetDisplay(device, settings, window), S_OK);
    PumpMessages();
    style = static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE));
    EXPECT_EQ(style & WS_POPUP, 0u);
    // WS_OVERLAPPEDWINDOW is several bits, so the masked style is compared with the whole
    // constant; a test for nonzero would pass with one of them.
    EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, static_cast<DWORD>(WS_OVERLAPPEDWINDOW));
    // A single pump is not enough here, since the window manager may still move the window after
    // the reset has returned.
    Settle();
    RECT rect = WindowRect(window);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 400);
    // At 50, 50: a window manager that puts its frame back after fullscreen may shift the
    // window by that frame's border and title bar.
    EXPECT_GE(rect.left, 50);
    EXPECT_LE(rect.left, 50 + kFrameSlack);
    EXPECT_GE(rect.top, 50);
    EXPECT_LE(rect.top, 50 + kFrameSlack);
    RECT client = ClientRect(window);
    ASSERT_TRUE(DrawAndRead(device, frame));
    EXPECT_EQ(frame.width, static_cast<UINT>(client.right - client.left));
    EXPECT_EQ(frame.height, static_cast<UINT>(client.bottom - client.top));
    ExpectSky(frame);
}

TEST_F(RealDisplay, ResetAfterResizeTakesTheNewClientSize)
{
    CreateFromScratch();
    ShowWindow(window, SW_SHOW);
    PumpMessages();
    // SWP_NOMOVE makes the 0, 0 position ignored; only the size changes.
    SetWindowPos(window, nullptr, 0, 0, 640, 360, SWP_NOMOVE | SWP_NOZORDER);
    PumpMessages();

    RECT before = WindowRect(window);
    // With a null window the reset touches the device alone. Passing the window would move it to
    // 50, 50 and shrink it to 400 by 400.
    ASSERT_EQ(ApplicationDeviceInitializer().ResetDisplay(device, settings, nullptr), S_OK);
    RECT after = WindowRect(window);
    EXPECT_EQ(after.right - after.left, before.right - before.left);  // the window is left alone
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);

    RECT client = ClientRect(window);
    EXPECT_EQ(client.right - client.left, 640);
    Frame frame;
    ASSERT_TRUE(DrawAndRead(device, frame));
    EXPECT_EQ(frame.width, static_cast<UINT>(client.right - client.left));
    EXPECT_EQ(frame.height, static_cast<UINT>(client.bottom - client.top));
    ExpectSky(frame);
}

TEST_F(RealDisplay, ChangeDeviceOnTheExistingWindowKeepsItsRectangle)
{
    CreateFromScratch();
    ShowWindow(window, SW_SHOW);
    // Differs from both the 400 by 400 start-up size and the 50, 50 that a windowed reset uses, so
    // either one applied by mistake would show.
    SetWindowPos(window, nullptr, 120, 90, 500, 420, SWP_NOZORDER);
    PumpMessages();
    RECT before = WindowRect(window);

    SafeRelease(device);  // the Application lets the old device go first
    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(direct3d), S_OK);
    // For an existing window the class name and window procedure may be null, and the
    // CW_USEDEFAULT sizes must not reach it.
    ASSERT_EQ(initializer.CreateDisplay(settings, 0, window, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, nullptr),
              S_OK);
    // The initializer dies at the end of this test, before TearDown, so the fixture needs a
    // reference of its own.
    device = initializer.GetDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(initializer.window, window);
    PumpMessages();
    RECT after = WindowRect(window);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    Frame frame;
    ASSERT_TRUE(DrawAndRead(device, frame));
    ExpectSky(frame);
}

TEST_F(RealDisplay, FullscreenStartUpIsAVisiblePopupOfTheModeSize)
{
    // Set before creation so that start-up itself takes the fullscreen path; no ShowWindow
    // follows, as the window must already be visible.
    settings.windowed = false;
    CreateFromScratch();
    PumpMessages();
    const D3DDISPLAYMODE& mode = settings.fullscreenSettings.displayMode;
    EXPECT_TRUE(IsWindowVisible(window));
    ExpectCoversTheDisplay(window, mode, desktop);
    Frame frame;
    ASSERT_TRUE(DrawAndRead(device, frame));
    EXPECT_EQ(frame.width, mode.Width);
    EXPECT_EQ(frame.height, mode.Height);
    ExpectSky(frame);
}

TEST_F(RealDisplay, GetDeviceReferencesOutliveTheInitializer)
{
    CreateFromScratch();
    // One reference is ours; the initializer that made the device has already let go of its own.
    device->AddRef();
    // Release returns the count that is left, so 1 means the fixture's reference is the only one.
    // The AddRef and Release pair leaves the count as it was.
    EXPECT_EQ(device->Release(), 1u);
}

// What enumeration offers must be creatable: every windowed combination of back buffer,
// depth format and multisample type, and the vertex processing types, on one window.
TEST_F(RealDisplay, EveryEnumeratedWindowedCombinationCreatesADevice)
{
    CreateFromScratch();
    ShowWindow(window, SW_SHOW);
    PumpMessages();
    // The trials make their own devices on this window. Those stay with the initializer below, and
    // the fixture takes no reference to them.
    SafeRelease(device);

    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(direct3d), S_OK);
    int created = 0;
    for (const auto& adapter : initializer.adapters)
        for (const auto& info : adapter->devices)
            for (const auto& options : info->options) {
                if (!options->windowed)
                    continue;
                // multisampleTypes and multisampleQualities run in parallel, so m indexes both.
                for (size_t m = 0; m < options->multisampleTypes.size(); ++m)
                    for (D3DFORMAT depth : options->depthStencilFormats) {
                        // A fresh copy for each trial; the display mode and the windowed flag are
                        // not overwritten below and keep the fixture's choice.
                        DeviceSettings trial = settings;
                        DeviceModeSettings& half = trial.windowedSettings;
                        half.adapterOrdinal = options->adapterOrdinal;
                        half.deviceType = options->deviceType;
                        half.backBufferFormat = options->backBufferFormat;
                        half.depthStencilFormat = depth;
                        half.multisampleType = options->multisampleTypes[m];
                        // The highest quality level the type offers.
                        DWORD levels = options->multisampleQualities[m];
                        // Quality counts from zero: 4 levels give 3. A count of 0 gives 0, where
                        // plain subtraction would wrap the DWORD round.
                        half.multisampleQuality = levels > 0 ? levels - 1 : 0;
                        // Cycled by the running count instead of nested in another loop, which
                        // would multiply the devices made. With three types, trials 0, 1, 2, 3
                        // take entries 0, 1, 2, 0. An empty list would divide by zero.
                        half.vertexProcessingType =
                            options->vertexProcessingTypes[created % options->vertexProcessingTypes.size()];
                        half.presentInterval = options->presentIntervals[created % options->presentIntervals.size()];
                        SCOPED_TRACE(testing::Message() << "back buffer " << half.backBufferFormat << ", depth "
                                                        << depth << ", multisample " << half.multisampleType);
                        ASSERT_EQ(initializer.CreateDisplay(trial, 0, window, nullptr, nullptr, 0, 0, nullptr), S_OK);
                        Frame frame;
                        ASSERT_TRUE(DrawAndRead(initializer.device, frame));
                        // 16-bit back buffers round the colour to 5 or 6 bits.
                        EXPECT_NEAR(frame.centre[0], 121, 8);
                        EXPECT_NEAR(frame.centre[1], 211, 8);
                        EXPECT_NEAR(frame.centre[2], 255, 8);
                        ++created;
                    }
            }
    // Without this, an enumeration offering no windowed combination would pass without a single
    // trial.
    EXPECT_GT(created, 0);
}

// The frame loop's recovery: a fullscreen device lost while minimised is reset for the
// settings in force once it answers that it may be.
TEST_F(RealDisplay, LostFullscreenDeviceComesBackThroughResetDisplay)
{
    settings.windowed = false;
    CreateFromScratch();
    Settle();
    Frame frame;
    ASSERT_TRUE(DrawAndRead(device, frame));

    ShowWindow(window, SW_MINIMIZE);
    Settle();
    // If the window did not minimise, the device is not expected to be lost and the rest proves
    // nothing, so the test is skipped instead of failed.
    if (!IsIconic(window))
        GTEST_SKIP() << "no window manager to minimise the window";
    EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);

    ShowWindow(window, SW_RESTORE);
    Settle();
    // This answer means that a reset may now succeed; while the device still answers
    // D3DERR_DEVICELOST, Reset would fail.
    ASSERT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(ApplicationDeviceInitializer().ResetDisplay(device, settings, window), S_OK);
    Settle();
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    ASSERT_TRUE(DrawAndRead(device, frame));
    EXPECT_EQ(frame.width, settings.fullscreenSettings.displayMode.Width);
    EXPECT_EQ(frame.height, settings.fullscreenSettings.displayMode.Height);
    ExpectSky(frame);
    ExpectCoversTheDisplay(window, settings.fullscreenSettings.displayMode, desktop);
}
