// A recording stand-in for the window operations the device code calls, so that the
// window styles, positions and sizes of creation and reset can be checked without a
// display. Linked only into the device unit tests, in place of the window system.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

struct Win32Call {
    std::string name;  // "SetMenu", "SetWindowLongA", "SetWindowPos", "GetWindowRect", ...
    HWND window = nullptr;
    HWND insertAfter = nullptr;
    long x = 0, y = 0, width = 0, height = 0;
    unsigned long value = 0;  // style, flags or index
    const void* pointer = nullptr;
};

struct FakeWin32 {
    std::vector<Win32Call> calls;
    // What CreateWindowExA returns; null makes window creation fail.
    HWND nextWindow = reinterpret_cast<HWND>(0x1000);
    RECT windowRect = {120, 80, 520, 480};

    // The last registered class and created window.
    WNDCLASSA registeredClass = {};
    std::string registeredClassName;
    DWORD createdExStyle = ~0u;
    std::string createdClassName, createdTitle;
    DWORD createdStyle = 0;
    int createdX = 0, createdY = 0, createdWidth = 0, createdHeight = 0;
    HWND createdParent = nullptr;
    HMENU createdMenu = nullptr;
    HINSTANCE createdInstance = nullptr;
    void* createdParam = nullptr;

    // What SetWindowLongA kept with GWL_USERDATA, by window, for GetWindowLongA.
    std::map<HWND, LONG_PTR> userData;

    void Clear() { *this = FakeWin32(); }
    std::vector<Win32Call> CallsNamed(const std::string& name) const;
    std::vector<std::string> Names() const;
};

FakeWin32& Win32Fake();

// The values the stand-in hands out for the module, the cursor and the stock brush.
HINSTANCE FakeInstance();
HCURSOR FakeArrowCursor();
HGDIOBJ FakeWhiteBrush();
