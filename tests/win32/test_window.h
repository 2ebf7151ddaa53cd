// A small window procedure that records what it is told, shared by the window-system tests.
#pragma once

#include "platform/win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_window {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LONG_PTR userDataAtCall;
    bool shiftDownAtCall;  // GetKeyState(VK_SHIFT) while the message was handled
};

inline std::vector<Received>& Log()
{
    static std::vector<Received> log;
    return log;
}

// Messages the tests never look at but which arrive in numbers.
inline bool IsNoise(UINT message) { return message == WM_SETCURSOR || message == WM_PAINT || message == WM_ERASEBKGND; }

// Stores the creation parameter on WM_CREATE, as an application does, and records every message.
inline LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (!IsNoise(message))
        Log().push_back({window, message, wParam, lParam, GetWindowLongA(window, GWL_USERDATA),
                         (GetKeyState(VK_SHIFT) & 0xFF00) != 0});
    return DefWindowProcA(window, message, wParam, lParam);
}

inline void RegisterTestClass(const char* name, WNDPROC procedure = RecordingProcedure)
{
    WNDCLASSA description = {};
    description.style = CS_HREDRAW | CS_VREDRAW;
    description.lpfnWndProc = procedure;
    description.hInstance = GetModuleHandleA(nullptr);
    description.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    description.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    description.lpszClassName = name;
    RegisterClassA(&description);  // a second registration of the same class is refused, harmlessly
}

// Takes and dispatches every waiting message, `rounds` times with a short pause, so that
// the X server's answers (mapping, focus, resizes) arrive.
inline void Pump(int rounds = 10)
{
    for (int i = 0; i < rounds; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        Sleep(10);
    }
}

// Every message of one kind, in arrival order.
inline std::vector<Received> All(UINT message)
{
    std::vector<Received> found;
    for (const Received& r : Log())
        if (r.message == message)
            found.push_back(r);
    return found;
}

inline size_t IndexOf(UINT message, size_t from = 0)
{
    for (size_t i = from; i < Log().size(); ++i)
        if (Log()[i].message == message)
            return i;
    return static_cast<size_t>(-1);
}

}  // namespace test_window
