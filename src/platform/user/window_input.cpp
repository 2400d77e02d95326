// Mouse and keyboard: capture, focus, leave tracking, cursors, and the functions through
// which a backend hands in the user's input.
#include "platform/host/last_error.h"
#include "platform/user/window_internal.h"

#include <cstdlib>
#include <optional>
#include <utility>

using namespace platform::detail;

namespace {

// A second left press pairs with the first within 500 ms and within 4 pixels on each screen axis:
// presses at (100,100) at time 1000 and (104,97) at 1450 pair, the same press at 1501 does not.
constexpr DWORD doubleClickTime = 500;  // milliseconds
constexpr LONG doubleClickDistance = 4; // pixels, either way

// Follows parent links only through WS_CHILD windows, so a disabled parent blocks its children
// while a popup ignores its owner's state.
bool IsEnabledLocked(State& state, const Window& window) {
    return !AnyUpToTopLevel(state, &window, [](const Window& w) { return w.style & WS_DISABLED; });
}

// Where pointer input at client point (x, y) of `window` goes: the capture window if there
// is one, else `window`; nowhere when that window is disabled. Lock held.
struct Route {
    HWND target = nullptr;
    POINT client{};
    POINT screen{};
    bool captured = false;
};

// Example: pointer at client (10,5) of a window whose client origin is (200,100) gives screen
// (210,105); with a capture window whose origin is (150,100), the target point becomes client
// (60,5).
std::optional<Route> RoutePointer(State& state, HWND window, int x, int y) {
    Window* over = Find(state, window);
    if (!over)
        return std::nullopt;
    POINT origin = ClientOrigin(state, *over);
    Route route;
    route.screen = {origin.x + x, origin.y + y};
    // Recorded before the enabled check, so GetCursorPos follows the pointer even over disabled
    // windows whose input is dropped.
    state.cursorPos = route.screen;
    // A capture handle that no longer names a live window is ignored and input goes to the window
    // under the pointer.
    route.captured = Find(state, state.capture) != nullptr;
    route.target = route.captured ? state.capture : window;
    Window* target = Find(state, route.target);
    if (!IsEnabledLocked(state, *target))
        return std::nullopt;
    POINT targetOrigin = ClientOrigin(state, *target);
    route.client = {route.screen.x - targetOrigin.x, route.screen.y - targetOrigin.y};
    return route;
}

// A time of 0 keeps the stamp from MakeMessage; backends pass their own event time for button
// presses.
void PostInput(State& state, const Route& route, UINT message, WPARAM wParam, LPARAM lParam,
               DWORD time) {
    MSG msg = MakeMessage(state, route.target, message, wParam, lParam);
    msg.pt = route.screen;
    if (time)
        msg.time = time;
    // Wheel and captured input skip the WM_SETCURSOR request, and only mouse moves may merge with
    // a queued move.
    bool hasCursorStep = message != WM_MOUSEWHEEL && !route.captured;
    PostLocked(state, msg, hasCursorStep, message == WM_MOUSEMOVE);
}

// The pointer is no longer over `window`: one WM_MOUSELEAVE if it was being tracked.
void LeaveLocked(State& state, HWND window) {
    Window* left = Find(state, window);
    if (left && left->trackingLeave) {
        left->trackingLeave = false;
        PostLocked(state, MakeMessage(state, window, WM_MOUSELEAVE, 0, 0), false, false);
    }
}

// The double-click rule: a second left press soon enough and near enough, on a window whose
// class asks for double clicks. A double click starts the count again.
bool IsDoubleClick(State& state, const Route& route, DWORD time) {
    const LastPress& last = state.lastPress;
    Window* target = Find(state, route.target);
    // DWORD subtraction keeps the interval right when the tick count wraps between the two
    // presses.
    bool isDouble = (target->windowClass->style & CS_DBLCLKS) && last.valid &&
                    last.window == route.target && time - last.time <= doubleClickTime &&
                    std::labs(route.screen.x - last.screen.x) <= doubleClickDistance &&
                    std::labs(route.screen.y - last.screen.y) <= doubleClickDistance;
    // A pair clears the record, so a third quick press is a plain WM_LBUTTONDOWN and a fourth can
    // make a new double click.
    state.lastPress = isDouble ? LastPress{} : LastPress{route.target, time, route.screen, true};
    return isDouble;
}

// Runs `deliver` under the lock and wakes the loop for what it posted.
template <class Deliver> void Delivering(Deliver deliver) {
    State& state = TheState();
    {
        std::lock_guard lock(state.mutex);
        deliver(state);
    }
    platform::CurrentWindowBackend().WakeUp();
}

} // namespace

namespace platform::detail {

// Clears capture, focus and pointer window so no later input targets the vanished handle, and
// clears the last press so a later press cannot pair with it.
void ForgetInput(State& state, HWND window) {
    for (HWND* held : {&state.capture, &state.focus, &state.pointerWindow}) {
        if (*held == window)
            *held = nullptr;
    }
    if (state.lastPress.window == window)
        state.lastPress = {};
}

} // namespace platform::detail

namespace platform {

// Returns early for an unknown window; otherwise the previous pointer window gets its leave
// message queued before this move.
void DeliverMouseMove(HWND window, int x, int y) {
    Delivering([&](State& state) {
        if (!Find(state, window))
            return;
        if (state.pointerWindow && state.pointerWindow != window)
            LeaveLocked(state, state.pointerWindow);
        // Updated before routing, so the pointer window changes even when the move itself is
        // dropped for a disabled window.
        state.pointerWindow = window;
        if (auto route = RoutePointer(state, window, x, y))
            PostInput(state, *route, WM_MOUSEMOVE, state.buttons,
                      MAKELPARAM(route->client.x, route->client.y), 0);
    });
}

void DeliverMouseButton(HWND window, MouseButton button, bool pressed, int x, int y, DWORD time) {
    Delivering([&](State& state) {
        WPARAM flag = button == MouseButton::Left ? MK_LBUTTON : MK_RBUTTON;
        // The held-button flags change before routing, so releasing over a disabled window still
        // clears its flag.
        state.buttons = pressed ? state.buttons | flag : state.buttons & ~flag;
        auto route = RoutePointer(state, window, x, y);
        if (!route)
            return;
        UINT message;
        if (button == MouseButton::Left) {
            // A release is always WM_LBUTTONUP; only presses go through the double-click test,
            // which also updates the last press.
            message = !pressed                             ? WM_LBUTTONUP
                      : IsDoubleClick(state, *route, time) ? WM_LBUTTONDBLCLK
                                                           : WM_LBUTTONDOWN;
        } else {
            if (pressed)
                state.lastPress = {}; // another button between two presses breaks the pair
            message = pressed ? WM_RBUTTONDOWN : WM_RBUTTONUP;
        }
        PostInput(state, *route, message, state.buttons,
                  MAKELPARAM(route->client.x, route->client.y), time);
    });
}

void DeliverMouseWheel(HWND window, int x, int y, int delta) {
    Delivering([&](State& state) {
        if (auto route = RoutePointer(state, window, x, y)) {
            // Low word: held buttons; high word: delta as 16 bits, so -120 becomes 0xFF88. lParam
            // carries screen, not client, coordinates.
            WPARAM wParam =
                (state.buttons & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
            PostInput(state, *route, WM_MOUSEWHEEL, wParam,
                      MAKELPARAM(route->screen.x, route->screen.y), 0);
        }
    });
}

// Forgets the pointer window only when it is this one, and posts WM_MOUSELEAVE only if leave
// tracking was requested.
void DeliverPointerLeave(HWND window) {
    Delivering([&](State& state) {
        if (state.pointerWindow == window)
            state.pointerWindow = nullptr;
        LeaveLocked(state, window);
    });
}

void DeliverKey(HWND window, UINT virtualKey, bool pressed) {
    Delivering([&](State& state) {
        if (!Find(state, window))
            return;
        // The key goes to the focus window when it is this window or a child inside it; otherwise
        // to the window the backend named.
        HWND target =
            state.focus && IsSameOrChild(state, state.focus, window) ? state.focus : window;
        if (!IsEnabledLocked(state, *Find(state, target)))
            return;
        LPARAM flags = pressed ? 1 : static_cast<LPARAM>(0xC0000001u); // repeat 1; up: released
        PostLocked(state,
                   MakeMessage(state, target, pressed ? WM_KEYDOWN : WM_KEYUP, virtualKey, flags),
                   false, false);
    });
}

// Posted rather than handled here, so the window procedure sees the close request as a queued
// WM_SYSCOMMAND.
void DeliverCloseRequest(HWND window) {
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

// Child windows are ignored because their rect is relative to the parent; the size is kept, and
// WM_MOVE is sent after unlocking, only when the position changed.
void DeliverWindowMoved(HWND window, int x, int y) {
    bool moved = false;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        Window* w = Find(state, window);
        if (!w || (w->style & WS_CHILD))
            return;
        moved = w->rect.left != x || w->rect.top != y;
        w->rect = {x, y, x + w->Width(), y + w->Height()};
    }
    if (moved)
        SendMessageW(window, WM_MOVE, 0, MAKELPARAM(x, y));
}

} // namespace platform

// An unknown window fails without touching the current capture; otherwise the previous capture is
// returned.
HWND SetCapture(HWND window) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    if (!FindOrFail(state, window))
        return nullptr;
    return std::exchange(state.capture, window);
}

// Always succeeds and sends no message to the window that held the capture.
BOOL ReleaseCapture() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    state.capture = nullptr;
    return TRUE;
}

HWND GetCapture() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.capture;
}

// Null clears the focus; setting the window that already has focus returns without any message.
HWND SetFocus(HWND window) {
    HWND previous = nullptr;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        if (window && !FindOrFail(state, window))
            return nullptr;
        previous = state.focus;
        if (previous == window)
            return previous;
        state.focus = window;
    }
    // The messages go out after the lock is released; the previous window is checked again there
    // because it may have been destroyed meanwhile.
    if (previous && IsWindow(previous))
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    platform::CurrentWindowBackend().FocusChanged(window);
    return previous;
}

HWND GetFocus() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.focus;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* track) {
    // 16 is the structure's size in a 32-bit program; both layouts are taken.
    if (!track || track->cbSize < 16)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    bool posted = false;
    State& state = TheState();
    {
        std::lock_guard lock(state.mutex);
        Window* window = FindOrFail(state, track->hwndTrack);
        if (!window)
            return FALSE;
        if (!(track->dwFlags & TME_LEAVE))
            return TRUE;
        // TME_LEAVE together with TME_CANCEL turns tracking off; flags without TME_LEAVE return
        // TRUE without any change.
        window->trackingLeave = !(track->dwFlags & TME_CANCEL);
        // Asked while the pointer is elsewhere: it has left already.
        if (window->trackingLeave && state.pointerWindow != track->hwndTrack) {
            LeaveLocked(state, track->hwndTrack);
            posted = true;
        }
    }
    if (posted)
        platform::CurrentWindowBackend().WakeUp();
    return TRUE;
}

BOOL _TrackMouseEvent(TRACKMOUSEEVENT* track) {
    return TrackMouseEvent(track);
}

// The instance is ignored; only the six IDC_ numbers from window.h are accepted, and the handle is
// the number itself, which platform::CursorId reads back.
HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
    static constexpr std::uintptr_t standard[] = {32512, 32642, 32643, 32644, 32645, 32649};
    auto id = reinterpret_cast<std::uintptr_t>(name);
    for (auto known : standard) {
        if (id == known)
            return reinterpret_cast<HCURSOR>(id);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = nullptr;
    HWND over = nullptr;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        previous = std::exchange(state.cursor, cursor);
        // The backend gets the capture window if there is one, else the window last under the
        // pointer, which may be null.
        over = state.capture ? state.capture : state.pointerWindow;
    }
    platform::CurrentWindowBackend().SetCursor(over, platform::CursorId(cursor));
    return previous;
}

HCURSOR GetCursor() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return state.cursor;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    *point = state.cursorPos;
    return TRUE;
}
