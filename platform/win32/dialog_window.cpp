// Modal dialogs in top-level windows of their own, as on Windows: a dialog may be larger
// than its owner, and an owner that is hidden or not yet shown (a failure at start-up)
// does not hide it. The dialog's window is measured before it is shown, centred over
// its owner (or the screen), kept above it by the window manager, and the owner is
// disabled while the dialog runs. The modal loop keeps dispatching every window's
// messages and keeps drawing the owners' last frames under the dialog.
#include "platform/win32/internal.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace {

// ImGui fits a window to its content only up to the display's size: a dialog is measured
// in a hidden window larger than any dialog, then shown at its size.
constexpr int kMeasuringWidth = 1280, kMeasuringHeight = 960;

bool ShowsOnScreen(HWND window)
{
    return win32::IsLiveWindow(window) && window->sdl != nullptr && window->visible && !window->minimized;
}

// An owner a dialog can be centred on: shown, and not a speck that has not been given its size yet.
bool IsPlaceToCentreOn(HWND owner)
{
    RECT rect;
    return ShowsOnScreen(owner) && GetWindowRect(owner, &rect) && rect.right - rect.left >= 32 &&
           rect.bottom - rect.top >= 32;
}

HWND CreateDialogWindow(HWND owner, const std::string& caption)
{
    win32::RegisterDialogClasses();
    return CreateWindowExA(0, "#32770", caption.c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, 0, 0,
                           kMeasuringWidth, kMeasuringHeight, owner, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// Over the owner when the user can see it, else in the middle of the screen; never off the screen.
void Place(HWND host, HWND owner, int width, int height)
{
    int display = 0;
    if (IsPlaceToCentreOn(owner))
        display = std::max(SDL_GetWindowDisplayIndex(owner->sdl), 0);
    SDL_Rect bounds = {0, 0, 0, 0};
    if (SDL_GetDisplayUsableBounds(display, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0)
        SDL_GetDisplayBounds(display, &bounds);
    int x = bounds.x + (bounds.w - width) / 2;
    int y = bounds.y + (bounds.h - height) / 2;
    RECT rect;
    if (IsPlaceToCentreOn(owner) && GetWindowRect(owner, &rect)) {
        x = (rect.left + rect.right - width) / 2;
        y = (rect.top + rect.bottom - height) / 2;
    }
    if (bounds.w > 0 && bounds.h > 0) {
        x = std::clamp(x, bounds.x, std::max(bounds.x, bounds.x + bounds.w - width));
        y = std::clamp(y, bounds.y, std::max(bounds.y, bounds.y + bounds.h - height));
    }
    SDL_SetWindowPosition(host->sdl, x, y);
}

// The size the dialog's last frame asked for, in window pixels.
bool WantedSize(const ModalDialog* dialog, int* width, int* height)
{
    *width = static_cast<int>(std::ceil(dialog->wantedWidth));
    *height = static_cast<int>(std::ceil(dialog->wantedHeight));
    return *width > 0 && *height > 0;
}

void Show(HWND host, HWND owner, const ModalDialog* dialog)
{
    int width = 0, height = 0;
    if (WantedSize(dialog, &width, &height))
        SDL_SetWindowSize(host->sdl, width, height);
    SDL_GetWindowSize(host->sdl, &width, &height);
    Place(host, owner, width, height);
    // Transient for its owner before it is mapped, so the window manager keeps it above.
    if (ShowsOnScreen(owner))
        SDL_SetWindowModalFor(host->sdl, owner->sdl);
    ShowWindow(host, SW_SHOW);
    if (win32::IsLiveWindow(host) && host->sdl != nullptr) {
        // Once more after mapping: some window managers place a new window by their own rule.
        Place(host, owner, width, height);
        SDL_RaiseWindow(host->sdl);
        SetFocus(host);
    }
}

// A dialog whose content grows (a problem line under the file name) gets a window to fit.
void Refit(HWND host, const ModalDialog* dialog)
{
    int width = 0, height = 0, current = 0, currentHeight = 0;
    if (!WantedSize(dialog, &width, &height))
        return;
    SDL_GetWindowSize(host->sdl, &current, &currentHeight);
    if (width != current || height != currentHeight)
        SDL_SetWindowSize(host->sdl, width, height);
}

// The dialog's window and every window it is over, each showing its last frame.
void DrawChain(HWND host)
{
    win32::ComposeAndSwap(host);
    for (HWND window = win32::IsLiveWindow(host) ? host->parent : nullptr; win32::IsLiveWindow(window);
         window = window->parent)
        if (ShowsOnScreen(window))
            win32::ComposeAndSwap(window);
}

}  // namespace

namespace win32 {

HWND TopLevelOwner(HWND window)
{
    while (IsLiveWindow(window) && (window->style & WS_CHILD) && window->parent != nullptr)
        window = window->parent;
    return IsLiveWindow(window) && window->sdl != nullptr && window->imgui != nullptr ? window : nullptr;
}

HWND ModalWindowOver(HWND window)
{
    for (bool deeper = true; deeper && IsLiveWindow(window);) {
        deeper = false;
        for (HWND other : LiveWindows())
            if (other->parent == window && other->sdl != nullptr && !other->modals.empty()) {
                window = other;
                deeper = true;
                break;
            }
    }
    return window;
}

bool BeginDialogFrame(const char* id, float width, float height)
{
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f), ImGuiCond_Always);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    if (width > 0.0f && height > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, height), ImGuiCond_Always);
    else
        flags |= ImGuiWindowFlags_AlwaysAutoResize;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(12.0f, 10.0f));
    return ImGui::Begin(id, nullptr, flags);
}

void EndDialogFrame(ModalDialog* dialog)
{
    ImVec2 size = ImGui::GetWindowSize();
    dialog->wantedWidth = size.x;
    dialog->wantedHeight = size.y;
    ImGui::End();
    ImGui::PopStyleVar(2);
}

bool RunModal(HWND owner, ModalDialog* dialog, HWND host)
{
    if (dialog == nullptr)
        return false;
    if (!IsLiveWindow(owner))
        owner = nullptr;
    const bool ownHost = host == nullptr;
    if (ownHost)
        host = CreateDialogWindow(owner, dialog->caption);
    if (!IsLiveWindow(host) || host->sdl == nullptr || host->imgui == nullptr) {
        if (ownHost && IsLiveWindow(host))
            DestroyWindow(host);
        return false;
    }
    host->modals.push_back(dialog);
    const BOOL ownerWasDisabled = owner != nullptr ? EnableWindow(owner, FALSE) : TRUE;
    if (owner != nullptr)
        DivertQueuedKeys(owner, host);

    bool quit = false, shown = false;
    int code = 0;
    while (IsLiveWindow(host) && !dialog->ended && !quit) {
        // A pass of at most a frame's time, so that a window that keeps posting to itself
        // cannot starve the dialog's drawing.
        MSG msg;
        const Uint32 passStart = SDL_GetTicks();
        while (SDL_GetTicks() - passStart < 16 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                code = static_cast<int>(msg.wParam);
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (quit || !IsLiveWindow(host))
            break;
        DrawChain(host);
        if (!IsLiveWindow(host))
            break;
        // Two frames measure the dialog; it shows at its size, never as a flash of another.
        if (!shown && dialog->framesDrawn >= 2) {
            Show(host, owner, dialog);
            shown = true;
        } else if (shown) {
            Refit(host, dialog);
        }
        SDL_Delay(4);  // a refused swap interval must not turn this into a busy loop
    }

    if (IsLiveWindow(host)) {
        auto& modals = host->modals;
        modals.erase(std::remove(modals.begin(), modals.end(), dialog), modals.end());
        ForgetKeyRoutes(host);
        if (ownHost)
            DestroyWindow(host);
        else
            ShowWindow(host, SW_HIDE);
    }
    if (IsLiveWindow(owner)) {
        if (!ownerWasDisabled)
            EnableWindow(owner, TRUE);
        QueueChromeInput(owner, ChromeEvent{ChromeEvent::ResetKeys});
        if (ShowsOnScreen(owner)) {
            SDL_RaiseWindow(owner->sdl);
            SetFocus(owner);
        }
    }
    if (quit)
        PostQuitMessage(code);  // the quit belongs to the loop outside the dialog
    return true;
}

}  // namespace win32
