// Keys: SDL's key codes as Win32 virtual-key codes, and the characters TranslateMessage
// makes of them (a US layout, which is what the virtual-key codes of punctuation name).
#include "platform/win32/internal.h"

#include <SDL.h>

namespace win32 {

// Works from key.sym, the code of the key under the user's layout, not from its position on the
// keyboard. The contiguous ranges are converted by arithmetic first and the switch takes the rest.
// Left and right Shift, Ctrl and Alt fold into one generic code here; SidedKeyOf tells them apart.
int VirtualKeyOf(const SDL_Keysym& key)
{
    SDL_Keycode code = key.sym;
    // SDL names letter keys by their lower-case character, Win32 by the upper-case one: 'q' (113)
    // becomes 113 - 97 + 65 = 81, 'Q'.
    if (code >= 'a' && code <= 'z')
        return static_cast<int>(code - 'a' + 'A');
    if (code >= '0' && code <= '9')
        return static_cast<int>(code);
    // Both sides number F1 to F12 without gaps, so F5 is VK_F1 + 4. Higher function keys fall
    // through to the switch and give 0.
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return VK_F1 + static_cast<int>(code - SDLK_F1);
    // SDL orders the keypad 1 to 9 and then 0, while Win32 starts at 0. Keypad 0 therefore can't
    // join this range and has its own case below.
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9)
        return VK_NUMPAD1 + static_cast<int>(code - SDLK_KP_1);
    switch (code) {
    case SDLK_RETURN: return VK_RETURN;
    // Keypad Enter shares the main key's code, so whatever works from the virtual key alone can't
    // tell the two apart.
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    case SDLK_LGUI: return VK_LWIN;
    case SDLK_RGUI: return VK_RWIN;
    case SDLK_APPLICATION: return VK_APPS;
    case SDLK_PAUSE: return VK_PAUSE;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_NUMLOCKCLEAR: return VK_NUMLOCK;
    case SDLK_SCROLLLOCK: return VK_SCROLL;
    case SDLK_PRINTSCREEN: return VK_SNAPSHOT;
    case SDLK_KP_0: return VK_NUMPAD0;
    case SDLK_KP_MULTIPLY: return VK_MULTIPLY;
    case SDLK_KP_PLUS: return VK_ADD;
    case SDLK_KP_MINUS: return VK_SUBTRACT;
    case SDLK_KP_PERIOD: return VK_DECIMAL;
    case SDLK_KP_DIVIDE: return VK_DIVIDE;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
    }
}

// The side-specific code beside the generic one (VK_LSHIFT beside VK_SHIFT).
int SidedKeyOf(const SDL_Keysym& key)
{
    switch (key.sym) {
    case SDLK_LSHIFT: return VK_LSHIFT;
    case SDLK_RSHIFT: return VK_RSHIFT;
    case SDLK_LCTRL: return VK_LCONTROL;
    case SDLK_RCTRL: return VK_RCONTROL;
    case SDLK_LALT: return VK_LMENU;
    case SDLK_RALT: return VK_RMENU;
    default: return 0;
    }
}

// Decides from the virtual key alone. The navigation keys count as extended because the numeric
// keypad has twins of them; of the keypad's own keys, divide and Num Lock are listed.
bool IsExtendedKey(int vk)
{
    switch (vk) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_HOME:
    case VK_END:
    case VK_INSERT:
    case VK_DELETE:
    case VK_DIVIDE:
    case VK_NUMLOCK: return true;
    default: return false;
    }
}

// The character a key gives on a US layout, as TranslateMessage makes it; 0 for none.
int CharacterOf(int vk, bool shift, bool capsLock)
{
    if (vk >= 'A' && vk <= 'Z') {
        // Shift and Caps Lock cancel each other: with both on, 'A' gives 65 - 65 + 97 = 97, 'a'.
        bool upper = shift != capsLock;
        return upper ? vk : vk - 'A' + 'a';
    }
    // The string is indexed by the digit, so it starts with the character over 0: Shift+2 picks
    // index 2, '@'. Caps Lock has no effect on digits.
    if (vk >= '0' && vk <= '9')
        return shift ? ")!@#$%^&*("[vk - '0'] : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return '0' + vk - VK_NUMPAD0;
    switch (vk) {
    case VK_SPACE: return ' ';
    // Enter gives a carriage return, not a newline, as WM_CHAR does on Windows.
    case VK_RETURN: return '\r';
    case VK_BACK: return '\b';
    case VK_TAB: return '\t';
    case VK_ESCAPE: return 0x1B;
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    // Arrows, function keys and modifiers end here: they have a key code but no character.
    default: return 0;
    }
}

}  // namespace win32
