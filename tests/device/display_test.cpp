// Window and device creation and reset, with the window calls recorded by a stand-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_initializer.h"
#include "tests/device/fake_direct3d.h"
#include "tests/device/fake_win32.h"

namespace {

// Checks which window and Direct3D calls DeviceInitializer makes, with which arguments and in
// which order, using fakes that record them. The fixture empties the shared window record, sets up
// one adapter with two modes and enumerates it, which CreateDisplay requires and ResetDisplay does
// not. Tests pass in hand-written settings, then read the recorded calls, the presentation
// parameters and the reference counts. Between them they cover a new window, an existing window
// given to CreateDisplay and one given to ResetDisplay, each both windowed and fullscreen, and
// then the failures and the ownership of devices.
LRESULT TestWindowProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// A made-up handle for a window that already exists; the tests only compare it with what the fakes
// recorded.
const HWND kExisting = reinterpret_cast<HWND>(0x2000);

// The two halves differ on purpose in back buffer format, depth format, vertex processing and
// present interval, so that code reading the wrong half gives a value the tests reject.
DeviceSettings WindowedSettings()
{
    DeviceSettings settings;
    settings.windowed = true;
    // Filled by position, so the values must follow the member order of DeviceModeSettings. The
    // 1280 by 1024 mode must not reach a windowed back buffer, which is expected to be 0 by 0.
    settings.windowedSettings = {0,
                                 {1280, 1024, 60, D3DFMT_X8R8G8B8},
                                 D3DDEVTYPE_HAL,
                                 D3DFMT_X8R8G8B8,
                                 D3DFMT_D24S8,
                                 D3DMULTISAMPLE_NONE,
                                 0,
                                 HARDWARE_VP,
                                 D3DPRESENT_INTERVAL_IMMEDIATE};
    settings.fullscreenSettings = {0,
                                   {640, 480, 60, D3DFMT_X8R8G8B8},
                                   D3DDEVTYPE_HAL,
                                   D3DFMT_A8R8G8B8,
                                   D3DFMT_D16,
                                   D3DMULTISAMPLE_NONE,
                                   0,
                                   PURE_HARDWARE_VP,
                                   D3DPRESENT_INTERVAL_ONE};
    return settings;
}

// Same two halves as the windowed settings; only the flag that chooses between them changes.
DeviceSettings FullscreenSettings()
{
    DeviceSettings settings = WindowedSettings();
    settings.windowed = false;
    return settings;
}

class DeviceDisplay : public testing::Test {
protected:
    void SetUp() override
    {
        // The window fake is one object shared by the tests, so calls left by an earlier one would
        // break the exact lists compared here.
        Win32Fake().Clear();
        direct3d.adapters = {FakeAdapter()};
        direct3d.adapters[0].modes = {Mode(640, 480, 60), Mode(1280, 1024, 60)};
        // CreateDisplay returns E_FAIL on an initializer that has not enumerated, so this has to
        // come first.
        ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    }

    // Declared before the initializer and so destroyed after it, because Enumerate gives the
    // initializer a pointer to this object.
    FakeDirect3D direct3d;
    DeviceInitializer initializer;
    // Only its address matters: the test checks that it arrives unchanged as the window's creation
    // parameter.
    int application = 0;  // stands for the creation parameter
};

}  // namespace

TEST_F(DeviceDisplay, WindowedStartUpCreatesAHiddenOverlappedWindow)
{
    ASSERT_EQ(
        initializer.CreateDisplay(WindowedSettings(), 0, nullptr, TestWindowProc, "Tessaly", 400, 400, &application),
        S_OK);
    const FakeWin32& win = Win32Fake();
    const WNDCLASSA& wc = win.registeredClass;
    EXPECT_EQ(wc.style, 0x1003u);
    EXPECT_EQ(wc.lpfnWndProc, &TestWindowProc);
    EXPECT_EQ(wc.cbClsExtra, 0);
    EXPECT_EQ(wc.cbWndExtra, 0);
    EXPECT_EQ(wc.hInstance, FakeInstance());
    EXPECT_EQ(wc.hIcon, nullptr);
    EXPECT_EQ(wc.hCursor, FakeArrowCursor());
    EXPECT_EQ(static_cast<const void*>(wc.hbrBackground), FakeWhiteBrush());
    EXPECT_EQ(wc.lpszMenuName, nullptr);
    EXPECT_EQ(win.registeredClassName, "Tessaly");

    EXPECT_EQ(win.createdExStyle, 0u);
    EXPECT_EQ(win.createdClassName, "Tessaly");
    EXPECT_EQ(win.createdTitle, "Tessaly");
    EXPECT_EQ(win.createdStyle, 0x00CF0000u);
    // The caller gives only a size; where a new windowed window goes is left to the window system.
    EXPECT_EQ(win.createdX, CW_USEDEFAULT);
    EXPECT_EQ(win.createdY, CW_USEDEFAULT);
    EXPECT_EQ(win.createdWidth, 400);
    EXPECT_EQ(win.createdHeight, 400);
    EXPECT_EQ(win.createdParent, nullptr);
    EXPECT_EQ(win.createdMenu, nullptr);
    EXPECT_EQ(win.createdInstance, FakeInstance());
    EXPECT_EQ(win.createdParam, &application);
    // Not shown, not moved: the Application shows it once everything is set up.
    EXPECT_TRUE(win.CallsNamed("SetWindowPos").empty());
    EXPECT_TRUE(win.CallsNamed("SetWindowLongA(GWL_STYLE)").empty());

    EXPECT_EQ(initializer.window, win.nextWindow);
    EXPECT_EQ(direct3d.createCalls, 1);
    EXPECT_EQ(direct3d.createdAdapter, 0u);
    EXPECT_EQ(direct3d.createdType, D3DDEVTYPE_HAL);
    // The window has to exist before the device, since its handle is passed on as the focus
    // window.
    EXPECT_EQ(direct3d.createdFocusWindow, win.nextWindow);
    EXPECT_EQ(direct3d.createdFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    const D3DPRESENT_PARAMETERS& p = direct3d.createdPresentation;
    EXPECT_EQ(p.Windowed, TRUE);
    // For a windowed device, 0 by 0 tells Direct3D to take the size of the window's client area.
    EXPECT_EQ(p.BackBufferWidth, 0u);
    EXPECT_EQ(p.BackBufferHeight, 0u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_NE(initializer.device, nullptr);
}

TEST_F(DeviceDisplay, FullscreenStartUpCreatesAVisiblePopupOfTheModeSize)
{
    ASSERT_EQ(
        initializer.CreateDisplay(FullscreenSettings(), 0, nullptr, TestWindowProc, "Tessaly", 400, 400, &application),
        S_OK);
    const FakeWin32& win = Win32Fake();
    EXPECT_EQ(win.createdStyle, 0x90000000u);
    EXPECT_EQ(win.createdX, 0);
    EXPECT_EQ(win.createdY, 0);
    // The 400 by 400 passed in is ignored: a fullscreen window takes the 640 by 480 of its mode.
    EXPECT_EQ(win.createdWidth, 640);
    EXPECT_EQ(win.createdHeight, 480);
    // PURE_HARDWARE_VP adds the pure device flag to hardware vertex processing instead of
    // replacing it.
    EXPECT_EQ(direct3d.createdFlags, D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE);
    const D3DPRESENT_PARAMETERS& p = direct3d.createdPresentation;
    EXPECT_EQ(p.Windowed, FALSE);
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferHeight, 480u);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 60u);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_ONE);
}

TEST_F(DeviceDisplay, FailedWindowCreationMakesNoDevice)
{
    // The fake hands out nextWindow as the created window, so null plays a failed creation.
    Win32Fake().nextWindow = nullptr;
    EXPECT_EQ(initializer.CreateDisplay(WindowedSettings(), 0, nullptr, TestWindowProc, "Tessaly", 400, 400, nullptr),
              E_FAIL);
    EXPECT_EQ(direct3d.createCalls, 0);
    EXPECT_EQ(initializer.device, nullptr);
    // GetDevice must answer null when there is no device, without trying to add a reference.
    EXPECT_EQ(initializer.GetDevice(), nullptr);
}

TEST_F(DeviceDisplay, FailedDeviceCreationKeepsTheWindowAndNoDevice)
{
    // The first round has a driver that fails cleanly, the second one that fails but still hands
    // out an object. That object must be released and not kept, or it would leak and pass for a
    // working device.
    for (bool driverHandsOutAnObject : {false, true}) {
        direct3d.createResult = D3DERR_NOTAVAILABLE;
        direct3d.createSetsDeviceOnFailure = driverHandsOutAnObject;
        EXPECT_EQ(
            initializer.CreateDisplay(WindowedSettings(), 0, nullptr, TestWindowProc, "Tessaly", 400, 400, nullptr),
            D3DERR_NOTAVAILABLE);
        EXPECT_EQ(initializer.device, nullptr);
        // The window made before the failure stays with the initializer, so the caller can still
        // reach it.
        EXPECT_EQ(initializer.window, Win32Fake().nextWindow);
        if (driverHandsOutAnObject) {
            EXPECT_EQ(direct3d.lastDevice->references, 0u);
        }
    }
}

TEST_F(DeviceDisplay, WithoutEnumerationNothingIsCreated)
{
    // Never enumerated, unlike the fixture's initializer. The refusal must come before the window
    // work, so that no window is left behind.
    DeviceInitializer fresh;
    EXPECT_EQ(fresh.CreateDisplay(WindowedSettings(), 0, nullptr, TestWindowProc, "Tessaly", 400, 400, nullptr),
              E_FAIL);
    EXPECT_TRUE(Win32Fake().calls.empty());
}

TEST_F(DeviceDisplay, ExistingWindowGoesFullscreenWithoutMenu)
{
    ASSERT_EQ(initializer.CreateDisplay(FullscreenSettings(), 0, kExisting, nullptr, nullptr, CW_USEDEFAULT,
                                        CW_USEDEFAULT, nullptr),
              S_OK);
    const FakeWin32& win = Win32Fake();
    // The order matters: menu and style change first, and the size is set last so that it applies
    // to the window in its new style.
    EXPECT_EQ(win.Names(), (std::vector<std::string>{"SetMenu", "SetWindowLongA(GWL_STYLE)", "SetWindowPos"}));
    EXPECT_EQ(win.calls[0].window, kExisting);
    EXPECT_EQ(win.calls[0].pointer, nullptr);
    EXPECT_EQ(win.calls[1].value, 0x90000000u);
    const Win32Call& pos = win.calls[2];
    EXPECT_EQ(pos.insertAfter, nullptr);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);
    EXPECT_EQ(pos.width, 640);
    EXPECT_EQ(pos.height, 480);
    // SWP_NOZORDER makes the null insertAfter meaningless, so the window keeps its place among the
    // others.
    EXPECT_EQ(pos.value, static_cast<unsigned long>(SWP_NOZORDER));
    EXPECT_EQ(initializer.window, kExisting);
    EXPECT_EQ(direct3d.createdFocusWindow, kExisting);
}

TEST_F(DeviceDisplay, ExistingWindowGoesWindowedKeepingItsRectangle)
{
    // Left, top, right and bottom: 620 - 120 gives the width of 500 and 455 - 80 the height of 375
    // expected below.
    Win32Fake().windowRect = {120, 80, 620, 455};
    ASSERT_EQ(initializer.CreateDisplay(WindowedSettings(), 0, kExisting, nullptr, nullptr, CW_USEDEFAULT,
                                        CW_USEDEFAULT, nullptr),
              S_OK);
    const FakeWin32& win = Win32Fake();
    // The menu comes back from the Application once the device exists.
    EXPECT_EQ(win.Names(), (std::vector<std::string>{"GetWindowRect", "SetWindowLongA(GWL_STYLE)", "SetWindowPos"}));
    EXPECT_EQ(win.calls[1].value, 0x00CF0000u);
    const Win32Call& pos = win.calls[2];
    EXPECT_EQ(pos.window, kExisting);
    // Takes the window out of the topmost layer, so that it does not stay above the others after
    // fullscreen. SWP_NOZORDER must be absent for this to count.
    EXPECT_EQ(pos.insertAfter, HWND_NOTOPMOST);
    EXPECT_EQ(pos.x, 120);
    EXPECT_EQ(pos.y, 80);
    EXPECT_EQ(pos.width, 500);
    EXPECT_EQ(pos.height, 375);
    EXPECT_EQ(pos.value, static_cast<unsigned long>(SWP_SHOWWINDOW | SWP_NOACTIVATE));
}

TEST_F(DeviceDisplay, CreationFlagsFollowTheVertexProcessingType)
{
    // The type goes into the windowed settings, behaviour is what the caller passes to
    // CreateDisplay, and expected is the combined value the device is created with.
    struct Case {
        DWORD type;
        DWORD behaviour;
        DWORD expected;
    };
    // PURE_HARDWARE_VP gives 0x40 | 0x10 = 0x50. Types 0 and 7 are none of the four named ones and
    // add nothing, so the caller's flags come out alone. The last row shows both parts joined.
    const Case cases[] = {
        {PURE_HARDWARE_VP, 0, 0x50},
        {HARDWARE_VP, 0, 0x40},
        {MIXED_VP, 0, 0x80},
        {SOFTWARE_VP, 0, 0x20},
        {0, 0, 0},
        {7, D3DCREATE_FPU_PRESERVE, D3DCREATE_FPU_PRESERVE},
        {SOFTWARE_VP, D3DCREATE_MULTITHREADED, D3DCREATE_MULTITHREADED | 0x20},
    };
    for (const Case& c : cases) {
        DeviceSettings settings = WindowedSettings();
        // The cast lets values outside the enumeration through, for the rows with 0 and 7.
        settings.windowedSettings.vertexProcessingType = static_cast<VERTEXPROCESSING_TYPE>(c.type);
        ASSERT_EQ(initializer.CreateDisplay(settings, c.behaviour, kExisting, nullptr, nullptr, 0, 0, nullptr), S_OK);
        EXPECT_EQ(direct3d.createdFlags, c.expected) << "type " << c.type;
    }
    // Every device but the last was released when the next one replaced it.
    ASSERT_EQ(direct3d.made.size(), std::size(cases));
    // Stops one short of the end, as the initializer still holds the last device. Writing i + 1 on
    // the left avoids wrapping below zero on an empty list.
    for (size_t i = 0; i + 1 < direct3d.made.size(); ++i)
        EXPECT_EQ(direct3d.made[i]->references, 0u) << "device " << i;
    EXPECT_EQ(direct3d.made.back()->references, 1u);
}

TEST_F(DeviceDisplay, GetDeviceHandsOutReferencesThatOutliveTheInitializer)
{
    FakeDevice* made = nullptr;
    IDirect3DDevice9* first = nullptr;
    IDirect3DDevice9* second = nullptr;
    {
        // Lives only inside this block, so that the counts can be compared before and after its
        // destruction.
        DeviceInitializer local;
        ASSERT_EQ(local.Enumerate(&direct3d), S_OK);
        EXPECT_EQ(local.GetDevice(), nullptr);
        ASSERT_EQ(local.CreateDisplay(WindowedSettings(), 0, kExisting, nullptr, nullptr, 0, 0, nullptr), S_OK);
        made = direct3d.lastDevice;
        first = local.GetDevice();
        second = local.GetDevice();
        EXPECT_EQ(first, made);
        EXPECT_EQ(second, made);
        // One reference held by the initializer and one for each of the two GetDevice calls.
        // Leaving the block drops the first, which gives 2.
        EXPECT_EQ(made->references, 3u);
    }
    EXPECT_EQ(made->references, 2u);
    first->Release();
    second->Release();
    // The fake can still be read at a count of 0, so it must not delete itself on the last
    // Release.
    EXPECT_EQ(made->references, 0u);
}

// ---- reset ----

TEST_F(DeviceDisplay, ResetToFullscreenRestylesThenResets)
{
    // A device the initializer did not create: ResetDisplay works on the one passed in, not on its
    // own member.
    FakeDevice device;
    EXPECT_EQ(initializer.ResetDisplay(&device, FullscreenSettings(), kExisting), S_OK);
    const FakeWin32& win = Win32Fake();
    EXPECT_EQ(win.Names(), (std::vector<std::string>{"SetMenu", "SetWindowLongA(GWL_STYLE)", "SetWindowPos"}));
    EXPECT_EQ(win.calls[1].value, 0x90000000u);
    EXPECT_EQ(win.calls[2].insertAfter, nullptr);
    EXPECT_EQ(win.calls[2].width, 640);
    EXPECT_EQ(win.calls[2].height, 480);
    EXPECT_EQ(win.calls[2].value, static_cast<unsigned long>(SWP_NOZORDER));
    EXPECT_EQ(device.resetCalls, 1);
    EXPECT_EQ(device.resetPresentation.Windowed, FALSE);
    EXPECT_EQ(device.resetPresentation.BackBufferWidth, 640u);
    // The fullscreen half's format; the windowed half has D3DFMT_X8R8G8B8, so mixing up the halves
    // would show.
    EXPECT_EQ(device.resetPresentation.BackBufferFormat, D3DFMT_A8R8G8B8);
}

TEST_F(DeviceDisplay, ResetToWindowedAlwaysPutsTheWindowAt50With400By400)
{
    // An 800 by 600 window at 300, 200, none of which may survive. Unlike CreateDisplay on an
    // existing window, a reset does not even ask for the old rectangle.
    Win32Fake().windowRect = {300, 200, 1100, 800};
    FakeDevice device;
    EXPECT_EQ(initializer.ResetDisplay(&device, WindowedSettings(), kExisting), S_OK);
    const FakeWin32& win = Win32Fake();
    EXPECT_EQ(win.Names(), (std::vector<std::string>{"SetWindowLongA(GWL_STYLE)", "SetWindowPos"}));
    EXPECT_EQ(win.calls[0].value, 0x00CF0000u);
    const Win32Call& pos = win.calls[1];
    EXPECT_EQ(pos.insertAfter, HWND_NOTOPMOST);
    EXPECT_EQ(pos.x, 50);
    EXPECT_EQ(pos.y, 50);
    EXPECT_EQ(pos.width, 400);
    EXPECT_EQ(pos.height, 400);
    EXPECT_EQ(pos.value, static_cast<unsigned long>(SWP_SHOWWINDOW | SWP_NOACTIVATE));
    EXPECT_EQ(device.resetPresentation.Windowed, TRUE);
    EXPECT_EQ(device.resetPresentation.BackBufferWidth, 0u);
    EXPECT_EQ(device.resetPresentation.BackBufferHeight, 0u);
}

TEST_F(DeviceDisplay, ResetWithoutWindowTouchesNoWindow)
{
    FakeDevice device;
    // A null window leaves just the device reset, which suits a caller whose window already has
    // the size it wants.
    EXPECT_EQ(initializer.ResetDisplay(&device, WindowedSettings(), nullptr), S_OK);
    EXPECT_TRUE(Win32Fake().calls.empty());
    EXPECT_EQ(device.resetCalls, 1);
}

TEST_F(DeviceDisplay, ResetNeedsNoEnumeration)
{
    DeviceInitializer fresh;
    FakeDevice device;
    // The settings hold all that a reset needs, so an initializer without adapters can do it,
    // though it could not create a device.
    EXPECT_EQ(fresh.ResetDisplay(&device, FullscreenSettings(), nullptr), S_OK);
    EXPECT_EQ(device.resetCalls, 1);
}

TEST_F(DeviceDisplay, ResetFailureIsReturnedAfterTheWindowWasRestyled)
{
    struct Case {
        HRESULT reset;
        HRESULT expected;
    };
    // Failures come back unchanged, but S_FALSE is a success code and is turned into S_OK, so
    // callers may compare with S_OK directly.
    const Case cases[] = {
        {D3DERR_DEVICELOST, D3DERR_DEVICELOST}, {D3DERR_INVALIDCALL, D3DERR_INVALIDCALL}, {S_FALSE, S_OK}};
    for (const Case& c : cases) {
        // Needed in each round: without it the SetWindowPos calls would add up and the count of 1
        // would fail from the second case on.
        Win32Fake().Clear();
        FakeDevice device;
        device.resetResult = c.reset;
        EXPECT_EQ(initializer.ResetDisplay(&device, FullscreenSettings(), kExisting), c.expected);
        // The window is restyled even when the reset fails, and nothing puts the old style back.
        EXPECT_EQ(Win32Fake().CallsNamed("SetWindowPos").size(), 1u);
    }
}

TEST_F(DeviceDisplay, ResetWithoutDeviceOnlyRestyles)
{
    // The missing device is reported only after the window work, so a caller that gets this error
    // finds its window already changed.
    EXPECT_EQ(initializer.ResetDisplay(nullptr, WindowedSettings(), kExisting), D3DERR_INVALIDCALL);
    EXPECT_EQ(Win32Fake().CallsNamed("SetWindowPos").size(), 1u);
}

TEST_F(DeviceDisplay, EnumeratingAgainKeepsTheDevice)
{
    ASSERT_EQ(initializer.CreateDisplay(WindowedSettings(), 0, kExisting, nullptr, nullptr, 0, 0, nullptr), S_OK);
    FakeDevice* made = direct3d.lastDevice;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    // Enumerating afresh may replace the adapter lists but must leave the device alone, with the
    // same pointer and its single reference.
    EXPECT_EQ(initializer.device, made);
    EXPECT_EQ(made->references, 1u);
    EXPECT_EQ(direct3d.references, 2u);
}
