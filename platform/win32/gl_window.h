// What the Direct3D device needs of a window: its SDL window, its OpenGL 3.3 core
// context, its client area, and the calls that put a finished back buffer on
// screen together with the window's own chrome (menu bar, dialogs). Only
// platform/d3d9 and tests include this; the viewer's code sees plain HWNDs.
#pragma once

#include "platform/windef.h"

#include <vector>

struct SDL_Window;

namespace gl_window {

// The SDL window behind `window`; null for a null or destroyed handle.
SDL_Window* SdlWindow(HWND window);

// Makes the window's GL context current on this thread. Every window owns one
// context, made when the window is created, and all contexts share objects, so
// textures and buffers made through one device survive a change of window.
bool MakeCurrent(HWND window);

// The client area in drawable pixels: the window less the menu bar while one is attached.
// `top` is measured from the top of the drawable.
struct ClientArea {
    int left;
    int top;
    int width;
    int height;
};
ClientArea GetClientArea(HWND window);

// Puts the colour buffer of GL framebuffer `framebuffer` (width x height, already
// resolved if multisampled; GL's orientation, its first row at the bottom) on screen: stretched over the client area, the chrome
// drawn over it, then the buffers swapped with `swapInterval` (0 immediate, 1 vsync;
// a refused interval is not an error). The frame is kept so that modal dialogs can
// draw it again under themselves while the application draws nothing.
// `topRowFirst`: the framebuffer holds its rows the other way up (as Direct3D's back
// buffer does); they are turned over in the same copy.
void PresentFramebuffer(HWND window, unsigned int framebuffer, int width, int height, int swapInterval,
                        bool topRowFirst = false);

// Puts the colour buffer of `framebuffer` on screen as PresentFramebuffer does, without
// copying it first: the window goes on drawing from it (under dialogs, after a resize)
// until the next present, so its owner must leave it untouched until then or until it
// takes it back. The framebuffer must belong to this window's context.
void ShowLentFramebuffer(HWND window, unsigned int framebuffer, int width, int height, int swapInterval,
                         bool topRowFirst);

// The lent `framebuffer` is about to be drawn into or deleted: a window still showing it
// keeps a copy of its own, so that it can still draw its last frame. Nothing otherwise.
void TakeBackFramebuffer(HWND window, unsigned int framebuffer);

// Puts the window in a fullscreen display mode of the given size (switching the
// display where it can show that mode, else covering it at the desktop size: the
// client area then differs from the back buffer and the frame is stretched), or
// back to its windowed rectangle. The window rectangle and client area follow.
bool SetFullscreen(HWND window, bool fullscreen, int width, int height, int refreshRate);

// What the window would show now, chrome included, top row first, 4 bytes R, G, B, A
// per pixel of the drawable; draws one frame of the chrome. For tests and tools.
bool ReadFrame(HWND window, std::vector<unsigned char>* rgba, int* width, int* height);

// True while the window is minimised or has lost the input focus in a fullscreen
// display mode: a fullscreen device is then lost.
bool IsOccluded(HWND window);

}  // namespace gl_window
