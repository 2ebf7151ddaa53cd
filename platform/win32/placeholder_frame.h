// The frame the application shows while it has no Direct3D device: the client area
// filled with one colour, with the chrome (menu bar, dialogs) over it. The device's
// Clear and Present take its place.
#pragma once

#include "platform/win32.h"

// Fills the client area with `colour` (0x00RRGGBB, as a D3DCOLOR without alpha) and presents it.
void PresentClearedFrame(HWND window, DWORD colour);
