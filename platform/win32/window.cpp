// Window classes and windows. A top-level window is an SDL window with its own
// OpenGL context; the Win32 window rectangle is the SDL window (the desktop's window
// manager draws its frame outside), and the client area is that rectangle less the
// menu bar while a menu is attached.
#include "platform/win32/desktop.h"
#include "platform/win32/internal.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

namespace {

// Keeps the registered window classes and the live windows in function-local tables and carries
// out the Win32 window calls on SDL. A handle is valid while it is in the window list, so code
// that sends a message generally checks IsLiveWindow again before touching the window, because the
// procedure may have destroyed it. Creation builds the SDL window and context, then the chrome,
// then sends the creation messages. Later changes of visibility, size and position pass through
// SetVisible and NotifySizeAndMove, which tell the procedure. DestroyWindow takes the window off
// the list and releases its SDL side, while the object itself waits for FreeDestroyedWindows.
std::map<std::string, std::shared_ptr<WindowClass>, std::less<>>& Classes()
{
    static std::map<std::string, std::shared_ptr<WindowClass>, std::less<>> classes;
    return classes;
}

// In order of creation: CreateWindowExA appends, so a search from the front meets the oldest
// window first.
std::vector<HWND>& Windows()
{
    static std::vector<HWND> windows;
    return windows;
}

// Windows destroyed while their procedure may still be running; freed later.
std::vector<HWND>& Graveyard()
{
    static std::vector<HWND> graveyard;
    return graveyard;
}

SDL_Window* rootWindow = nullptr;  // hidden; its context is the one every other shares with
// Also marks that video is ready: EnsureVideo does its work only while this is null.
SDL_GLContext rootContext = nullptr;
int moduleAnchor = 0;  // its address is the executable's instance handle

// An integer name becomes "#" and its decimal value, so 0x8002 and the string "#32770" give the
// same key. Null gives the empty key, which RegisterClassA refuses, so a lookup by null finds no
// class.
std::string ClassKey(LPCSTR name)
{
    if (name == nullptr)
        return {};
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Both must be set, so a window with only a
// thin border does not count as captioned.
bool HasCaption(LONG style) { return (style & WS_CAPTION) == WS_CAPTION; }

// In fullscreen the new style is only stored; ReapplyStyle lets other code pass it on to SDL
// later.
void ApplyStyleToSdl(HWND window)
{
    if (window->sdl == nullptr || window->fullscreen)
        return;
    SDL_SetWindowBordered(window->sdl, HasCaption(window->style) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(window->sdl, (window->style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
}

// On failure both window->sdl and window->gl are null again, so the caller has only the HWND
// object to delete. The window starts hidden whatever its style; SetVisible shows it.
bool CreateSdlWindow(HWND window, int x, int y, int width, int height)
{
    if (!win32::EnsureVideo())
        return false;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (window->style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    if (!HasCaption(window->style))
        flags |= SDL_WINDOW_BORDERLESS;
    // SDL shares a new context with whichever one is current when it is created, so the root
    // context must be made current first. Otherwise the new window would share with whatever was
    // used last.
    SDL_GL_MakeCurrent(rootWindow, rootContext);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    // A captioned popup is a dialog: the window manager gives it a dialog's frame.
    const bool dialog = (window->style & WS_POPUP) && HasCaption(window->style);
    // SDL reads this hint when it creates an X11 window. It is set for ordinary windows too, or
    // they would inherit the type left by the last dialog.
    SDL_SetHint(SDL_HINT_X11_WINDOW_TYPE, dialog ? "_NET_WM_WINDOW_TYPE_DIALOG" : "_NET_WM_WINDOW_TYPE_NORMAL");
    window->sdl = SDL_CreateWindow(window->text.c_str(), x, y, std::max(width, 1), std::max(height, 1), flags);
    if (window->sdl == nullptr)
        return false;
    window->gl = SDL_GL_CreateContext(window->sdl);
    if (window->gl == nullptr) {
        SDL_DestroyWindow(window->sdl);
        window->sdl = nullptr;
        return false;
    }
    SDL_SetWindowData(window->sdl, "hwnd", window);
    return true;
}

// The order matters: the kept frame is deleted with the window's own context current, then the
// root context takes over so that the one being deleted is not in use, and the SDL window goes
// last. The null checks let this run for child windows, which have neither.
void ReleaseSdlWindow(HWND window)
{
    win32::DestroyChrome(window);
    if (window->gl != nullptr) {
        SDL_GL_MakeCurrent(window->sdl, window->gl);
        win32::DeleteKeptFrame(window);
        SDL_GL_MakeCurrent(rootWindow, rootContext);
        SDL_GL_DeleteContext(window->gl);
        window->gl = nullptr;
    }
    if (window->sdl != nullptr) {
        SDL_DestroyWindow(window->sdl);
        window->sdl = nullptr;
    }
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessageA(window, message, wParam, lParam);
}

// The flag changes and WM_SHOWWINDOW goes out before SDL acts, so the handler already sees the new
// state. A child has no SDL window and gets only the flag and the message. Asking for the present
// state sends nothing.
void SetVisible(HWND window, bool visible)
{
    if (window->visible == visible)
        return;
    window->visible = visible;
    Send(window, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
    if (!win32::IsLiveWindow(window) || window->sdl == nullptr)
        return;
    if (visible) {
        SDL_ShowWindow(window->sdl);
        window->needsPaint = true;
    } else {
        SDL_HideWindow(window->sdl);
    }
}

}  // namespace

namespace win32 {

void ReapplyStyle(HWND window) { ApplyStyleToSdl(window); }

// May be called repeatedly. After a failure rootContext is still null, so the next call tries
// again from the start.
bool EnsureVideo()
{
    if (rootContext != nullptr)
        return true;
    // With these hints, Ctrl+C keeps its default action instead of becoming a quit event, the
    // click that focuses a window also reaches it as a click, the X11 compositor is not asked to
    // step aside, and closing the last window does not post SDL_QUIT. They and the driver choice
    // come before SDL_InitSubSystem, which reads some of them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint("SDL_QUIT_ON_LAST_WINDOW_CLOSE", "0");
    desktop::ChooseVideoDrivers(false);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // The program's characters come from TranslateMessage, as on Windows; the text events
    // give the chrome what was really typed (see messages.cpp).
    SDL_StartTextInput();
    // The attributes must be set before the root window is created, because its pixel format is
    // chosen then. They stay in force, so CreateSdlWindow gets the same format and GL 3.3 core
    // profile and changes only the sharing.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    rootWindow = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (rootWindow == nullptr)
        return false;
    rootContext = SDL_GL_CreateContext(rootWindow);
    if (rootContext == nullptr) {
        SDL_DestroyWindow(rootWindow);
        rootWindow = nullptr;
        return false;
    }
    return true;
}

// Compares pointers and never reads through the handle, so it may be asked about a window that is
// already freed. An address reused by a newer window counts as live.
bool IsLiveWindow(HWND window)
{
    if (window == nullptr)
        return false;
    const auto& windows = Windows();
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

// Returns a copy, so a caller can send messages or destroy windows while it walks the list.
std::vector<HWND> LiveWindows() { return Windows(); }

HWND FindWindowBySdlId(unsigned int sdlWindowId)
{
    for (HWND window : Windows())
        if (window->sdl != nullptr && SDL_GetWindowID(window->sdl) == sdlWindowId)
            return window;
    return nullptr;
}

// The menu bar is not added here; ClientToScreen and ScreenToClient do that themselves.
void WindowOriginOf(HWND window, int* x, int* y)
{
    *x = 0;
    *y = 0;
    if (window->fullscreen) {
        *x = window->fullscreenRect.left;
        *y = window->fullscreenRect.top;
    } else if (window->sdl != nullptr) {
        SDL_GetWindowPosition(window->sdl, x, y);
    }
}

// With a 20-pixel menu bar, an 800 by 600 window has a client area of 800 by 580. In fullscreen
// the whole rectangle counts even with a menu attached. A window shorter than its menu bar gives
// 0, not a negative height.
void ClientSizeOf(HWND window, int* width, int* height)
{
    int w = 0, h = 0;
    if (window->fullscreen) {
        w = window->fullscreenRect.right - window->fullscreenRect.left;
        h = window->fullscreenRect.bottom - window->fullscreenRect.top;
    } else if (window->sdl != nullptr) {
        SDL_GetWindowSize(window->sdl, &w, &h);
        if (window->menu != nullptr)
            h -= window->menuBarHeight;
    }
    *width = std::max(w, 0);
    *height = std::max(h, 0);
}

// Sends WM_SIZE and WM_MOVE only for what differs from the values last sent, so it can be called
// after any change. sizeSent makes the first WM_SIZE go out whatever the size.
void NotifySizeAndMove(HWND window)
{
    if (!IsLiveWindow(window))
        return;
    int type = window->minimized ? SIZE_MINIMIZED : window->maximized ? SIZE_MAXIMIZED : SIZE_RESTORED;
    int width = 0, height = 0;
    if (!window->minimized)
        ClientSizeOf(window, &width, &height);
    if (!window->sizeSent || type != window->sentSizeType || width != window->sentWidth ||
        height != window->sentHeight) {
        // Stored before the send: a handler that resizes or moves the window comes back here, and
        // must compare with what it has just been told or it would get the same message again.
        window->sizeSent = true;
        window->sentSizeType = type;
        window->sentWidth = width;
        window->sentHeight = height;
        Send(window, WM_SIZE, static_cast<WPARAM>(type), MAKELPARAM(width, height));
        if (!IsLiveWindow(window))
            return;
    }
    // The client origin is compared, not the window's, so attaching or removing a menu bar also
    // counts as a move.
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    if (origin.x != window->sentX || origin.y != window->sentY) {
        window->sentX = origin.x;
        window->sentY = origin.y;
        Send(window, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
    }
}

void ApplyClassIcon(HWND window)
{
    HICON icon = window->windowClass ? window->windowClass->icon : nullptr;
    if (window->sdl == nullptr || icon == nullptr || icon->pixels.empty())
        return;
    // The surface only borrows the icon's pixels, 4 bytes each with no padding between rows.
    // SDL_SetWindowIcon makes its own copy, so the surface can be freed at once.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon->pixels.data(), icon->width, icon->height, 32,
                                                              icon->width * 4, SDL_PIXELFORMAT_ABGR8888);
    if (surface == nullptr)
        return;
    SDL_SetWindowIcon(window->sdl, surface);
    SDL_FreeSurface(surface);
}

}  // namespace win32

using namespace win32;

HMODULE GetModuleHandleA(LPCSTR moduleName)
{
    if (moduleName != nullptr)
        return nullptr;  // only the executable itself is known
    return reinterpret_cast<HMODULE>(&moduleAnchor);
}

// The fields are copied, so the description may be a temporary. Returns 0 on failure, as for a
// missing name or procedure.
ATOM RegisterClassA(const WNDCLASSA* description)
{
    if (description == nullptr || description->lpszClassName == nullptr || description->lpfnWndProc == nullptr)
        return 0;
    std::string key = ClassKey(description->lpszClassName);
    if (key.empty() || Classes().count(key) != 0)
        return 0;  // Windows refuses a second class of the same name
    auto windowClass = std::make_shared<WindowClass>();
    windowClass->name = key;
    windowClass->style = description->style;
    windowClass->procedure = description->lpfnWndProc;
    windowClass->instance = description->hInstance;
    windowClass->icon = description->hIcon;
    windowClass->cursor = description->hCursor;
    windowClass->background = description->hbrBackground;
    Classes()[key] = windowClass;
    static ATOM nextAtom = 0xC000;
    return nextAtom++;
}

// Destroyed windows not yet freed do not block removal; they hold the class by shared pointer, so
// it outlives its table entry.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE)
{
    auto found = Classes().find(ClassKey(className));
    if (found == Classes().end())
        return FALSE;
    for (HWND window : Windows())
        if (window->windowClass == found->second)
            return FALSE;  // still in use
    Classes().erase(found);
    return TRUE;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    auto found = Classes().find(ClassKey(className));
    if (found == Classes().end())
        return nullptr;
    if (parent != nullptr && !IsLiveWindow(parent))
        return nullptr;

    HWND window = new HWND__;
    window->windowClass = found->second;
    // Copied from the class, so replacing one window's procedure through GWL_WNDPROC leaves the
    // others alone.
    window->procedure = found->second->procedure;
    window->instance = instance;
    // WS_VISIBLE is kept out of the stored style because window->visible holds that state;
    // GetWindowLongA adds the bit back. The caller's request is met at the end, once creation has
    // succeeded.
    window->style = static_cast<LONG>(style & ~WS_VISIBLE);
    window->exStyle = exStyle;
    window->text = windowName != nullptr ? windowName : "";
    window->parent = parent;
    window->menuBarHeight = DefaultMenuBarHeight();
    // For a child window the menu argument carries the control's id instead of a menu.
    if (style & WS_CHILD)
        window->id = static_cast<int>(reinterpret_cast<INT_PTR>(menu));

    // Controls are drawn inside their top-level window: they have no SDL window. Dialogs are top-level.
    const bool child = (style & WS_CHILD) != 0;
    // CW_USEDEFAULT is itself a negative number, so it has to be told apart from other sizes below
    // 1: it gives 640, while 0 or -5 gives 1. The height works the same way.
    if (width == CW_USEDEFAULT || width <= 0)
        width = (width == CW_USEDEFAULT) ? 640 : 1;
    if (height == CW_USEDEFAULT || height <= 0)
        height = (height == CW_USEDEFAULT) ? 480 : 1;
    if (x == CW_USEDEFAULT || y == CW_USEDEFAULT) {
        x = SDL_WINDOWPOS_UNDEFINED;
        y = SDL_WINDOWPOS_UNDEFINED;
    }
    if (!child && !CreateSdlWindow(window, x, y, width, height)) {
        delete window;
        return nullptr;
    }
    // The window must be listed before any message is sent, because IsLiveWindow decides whether a
    // handle is valid.
    Windows().push_back(window);
    if (!child && !CreateChrome(window)) {
        ReleaseSdlWindow(window);
        Windows().pop_back();
        delete window;
        return nullptr;
    }
    ApplyClassIcon(window);
    if (!child && menu != nullptr && IsLiveMenu(menu))
        window->menu = menu;

    CREATESTRUCTA create = {};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    LPARAM createParam = reinterpret_cast<LPARAM>(&create);

    // Creation messages go to the procedure before this call returns, as on Windows.
    if (!Send(window, WM_NCCREATE, 0, createParam) || !IsLiveWindow(window)) {
        // Covers both outcomes: a window whose procedure refused is destroyed here, and for one
        // that destroyed itself the call does nothing.
        DestroyWindow(window);
        return nullptr;
    }
    if (Send(window, WM_CREATE, 0, createParam) == -1 || !IsLiveWindow(window)) {
        DestroyWindow(window);
        return nullptr;
    }
    // The first WM_SIZE and WM_MOVE follow WM_CREATE and precede showing, so the procedure knows
    // its size before it has to paint.
    NotifySizeAndMove(window);
    if (IsLiveWindow(window) && (style & WS_VISIBLE))
        ShowWindow(window, SW_SHOW);
    return IsLiveWindow(window) ? window : nullptr;
}

BOOL DestroyWindow(HWND window)
{
    if (!IsLiveWindow(window))
        return FALSE;
    // Children and owned windows go first. The walk is over a copy because each nested call
    // shortens the list, and a window already destroyed on the way can still be read, since the
    // graveyard keeps it.
    for (HWND other : LiveWindows())
        if (other->parent == window)
            DestroyWindow(other);
    if (!IsLiveWindow(window))
        return TRUE;
    if (window->visible && window->sdl != nullptr)
        SDL_HideWindow(window->sdl);
    window->visible = false;
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    if (!IsLiveWindow(window))
        return TRUE;  // destroyed from its own WM_DESTROY
    ForgetWindow(window);
    auto& windows = Windows();
    // Looked up only now, since the messages above may have created or destroyed other windows and
    // shifted the list.
    windows.erase(std::find(windows.begin(), windows.end(), window));
    ReleaseSdlWindow(window);
    window->menu = nullptr;
    Graveyard().push_back(window);
    return TRUE;
}

namespace win32 {
// Call only when no window procedure or window call is still on the stack, as any of them may hold
// a pointer to a window freed here.
void FreeDestroyedWindows()
{
    for (HWND window : Graveyard())
        delete window;
    Graveyard().clear();
}
}  // namespace win32

HWND GetParent(HWND window) { return IsLiveWindow(window) && IsLiveWindow(window->parent) ? window->parent : nullptr; }

BOOL IsWindow(HWND window) { return IsLiveWindow(window) ? TRUE : FALSE; }

// A null class or title matches anything. Titles must match exactly, including case, and the
// oldest match wins.
HWND FindWindowA(LPCSTR className, LPCSTR windowName)
{
    const std::string key = ClassKey(className);
    for (HWND window : Windows()) {
        if (window->style & WS_CHILD)
            continue;  // top-level windows only
        if (className != nullptr && (!window->windowClass || window->windowClass->name != key))
            continue;
        if (windowName != nullptr && window->text != windowName)
            continue;
        return window;
    }
    return nullptr;
}

BOOL IsWindowVisible(HWND window) { return IsLiveWindow(window) && window->visible ? TRUE : FALSE; }

BOOL IsIconic(HWND window) { return IsLiveWindow(window) && window->minimized ? TRUE : FALSE; }

// Returns whether the window was visible before the call, not whether it worked. The minimized and
// maximized flags are set here at once, so NotifySizeAndMove reports the new state without waiting
// for an SDL event.
BOOL ShowWindow(HWND window, int command)
{
    if (!IsLiveWindow(window))
        return FALSE;
    BOOL wasVisible = window->visible ? TRUE : FALSE;
    switch (command) {
    case SW_HIDE: SetVisible(window, false); break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
        SetVisible(window, true);
        if (IsLiveWindow(window) && window->sdl != nullptr)
            SDL_MinimizeWindow(window->sdl);
        if (IsLiveWindow(window))
            window->minimized = true;
        break;
    case SW_MAXIMIZE:
        SetVisible(window, true);
        if (IsLiveWindow(window) && window->sdl != nullptr)
            SDL_MaximizeWindow(window->sdl);
        if (IsLiveWindow(window)) {
            window->minimized = false;
            window->maximized = true;
        }
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
        SetVisible(window, true);
        if (IsLiveWindow(window) && (window->minimized || window->maximized)) {
            if (window->sdl != nullptr)
                SDL_RestoreWindow(window->sdl);
            window->minimized = false;
            window->maximized = false;
        }
        break;
    default:  // SW_SHOW, SW_SHOWNA, SW_SHOWNOACTIVATE
        SetVisible(window, true);
        break;
    }
    NotifySizeAndMove(window);
    return wasVisible;
}

// Sends WM_PAINT straight to the procedure. needsPaint is not cleared here, so a handler that
// leaves it set is sent another at the next call.
BOOL UpdateWindow(HWND window)
{
    if (!IsLiveWindow(window))
        return FALSE;
    if (window->needsPaint && window->visible)
        SendMessageA(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL SetWindowTextA(HWND window, LPCSTR text)
{
    if (!IsLiveWindow(window))
        return FALSE;
    window->text = text != nullptr ? text : "";
    if (window->sdl != nullptr)
        SDL_SetWindowTitle(window->sdl, window->text.c_str());
    return TRUE;
}

int GetWindowTextA(HWND window, LPSTR text, int maxCount)
{
    if (text == nullptr || maxCount <= 0)
        return 0;
    text[0] = '\0';
    if (!IsLiveWindow(window))
        return 0;
    // One place is kept for the terminator: with maxCount 5, "Settings" is cut to "Sett" and 4 is
    // returned.
    size_t count = std::min(window->text.size(), static_cast<size_t>(maxCount - 1));
    std::memcpy(text, window->text.data(), count);
    text[count] = '\0';
    return static_cast<int>(count);
}

int GetWindowTextLengthA(HWND window) { return IsLiveWindow(window) ? static_cast<int>(window->text.size()) : 0; }

BOOL GetClientRect(HWND window, LPRECT rect)
{
    if (!IsLiveWindow(window) || rect == nullptr)
        return FALSE;
    int width = 0, height = 0;
    if (!window->minimized)
        ClientSizeOf(window, &width, &height);
    *rect = {0, 0, width, height};
    return TRUE;
}

BOOL GetWindowRect(HWND window, LPRECT rect)
{
    if (!IsLiveWindow(window) || rect == nullptr)
        return FALSE;
    if (window->fullscreen) {
        *rect = window->fullscreenRect;
        return TRUE;
    }
    int x = 0, y = 0, w = 0, h = 0;
    WindowOriginOf(window, &x, &y);
    if (window->sdl != nullptr)
        SDL_GetWindowSize(window->sdl, &w, &h);
    *rect = {x, y, x + w, y + h};
    return TRUE;
}

// With a 20-pixel menu bar, {0, 0, 640, 480} becomes {0, -20, 640, 480}, which is 500 high;
// ClientSizeOf takes the 20 off again and leaves 480. The style is ignored because the frame lies
// outside the rectangle.
BOOL AdjustWindowRect(LPRECT rect, DWORD, BOOL menu)
{
    // The window rectangle is the SDL window; only the menu bar lies between it and the client area.
    if (rect == nullptr)
        return FALSE;
    if (menu)
        rect->top -= DefaultMenuBarHeight();
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!IsLiveWindow(window))
        return FALSE;
    if (window->fullscreen) {
        // The display belongs to the device: the rectangle is kept for when the window leaves fullscreen.
        RECT& rect = window->fullscreenRect;
        // The move keeps the size, and the resize then measures from the new corner. {0, 0, 800,
        // 600} moved to 100, 50 is {100, 50, 900, 650}; sized to 640 by 480 it ends as {100, 50,
        // 740, 530}.
        if (!(flags & SWP_NOMOVE)) {
            rect = {x, y, x + (rect.right - rect.left), y + (rect.bottom - rect.top)};
        }
        if (!(flags & SWP_NOSIZE)) {
            rect.right = rect.left + std::max(width, 1);
            rect.bottom = rect.top + std::max(height, 1);
        }
    } else if (window->sdl != nullptr) {
        if (!(flags & SWP_NOSIZE)) {
            // Leaves the maximized state first, so that the size asked for applies to a normal
            // window.
            if (window->maximized)
                SDL_RestoreWindow(window->sdl);
            window->maximized = false;
            SDL_SetWindowSize(window->sdl, std::max(width, 1), std::max(height, 1));
        }
        if (!(flags & SWP_NOMOVE))
            SDL_SetWindowPosition(window->sdl, x, y);
    }
    if (flags & SWP_SHOWWINDOW)
        SetVisible(window, true);
    if ((flags & SWP_HIDEWINDOW) && IsLiveWindow(window))
        SetVisible(window, false);
    // Either flag alone is enough to prevent raising. MoveWindow passes both, so it never brings
    // the window forward.
    if (IsLiveWindow(window) && window->sdl != nullptr && window->visible && !(flags & SWP_NOACTIVATE) &&
        !(flags & SWP_NOZORDER))
        SDL_RaiseWindow(window->sdl);
    NotifySizeAndMove(window);
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL)
{
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value)
{
    if (!IsLiveWindow(window))
        return 0;
    // Read before the switch overwrites it. A null procedure is ignored, but the current one is
    // still returned.
    LONG_PTR previous = GetWindowLongA(window, index);
    switch (index) {
    case GWL_USERDATA: window->userData = value; break;
    case GWL_STYLE:
        // Visibility changes only through ShowWindow and SetWindowPos, as on Windows.
        window->style = static_cast<LONG>(value) & ~static_cast<LONG>(WS_VISIBLE);
        ApplyStyleToSdl(window);
        break;
    case GWL_EXSTYLE: window->exStyle = static_cast<DWORD>(value); break;
    case GWL_WNDPROC:
        if (value != 0)
            window->procedure = reinterpret_cast<WNDPROC>(value);
        break;
    case GWL_ID: window->id = static_cast<int>(value); break;
    default: return 0;
    }
    return previous;
}

LONG_PTR GetWindowLongA(HWND window, int index)
{
    if (!IsLiveWindow(window))
        return 0;
    switch (index) {
    case GWL_USERDATA: return window->userData;
    // The stored style lacks the state bits, so they are put together from the flags on each call.
    case GWL_STYLE:
        return static_cast<LONG_PTR>(static_cast<DWORD>(window->style) | (window->visible ? WS_VISIBLE : 0) |
                                     (window->minimized ? WS_MINIMIZE : 0) | (window->maximized ? WS_MAXIMIZE : 0));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(window->exStyle);
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(window->procedure);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(window->instance);
    case GWL_ID: return window->id;
    default: return 0;
    }
}

// Changes the class, so it affects every window of it; a new icon is passed on to each of their
// SDL windows here.
ULONG_PTR SetClassLongA(HWND window, int index, LONG_PTR value)
{
    if (!IsLiveWindow(window) || !window->windowClass)
        return 0;
    WindowClass& windowClass = *window->windowClass;
    ULONG_PTR previous = GetClassLongA(window, index);
    switch (index) {
    case GCL_HICON:
        windowClass.icon = reinterpret_cast<HICON>(value);
        for (HWND other : Windows())
            if (other->windowClass == window->windowClass)
                ApplyClassIcon(other);
        break;
    case GCL_HCURSOR: windowClass.cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCL_STYLE: windowClass.style = static_cast<UINT>(value); break;
    default: return 0;
    }
    return previous;
}

ULONG_PTR GetClassLongA(HWND window, int index)
{
    if (!IsLiveWindow(window) || !window->windowClass)
        return 0;
    switch (index) {
    case GCL_HICON: return reinterpret_cast<ULONG_PTR>(window->windowClass->icon);
    case GCL_HCURSOR: return reinterpret_cast<ULONG_PTR>(window->windowClass->cursor);
    case GCL_STYLE: return window->windowClass->style;
    default: return 0;
    }
}

// For a window at 100, 50 with a 20-pixel menu bar, client point 0, 0 becomes 100, 70. The bar is
// left out in fullscreen, in step with ClientSizeOf.
BOOL ClientToScreen(HWND window, LPPOINT point)
{
    if (!IsLiveWindow(window) || point == nullptr)
        return FALSE;
    int x = 0, y = 0;
    WindowOriginOf(window, &x, &y);
    point->x += x;
    point->y += y + (window->menu != nullptr && !window->fullscreen ? window->menuBarHeight : 0);
    return TRUE;
}

// The exact inverse of ClientToScreen; the menu bar condition must stay the same in both.
BOOL ScreenToClient(HWND window, LPPOINT point)
{
    if (!IsLiveWindow(window) || point == nullptr)
        return FALSE;
    int x = 0, y = 0;
    WindowOriginOf(window, &x, &y);
    point->x -= x;
    point->y -= y + (window->menu != nullptr && !window->fullscreen ? window->menuBarHeight : 0);
    return TRUE;
}

// Returns TRUE if the window was disabled before. WM_ENABLE is sent only on a real change, after
// the flag is set.
BOOL EnableWindow(HWND window, BOOL enable)
{
    if (!IsLiveWindow(window))
        return FALSE;
    BOOL wasDisabled = window->enabled ? FALSE : TRUE;
    if (window->enabled != (enable != FALSE)) {
        window->enabled = enable != FALSE;
        SendMessageA(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND window) { return IsLiveWindow(window) && window->enabled ? TRUE : FALSE; }

// Painting is tracked by one flag for the whole window, so the rectangle is ignored and any call
// asks for a full repaint.
BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
    if (!IsLiveWindow(window))
        return FALSE;
    window->needsPaint = true;
    return TRUE;
}

// Clears the request for the whole window, even if the caller names only a part.
BOOL ValidateRect(HWND window, const RECT*)
{
    if (!IsLiveWindow(window))
        return FALSE;
    window->needsPaint = false;
    return TRUE;
}
