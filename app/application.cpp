// Start-up, the message loop, the frame and the shutdown of the Application.
#include "app/application.h"

#include "app/fixed_render_states.h"
#include "device/device_initializer.h"
#include "platform/own_text.h"
#include "resources/resource.h"
#include "view/start_pose.h"

#include <cstdio>
#include <cstring>

namespace {

const char kWindowTitle[] = "Tessaly";
const char kStartWorld[] = "Data\\AnimLandscape.iwf";
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 400;

// The frame-rate text of the timer and the caption made from it.
char frameRateText[FrameTimer::kFrameRateTextSize + 1];
char captionText[sizeof kWindowTitle + 3 + sizeof frameRateText];

void ShowFatalError(HWND owner, const char* text)
{
    MessageBoxA(owner, text, "Fatal Error!", MB_ICONERROR);
}

// Movement presets of the two camera modes.
struct CameraPreset {
    float maxHorizontalSpeed;
    float maxVerticalSpeed;
    float friction;
    D3DXVECTOR3 offset;
};
const CameraPreset kFirstPersonPreset = {90.0f, 90.0f, 400.0f, D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
const CameraPreset kOrbitPreset = {0.0f, 0.0f, 0.0f, D3DXVECTOR3(0.0f, 0.0f, -20.0f)};

}  // namespace

Application::Application() = default;

Application::~Application()
{
    Shutdown();
}

bool Application::Initialize(HINSTANCE, LPSTR, int)
{
    worldFileName = CopyText(kStartWorld);
    // A failed step has shown its message already; a world that loads neither way shows none.
    if (!SetUpDisplay() || !CheckDeviceCapabilities() || !LoadWorld()) {
        Shutdown();
        return false;
    }
    SetUpPlayer();
    ApplyRenderStates();
    return true;
}

bool Application::SetUpDisplay()
{
    ApplicationDeviceInitializer initializer;
    direct3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (direct3d == nullptr) {
        ShowFatalError(window, "No compatible Direct3D object could be created.");
        return false;
    }
    if (FAILED(initializer.Enumerate(direct3d))) {
        ShowFatalError(window, "Device enumeration failed. The application will now exit.");
        return false;
    }
    D3DDISPLAYMODE match = {640, 480, 0, D3DFMT_UNKNOWN};
    initializer.FindBestFullscreenSettings(deviceSettings, &match, false, false);
    initializer.FindBestWindowedSettings(deviceSettings, false, false);

    if (FAILED(initializer.CreateDisplay(deviceSettings, 0, nullptr, WindowProcedure, kWindowTitle, kWindowWidth,
                                         kWindowHeight, this))) {
        // The window the initializer made, if any, is still ours to destroy.
        window = initializer.window;
        ShowFatalError(window, "Device creation failed. The application will now exit.");
        return false;
    }
    device = initializer.GetDevice();
    window = initializer.window;

    HINSTANCE instance = GetModuleHandleA(nullptr);
    icon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAINICON));
    menu = LoadMenuA(instance, MAKEINTRESOURCEA(IDR_MAINMENU));
    SetClassLongA(window, GCL_HICON, reinterpret_cast<LONG_PTR>(icon));
    if (deviceSettings.windowed)
        SetMenu(window, menu);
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

void Application::UnbindDeviceResources()
{
    if (device == nullptr)
        return;
    device->SetStreamSource(0, nullptr, 0, 0);
    device->SetIndices(nullptr);
    device->SetTexture(0, nullptr);
}

// Clear the scene, hand it the device and texture format, and load `path`: as a
// world file first, and when that fails as an X file.
bool Application::LoadIntoScene(const char* path)
{
    const DeviceModeSettings& active = deviceSettings.ActiveSettings();
    bool hardwareVertexProcessing = active.vertexProcessingType != SOFTWARE_VP;
    D3DCAPS9 caps = {};
    if (direct3d != nullptr)
        direct3d->GetDeviceCaps(active.adapterOrdinal, active.deviceType, &caps);
    scene.Clear();
    scene.SetDevice(device, hardwareVertexProcessing);
    scene.SetTextureFormat(textureFormat);
    if (scene.LoadIwf(path, caps.MaxActiveLights, 0))
        return true;
    return scene.LoadXFile(path);
}

bool Application::LoadWorld()
{
    UnbindDeviceResources();
    return LoadIntoScene(worldFileName);
}

void Application::SetUpPlayer()
{
    active = true;
    SelectCameraMode(FirstPerson);
    player.Shift(kStartPosition - player.position, false);
    player.Rotate(kStartPitch, kStartYaw, 0.0f);
    camera->SetFieldOfView(kStartFieldOfView);
    SetCameraViewport();
}

void Application::SetCameraViewport()
{
    if (camera == nullptr)
        return;
    camera->SetViewport(DWORD(viewportX), DWORD(viewportY), DWORD(viewportWidth), DWORD(viewportHeight), kNearPlane,
                        kFarPlane, nullptr);
}

void Application::SelectCameraMode(CameraMode mode)
{
    player.SetCameraMode(mode);
    camera = player.camera;
    const CameraPreset& preset = mode == Orbit ? kOrbitPreset : kFirstPersonPreset;
    player.gravity = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    player.maxHorizontalSpeed = preset.maxHorizontalSpeed;
    player.maxVerticalSpeed = preset.maxVerticalSpeed;
    player.friction = preset.friction;
    player.SetCameraOffset(preset.offset);
    player.cameraLag = 0.0f;
}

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

    if (device == nullptr)
        return;
    if (deviceLost) {
        if (device->TestCooperativeLevel() != D3DERR_DEVICENOTRESET)
            return;
        ApplicationDeviceInitializer initializer;
        initializer.ResetDisplay(device, deviceSettings, window);
        ApplyRenderStates();
        deviceLost = false;
    }

    ProcessInput();
    scene.Animate(timer);

    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColour, 1.0f, 0);
    device->BeginScene();
    if (camera != nullptr)
        scene.Render(*camera);
    device->EndScene();
    if (FAILED(device->Present(nullptr, nullptr, nullptr, nullptr)))
        deviceLost = true;
}

bool Application::Shutdown()
{
    UnbindDeviceResources();
    scene.Clear();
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
