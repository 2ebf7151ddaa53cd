// The Windows base types that the window system and Direct3D both speak: handles,
// message parameters, points and rectangles. Kept apart from either so that the
// window layer needs nothing of Direct3D and Direct3D nothing of the window layer.
#pragma once

#include "platform/com.h"

// ---- handles ----
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HMENU__;
typedef HMENU__* HMENU;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
typedef void* HGDIOBJ;
typedef void* HANDLE;
struct HDROP__;
typedef HDROP__* HDROP;

// ---- message parameters ----
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

// ---- geometry ----
struct POINT {
    LONG x;
    LONG y;
};
typedef POINT* LPPOINT;

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
