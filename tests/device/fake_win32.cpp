/*
 * Defines the window functions so that they record their use in one shared FakeWin32 and return
 * fixed, recognisable values. Calls that log themselves are appended in the order made; class
 * registration and window creation also overwrite fields holding the last arguments.
 * SetWindowLongA and GetWindowLongA work as a pair, since a GWL_USERDATA value stored by one is
 * found by the other under the same window. The state lives until Clear, so tests that share a
 * process must reset it.
 */
#include "tests/device/fake_win32.h"

FakeWin32& Win32Fake()
{
    static FakeWin32 fake;
    return fake;
}

// The name has to match in full: a style change is logged as "SetWindowLongA(GWL_STYLE)" and is
// not found under "SetWindowLongA".
std::vector<Win32Call> FakeWin32::CallsNamed(const std::string& name) const
{
    std::vector<Win32Call> found;
    for (const Win32Call& call : calls)
        if (call.name == name)
            found.push_back(call);
    return found;
}

std::vector<std::string> FakeWin32::Names() const
{
    std::vector<std::string> names;
    for (const Win32Call& call : calls)
        names.push_back(call.name);
    return names;
}

HINSTANCE FakeInstance() { return reinterpret_cast<HINSTANCE>(0x400000); }
HCURSOR FakeArrowCursor() { return reinterpret_cast<HCURSOR>(0x7f00); }
HGDIOBJ FakeWhiteBrush() { return reinterpret_cast<HGDIOBJ>(0xb000); }

static void Record(const char* name, HWND window = nullptr)
{
    Win32Call call;
    call.name = name;
    call.window = window;
    Win32Fake().calls.push_back(call);
}

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    Record("GetModuleHandleA");
    // Only a null name, which asks for the program's own module, gets a handle.
    return moduleName == nullptr ? FakeInstance() : nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    Record("LoadCursorA");
    return instance == nullptr && name == IDC_ARROW ? FakeArrowCursor() : nullptr;
}

HGDIOBJ GetStockObject(int object)
{
    Record("GetStockObject");
    return object == WHITE_BRUSH ? FakeWhiteBrush() : nullptr;
}

ATOM RegisterClassA(const WNDCLASSA* windowClass)
{
    Record("RegisterClassA");
    FakeWin32& fake = Win32Fake();
    fake.registeredClass = *windowClass;
    // The name is copied as a string, because registeredClass keeps only the caller's pointers,
    // which may not stay valid.
    fake.registeredClassName = windowClass->lpszClassName != nullptr ? windowClass->lpszClassName : "";
    return 1;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    Record("CreateWindowExA");
    FakeWin32& fake = Win32Fake();
    fake.createdExStyle = exStyle;
    fake.createdClassName = className != nullptr ? className : "";
    fake.createdTitle = title != nullptr ? title : "";
    fake.createdStyle = style;
    fake.createdX = x;
    fake.createdY = y;
    fake.createdWidth = width;
    fake.createdHeight = height;
    fake.createdParent = parent;
    fake.createdMenu = menu;
    fake.createdInstance = instance;
    fake.createdParam = param;
    return fake.nextWindow;
}

BOOL SetMenu(HWND window, HMENU menu)
{
    Win32Call call;
    call.name = "SetMenu";
    call.window = window;
    call.pointer = menu;
    Win32Fake().calls.push_back(call);
    return TRUE;
}

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value)
{
    Win32Call call;
    call.name = index == GWL_STYLE ? "SetWindowLongA(GWL_STYLE)" : "SetWindowLongA";
    call.window = window;
    // The cast keeps the low 32 bits, so a style with its top bit set, such as 0x80000000, is
    // logged without sign extension where long has 64 bits.
    call.value = static_cast<unsigned long>(static_cast<DWORD>(value));
    Win32Fake().calls.push_back(call);
    if (index != GWL_USERDATA)
        return 0;
    // operator[] adds a zero for a window seen for the first time, so the previous value returned
    // is then 0.
    LONG_PTR& kept = Win32Fake().userData[window];
    LONG_PTR previous = kept;
    kept = value;
    return previous;
}

LONG_PTR GetWindowLongA(HWND window, int index)
{
    if (index != GWL_USERDATA)
        return 0;
    auto kept = Win32Fake().userData.find(window);
    return kept == Win32Fake().userData.end() ? 0 : kept->second;
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    Record("GetWindowRect", window);
    *rect = Win32Fake().windowRect;
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    Win32Call call;
    call.name = "SetWindowPos";
    call.window = window;
    call.insertAfter = insertAfter;
    call.x = x;
    call.y = y;
    call.width = width;
    call.height = height;
    call.value = flags;
    Win32Fake().calls.push_back(call);
    return TRUE;
}
