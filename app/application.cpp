// Start-up, the message loop, the frame and the shutdown of the Application.
#include "app/application.h"

#include "platform/win32/placeholder_frame.h"
#include "resources/resource.h"

#include <cstdio>
#include <cstring>

namespace {

const char kWindowTitle[] = "Tessaly";
const char kStartWorld[] = "Data\\AnimLandscape.iwf";
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 400;
// Red 121, green 211, blue 255: the sky behind everything.
constexpr D3DCOLOR kClearColour = 0x0079D3FF;

// The frame-rate text of the timer and the caption made from it.
char frameRateText[FrameTimer::kFrameRateTextSize + 1];
char captionText[sizeof kWindowTitle + 3 + sizeof frameRateText];

char* CopyText(const char* text)
{
    size_t size = std::strlen(text) + 1;
    char* copy = new char[size];
    std::memcpy(copy, text, size);
    return copy;
}

void ShowFatalError(HWND owner, const char* text) { MessageBoxA(owner, text, "Fatal Error!", MB_ICONERROR); }

}  // namespace

Application::Application() = default;

Application::~Application() { Shutdown(); }

bool Application::Initialize(HINSTANCE, LPSTR, int)
{
    worldFileName = CopyText(kStartWorld);
    if (!SetUpDisplay() || !LoadWorld()) {
        Shutdown();
        return false;
    }
    SetUpPlayer();
    return true;
}

// The window the device will draw into, made as the device initializer makes it for a
// windowed start: an overlapped 400 x 400 window at a place the desktop chooses, hidden
// until the display is set up. Its messages reach this object through the creation parameter.
bool Application::CreateMainWindow()
{
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass = {};
    windowClass.style = CS_BYTEALIGNCLIENT | CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    windowClass.lpszClassName = kWindowTitle;
    RegisterClassA(&windowClass);
    window = CreateWindowExA(0, kWindowTitle, kWindowTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                             kWindowWidth, kWindowHeight, nullptr, nullptr, instance, this);
    return window != nullptr;
}

bool Application::SetUpDisplay()
{
    if (!CreateMainWindow()) {
        ShowFatalError(window, "Device creation failed. The application will now exit.");
        return false;
    }

    HINSTANCE instance = GetModuleHandleA(nullptr);
    icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAINICON));
    menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAINMENU));
    SetClassLongA(window, GCL_HICON, reinterpret_cast<LONG_PTR>(icon));
    SetMenu(window, menu);  // windowed display carries the menu bar
    CheckMenuRadioItem(menu, ID_FILLMODE_SOLID, ID_FILLMODE_WIREFRAME, ID_FILLMODE_SOLID, MF_BYCOMMAND);
    CheckMenuRadioItem(menu, ID_CAMERA_FIRSTPERSON, ID_CAMERA_ORBIT, ID_CAMERA_FIRSTPERSON, MF_BYCOMMAND);

    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    viewportX = client.left;
    viewportY = client.top;
    viewportWidth = client.right - client.left;
    viewportHeight = client.bottom - client.top;
    ShowWindow(window, SW_SHOW);
    return true;
}

bool Application::LoadWorld()
{
    // Until the scene exists there is no world to read, and an empty sky is a valid start.
    return true;
}

void Application::SetUpPlayer() { active = true; }

int Application::RunMessageLoop()
{
    for (;;) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT)
                return 0;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            AdvanceFrame();
        }
    }
}

void Application::AdvanceFrame()
{
    timer.Advance(0.0f);
    if (!active)
        return;

    // The caption keeps its plain title until the whole-number rate first changes.
    if (timer.FrameRate(nullptr) != shownFrameRate) {
        shownFrameRate = timer.FrameRate(frameRateText);
        std::snprintf(captionText, sizeof captionText, "%s : %s", kWindowTitle, frameRateText);
        SetWindowTextA(window, captionText);
    }

    PresentFrame();
}

// The frame while there is no Direct3D device: the client area cleared to the sky colour
// under the menu bar. The device's Clear, BeginScene, scene drawing, EndScene and Present
// take its place.
void Application::PresentFrame()
{
    if (device == nullptr)
        PresentClearedFrame(window, kClearColour & 0x00FFFFFF);
}

bool Application::Shutdown()
{
    SafeRelease(device);
    SafeRelease(direct3d);
    if (menu != nullptr) {
        DestroyMenu(menu);
        menu = nullptr;
    }
    if (window != nullptr) {
        SetMenu(window, nullptr);
        DestroyWindow(window);
        window = nullptr;
    }
    delete[] worldFileName;
    worldFileName = nullptr;
    return true;
}
