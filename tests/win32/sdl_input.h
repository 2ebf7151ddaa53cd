// Input as SDL delivers it, pushed into SDL's queue for the window system to take.
#pragma once

#include "platform/win32/gl_window.h"
#include "tests/win32/test_window.h"

#include <SDL.h>

namespace sdl_input {

inline Uint32 IdOf(HWND window) { return SDL_GetWindowID(gl_window::SdlWindow(window)); }

inline void Key(HWND window, SDL_Keycode code, bool down, Uint16 mods = KMOD_NONE)
{
    SDL_Event event = {};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = IdOf(window);
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = code;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(code);
    event.key.keysym.mod = mods;
    SDL_PushEvent(&event);
}

inline void Tap(HWND window, SDL_Keycode code, Uint16 mods = KMOD_NONE)
{
    Key(window, code, true, mods);
    Key(window, code, false, mods);
}

inline void MouseMove(HWND window, int x, int y)
{
    SDL_Event event = {};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = IdOf(window);
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

inline void MouseButton(HWND window, int x, int y, bool down, Uint8 button = SDL_BUTTON_LEFT)
{
    SDL_Event event = {};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = IdOf(window);
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

// A click at window position (x, y), as a user makes it: move there, press, release.
inline void Click(HWND window, int x, int y)
{
    MouseMove(window, x, y);
    MouseButton(window, x, y, true);
    MouseButton(window, x, y, false);
}

}  // namespace sdl_input
