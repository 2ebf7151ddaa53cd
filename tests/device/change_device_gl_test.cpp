// File > Change Device on the real window system and device: the settings dialog over
// the real enumeration, OK recreating the device on the same window (multisampled,
// fullscreen, back to windowed) and Cancel bringing the world back on the device it
// was on; every time the next frame shows the world again. Fullscreen needs a window
// manager.
#include "app/application.h"
#include "device/device_initializer.h"
#include "device/device_settings_dialog.h"
#include "platform/win32/gl_window.h"
#include "resources/resource.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Takes every waiting message; true when the quit message was among them.
bool TakeMessages()
{
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return quit;
}

// ---- typing into the dialog the Application opens ----

// The main window keeps getting its messages while a modal dialog or message box runs,
// so a message posted to it before the command arrives once that is open; the next batch
// of keys then goes to the dialog or message box.
const UINT kTypeKeys = WM_APP + 1;
std::vector<std::vector<SDL_Keycode>> keysToType;
size_t nextBatch = 0;
int typingRetries = 0;
const int kMaxTypingRetries = 400;  // about two seconds
WNDPROC applicationProcedure = nullptr;

void PushKey(SDL_Window* target, SDL_Keycode code, bool down)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = SDL_GetWindowID(target);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    SDL_PushEvent(&event);
}

// Where the keys for the dialog or message box go: the newest shown window other than
// the main one where modal windows have windows of their own, else the main window,
// inside which they are drawn.
SDL_Window* ModalTarget(SDL_Window* main)
{
    SDL_Window* target = main;
    for (Uint32 id = 1; id < 256; ++id) {
        SDL_Window* candidate = SDL_GetWindowFromID(id);
        if (candidate != nullptr && candidate != main && (SDL_GetWindowFlags(candidate) & SDL_WINDOW_SHOWN) != 0)
            target = candidate;
    }
    return target;
}

LRESULT CALLBACK TypingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kTypeKeys)
        return CallWindowProcA(applicationProcedure, window, message, wParam, lParam);
    if (nextBatch >= keysToType.size())
        return 0;
    // A dialog's window is measured hidden before it is shown: ask again until it is up.
    SDL_Window* main = gl_window::SdlWindow(window);
    SDL_Window* target = ModalTarget(main);
    if (target == main && ++typingRetries < kMaxTypingRetries) {
        SDL_Delay(5);
        PostMessageA(window, kTypeKeys, 0, 0);
        return 0;
    }
    typingRetries = 0;
    for (SDL_Keycode key : keysToType[nextBatch++]) {
        PushKey(target, key, true);
        PushKey(target, key, false);
    }
    return 0;
}

// ---- choosing in the dialog by messages, as the lists do for a user ----

struct DialogDriver {
    std::vector<std::function<void(HWND)>> steps;
    size_t next = 0;
    int ticks = 0;
    DeviceSettingsDialog* dialog = nullptr;
    std::vector<std::string> multisampleTypes;
};
DialogDriver* driver = nullptr;

// Each step waits until the notices the previous one started have all been handled.
const UINT kDriverTick = WM_APP + 2;
const int kTicksPerStep = 40;

INT_PTR CALLBACK DrivenProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kDriverTick) {
        if (++driver->ticks >= kTicksPerStep && driver->next < driver->steps.size()) {
            driver->ticks = 0;
            driver->steps[driver->next++](dialog);
        }
        // The modal loop takes every waiting message before it draws: stop after the last step.
        if (driver->next < driver->steps.size())
            PostMessageA(dialog, kDriverTick, 0, 0);
        return TRUE;
    }
    INT_PTR result = DeviceSettingsDialog::DialogProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG)
        PostMessageA(dialog, kDriverTick, 0, 0);
    return result;
}

std::vector<std::string> ListTexts(HWND dialog, int id)
{
    std::vector<std::string> texts;
    LRESULT count = SendDlgItemMessageA(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = {};
        if (SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 255)
            SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        texts.push_back(text);
    }
    return texts;
}

std::function<void(HWND)> Choose(int id, const std::string& text)
{
    return [id, text](HWND dialog) {
        std::vector<std::string> texts = ListTexts(dialog, id);
        for (size_t i = 0; i < texts.size(); ++i) {
            if (texts[i] != text)
                continue;
            SendDlgItemMessageA(dialog, id, CB_SETCURSEL, i, 0);
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
            return;
        }
        ADD_FAILURE() << "list " << id << " has no item " << text;
    };
}

std::function<void(HWND)> Press(int id)
{
    return [id](HWND dialog) {
        if (id == IDC_WINDOWED || id == IDC_FULLSCREEN)
            CheckRadioButton(dialog, IDC_WINDOWED, IDC_FULLSCREEN, id);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    };
}

// ---- what the device shows ----

struct Picture {
    UINT width = 0;
    UINT height = 0;
    std::vector<BYTE> rgba;
    const BYTE* At(UINT x, UINT y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

bool Present(Application& application, Picture& picture)
{
    for (int i = 0; i < 3; ++i) {
        TakeMessages();
        application.AdvanceFrame();
    }
    BYTE* rgba = nullptr;
    if (!D3D9ReadPresentedFrame(application.device, &picture.width, &picture.height, &rgba))
        return false;
    picture.rgba.assign(rgba, rgba + static_cast<size_t>(picture.width) * picture.height * 4);
    D3D9FreeFrame(rgba);
    return picture.width > 0 && picture.height > 0;
}

// The start pose looks along the runway: sky above, the dark runway at the bottom.
void ExpectTheWorld(Application& application, const char* what)
{
    EXPECT_GT(application.scene.ObjectCount(), 0u) << what;
    Picture picture;
    ASSERT_TRUE(Present(application, picture)) << what;
    const BYTE* sky = picture.At(picture.width / 2, picture.height / 10);
    const BYTE* runway = picture.At(picture.width * 3 / 10, picture.height - picture.height / 20);
    EXPECT_GT(sky[2], 150) << what;
    EXPECT_GT(sky[2], sky[0]) << what;
    EXPECT_LT(runway[2], 150) << what << ": the runway is not drawn";
    EXPECT_LT(runway[0], 150) << what;
}

D3DSURFACE_DESC BackBuffer(IDirect3DDevice9* device)
{
    D3DSURFACE_DESC desc = {};
    IDirect3DSurface9* surface = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, 0, &surface))) {
        surface->GetDesc(&desc);
        surface->Release();
    }
    return desc;
}

class ChangeDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        char commandLine[] = "";
        ASSERT_TRUE(application.Initialize(GetModuleHandleA(nullptr), commandLine, SW_SHOWDEFAULT));
        TakeMessages();
        applicationProcedure = reinterpret_cast<WNDPROC>(GetWindowLongA(application.window, GWL_WNDPROC));
        SetWindowLongA(application.window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(TypingProcedure));
    }
    void TearDown() override
    {
        application.Shutdown();
        TakeMessages();
    }

    // File > Change Device, with the first batch of keys typed into what opens first; true
    // when the command ended with the quit message.
    bool ChangeDeviceQuits(std::vector<std::vector<SDL_Keycode>> batches)
    {
        keysToType = std::move(batches);
        nextBatch = 0;
        PostMessageA(application.window, kTypeKeys, 0, 0);
        SendMessageA(application.window, WM_COMMAND, MAKEWPARAM(ID_FILE_CHANGEDEVICE, 0), 0);
        return TakeMessages();
    }
    void ChangeDevice(std::vector<SDL_Keycode> keys)
    {
        // Escape reaching the main window instead would end the dialog through the quit message.
        EXPECT_FALSE(ChangeDeviceQuits({keys})) << "the keys went to the viewer, not to the dialog";
    }

    // Runs the dialog over a fresh enumeration with the user's choices; the edited record.
    DeviceSettings ChooseInDialog(std::vector<std::function<void(HWND)>> steps, INT_PTR* result)
    {
        ApplicationDeviceInitializer initializer;
        EXPECT_EQ(initializer.Enumerate(application.direct3d), S_OK);
        DeviceSettingsDialog dialog;
        dialog.initializer = &initializer;
        dialog.settings = application.deviceSettings;
        DialogDriver script;
        script.steps = std::move(steps);
        script.steps.push_back([](HWND dialogWindow) {
            driver->multisampleTypes = ListTexts(dialogWindow, IDC_MULTISAMPLETYPE);
            Press(IDOK)(dialogWindow);
        });
        script.dialog = &dialog;
        driver = &script;
        *result = DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), nullptr,
                                  DrivenProcedure, reinterpret_cast<LPARAM>(&dialog));
        driver = nullptr;
        lastMultisampleTypes = script.multisampleTypes;
        return dialog.settings;
    }

    Application application;
    std::vector<std::string> lastMultisampleTypes;
};

}  // namespace

TEST_F(ChangeDeviceTest, CancelBringsTheWorldBackOnTheSameDevice)
{
    IDirect3DDevice9* before = application.device;
    DeviceSettings settings = application.deviceSettings;
    ChangeDevice({SDLK_ESCAPE});
    EXPECT_EQ(application.device, before);
    EXPECT_EQ(std::memcmp(&application.deviceSettings, &settings, sizeof settings), 0) << "Cancel changes nothing";
    EXPECT_EQ(GetMenu(application.window), application.menu);
    ExpectTheWorld(application, "after Cancel");
}

TEST_F(ChangeDeviceTest, FourSamplesChosenInTheDialogGiveAMultisampledBackBuffer)
{
    INT_PTR result = 0;
    DeviceSettings chosen = ChooseInDialog({Choose(IDC_MULTISAMPLETYPE, "D3DMULTISAMPLE_4_SAMPLES")}, &result);
    ASSERT_EQ(result, IDOK);
    ASSERT_FALSE(lastMultisampleTypes.empty());
    EXPECT_EQ(lastMultisampleTypes.front(), "D3DMULTISAMPLE_NONE");
    ASSERT_EQ(chosen.windowedSettings.multisampleType, D3DMULTISAMPLE_4_SAMPLES) << "llvmpipe offers 4 samples";

    // OK at once keeps what the record holds where it is offered: the dialog's choice.
    application.deviceSettings = chosen;
    ChangeDevice({SDLK_RETURN});
    ASSERT_NE(application.device, nullptr);
    EXPECT_TRUE(application.deviceSettings.windowed);
    EXPECT_EQ(BackBuffer(application.device).MultiSampleType, D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(GetMenu(application.window), application.menu);
    ExpectTheWorld(application, "with 4 samples");
}

TEST_F(ChangeDeviceTest, FullscreenChosenInTheDialogDetachesTheMenuAndWindowedBringsItBack)
{
    INT_PTR result = 0;
    DeviceSettings chosen = ChooseInDialog({Press(IDC_FULLSCREEN)}, &result);
    ASSERT_EQ(result, IDOK);
    ASSERT_FALSE(chosen.windowed);
    const D3DDISPLAYMODE mode = chosen.fullscreenSettings.displayMode;

    application.deviceSettings = chosen;
    ChangeDevice({SDLK_RETURN});
    ASSERT_NE(application.device, nullptr);
    EXPECT_FALSE(application.deviceSettings.windowed);
    EXPECT_EQ(GetMenu(application.window), nullptr);
    EXPECT_EQ(GetWindowLongA(application.window, GWL_STYLE) & WS_POPUP, WS_POPUP);
    D3DSURFACE_DESC back = BackBuffer(application.device);
    EXPECT_EQ(back.Width, mode.Width);
    EXPECT_EQ(back.Height, mode.Height);
    EXPECT_EQ(application.viewportWidth, static_cast<INT>(mode.Width));
    EXPECT_EQ(application.viewportHeight, static_cast<INT>(mode.Height));
    ExpectTheWorld(application, "fullscreen");

    // And back into a window through the dialog again.
    chosen = ChooseInDialog({Press(IDC_WINDOWED)}, &result);
    ASSERT_EQ(result, IDOK);
    ASSERT_TRUE(chosen.windowed);
    application.deviceSettings = chosen;
    ChangeDevice({SDLK_RETURN});
    ASSERT_NE(application.device, nullptr);
    EXPECT_EQ(GetMenu(application.window), application.menu);
    EXPECT_EQ(GetWindowLongA(application.window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    ExpectTheWorld(application, "windowed again");
}

namespace {

// The real Direct3D object with one failure switched on: enumeration failing at the first
// display mode, or device creation refused. A refused creation types the next batch of
// keys, for the message box that follows it.
class FailingDirect3D : public IDirect3D9 {
public:
    IDirect3D9* real = nullptr;
    bool failEnumeration = false;
    bool failCreation = false;
    int createCalls = 0;
    ULONG references = 1;

    ~FailingDirect3D() { SafeRelease(real); }

    HRESULT QueryInterface(REFIID riid, void** object) override { return real->QueryInterface(riid, object); }
    ULONG AddRef() override { return ++references; }
    ULONG Release() override { return --references; }  // owned by the test
    UINT GetAdapterCount() override { return real->GetAdapterCount(); }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        return real->GetAdapterIdentifier(adapter, flags, identifier);
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override
    {
        return real->GetAdapterModeCount(adapter, format);
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* displayMode) override
    {
        if (failEnumeration)
            return D3DERR_INVALIDCALL;
        return real->EnumAdapterModes(adapter, format, mode, displayMode);
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override
    {
        return real->GetAdapterDisplayMode(adapter, displayMode);
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT backBuffer,
                            BOOL windowed) override
    {
        return real->CheckDeviceType(adapter, type, adapterFormat, backBuffer, windowed);
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override
    {
        return real->CheckDeviceFormat(adapter, type, adapterFormat, usage, resourceType, checkFormat);
    }
    HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, BOOL windowed,
                                       D3DMULTISAMPLE_TYPE multiSampleType, DWORD* qualityLevels) override
    {
        return real->CheckDeviceMultiSampleType(adapter, type, surfaceFormat, windowed, multiSampleType, qualityLevels);
    }
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override
    {
        return real->CheckDepthStencilMatch(adapter, type, adapterFormat, renderTargetFormat, depthStencilFormat);
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        return real->GetDeviceCaps(adapter, type, caps);
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                         D3DPRESENT_PARAMETERS* presentation, IDirect3DDevice9** device) override
    {
        ++createCalls;
        if (!failCreation)
            return real->CreateDevice(adapter, type, focusWindow, flags, presentation, device);
        PostMessageA(focusWindow, kTypeKeys, 0, 0);
        return D3DERR_NOTAVAILABLE;
    }
};

class ChangeDeviceFailureTest : public ChangeDeviceTest {
protected:
    void SetUp() override
    {
        ChangeDeviceTest::SetUp();
        direct3d.real = application.direct3d;  // the Application's reference passes to the wrapper
        application.direct3d = &direct3d;
    }
    // Outlives TearDown, where the Application lets go of it.
    FailingDirect3D direct3d;
};

}  // namespace

TEST_F(ChangeDeviceFailureTest, FailedEnumerationSaysSoAndEndsTheRun)
{
    direct3d.failEnumeration = true;
    // Enter dismisses the message box; the dialog never opens.
    EXPECT_TRUE(ChangeDeviceQuits({{SDLK_RETURN}}));
    EXPECT_EQ(direct3d.createCalls, 0);
    EXPECT_TRUE(IsWindow(application.window));
}

TEST_F(ChangeDeviceFailureTest, RefusedDeviceSaysSoAndEndsTheRunWithoutADevice)
{
    direct3d.failCreation = true;
    // Enter presses OK in the dialog, then Enter dismisses the message box.
    EXPECT_TRUE(ChangeDeviceQuits({{SDLK_RETURN}, {SDLK_RETURN}}));
    EXPECT_EQ(direct3d.createCalls, 1);
    EXPECT_EQ(application.device, nullptr);
    // The frames until the loop sees the quit message draw nothing and harm nothing.
    application.AdvanceFrame();
    SendMessageA(application.window, WM_SIZE, SIZE_RESTORED, 0);
    SendMessageA(application.window, WM_COMMAND, MAKEWPARAM(ID_FILLMODE_SOLID, 0), 0);
}
