// The display side of the window layer. The layer keeps every window's state, the message
// queue, timers and the off-screen paint surfaces itself; a backend puts the visible windows
// on a screen, feeds the user's input back through the Deliver functions below and lets the
// message loop sleep until something happens.
#pragma once

#include "platform/gdi/fonts.h"
#include "platform/user/window.h"

#include <cairo.h>

#include <string>

namespace platform {

// A window's shape from SetWindowRgn(CreateRoundRectRgn(...)), in window coordinates.
struct WindowRegion {
    RECT bounds;
    int ellipseWidth;
    int ellipseHeight;
};

// Every call comes on the window thread unless it says otherwise. Calls never come with the
// layer's lock held, so a backend may call back into any window function.
class WindowBackend {
public:
    virtual ~WindowBackend() = default;

    // A window exists (before its WM_CREATE) / has gone (after its WM_NCDESTROY; the handle
    // is no longer a window). Called for child windows too; a backend picks what it shows.
    virtual void WindowCreated(HWND window) = 0;
    virtual void WindowDestroyed(HWND window) = 0;
    // Visibility changed (ShowWindow, SetWindowPos with SWP_SHOWWINDOW / SWP_HIDEWINDOW).
    virtual void Show(HWND window, bool visible) = 0;
    // The window's rectangle changed; in screen coordinates.
    virtual void Move(HWND window, const RECT& screenRect) = 0;
    virtual void SetTitle(HWND window, const std::wstring& title) = 0;
    // The window's small icon (WM_SETICON); IconResourceId tells which resource it is.
    virtual void SetIcon(HWND window, HICON icon) = 0;
    // The window's shape; null when it is rectangular again.
    virtual void SetRegion(HWND window, const WindowRegion* region) = 0;
    // Part of the window became invalid; the loop will paint it with WM_PAINT. A backend
    // that wants pixels at once (a draw signal) may call PaintNow.
    virtual void Invalidate(HWND window) = 0;
    // EndPaint finished: `area` (client coordinates) of WindowSurface(window) is new.
    virtual void Present(HWND window, const RECT& area) = 0;
    // The cursor to show while the pointer is over `window` (null: no window known);
    // `cursorId` is the IDC_ number (32512 arrow, 32649 hand, 32642..32645 sizing).
    virtual void SetCursor(HWND window, int cursorId) = 0;
    // DefWindowProcW's WM_SYSCOMMAND SC_MOVE / SC_DRAGMOVE: let the window manager move the
    // window with the pointer from where it is now; report the result with
    // DeliverWindowMoved.
    virtual void BeginDragMove(HWND window) = 0;
    virtual void Minimize(HWND window) = 0;
    // SetFocus moved the keyboard focus to `window` (null: to no window of this program),
    // after its WM_SETFOCUS. Keys typed from now on belong to that window, so a backend
    // that shows its own input widgets (an edit control's) moves its focus along.
    virtual void FocusChanged(HWND window) = 0;

    // Edit controls (the "EDIT" class, user/edit_control.h). A backend may draw every child
    // window into its top-level window's surface and ignore child windows in the calls
    // above; an edit control is the one child that needs a widget of the backend's own,
    // and its class procedure tells the backend about it here. The window calls above
    // still come for an edit as for any window.
    // `edit` is an edit control from EditCreated (at its WM_CREATE; its text, place and
    // style can be read from the window) until EditDestroyed (at its WM_NCDESTROY).
    virtual void EditCreated(HWND edit) = 0;
    virtual void EditDestroyed(HWND edit) = 0;
    // The edit moved or changed size; in screen coordinates.
    virtual void EditMoved(HWND edit, const RECT& screenRect) = 0;
    // The edit itself is shown or hidden (WM_SHOWWINDOW: its WS_VISIBLE changes right after
    // this call). Whether it can be seen depends on its parents too.
    virtual void EditShown(HWND edit, bool visible) = 0;
    // The program set the edit's text. Text the user typed (EditTextTyped) comes from the
    // backend and is not told back.
    virtual void EditTextChanged(HWND edit, const std::wstring& text) = 0;
    // WM_SETFONT: the text's font from now on (FontInfoOf describes it), null for the
    // system font. The font stays the program's; it may be deleted while the edit holds it.
    virtual void EditFontChanged(HWND edit, HFONT font) = 0;
    // The display's size in pixels (GetSystemMetrics SM_CXSCREEN / SM_CYSCREEN). Any thread.
    virtual SIZE ScreenSize() = 0;

    // Loop integration. GetMessageW calls this when no message is ready, with the time until
    // the next timer is due (INFINITE when none); PeekMessageW calls it with 0 to poll. Wait
    // for an event (deliver it through the Deliver functions), a WakeUp or the time limit,
    // whichever comes first. A WakeUp that came before the wait makes it return at once;
    // returning early for any other reason is harmless, the loop looks again.
    virtual void WaitForEvents(DWORD milliseconds) = 0;
    // Any thread, never blocks: a message was posted, or another thread changed what is due.
    virtual void WakeUp() = 0;
};

// The backend in use: the headless one (headless_backend.h) until SetWindowBackend
// installs another.
WindowBackend& CurrentWindowBackend();
// Not owned: the backend must outlive every window. Null goes back to the headless backend.
void SetWindowBackend(WindowBackend* backend);

// Input from the backend, on the window thread. Coordinates are in `window`'s client
// coordinates; `window` is the window the pointer is over (a backend's top-level window).
// Each call routes as Windows does at that moment: to the capture window when one is set,
// and not at all to a disabled window. Mouse and key messages are posted; when one is taken
// from the queue, WM_SETCURSOR (wParam = the window, lParam = MAKELPARAM(HTCLIENT, message))
// is first sent to it unless the mouse is captured.
enum class MouseButton { Left, Right };

void DeliverMouseMove(HWND window, int x, int y);
// A press or release. `time` is the event's time in milliseconds on a clock that the backend
// keeps steady; it decides double clicks: for a window whose class has CS_DBLCLKS, a left
// press within 500 ms and 4 pixels of the previous left press becomes WM_LBUTTONDBLCLK.
void DeliverMouseButton(HWND window, MouseButton button, bool pressed, int x, int y, DWORD time);
// A wheel turn of `delta` (WHEEL_DELTA per notch, positive away from the user) with the
// pointer at (x, y); WM_MOUSEWHEEL carries screen coordinates, as on Windows.
void DeliverMouseWheel(HWND window, int x, int y, int delta);
// The pointer left the window: ends TME_LEAVE tracking with one WM_MOUSELEAVE.
void DeliverPointerLeave(HWND window);
// A key went down or up while `window` (or a window inside it) had the keyboard: posts
// WM_KEYDOWN / WM_KEYUP to the focus window when it lies in `window`, else to `window`.
void DeliverKey(HWND window, UINT virtualKey, bool pressed);
// The window manager asks to close the window (its close button, Alt+F4): sends
// WM_SYSCOMMAND SC_CLOSE, which DefWindowProcW turns into WM_CLOSE.
void DeliverCloseRequest(HWND window);
// The window manager moved the top-level window; (x, y) is its new top-left on screen.
void DeliverWindowMoved(HWND window, int x, int y);

// Painting and state, for backends and tests.
// The window's off-screen ARGB32 surface, client-sized (created when first asked for);
// owned by the window, valid until the window is destroyed or resized. Null for no window.
cairo_surface_t* WindowSurface(HWND window);
// Sends the window its pending WM_PAINT at once; false when nothing was invalid.
bool PaintNow(HWND window);
// The window's shape; false when it has none.
bool WindowRegionOf(HWND window, WindowRegion* region);
// The small icon given with WM_SETICON, or null.
HICON WindowSmallIcon(HWND window);

} // namespace platform
