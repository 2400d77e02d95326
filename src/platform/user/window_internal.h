// The state behind the window calls, shared by the window layer's own sources. One lock
// guards all of it; window procedures and backend calls always run without it.
#pragma once

#include "platform/backend/window_backend.h"
#include "platform/user/window.h"

#include <cairo.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::detail {

struct WindowClass {
    ATOM atom = 0;
    std::wstring name;
    UINT style = 0;
    WNDPROC procedure = nullptr;
    HCURSOR cursor = nullptr;
};

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<const WindowClass> windowClass;
    std::thread::id owner;
    WNDPROC procedure = nullptr;
    LONG_PTR userData = 0;
    LONG_PTR id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;
    std::wstring text;
    RECT rect{}; // in the parent's client coordinates for a child window, else on screen
    bool destroying = false;
    bool minimized = false;
    std::map<std::wstring, HANDLE> properties; // keyed by the lower-cased name

    bool hasUpdate = false;
    RECT update{};
    bool eraseUpdate = false;
    SurfacePtr surface;

    std::optional<WindowRegion> region;
    HICON smallIcon = nullptr;
    HICON bigIcon = nullptr;
    bool trackingLeave = false;

    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

// A message waiting in the queue. Mouse input asks for WM_SETCURSOR when it is taken.
struct QueuedMessage {
    MSG msg{};
    bool setCursorFirst = false;
};

// A SendMessageW from another thread, waiting for the window thread to answer.
struct CrossThreadSend {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct Timer {
    std::thread::id owner;
    HWND window;
    UINT_PTR id;
    std::chrono::milliseconds period;
    std::chrono::steady_clock::time_point due;
    TIMERPROC procedure;
};

struct LastPress {
    HWND window = nullptr;
    DWORD time = 0;
    POINT screen{};
    bool valid = false;
};

struct State {
    std::mutex mutex;
    std::condition_variable sendDone;

    std::vector<std::shared_ptr<const WindowClass>> classes;
    ATOM nextAtom = 0xC000;
    std::map<HWND, std::shared_ptr<Window>> windows; // handle order is creation order
    std::uintptr_t nextHandle = 0x10000;

    std::deque<QueuedMessage> posted;
    std::deque<std::shared_ptr<CrossThreadSend>> sends;
    bool quitPosted = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    UINT_PTR nextThreadTimerId = 1;

    std::map<HRGN, WindowRegion> regions; // made and not yet given to a window
    std::uintptr_t nextRegion = 1;

    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND pointerWindow = nullptr; // the window the pointer was last seen over
    POINT cursorPos{};
    HCURSOR cursor = nullptr;
    WPARAM buttons = 0; // MK_ flags of the buttons held down
    LastPress lastPress;
};

State& TheState();

// The window behind a handle, or null (and ERROR_INVALID_WINDOW_HANDLE). Lock held.
Window* Find(State& state, HWND handle);
Window* FindOrFail(State& state, HWND handle);
// The window's client origin on screen. Lock held.
POINT ClientOrigin(State& state, const Window& window);
// Milliseconds on the steady clock, the time stamp of queued messages.
DWORD TickCount();

// Calls the window's current procedure (DefWindowProcW when it has none).
LRESULT CallProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Whether `test` holds for the window or a parent of it, up to its top-level window (a
// popup's owner does not count). Lock held.
template <class Test> bool AnyUpToTopLevel(State& state, const Window* window, Test test) {
    for (; window; window = window->style & WS_CHILD ? Find(state, window->parent) : nullptr) {
        if (test(*window))
            return true;
    }
    return false;
}
// Visible, with every parent of a child window visible too. Lock held.
bool IsWindowVisibleLocked(State& state, const Window& window);
// `window` is `ancestor` or a child window inside it. Lock held.
bool IsSameOrChild(State& state, HWND window, HWND ancestor);
// A message stamped with the time and the cursor position. Lock held.
MSG MakeMessage(State& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Appends a message to the queue (the caller wakes the loop afterwards). A mouse move may
// replace a mouse move for the same window at the end of the queue. Lock held.
void PostLocked(State& state, const MSG& msg, bool setCursorFirst, bool coalesceMove);
// Wakes the loop when the caller is not the thread that runs it.
void WakeIfOtherThread(std::thread::id owner);
// Drops what the queue and the timers hold for a window that is going away. Lock held.
void ForgetQueued(State& state, HWND window);
void ForgetInput(State& state, HWND window);
// Called on the creating thread after a window exists and before its WM_CREATE, for the
// application framework to attach its object (one hook per thread, cleared by the caller).
using CreationHook = void (*)(HWND window, void* context);
void SetCreationHook(CreationHook hook, void* context);
void RunCreationHook(HWND window);

} // namespace platform::detail
