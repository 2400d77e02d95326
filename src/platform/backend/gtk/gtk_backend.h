// The GTK 3 display of the window layer: visible top-level windows become GTK windows that
// show the windows' paint surfaces, edit controls become GTK entries, and the folder picker
// and message box become GTK dialogs. The message loop sleeps in the GLib main loop.
#pragma once

#include "platform/backend/window_backend.h"

#include <cairo.h>

namespace platform {

// Makes GTK the window backend and the display side of the native dialogs, and registers
// the native control classes. Call it once at start-up, before any window exists. It needs
// no display: GTK starts when the first window is shown, and if no display can be opened
// then, the program writes "pathmere: cannot open display" to standard error and exits
// with status 1. A program that never shows a window runs without one.
void InstallGtkBackend();

// Starts GTK at once and, when a display could be opened, installs the backend as
// InstallGtkBackend does. Without a display it installs nothing, writes nothing and returns
// false, so that the program goes on without windows.
bool InstallGtkBackendIfDisplay();

// The Windows virtual-key code for a GDK key value, 0 for keys the program has no use for.
UINT VirtualKeyFromKeyval(unsigned keyval);

// The pixels a window's region covers, for a window of the given size; the caller destroys
// the result.
cairo_region_t* RegionFromWindowRegion(const WindowRegion& region, int width, int height);

} // namespace platform
