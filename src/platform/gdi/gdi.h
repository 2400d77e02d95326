// Device contexts in place of GDI: a device context draws with Cairo into an image
// surface (ARGB32, premultiplied), either a bitmap selected into a memory context or a
// window's off-screen paint surface.
#pragma once

#include "platform/win_types.h"

#include <cairo.h>

struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

constexpr DWORD SRCCOPY = 0x00CC0020;

HDC CreateCompatibleDC(HDC reference);
HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height);
// Selecting a bitmap into a memory context makes it the context's drawing target;
// returns the previously selected bitmap (a 1 x 1 stock bitmap for a new context).
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
// Copies pixels (SRCCOPY only) from one context's target to another's.
BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop);

namespace platform {

// A context that draws into `surface` (which it references, not owns), for the window
// layer's paint and for tests that draw off screen.
HDC CreateSurfaceDC(cairo_surface_t* surface);
// The Cairo context of a device context, or null. Drawing code saves and restores it.
cairo_t* CairoOf(HDC dc);
// The surface a context draws into, or null.
cairo_surface_t* SurfaceOf(HDC dc);

} // namespace platform
