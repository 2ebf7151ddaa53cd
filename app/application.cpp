// Start-up, the message loop, the frame and the shutdown of the Application.
#include "app/application.h"

#include "app/fixed_render_states.h"
#include "device/device_initializer.h"
#include "platform/own_text.h"
#include "resources/resource.h"
#include "app/command_line.h"
#include "app/file_kind.h"
#include "view/start_pose.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char kWindowTitle[] = "Tessaly";
const char kStartWorld[] = "Data\\AnimLandscape.iwf";
constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 400;
// Minimised, the loop sleeps this long at most between passes instead of spinning.
constexpr DWORD kIdleWaitMilliseconds = 10;

// The frame-rate text of the timer and the caption made from it.
char frameRateText[FrameTimer::kFrameRateTextSize + 1];
char captionText[sizeof kWindowTitle + 3 + sizeof frameRateText];

void ShowFatalError(HWND owner, const char* text) { MessageBoxA(owner, text, "Fatal Error!", MB_ICONERROR); }

// A start that cannot go on says why on stderr and, for a start with no terminal to
// read that (a desktop launcher's), in a message box as well.
void ReportStartFailure(const std::string& problem, bool inDialog)
{
    std::fprintf(stderr, "tessaly: %s\n", problem.c_str());
    if (!inDialog)
        return;
    std::string text = problem;
    text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    MessageBoxA(nullptr, text.c_str(), kWindowTitle, MB_ICONERROR);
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

// The folder of the running executable, with its trailing slash; empty when unknown.
std::string ExecutableFolder()
{
    std::vector<char> path(4096);
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return "";
    std::string text(path.data(), size_t(length));
    return text.substr(0, text.rfind('/') + 1);
}

std::string WorkingFolder()
{
    std::vector<char> path(4096);
    if (getcwd(path.data(), path.size()) == nullptr)
        return "";
    return std::string(path.data()) + "/";
}

// The start-up world where the working folder has it, as always; started from elsewhere,
// the one beside the executable (the build folder's) or the installed one. False when
// none has it, with `problem` saying every place tried.
bool FindStartWorld(std::string& found, std::string& problem)
{
    const char* relative = "Data/AnimLandscape.iwf";
    if (cli::FileProblem(kStartWorld).empty()) {
        found = kStartWorld;
        return true;
    }
    std::vector<std::string> tried = {WorkingFolder() + relative};
    auto addPlace = [&tried](const std::filesystem::path& path) {
        std::string place = path.lexically_normal().string();
        if (std::find(tried.begin(), tried.end(), place) == tried.end())
            tried.push_back(place);
    };
    std::string beside = ExecutableFolder();
    if (!beside.empty()) {
        addPlace(std::filesystem::path(beside) / relative);
        // An installed tree moved elsewhere as a whole still finds its data.
        addPlace(std::filesystem::path(beside) / TESSALY_DATA_FROM_BINARIES / relative);
    }
    addPlace(std::filesystem::path(TESSALY_DATA_DIR) / relative);
    for (size_t i = 1; i < tried.size(); ++i) {
        if (cli::FileProblem(tried[i]).empty()) {
            found = tried[i];
            return true;
        }
    }
    problem = std::string("the start-up world ") + relative + " was not found; looked for:\n";
    for (const std::string& path : tried)
        problem += "  " + path + "\n";
    problem += "Start tessaly from the folder that holds Data/, or name a file: tessaly FILE";
    return false;
}

}  // namespace

Application::Application() = default;

Application::~Application() { Shutdown(); }

// The command line, when not empty, names the file to open instead of the start-up world.
bool Application::Initialize(HINSTANCE, LPSTR commandLine, int)
{
    const bool named = commandLine != nullptr && commandLine[0] != '\0';
    std::string startFile;
    if (named) {
        std::string problem = cli::FileProblem(commandLine);
        if (!problem.empty()) {
            ReportStartFailure(std::string("cannot open ") + commandLine + ": " + problem, startFailuresInDialog);
            return false;
        }
        startFile = commandLine;
    } else if (std::string problem; !FindStartWorld(startFile, problem)) {
        ReportStartFailure(problem, startFailuresInDialog);
        return false;
    }
    worldFileName = CopyText(startFile.c_str());
    // A failed step has shown its message already.
    if (!SetUpDisplay() || !CheckDeviceCapabilities()) {
        Shutdown();
        return false;
    }
    if (!LoadWorld()) {
        ReportStartFailure(std::string("cannot open ") + worldFileName + ": " + cli::WhyNeitherKind(worldFileName),
                           startFailuresInDialog);
        Shutdown();
        return false;
    }
    DragAcceptFiles(window, TRUE);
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
            if (!active)
                MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleWaitMilliseconds, QS_ALLINPUT);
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
