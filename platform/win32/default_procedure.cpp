// What a window procedure hands on to DefWindowProcA: closing, painting, the cursor, the
// window text, and the keyboard's way into the menu bar (Alt + a menu's letter, F10).
#include "platform/win32/internal.h"

#include <cctype>

using namespace win32;

namespace {

// Alt + the letter of a top-level menu opens that menu; what is typed after it is the menu's.
bool OpenMenuByMnemonic(HWND window, int letter)
{
    if (window->menu == nullptr || window->fullscreen || letter == 0)
        return false;
    letter = std::toupper(letter);
    const auto& items = window->menu->items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (MnemonicOf(items[i].text) == letter) {
            window->openMenuRequest = static_cast<int>(i);
            DivertQueuedKeys(window, window);
            return true;
        }
    }
    return false;
}

}  // namespace

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLiveWindow(window))
        return 0;
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: window->needsPaint = false; return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
        if (window->windowClass && window->windowClass->cursor != nullptr)
            SetCursor(window->windowClass->cursor);
        return TRUE;
    case WM_SETTEXT: return SetWindowTextA(window, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT: return GetWindowTextA(window, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return GetWindowTextLengthA(window);
    case WM_SYSKEYDOWN:
        if (wParam == VK_F4 && (lParam & (1 << 29)))
            PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        else if (wParam == VK_F10 && window->menu != nullptr && !window->fullscreen && !window->menu->items.empty()) {
            window->openMenuRequest = 0;
            DivertQueuedKeys(window, window);
        } else if ((wParam >= 'A' && wParam <= 'Z') || (wParam >= '0' && wParam <= '9'))
            OpenMenuByMnemonic(window, static_cast<int>(wParam));
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(window, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(window, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(window, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(window, SW_RESTORE); break;
        case SC_KEYMENU: OpenMenuByMnemonic(window, static_cast<int>(lParam)); break;
        default: break;
        }
        return 0;
    default: return 0;
    }
}
