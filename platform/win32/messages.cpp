// The thread's message queue, the translation of SDL events into Win32 messages, the
// key-state table, mouse capture and the cursor.
//
// Order of retrieval, as on Windows: posted messages first, then input (keys and
// mouse, in arrival order), then the quit message, then WM_PAINT for a window that
// needs painting.
// Window-state changes (size, move, activation) are sent to the procedure while the
// events are taken, like the messages Windows sends from inside PeekMessage.
// The key-state table changes when an input message is taken from the queue, so
// GetKeyState answers for the messages the program has seen so far.
#include "platform/win32/desktop.h"
#include "platform/win32/internal.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// The paths of one drop. The HDROP pointer itself travels in the wParam of WM_DROPFILES, so
// whoever takes that message owns the list and ends it with DragFinish. A drop that is refused, or
// whose window goes first, is freed by PostGatheredDrop or ForgetWindow.
struct HDROP__ {
    std::vector<std::string> files;
};

namespace {

struct QueuedMessage {
    MSG msg;
    // Zero means that taking the message changes no key. A mouse button is stored as its plain
    // virtual key, a keyboard key in the form PackedStateKey makes.
    int stateKey = 0;  // virtual key (or mouse button) whose state changes when this is taken
    bool stateDown = false;
    // Read by DivertQueuedKeys when a press becomes chrome input after all. The program's own
    // WM_CHAR does not use it.
    int typed = 0;  // the character the window system says a key press typed, 0 if none came
};

std::deque<QueuedMessage> posted;  // PostMessageA, and what Windows posts itself
std::deque<QueuedMessage> input;   // keys and mouse
bool quitPosted = false;
int quitCode = 0;
std::array<BYTE, 256> keyState = {};
HWND captureWindow = nullptr;
HWND focusWindow = nullptr;
// SendMessageA calls now in progress. PeekMessageA frees destroyed windows only at zero, because a
// procedure further up the stack may still be working with its window.
int dispatchDepth = 0;
// The pointer shows while this is zero or more and cursorHidden is false, so both SetCursor and
// ShowCursor test the pair.
int cursorCount = 0;  // ShowCursor's display counter
bool cursorHidden = false;
// Runs ahead of keyState, which waits until a message is taken. A queued mouse message therefore
// carries the buttons as they were when its event came.
unsigned pumpButtons = 0;  // MK_ bits of the buttons as the events have been pumped

// Where a key's press went (a window's procedure or its chrome), so that its repeats and
// its release go there too, whatever opened or closed in between. A window that has gone
// since takes none of them.
struct KeyRoute {
    HWND window = nullptr;
    bool chrome = false;
    bool pressed = false;
};
// Indexed by the generic virtual key, so `pressed` means that a press was routed and its release
// has not yet been seen.
std::array<KeyRoute, 256> keyRoutes;

// The character of the last key press waits for the event after it: X11 follows a press with
// a text event holding what was really typed, right even when keys come faster than SDL can
// track Shift. A press without one (a driver without text events, events made by tests) types
// what the key table says.
struct PendingCharacter {
    HWND window = nullptr;
    bool chrome = false;
    int fallback = 0;
};
PendingCharacter pendingCharacter;

DWORD MessageTime() { return static_cast<DWORD>(SDL_GetTicks()); }

POINT CursorScreenPosition()
{
    POINT point = {0, 0};
    GetCursorPos(&point);
    return point;
}

// Time and pointer position are stamped here, when the event is pumped or the message posted, and
// not when the program gets round to taking it.
void Enqueue(std::deque<QueuedMessage>& queue, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
             int stateKey = 0, bool stateDown = false)
{
    QueuedMessage entry;
    entry.msg = {window, message, wParam, lParam, MessageTime(), CursorScreenPosition()};
    entry.stateKey = stateKey;
    entry.stateDown = stateDown;
    queue.push_back(entry);
}

// A window of -1 selects messages without a window, null accepts any, and another handle accepts
// that window and its descendants. A filter of 0 to 0 means no range; otherwise both ends are
// included.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (window == reinterpret_cast<HWND>(-1)) {
        if (msg.hwnd != nullptr)
            return false;
    } else if (window != nullptr && msg.hwnd != window) {
        HWND parent = msg.hwnd != nullptr && win32::IsLiveWindow(msg.hwnd) ? msg.hwnd->parent : nullptr;
        bool child = false;
        // Each step up checks that the parent is still live before reading its own parent, since a
        // queued message may belong to a tree that is being torn down.
        for (; parent != nullptr; parent = win32::IsLiveWindow(parent) ? parent->parent : nullptr)
            if (parent == window)
                child = true;
        if (!child)
            return false;
    }
    if (filterMin == 0 && filterMax == 0)
        return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

// Bit 0x80 is "down" and bit 0x01 the toggle. Two presses of one key take its entry from 0x00 to
// 0x81, 0x01, 0x80 and back to 0x00. A repeat finds 0x80 already set and leaves the toggle alone,
// so holding Caps Lock flips it once.
void ApplyKeyState(int vk, bool down)
{
    if (vk <= 0 || vk > 255)
        return;
    BYTE& state = keyState[static_cast<size_t>(vk)];
    if (down) {
        if (!(state & 0x80))
            state ^= 0x01;  // the toggle flips on each press
        state |= 0x80;
    } else {
        state &= static_cast<BYTE>(~0x80);
    }
}

// Keeps the generic Shift, Control and Alt entries in step with their two sides.
void ApplyInputState(int stateKey, bool down)
{
    // Left Shift arrives as 0x10A0: generic 0x10, sided 0xA0. A mouse button has nothing in the
    // upper part and changes one entry only.
    int generic = stateKey >> 8, sided = stateKey & 0xFF;
    if (sided != 0)
        ApplyKeyState(sided, down);
    if (generic != 0) {
        // The sided entry was updated first, so the test below sees what is still held. With both
        // Shift keys down, releasing the left one leaves VK_RSHIFT set, and VK_SHIFT stays down
        // until that goes too.
        bool anyDown = down;
        if (!down) {
            if (generic == VK_SHIFT)
                anyDown = win32::IsKeyDown(VK_LSHIFT) || win32::IsKeyDown(VK_RSHIFT);
            else if (generic == VK_CONTROL)
                anyDown = win32::IsKeyDown(VK_LCONTROL) || win32::IsKeyDown(VK_RCONTROL);
            else if (generic == VK_MENU)
                anyDown = win32::IsKeyDown(VK_LMENU) || win32::IsKeyDown(VK_RMENU);
        }
        ApplyKeyState(generic, anyDown);
    }
}

// A key without sides fills both halves: 'A' becomes 0x4141. ApplyInputState then applies the same
// entry twice, which is harmless because the second press finds the key already down and does not
// flip the toggle again.
int PackedStateKey(int generic, int sided) { return (generic << 8) | (sided != 0 ? sided : generic); }

// Shift and Control come from SDL's state and not from keyState, which still lacks any key message
// waiting in the queue.
UINT ModifierButtons()
{
    UINT flags = pumpButtons;
    SDL_Keymod mods = SDL_GetModState();
    if (mods & KMOD_SHIFT)
        flags |= MK_SHIFT;
    if (mods & KMOD_CTRL)
        flags |= MK_CONTROL;
    return flags;
}

// Falls back to the window last given the focus when the event's SDL id belongs to none of ours.
// The result can be null.
HWND KeyboardTarget(Uint32 sdlWindowId)
{
    HWND window = win32::FindWindowBySdlId(sdlWindowId);
    if (window == nullptr && win32::IsLiveWindow(focusWindow))
        window = focusWindow;
    return window;
}

// Reads Shift and Caps Lock from keyState as it is now, so callers apply the key's own state
// change before asking.
int TableCharacter(int vk) { return win32::CharacterOf(vk, win32::IsKeyDown(VK_SHIFT), keyState[VK_CAPITAL] & 1); }

// Control characters and DEL (0x7F) are dropped. Keys such as Enter and Backspace reach the chrome
// as key events through QueueKeyToChrome instead.
void QueueCharacterToChrome(HWND window, int character)
{
    if (character < 0x20 || character == 0x7F)
        return;
    ChromeEvent text{ChromeEvent::Char};
    text.code = character;
    win32::QueueChromeInput(window, text);
}

void QueueKeyToChrome(HWND window, int vk, bool down)
{
    ChromeEvent event{ChromeEvent::Key};
    event.code = vk;
    event.down = down;
    win32::QueueChromeInput(window, event);
}

// Settles a press that got no text event by typing its table character. Only chrome needs this,
// because a program's characters are made later by TranslateMessage. The slot is emptied before
// use, so one press cannot type twice.
void FlushPendingCharacter()
{
    PendingCharacter pending = pendingCharacter;
    pendingCharacter = {};
    if (pending.chrome && win32::IsLiveWindow(pending.window))
        QueueCharacterToChrome(pending.window, pending.fallback);
}

// Code points of UTF-8 text; a broken sequence ends it.
std::vector<int> CodePointsOf(const char* text)
{
    std::vector<int> points;
    for (const auto* at = reinterpret_cast<const unsigned char*>(text); *at != 0;) {
        // The leading byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte in
        // leading position gives 0 and ends the text.
        int length = *at < 0x80 ? 1 : (*at >> 5) == 0x6 ? 2 : (*at >> 4) == 0xE ? 3 : (*at >> 3) == 0x1E ? 4 : 0;
        if (length == 0)
            break;
        // Keeps the payload bits of the leading byte: the mask is 0x1F, 0x0F or 0x07 for two,
        // three or four bytes. For C3 A9 that leaves 3, and the loop makes (3 << 6) | 0x29 = 0xE9.
        int point = length == 1 ? *at : *at & (0x3F >> (length - 1));
        for (int i = 1; i < length; ++i) {
            // The terminating zero fails this test as well, so a sequence cut short at the end of
            // the text is not read past it.
            if ((at[i] & 0xC0) != 0x80)
                return points;
            point = (point << 6) | (at[i] & 0x3F);
        }
        points.push_back(point);
        at += length;
    }
    return points;
}

// Pairs the text with the press just before it and uses that press up. Chrome gets each code point
// as its own character event, while a program's queued press keeps only the first.
void TranslateText(const SDL_TextInputEvent& text)
{
    PendingCharacter pending = pendingCharacter;
    pendingCharacter = {};
    if (!win32::IsLiveWindow(pending.window))
        return;
    const std::vector<int> points = CodePointsOf(text.text);
    if (pending.chrome) {
        for (int point : points)
            QueueCharacterToChrome(pending.window, point);
        return;
    }
    // For the program TranslateMessage makes WM_CHAR, as on Windows; the text is kept with the
    // press in case the press is handed to a menu or dialog that opens before it is taken.
    if (!input.empty() && input.back().msg.hwnd == pending.window && !points.empty() &&
        (input.back().msg.message == WM_KEYDOWN || input.back().msg.message == WM_SYSKEYDOWN))
        input.back().typed = points.front();
}

void TranslateKey(const SDL_KeyboardEvent& key)
{
    int vk = win32::VirtualKeyOf(key.keysym);
    if (vk <= 0 || vk > 255)
        return;
    const bool down = key.type == SDL_KEYDOWN;
    const int stateKey = PackedStateKey(vk, win32::SidedKeyOf(key.keysym));
    // The range check above is what makes this index valid.
    KeyRoute& route = keyRoutes[static_cast<size_t>(vk)];
    HWND window = nullptr;
    bool toChrome = false;
    // A repeat or release follows its press even if a menu or dialog has opened since. The release
    // clears the route, so the next press is routed afresh.
    if (route.pressed && (!down || key.repeat)) {
        window = route.window;
        toChrome = route.chrome;
        if (!down)
            route = {};
        // No message will carry this change to PeekMessageA, so it is applied at once. Otherwise a
        // key released after its window closed would stay down in the table.
        if (!win32::IsLiveWindow(window)) {
            ApplyInputState(stateKey, down);
            return;
        }
    } else {
        // A window under a modal dialog hands its keys to the dialog, also where no window
        // manager moves the focus to the dialog's window.
        window = win32::ModalWindowOver(KeyboardTarget(key.windowID));
        if (window == nullptr)
            return;
        // A disabled window's procedure must not see keys, so its chrome takes them.
        toChrome = !window->enabled || win32::ChromeWantsKeyboard(window);
        if (down)
            route = {window, toChrome, true};
    }
    if (toChrome) {
        // Chrome input does not pass through PeekMessageA, which applies the state for queued
        // messages. It is applied here, and before TableCharacter below, which reads it.
        ApplyInputState(stateKey, down);
        QueueKeyToChrome(window, vk, down);
        if (down)
            pendingCharacter = {window, true, TableCharacter(vk)};
        return;
    }
    if (down)
        pendingCharacter = {window, false, 0};
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    // Alt makes a system key unless Control is held too, so Ctrl+Alt combinations arrive as
    // ordinary keys. F10 counts as a system key by itself.
    const bool system = (alt && !ctrl) || vk == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // Builds the lParam: repeat count 1 in the low word, SDL's scancode in bits 16 to 23, then the
    // flags for extended key (24), Alt (29), previously down (30) and release (31). Pressing A,
    // SDL scancode 4, gives 0x00040001, and releasing it 0xC0040001.
    DWORD bits = 1u | ((static_cast<DWORD>(key.keysym.scancode) & 0xFFu) << 16);
    if (win32::IsExtendedKey(vk) || key.keysym.sym == SDLK_RCTRL || key.keysym.sym == SDLK_RALT ||
        key.keysym.sym == SDLK_KP_ENTER)
        bits |= 1u << 24;
    if (alt)
        bits |= 1u << 29;
    if (!down || key.repeat)
        bits |= 1u << 30;
    if (!down)
        bits |= 1u << 31;
    Enqueue(input, window, message, static_cast<WPARAM>(vk), static_cast<LPARAM>(bits), stateKey, down);
}

// The index is shared by the four tables below, by the window's buttonToChrome and by the chrome's
// button events, so their order must stay the same. Other buttons give -1 and are ignored.
int ButtonIndex(Uint8 sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
    }
}

const UINT buttonDownMessage[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
const UINT buttonUpMessage[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
const UINT buttonFlag[3] = {MK_LBUTTON, MK_RBUTTON, MK_MBUTTON};
const int buttonKey[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};

// Client coordinates of an event at window position (x, y) of `source`, for `target`.
LPARAM ClientPoint(HWND source, int x, int y, HWND target)
{
    // SDL counts from the top of the whole window, while client coordinates start below the menu
    // bar. A full-screen window gets no such shift.
    POINT point = {x, y - (source->menu != nullptr && !source->fullscreen ? source->menuBarHeight : 0)};
    if (source->fullscreen && source->sdl != nullptr) {
        // A mode the display could not switch to is shown scaled: give the position in that mode.
        int width = 0, height = 0;
        SDL_GetWindowSize(source->sdl, &width, &height);
        const RECT& mode = source->fullscreenRect;
        if (width > 0 && height > 0) {
            // In a 640-wide mode shown 1920 wide, x = 960 becomes 960 * 640 / 1920 = 320. The
            // product is taken in 64 bits so that it cannot overflow before the division.
            point.x = static_cast<LONG>(static_cast<long long>(point.x) * (mode.right - mode.left) / width);
            point.y = static_cast<LONG>(static_cast<long long>(point.y) * (mode.bottom - mode.top) / height);
        }
    }
    // With the mouse captured, the target may be another window than the one SDL reports. The
    // point goes through screen coordinates and can be negative, so a reader must take each half
    // of the LPARAM as a signed 16-bit number.
    if (target != source) {
        ClientToScreen(source, &point);
        ScreenToClient(target, &point);
    }
    return MAKELPARAM(point.x, point.y);
}

void SendSetCursor(HWND window)
{
    SendMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(1 /* HTCLIENT */, WM_MOUSEMOVE));
}

// Chrome hears of each move first, even during a capture. A live capture window then takes the
// message regardless of the enabled state and chrome area of the window under the pointer.
void TranslateMouseMotion(const SDL_MouseMotionEvent& motion)
{
    HWND window = win32::FindWindowBySdlId(motion.windowID);
    if (window == nullptr)
        return;
    ChromeEvent event{ChromeEvent::MouseMove};
    event.x = static_cast<float>(motion.x);
    event.y = static_cast<float>(motion.y);
    win32::QueueChromeInput(window, event);
    if (win32::IsLiveWindow(captureWindow)) {
        Enqueue(input, captureWindow, WM_MOUSEMOVE, ModifierButtons(),
                ClientPoint(window, motion.x, motion.y, captureWindow));
        return;
    }
    if (!window->enabled || win32::ChromeWantsMouse(window, motion.y))
        return;
    SendSetCursor(window);
    // Checked again because WM_SETCURSOR has just run the window's procedure, which may have
    // destroyed the window.
    if (win32::IsLiveWindow(window))
        Enqueue(input, window, WM_MOUSEMOVE, ModifierButtons(), ClientPoint(window, motion.x, motion.y, window));
}

void TranslateMouseButton(const SDL_MouseButtonEvent& button)
{
    HWND window = win32::FindWindowBySdlId(button.windowID);
    int index = ButtonIndex(button.button);
    if (window == nullptr || index < 0)
        return;
    const bool down = button.type == SDL_MOUSEBUTTONDOWN;
    // The chrome gets the position before any button event, so a click is judged at the place
    // where it happened.
    ChromeEvent move{ChromeEvent::MouseMove};
    move.x = static_cast<float>(button.x);
    move.y = static_cast<float>(button.y);
    win32::QueueChromeInput(window, move);

    // A press is chosen by where it lands, a release by where its press went. A button pressed on
    // a menu and released over the client area thus still ends in the chrome, and the program sees
    // no stray button-up.
    bool toChrome =
        down ? (!win32::IsLiveWindow(captureWindow) && (!window->enabled || win32::ChromeWantsMouse(window, button.y)))
             : window->buttonToChrome[index];
    if (toChrome) {
        window->buttonToChrome[index] = down;
        ApplyKeyState(buttonKey[index], down);
        ChromeEvent event{ChromeEvent::MouseButton};
        event.x = move.x;
        event.y = move.y;
        event.code = index;
        event.down = down;
        win32::QueueChromeInput(window, event);
        return;
    }
    // Updated before ModifierButtons is called below, so a button-down message includes its own
    // MK_ bit and a button-up message does not.
    if (down)
        pumpButtons |= buttonFlag[index];
    else
        pumpButtons &= ~buttonFlag[index];
    HWND target = win32::IsLiveWindow(captureWindow) ? captureWindow : window;
    Enqueue(input, target, down ? buttonDownMessage[index] : buttonUpMessage[index], ModifierButtons(),
            ClientPoint(window, button.x, button.y, target), buttonKey[index], down);
}

void TranslateMouseWheel(const SDL_MouseWheelEvent& wheel)
{
    HWND window = win32::FindWindowBySdlId(wheel.windowID);
    if (window == nullptr || wheel.y == 0)
        return;
    int mouseX = 0, mouseY = 0;
    SDL_GetMouseState(&mouseX, &mouseY);
    // Two notches on a flipped wheel give 2 * 120 * -1 = -240, which MAKEWPARAM stores as 0xFF10
    // in the high word. The chrome is given whole notches instead, here -2.
    int delta = wheel.y * WHEEL_DELTA * (wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
    if (!window->enabled || win32::ChromeWantsMouse(window, mouseY)) {
        ChromeEvent event{ChromeEvent::MouseWheel};
        event.code = delta / WHEEL_DELTA;
        win32::QueueChromeInput(window, event);
        return;
    }
    // WM_MOUSEWHEEL carries screen coordinates, unlike the other mouse messages here, so
    // ClientPoint is not used.
    POINT screen = CursorScreenPosition();
    Enqueue(input, window, WM_MOUSEWHEEL, MAKEWPARAM(ModifierButtons(), delta), MAKELPARAM(screen.x, screen.y));
}

// Size, move and focus changes call into the window's procedure from here, while events are still
// being pumped. Closing is only posted, so the program meets it in its own message loop.
void TranslateWindowEvent(const SDL_WindowEvent& event)
{
    HWND window = win32::FindWindowBySdlId(event.windowID);
    if (window == nullptr)
        return;
    switch (event.event) {
    case SDL_WINDOWEVENT_EXPOSED: window->needsPaint = true; break;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: win32::NotifySizeAndMove(window); break;
    case SDL_WINDOWEVENT_MINIMIZED:
        window->minimized = true;
        win32::NotifySizeAndMove(window);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        window->minimized = false;
        window->maximized = true;
        win32::NotifySizeAndMove(window);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        window->minimized = false;
        window->maximized = false;
        win32::NotifySizeAndMove(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: {
        // A window under a modal dialog brings the dialog up instead, as on Windows.
        HWND modal = win32::ModalWindowOver(window);
        if (modal != window && modal != nullptr && modal->sdl != nullptr && modal->visible)
            SDL_RaiseWindow(modal->sdl);
        // Set before WM_ACTIVATE is sent, so a procedure that calls GetFocus from there already
        // gets this window.
        focusWindow = window;
        window->lostFocus = false;
        win32::QueueChromeInput(window, ChromeEvent{ChromeEvent::ResetKeys});
        SendMessageA(window, WM_ACTIVATE, WA_ACTIVE, 0);
        // The WM_ACTIVATE handler may have destroyed the window, so it is checked before the
        // second message. The focus-lost case does the same.
        if (win32::IsLiveWindow(window))
            SendMessageA(window, WM_SETFOCUS, 0, 0);
        break;
    }
    case SDL_WINDOWEVENT_FOCUS_LOST:
        window->lostFocus = true;
        win32::QueueChromeInput(window, ChromeEvent{ChromeEvent::ResetKeys});
        // The focus may already have been given to another window, for example by SetFocus, and
        // that must not be undone here.
        if (focusWindow == window)
            focusWindow = nullptr;
        SendMessageA(window, WM_ACTIVATE, WA_INACTIVE, 0);
        if (win32::IsLiveWindow(window))
            SendMessageA(window, WM_KILLFOCUS, 0, 0);
        break;
    case SDL_WINDOWEVENT_LEAVE: {
        ChromeEvent away{ChromeEvent::MouseMove};
        // A position far outside any window, so that nothing in the chrome stays under the pointer
        // after it has left.
        away.x = away.y = -1.0e30f;
        win32::QueueChromeInput(window, away);
        break;
    }
    case SDL_WINDOWEVENT_CLOSE: Enqueue(posted, window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
    default: break;
    }
}

// SDL hands the files of one drop one by one between a begin and a complete; Win32 hands
// them together, so they are gathered and posted as one WM_DROPFILES to the window under
// the drop, when it accepts files.
HDROP gatheringDrop = nullptr;

// The list is created by the first file, so the begin event needs no handling. SDL hands over the
// file string, which is copied and then released with SDL_free.
void GatherDroppedFile(const SDL_DropEvent& drop)
{
    if (drop.file == nullptr)
        return;
    if (gatheringDrop == nullptr)
        gatheringDrop = new HDROP__;
    gatheringDrop->files.emplace_back(drop.file);
    SDL_free(drop.file);
}

void PostGatheredDrop(const SDL_DropEvent& drop)
{
    // The shared pointer is cleared first, so the next drop starts a new list whatever becomes of
    // this one. From here the list belongs either to the posted message or to this function, which
    // deletes it when no window will take it.
    HDROP files = gatheringDrop;
    gatheringDrop = nullptr;
    if (files == nullptr)
        return;
    HWND window = win32::FindWindowBySdlId(drop.windowID);
    if (window == nullptr || (window->exStyle & WS_EX_ACCEPTFILES) == 0 || !window->enabled) {
        delete files;
        return;
    }
    Enqueue(posted, window, WM_DROPFILES, reinterpret_cast<WPARAM>(files), 0);
}

void Translate(const SDL_Event& event)
{
    // A text event counts only directly after its press. Flushing before any other event also
    // keeps order: the waiting character is queued ahead of the next key or click.
    if (event.type != SDL_TEXTINPUT)
        FlushPendingCharacter();
    switch (event.type) {
    case SDL_TEXTINPUT: TranslateText(event.text); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(event.key); break;
    case SDL_MOUSEMOTION: TranslateMouseMotion(event.motion); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateMouseButton(event.button); break;
    case SDL_MOUSEWHEEL: TranslateMouseWheel(event.wheel); break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(event.window); break;
    case SDL_DROPFILE: GatherDroppedFile(event.drop); break;
    case SDL_DROPCOMPLETE: PostGatheredDrop(event.drop); break;
    default: break;  // SDL_QUIT among them: closing is the window's WM_CLOSE
    }
}

// Finds the first visible window with needsPaint set. Nothing is queued for painting, so
// PeekMessageA asks here each time and many exposures still make one WM_PAINT.
HWND PaintableWindow(HWND filter)
{
    for (HWND window : win32::LiveWindows())
        if (window->needsPaint && window->visible && (filter == nullptr || filter == window))
            return window;
    return nullptr;
}

}  // namespace

namespace win32 {

void PumpEvents()
{
    // Handled before the video check, so a quit signal works even when no window was ever made. It
    // is cleared so that one signal makes one quit message.
    if (desktop::QuitSignalled()) {
        desktop::ClearQuitSignal();
        PostQuitMessage(0);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event))
        Translate(event);
    // The last press of the batch may have had no text event. It is settled now, so no press waits
    // beyond this pump.
    FlushPendingCharacter();
}

void SetKeyDown(int virtualKey, bool down) { ApplyKeyState(virtualKey, down); }

bool IsKeyDown(int virtualKey)
{
    return virtualKey > 0 && virtualKey < 256 && (keyState[static_cast<size_t>(virtualKey)] & 0x80) != 0;
}

void ForgetWindow(HWND window)
{
    // A drop nobody will read is freed with the window.
    for (const QueuedMessage& entry : posted)
        if (entry.msg.hwnd == window && entry.msg.message == WM_DROPFILES)
            DragFinish(reinterpret_cast<HDROP>(entry.msg.wParam));
    // The drops had to be freed first: erasing an entry discards the only pointer to its list.
    for (auto* queue : {&posted, &input})
        queue->erase(std::remove_if(queue->begin(), queue->end(),
                                    [window](const QueuedMessage& entry) { return entry.msg.hwnd == window; }),
                     queue->end());
    if (captureWindow == window) {
        captureWindow = nullptr;
        SDL_CaptureMouse(SDL_FALSE);
    }
    if (focusWindow == window)
        focusWindow = nullptr;
    ForgetKeyRoutes(window);
}

// `pressed` is left set on purpose. Repeats and the release of a key still held then follow this
// dead route and are swallowed, where a cleared route would hand them to another window.
void ForgetKeyRoutes(HWND window)
{
    for (KeyRoute& route : keyRoutes)
        if (route.window == window)
            route.window = nullptr;
}

// Moves unread keyboard input to the chrome of `to`, for a menu or dialog that opens after the
// keys were typed but before they were read.
void DivertQueuedKeys(HWND from, HWND to)
{
    if (!IsLiveWindow(from) || !IsLiveWindow(to))
        return;
    // First the keys the chrome of `from` has not read: they came while it had the keyboard
    // (a menu was open), before the ones still queued for the program.
    if (from != to) {
        auto& pending = from->chromeInput;
        for (auto event = pending.begin(); event != pending.end();) {
            if (event->kind != ChromeEvent::Key && event->kind != ChromeEvent::Char) {
                ++event;
                continue;
            }
            QueueChromeInput(to, *event);
            event = pending.erase(event);
        }
    }
    // Then key messages not yet taken: each press moves, with the releases of the keys it pressed.
    std::array<bool, 256> moved = {};
    for (auto entry = input.begin(); entry != input.end();) {
        const UINT message = entry->msg.message;
        const bool press = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
        const bool release = message == WM_KEYUP || message == WM_SYSKEYUP;
        const size_t vk = static_cast<size_t>(entry->msg.wParam) & 0xFF;
        // A release moves only if its press moved in this call. If the program has already taken
        // the press, the release stays queued for it, or it would believe the key still held.
        if (entry->msg.hwnd != from || !(press || (release && moved[vk]))) {
            ++entry;
            continue;
        }
        moved[vk] = true;
        // PeekMessageA will not see this entry again, so its state change happens here, before
        // TableCharacter reads Shift and Caps Lock.
        ApplyInputState(entry->stateKey, entry->stateDown);
        QueueKeyToChrome(to, static_cast<int>(vk), press);
        if (press)
            QueueCharacterToChrome(to, entry->typed != 0 ? entry->typed : TableCharacter(static_cast<int>(vk)));
        // A key still held keeps its `pressed` flag but now points to the new window, so its later
        // repeats and its release follow the press that was moved.
        if (keyRoutes[vk].window == from)
            keyRoutes[vk] = {to, true, keyRoutes[vk].pressed};
        entry = input.erase(entry);
    }
}

}  // namespace win32

using namespace win32;

BOOL PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags)
{
    if (msg == nullptr)
        return FALSE;
    // Must not happen inside a procedure; see dispatchDepth.
    if (dispatchDepth == 0)
        FreeDestroyedWindows();
    PumpEvents();
    for (auto* queue : {&posted, &input}) {
        for (auto entry = queue->begin(); entry != queue->end(); ++entry) {
            if (!Matches(entry->msg, window, filterMin, filterMax))
                continue;
            *msg = entry->msg;
            // Merely looking at a message leaves the key table alone, so the change is applied
            // once, when the message is really removed.
            if (removeFlags & PM_REMOVE) {
                if (entry->stateKey != 0)
                    ApplyInputState(entry->stateKey, entry->stateDown);
                queue->erase(entry);
            }
            return TRUE;
        }
    }
    // The quit message has no window, so a call for one particular window does not receive it. It
    // stays pending until removed, and comes only when neither queue holds a match.
    if (quitPosted && (window == nullptr || window == reinterpret_cast<HWND>(-1)) &&
        Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {0, 0}}, nullptr, filterMin, filterMax)) {
        *msg = {nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, MessageTime(), CursorScreenPosition()};
        if (removeFlags & PM_REMOVE)
            quitPosted = false;
        return TRUE;
    }
    HWND paint = window == reinterpret_cast<HWND>(-1) ? nullptr : PaintableWindow(window);
    if (paint != nullptr && Matches(MSG{paint, WM_PAINT, 0, 0, 0, {0, 0}}, window, filterMin, filterMax)) {
        // WM_PAINT stays until the window is validated, as on Windows.
        *msg = {paint, WM_PAINT, 0, 0, MessageTime(), CursorScreenPosition()};
        return TRUE;
    }
    return FALSE;
}

BOOL GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr)
        return -1;
    while (!PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) {
        if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
            return -1;  // nothing could ever arrive
        // Waits without taking the event, which the next PeekMessageA then pumps. The limit of 10
        // ms lets a quit signal, which is no SDL event, be noticed soon as well.
        SDL_WaitEventTimeout(nullptr, 10);
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

// Makes the character from the key table, which already includes this press because the message
// has been taken. No character is made while Control is down.
BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return FALSE;
    int ch = win32::CharacterOf(static_cast<int>(msg->wParam), IsKeyDown(VK_SHIFT), (keyState[VK_CAPITAL] & 1) != 0);
    if (ch == 0 || IsKeyDown(VK_CONTROL))
        return FALSE;
    // stateKey stays 0 here, so taking the character message does not change the key state a
    // second time.
    QueuedMessage entry;
    entry.msg = *msg;
    entry.msg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    entry.msg.wParam = static_cast<WPARAM>(ch);
    posted.push_front(entry);  // posted, so the character comes next, before later input
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr || !IsLiveWindow(msg->hwnd))
        return 0;
    // The window may have been validated between retrieval and dispatch, and then there is nothing
    // left to paint.
    if (msg->message == WM_PAINT && !msg->hwnd->needsPaint)
        return 0;
    return SendMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// A null window is allowed and makes a message for the thread. DispatchMessageA delivers it to no
// procedure, so the program's loop must handle it itself.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window != nullptr && !IsLiveWindow(window))
        return FALSE;
    Enqueue(posted, window, message, wParam, lParam);
    return TRUE;
}

// Runs the procedure at once, without the queue. The window is not touched after the call, since
// the procedure may have destroyed it.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsLiveWindow(window) || window->procedure == nullptr)
        return 0;
    WNDPROC procedure = window->procedure;
    ++dispatchDepth;
    LRESULT result = procedure(window, message, wParam, lParam);
    --dispatchDepth;
    return result;
}

// Sets a flag and does not queue an entry, which is what lets messages already waiting come first.
// A second call before the quit is taken replaces the exit code.
void PostQuitMessage(int exitCode)
{
    quitPosted = true;
    quitCode = exitCode;
}

// Waits for messages only; any handle count but zero fails.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD)
{
    if (count != 0)
        return WAIT_FAILED;
    MSG msg;
    // SDL knows nothing of messages already translated or posted, so they are looked for first.
    // Without this the wait could sleep while a message is ready.
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE))
        return WAIT_OBJECT_0;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return WAIT_TIMEOUT;
    // SDL takes -1 as no limit. Other values are capped, because one above 0x7FFFFFFF would turn
    // negative as an int.
    int timeout = milliseconds == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(milliseconds, 0x7FFFFFFF));
    if (SDL_WaitEventTimeout(nullptr, timeout) == 0 && !desktop::QuitSignalled())
        return WAIT_TIMEOUT;
    return WAIT_OBJECT_0;
}

void DragAcceptFiles(HWND window, BOOL accept)
{
    if (!IsLiveWindow(window))
        return;
    if (accept)
        window->exStyle |= WS_EX_ACCEPTFILES;
    else
        window->exStyle &= ~DWORD(WS_EX_ACCEPTFILES);
}

// Index 0xFFFFFFFF asks for the number of files. Otherwise the result is the full length of the
// name without its terminator, even when the buffer is too small: a 10-character name with a size
// of 4 copies 3 characters and a zero, and returns 10.
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR file, UINT size)
{
    if (drop == nullptr)
        return 0;
    if (index == 0xFFFFFFFFu)
        return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size())
        return 0;
    const std::string& name = drop->files[index];
    if (file != nullptr && size > 0) {
        size_t copied = std::min<size_t>(name.size(), size - 1);
        std::memcpy(file, name.data(), copied);
        file[copied] = '\0';
    }
    return static_cast<UINT>(name.size());
}

void DragFinish(HDROP drop) { delete drop; }

LRESULT CallWindowProcA(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

BOOL GetKeyboardState(BYTE* table)
{
    if (table == nullptr)
        return FALSE;
    std::copy(keyState.begin(), keyState.end(), table);
    return TRUE;
}

// A key that is down gives a negative number, so callers may test the sign: an entry of 0x81
// becomes 0xFF81. The toggle stays in bit 0.
SHORT GetKeyState(int virtualKey)
{
    if (virtualKey <= 0 || virtualKey > 255)
        return 0;
    BYTE state = keyState[static_cast<size_t>(virtualKey)];
    return static_cast<SHORT>(((state & 0x80) ? 0xFF80 : 0) | (state & 0x01));
}

// Asks SDL for the state now, so it can differ from GetKeyState while input still waits in the
// queue.
SHORT GetAsyncKeyState(int virtualKey)
{
    if (virtualKey == VK_LBUTTON || virtualKey == VK_RBUTTON || virtualKey == VK_MBUTTON) {
        Uint32 buttons = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetMouseState(nullptr, nullptr) : 0;
        Uint32 mask = virtualKey == VK_LBUTTON   ? SDL_BUTTON_LMASK
                      : virtualKey == VK_RBUTTON ? SDL_BUTTON_RMASK
                                                 : SDL_BUTTON_MMASK;
        return static_cast<SHORT>((buttons & mask) ? 0x8000 : 0);
    }
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return 0;
    int count = 0;
    const Uint8* keys = SDL_GetKeyboardState(&count);
    // Several scancodes can stand for one virtual key, so the held keys are mapped and compared,
    // both by generic and by sided code. VK_SHIFT is thus found with either Shift held.
    for (int scancode = 0; scancode < count; ++scancode) {
        if (!keys[scancode])
            continue;
        SDL_Keysym key = {};
        key.scancode = static_cast<SDL_Scancode>(scancode);
        key.sym = SDL_GetKeyFromScancode(key.scancode);
        if (win32::VirtualKeyOf(key) == virtualKey || win32::SidedKeyOf(key) == virtualKey)
            return static_cast<SHORT>(0x8000);
    }
    return 0;
}

HWND SetCapture(HWND window)
{
    HWND previous = captureWindow;
    if (!IsLiveWindow(window))
        return previous;
    // Changed before WM_CAPTURECHANGED goes out, so GetCapture called from that handler gives the
    // new owner. ReleaseCapture keeps the same order.
    captureWindow = window;
    SDL_CaptureMouse(SDL_TRUE);  // refused by some video drivers; the capture still holds for our messages
    if (IsLiveWindow(previous) && previous != window)
        SendMessageA(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture()
{
    HWND previous = captureWindow;
    captureWindow = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_CaptureMouse(SDL_FALSE);
    if (IsLiveWindow(previous))
        SendMessageA(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return IsLiveWindow(captureWindow) ? captureWindow : nullptr; }

// The active window and the focus window are one and the same here.
HWND GetActiveWindow() { return GetFocus(); }

HWND GetFocus() { return IsLiveWindow(focusWindow) ? focusWindow : nullptr; }

// Only a window with an SDL window of its own can take the focus. GetFocus answers with it at
// once, while WM_ACTIVATE and WM_SETFOCUS follow when SDL's focus event is pumped.
HWND SetFocus(HWND window)
{
    HWND previous = GetFocus();
    if (IsLiveWindow(window) && window->sdl != nullptr) {
        SDL_RaiseWindow(window->sdl);
        focusWindow = window;
    }
    return previous;
}

HWND SetActiveWindow(HWND window) { return SetFocus(window); }

BOOL GetCursorPos(LPPOINT point)
{
    if (point == nullptr)
        return FALSE;
    int x = 0, y = 0;
    // Without video the point stays at (0, 0), and the call still succeeds.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_GetGlobalMouseState(&x, &y);
    *point = {x, y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y)
{
    if (!EnsureVideo())
        return FALSE;
    if (SDL_WarpMouseGlobal(x, y) == 0)
        return TRUE;
    // Video drivers without a global warp: move within the window under the point.
    for (HWND window : LiveWindows()) {
        RECT rect;
        GetWindowRect(window, &rect);
        if (window->sdl != nullptr && x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom) {
            SDL_WarpMouseInWindow(window->sdl, x - rect.left, y - rect.top);
            return TRUE;
        }
    }
    return FALSE;
}

// A null cursor hides the pointer whatever the display counter says. A real cursor shows only if
// the counter allows it.
HCURSOR SetCursor(HCURSOR cursor)
{
    static HCURSOR current = nullptr;
    HCURSOR previous = current;
    current = cursor;
    cursorHidden = cursor == nullptr;
    ShowSystemCursor(cursor);
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(!cursorHidden && cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

// Calls add up: after two hides and one show the counter is -1 and the pointer remains hidden
// until one more show.
int ShowCursor(BOOL show)
{
    cursorCount += show ? 1 : -1;
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_ShowCursor(!cursorHidden && cursorCount >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount;
}
