// The main window's messages: routed to the Application through the window's user
// data, then handled by message and by menu command.
#include "app/application.h"
#include "app/fixed_render_states.h"
#include "device/device_initializer.h"
#include "platform/own_text.h"
#include "device/device_settings_dialog.h"
#include "resources/resource.h"
#include "view/start_pose.h"

#include <cstdio>
#include <cstring>

namespace {

// Filter pairs of the open-file dialog, and the pair chosen last (1 is the first).
const char kOpenFilter[] =
    "All Supported Formats\0*.IWF;*.BWF;*.X\0"
    "Interchangable World Format (*.iwf,*.bwf)\0*.IWF;*.BWF\0"
    "DirectX Mesh Files (*.x)\0*.X\0";
// Kept for the life of the process, so the next dialog opens on the same pair.
DWORD openFilterIndex = 1;

// An empty reason means the loader had nothing particular to say, and a general one takes its
// place. Text past 1023 characters is cut off by snprintf.
void ReportOpenFailure(HWND owner, const char* fileName, const char* reason)
{
    char text[1024];
    std::snprintf(text, sizeof text, "Could not open %s: %s.", fileName,
                  reason[0] != '\0' ? reason : "not a world or .x file");
    MessageBoxA(owner, text, "Error.", MB_ICONERROR);
}

// Both ends belong to the range.
bool InRange(UINT command, UINT first, UINT last) { return command >= first && command <= last; }

}  // namespace

// CreateWindowEx must be given the Application as its last argument: WM_CREATE stores that pointer
// in the window's user data, and later messages find their object through it.
LRESULT CALLBACK Application::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* application = reinterpret_cast<Application*>(GetWindowLongA(window, GWL_USERDATA));
    if (application == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);  // messages before WM_CREATE
    return application->HandleWindowMessage(window, message, wParam, lParam);
}

LRESULT Application::HandleWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return 0;
    // Neither message is passed on to DefWindowProcA, whose answer to WM_CLOSE would be to destroy
    // the window.
    case WM_DESTROY:
    case WM_CLOSE:
        // Closing does not destroy the window: Shutdown does.
        PostQuitMessage(0);
        return 0;
    case WM_SIZE: ResizeDisplay(wParam); return 0;
    case WM_KEYDOWN:
        // The high bits of GetKeyState's result tell that Shift is down; the low bit is just its
        // toggle state and is masked away.
        if (wParam == VK_RETURN && (GetKeyState(VK_SHIFT) & 0xFF00) != 0)
            ToggleFullscreen();
        else if (wParam == VK_ESCAPE)
            PostQuitMessage(0);
        return 0;
    case WM_COMMAND: {
        UINT command = LOWORD(wParam);
        if (command == ID_FILE_EXIT) {
            // Sent rather than posted, so the quit goes through the WM_CLOSE case above before
            // this call returns.
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        }
        if (command == ID_FILE_CHANGEDEVICE) {
            ChangeDevice();
        } else if (command == ID_FILLMODE_SOLID) {
            // Solid goes straight to the device; every other choice is validated first.
            fillMode = D3DFILL_SOLID;
            if (device != nullptr)
                device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
            UpdateRenderStateMenu();
        } else if (command == ID_FILLMODE_WIREFRAME) {
            fillMode = D3DFILL_WIREFRAME;
            ApplyRenderStates();
        } else if (InRange(command, ID_MIPFILTER_NONE, ID_MIPFILTER_LINEAR)) {
            // The ids of a group are consecutive from "none", so the difference is the filter
            // value itself: the linear item gives 2, D3DTEXF_LINEAR. The two groups below work the
            // same way.
            mipFilter = static_cast<D3DTEXTUREFILTERTYPE>(command - ID_MIPFILTER_NONE);
            ApplyRenderStates();
        } else if (InRange(command, ID_MINFILTER_NONE, ID_MINFILTER_ANISOTROPIC)) {
            minFilter = static_cast<D3DTEXTUREFILTERTYPE>(command - ID_MINFILTER_NONE);
            ApplyRenderStates();
        } else if (InRange(command, ID_MAGFILTER_NONE, ID_MAGFILTER_ANISOTROPIC)) {
            magFilter = static_cast<D3DTEXTUREFILTERTYPE>(command - ID_MAGFILTER_NONE);
            ApplyRenderStates();
        } else if (InRange(command, ID_MAXANISOTROPY_1, ID_MAXANISOTROPY_64)) {
            // Here the offset is an index into the table, not the anisotropy itself.
            // ApplyRenderStates may still lower the value to what the device supports.
            maxAnisotropy = kAnisotropyValues[command - ID_MAXANISOTROPY_1];
            ApplyRenderStates();
        } else if (command == ID_FILE_OPEN) {
            OpenWorldFile();
        } else if (command == ID_CAMERA_FIRSTPERSON) {
            CheckMenuRadioItem(menu, ID_CAMERA_FIRSTPERSON, ID_CAMERA_ORBIT, ID_CAMERA_FIRSTPERSON, MF_BYCOMMAND);
            SelectCameraMode(FirstPerson);
        } else if (command == ID_CAMERA_ORBIT) {
            CheckMenuRadioItem(menu, ID_CAMERA_FIRSTPERSON, ID_CAMERA_ORBIT, ID_CAMERA_ORBIT, MF_BYCOMMAND);
            SelectCameraMode(Orbit);
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_DROPFILES: {
        // Of several files dropped at once, the first is opened, as one File > Open would.
        auto* drop = reinterpret_cast<HDROP>(wParam);
        char fileName[4096] = {};
        UINT length = DragQueryFileA(drop, 0, fileName, sizeof fileName);
        // Frees the drop's memory, so the name has to be copied out before this.
        DragFinish(drop);
        // A length of zero means that no name came out of the drop.
        if (length > 0 && length < sizeof fileName)
            OpenNamedFile(fileName);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A second button while the first is held sets the anchor again.
        SetCapture(window);
        // ProcessInput measures the mouse travel from this point and puts the cursor back on it
        // every frame while the capture lasts.
        GetCursorPos(&dragAnchor);
        return 0;
    case WM_LBUTTONUP:
    // Releasing either button ends the drag, even if the other is still held.
    case WM_RBUTTONUP: ReleaseCapture(); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

// A minimized window only clears the active flag: its size, the camera and the device are left
// alone until it is restored.
void Application::ResizeDisplay(WPARAM sizeType)
{
    if (sizeType == SIZE_MINIMIZED) {
        active = false;
        return;
    }
    active = true;
    RECT client = {0, 0, 0, 0};
    GetClientRect(window, &client);
    viewportWidth = client.right - client.left;
    viewportHeight = client.bottom - client.top;
    // The size is recorded even before there is a device, as WM_SIZE can arrive while the window
    // is still being set up.
    if (device == nullptr)
        return;
    SetCameraViewport();
    ApplicationDeviceInitializer initializer;
    initializer.ResetDisplay(device, deviceSettings, nullptr);
    ApplyRenderStates();
}

// The flag is flipped first because ResetDisplay works from the settings. The viewport is measured
// after the reset, when the window has its new size; in fullscreen it comes from the display mode
// instead.
void Application::ToggleFullscreen()
{
    deviceSettings.windowed = !deviceSettings.windowed;
    ApplicationDeviceInitializer initializer;
    initializer.ResetDisplay(device, deviceSettings, window);
    if (deviceSettings.windowed) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(window, &client);
        viewportWidth = client.right - client.left;
        viewportHeight = client.bottom - client.top;
    } else {
        viewportWidth = INT(deviceSettings.fullscreenSettings.displayMode.Width);
        viewportHeight = INT(deviceSettings.fullscreenSettings.displayMode.Height);
    }
    SetCameraViewport();
    ApplyRenderStates();
    if (deviceSettings.windowed)
        SetMenu(window, menu);
}

bool Application::OpenWorldFile()
{
    // Starts empty so that the dialog proposes no file name.
    char fileName[260] = {};
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = window;
    dialog.lpstrFilter = kOpenFilter;
    dialog.nFilterIndex = openFilterIndex;
    dialog.lpstrFile = fileName;
    dialog.nMaxFile = sizeof(fileName) - 1;
    // OFN_NOCHANGEDIR keeps the working directory where it was, so relative paths used elsewhere
    // still resolve after browsing.
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
    // False covers both a cancelled dialog and a failed one; the remembered filter stays as it
    // was.
    if (!GetOpenFileNameA(&dialog))
        return false;
    openFilterIndex = dialog.nFilterIndex;

    return OpenNamedFile(fileName);
}

bool Application::OpenNamedFile(const char* fileName)
{
    // Every file is tried as a world first, whatever its extension says.
    if (!LoadIntoScene(fileName)) {
        // Say why, and give the user back the world they had rather than an empty sky.
        ReportOpenFailure(window, fileName, scene.LoadFailure());
        LoadWorld();
        return false;
    }
    // The name changes only after a successful load, so a failed one leaves the old name in place.
    // The buffer is owned here and freed before the copy is made, so fileName must not point into
    // it.
    delete[] worldFileName;
    worldFileName = CopyText(fileName);
    return true;
}

// The order is: drop the world, enumerate, ask the user, release the old device, create the new
// one, measure the viewport, reload the world, set the states. A failed enumeration or creation
// posts a quit and leaves the scene empty.
void Application::ChangeDevice()
{
    ApplicationDeviceInitializer initializer;
    DeviceSettingsDialog dialog;

    // The world is let go first: whatever the user picks, it is loaded again afterwards
    // for the device the dialog ends on.
    UnbindDeviceResources();
    scene.Clear();
    if (FAILED(initializer.Enumerate(direct3d))) {
        MessageBoxA(window, "Device enumeration failed. The application will now exit.", "Fatal Error!", MB_ICONERROR);
        PostQuitMessage(0);
        return;
    }

    if (dialog.Run(&initializer, &deviceSettings, nullptr) != IDOK) {
        LoadWorld();  // the world comes back on the device it was on
        return;
    }
    // The settings are taken over only after OK, so a cancelled dialog changes nothing.
    deviceSettings = dialog.settings;

    // The scene and the bound resources went first, so nothing loaded for the old device outlives
    // it here.
    SafeRelease(device);
    // A loss reported by the old device says nothing about the new one.
    deviceLost = false;
    if (FAILED(initializer.CreateDisplay(deviceSettings, 0, window, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT,
                                         nullptr))) {
        MessageBoxA(window, "Device creation failed. The application will now exit.", "Fatal Error!", MB_ICONERROR);
        PostQuitMessage(0);
        return;
    }
    device = initializer.GetDevice();

    if (deviceSettings.windowed) {
        RECT client = {0, 0, 0, 0};
        GetClientRect(window, &client);
        viewportWidth = client.right - client.left;
        viewportHeight = client.bottom - client.top;
    } else {
        viewportWidth = INT(deviceSettings.fullscreenSettings.displayMode.Width);
        viewportHeight = INT(deviceSettings.fullscreenSettings.displayMode.Height);
    }
    SetCameraViewport();
    if (deviceSettings.windowed)
        SetMenu(window, menu);
    LoadWorld();
    // A new device starts with default states, so the user's choices have to be sent again; the
    // cancelled path above keeps its device and needs no such call.
    ApplyRenderStates();
}
