// The colour every frame starts cleared to: red 121, green 211, blue 255, the sky
// behind everything. Here rather than with the viewer's render states so that the
// window layer's tests and the benchmarks clear to the same sky without reaching
// into the application.
#pragma once

#include "platform/com.h"

// 0x00RRGGBB, as a D3DCOLOR without alpha and as PresentClearedFrame takes it.
inline constexpr DWORD kClearColour = 0x0079D3FF;
