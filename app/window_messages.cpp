// The main window's messages: routed to the Application through the window's user
// data, then handled by message and by menu command.
#include "app/application.h"

#include "resources/resource.h"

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
    case WM_CREATE:
        return 0;
    case WM_DESTROY:
    case WM_CLOSE:
        // Closing does not destroy the window: Shutdown does.
        PostQuitMessage(0);
        return 0;
    case WM_SIZE:
        ResizeDisplay(wParam);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case ID_FILE_EXIT:
            SendMessageA(window, WM_CLOSE, 0, 0);
            return 0;
        case ID_CAMERA_FIRSTPERSON:
            CheckMenuRadioItem(menu, ID_CAMERA_FIRSTPERSON, ID_CAMERA_ORBIT, ID_CAMERA_FIRSTPERSON, MF_BYCOMMAND);
            break;
        case ID_CAMERA_ORBIT:
            CheckMenuRadioItem(menu, ID_CAMERA_FIRSTPERSON, ID_CAMERA_ORBIT, ID_CAMERA_ORBIT, MF_BYCOMMAND);
            break;
        default:
            break;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // A second button while the first is held sets the anchor again.
        SetCapture(window);
        GetCursorPos(&dragAnchor);
        return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        ReleaseCapture();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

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
}
