// Window classes, windows and their attributes, and the default window procedure.
#include "platform/host/last_error.h"
#include "platform/kernel/resources.h"
#include "platform/user/window_internal.h"

#include <algorithm>
#include <cwctype>
#include <utility>

using namespace platform::detail;

namespace {

// Lowercases each character with towlower so that class and property names compare without regard
// to case; "Edit" and "EDIT" both become "edit".
std::wstring Lower(std::wstring_view text) {
    std::wstring lower(text);
    for (auto& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return lower;
}

// Class and property names may be atoms (MAKEINTATOM), which compare by number.
std::wstring NameKey(LPCWSTR name) {
    // An atom becomes "#" followed by its decimal value, so MAKEINTATOM(5) keys as "#5", while a
    // string name keys by its lowercased text.
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name));
    return Lower(name);
}

// Searches the registered classes in order. An atom argument matches the class's atom and a string
// matches its name without regard to case. The shared pointer it returns lets a window keep its
// class alive. Both callers hold state.mutex while calling it.
std::shared_ptr<const WindowClass> FindClass(State& state, LPCWSTR name) {
    for (const auto& windowClass : state.classes) {
        if (IS_INTRESOURCE(name) ? windowClass->atom == reinterpret_cast<std::uintptr_t>(name)
                                 : Lower(windowClass->name) == Lower(name))
            return windowClass;
    }
    return nullptr;
}

// Screen rectangle of the whole window, built from ClientOrigin plus the window's size. A child at
// (10,20), 100x50, inside a top-level window at (200,300) gives {210,320,310,370}. The caller
// holds the lock.
RECT ScreenRectLocked(State& state, const Window& window) {
    POINT origin = ClientOrigin(state, window);
    return {origin.x, origin.y, origin.x + window.Width(), origin.y + window.Height()};
}

// Runs `change` on the window under the lock; false (ERROR_INVALID_WINDOW_HANDLE) when the
// handle is not a window.
template <class Change> bool WithWindow(HWND handle, Change change) {
    // The lambda runs while state.mutex is held. Callers therefore keep SendMessageW and backend
    // calls outside it, and carry results out through captured variables, as SetIcon and
    // SetWindowPos do.
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Window* window = FindOrFail(state, handle);
    if (!window)
        return false;
    change(state, *window);
    return true;
}

// The 32-bit stand-ins for pointer values that GetWindowLongW hands out.
constexpr DWORD tokenBase = 0xFFFF0000;
// Guards only the token table, so LongFromPointer and PointerFromLong never need the window
// state's lock. tokenValues only grows; a token's low 16 bits index into it.
std::mutex tokenMutex;
std::vector<LONG_PTR> tokenValues;

// True when the value survives truncation to a 32-bit LONG and sign extension back. For example -1
// and 0x7FFFFFFF fit, 0x100000000 does not.
bool FitsInLong(LONG_PTR value) {
    return value == static_cast<LONG>(value);
}

// ICON_BIG sets the big icon and any other wParam sets the small one. The backend is then given
// the small icon, or the big one when no small icon is set. The result is the slot's previous
// icon, or 0 for a handle that is not a window.
LRESULT SetIcon(HWND handle, WPARAM which, HICON icon) {
    HICON previous = nullptr;
    HICON shown = nullptr;
    if (!WithWindow(handle, [&](State&, Window& window) {
            HICON& slot = which == ICON_BIG ? window.bigIcon : window.smallIcon;
            previous = slot;
            slot = icon;
            shown = window.smallIcon ? window.smallIcon : window.bigIcon;
        }))
        return 0;
    platform::CurrentWindowBackend().SetIcon(handle, shown);
    return reinterpret_cast<LRESULT>(previous);
}

// The low four bits of the command are masked off, so SC_CLOSE with extra low bits still closes.
// SC_CLOSE goes through WM_CLOSE so that the window's procedure can refuse it. Any other command
// does nothing and returns 0.
LRESULT OnSysCommand(HWND window, WPARAM command) {
    switch (command & 0xFFF0) {
    case SC_MINIMIZE:
        ShowWindow(window, SW_MINIMIZE);
        break;
    case SC_CLOSE:
        SendMessageW(window, WM_CLOSE, 0, 0);
        break;
    case SC_MOVE:
        if (IsWindow(window))
            platform::CurrentWindowBackend().BeginDragMove(window);
        break;
    }
    return 0;
}

} // namespace

namespace platform::detail {

State& TheState() {
    static State* state = new State; // never destroyed: detached threads may post at exit
    return *state;
}

// Null for any handle not in the table, the null handle included; sets no error. The caller holds
// the lock.
Window* Find(State& state, HWND handle) {
    auto found = state.windows.find(handle);
    return found == state.windows.end() ? nullptr : found->second.get();
}

// Same lookup as Find, but a miss also sets ERROR_INVALID_WINDOW_HANDLE, which WithWindow and its
// callers rely on for failure reporting.
Window* FindOrFail(State& state, HWND handle) {
    Window* window = Find(state, handle);
    if (!window)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}

// False as soon as AnyUpToTopLevel meets a window without WS_VISIBLE on its way from `window` to
// its top-level window. A window's own WS_VISIBLE flag is therefore not enough on its own.
bool IsWindowVisibleLocked(State& state, const Window& window) {
    return !AnyUpToTopLevel(state, &window,
                            [](const Window& w) { return !(w.style & WS_VISIBLE); });
}

// Find may yield null for an unknown handle, and that null is passed on to AnyUpToTopLevel as is.
bool IsSameOrChild(State& state, HWND window, HWND ancestor) {
    return AnyUpToTopLevel(state, Find(state, window),
                           [&](const Window& w) { return w.handle == ancestor; });
}

// A top-level or owned window's rect is already in screen coordinates. A WS_CHILD window's rect is
// relative to its parent's client area, so the origins of all its parents are added recursively.
// There is no non-client area, so the client origin is the rect's corner. Example: top-level at
// (100,50), child at (10,5) and grandchild at (2,3) give (112,58). A child whose parent is gone is
// treated as if its rect were in screen coordinates.
POINT ClientOrigin(State& state, const Window& window) {
    POINT origin{window.rect.left, window.rect.top};
    if (window.style & WS_CHILD) {
        if (const Window* parent = Find(state, window.parent)) {
            POINT parentOrigin = ClientOrigin(state, *parent);
            origin.x += parentOrigin.x;
            origin.y += parentOrigin.y;
        }
    }
    return origin;
}

DWORD TickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Reads the procedure under the lock and calls it after the lock is released, so the procedure may
// call any window function. A window without a procedure gets DefWindowProcW. A handle that is not
// a window yields 0 with ERROR_INVALID_WINDOW_HANDLE set.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    if (!WithWindow(handle, [&](State&, Window& window) { procedure = window.procedure; }))
        return 0;
    return procedure ? procedure(handle, message, wParam, lParam)
                     : DefWindowProcW(handle, message, wParam, lParam);
}

namespace {
// The hook pending on this thread. It is set before a CreateWindowExW call and is consumed by the
// next window created on the same thread.
thread_local CreationHook creationHook = nullptr;
thread_local void* creationContext = nullptr;
} // namespace

// Replaces any hook still pending on this thread.
void SetCreationHook(CreationHook hook, void* context) {
    creationHook = hook;
    creationContext = context;
}

// Both values are cleared before the hook runs, so a window created from inside the hook does not
// run it again. Each SetCreationHook fires at most once. CreateWindowExW calls this after
// backend.WindowCreated and before it sends WM_CREATE.
void RunCreationHook(HWND window) {
    CreationHook hook = std::exchange(creationHook, nullptr);
    void* context = std::exchange(creationContext, nullptr);
    if (hook)
        hook(window, context);
}

} // namespace platform::detail

namespace platform {

// A value that fits in a LONG is returned unchanged. Any other value gets a token, tokenBase OR
// its index in tokenValues. Asking again for the same value reuses its index. Example: the first
// wide pointer stored takes index 0 and becomes token 0xFFFF0000.
LONG LongFromPointer(LONG_PTR value) {
    if (FitsInLong(value))
        return static_cast<LONG>(value);
    std::lock_guard lock(tokenMutex);
    auto found = std::find(tokenValues.begin(), tokenValues.end(), value);
    std::size_t index = found - tokenValues.begin();
    if (found == tokenValues.end())
        tokenValues.push_back(value);
    return static_cast<LONG>(tokenBase | static_cast<DWORD>(index));
}

// A LONG whose high 16 bits are all set and whose low bits index a stored value maps back to that
// value. Anything else is returned sign-extended. Example: 0xFFFF0000 returns the value stored at
// index 0. -1 returns -1 unless the table holds 0x10000 entries.
LONG_PTR PointerFromLong(LONG value) {
    DWORD bits = static_cast<DWORD>(value);
    if ((bits & tokenBase) == tokenBase) {
        std::lock_guard lock(tokenMutex);
        std::size_t index = bits & ~tokenBase;
        if (index < tokenValues.size())
            return tokenValues[index];
    }
    return value;
}

// Returns the handle's numeric value as an int, truncated to its width.
int CursorId(HCURSOR cursor) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(cursor));
}

// LoadIconW hands out the resource id itself as the icon handle, so this recovers that id.
int IconResourceId(HICON icon) {
    return static_cast<int>(reinterpret_cast<std::uintptr_t>(icon));
}

// False for a window without a region or for a handle that is not a window. `region` may be null
// when the caller only asks whether a region exists.
bool WindowRegionOf(HWND handle, WindowRegion* region) {
    bool has = false;
    WithWindow(handle, [&](State&, Window& window) {
        has = window.region.has_value();
        if (has && region)
            *region = *window.region;
    });
    return has;
}

// Returns only the small icon, so the result is null for a window that has only a big icon.
HICON WindowSmallIcon(HWND handle) {
    HICON icon = nullptr;
    WithWindow(handle, [&](State&, Window& window) { icon = window.smallIcon; });
    return icon;
}

} // namespace platform

// Requires an exact cbSize and a string class name; an atom as the name is rejected. Names must be
// unique without regard to case. Atoms come from state.nextAtom and are never reused. Only the
// style, procedure and cursor are copied from the request.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
    if (!windowClass || windowClass->cbSize != sizeof(WNDCLASSEXW) || !windowClass->lpszClassName ||
        IS_INTRESOURCE(windowClass->lpszClassName))
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    if (FindClass(state, windowClass->lpszClassName))
        return platform::FailWith(ERROR_CLASS_ALREADY_EXISTS);
    auto entry = std::make_shared<WindowClass>();
    entry->atom = state.nextAtom++;
    entry->name = windowClass->lpszClassName;
    entry->style = windowClass->style;
    entry->procedure = windowClass->lpfnWndProc;
    entry->cursor = windowClass->hCursor;
    state.classes.push_back(entry);
    return entry->atom;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter) {
    State& state = TheState();
    HWND handle = nullptr;
    {
        std::lock_guard lock(state.mutex);
        // The class may be named by string or by atom.
        auto windowClass = FindClass(state, className);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        Window* parentWindow = nullptr;
        if (parent && !(parentWindow = FindOrFail(state, parent)))
            return nullptr;
        auto window = std::make_shared<Window>();
        // Handles are spaced 0x10 apart in the order windows are made, so a handle is never zero
        // and each new one is distinct.
        handle = reinterpret_cast<HWND>(state.nextHandle);
        state.nextHandle += 0x10;
        window->handle = handle;
        window->windowClass = windowClass;
        window->owner = std::this_thread::get_id();
        window->procedure = windowClass->procedure;
        // WS_VISIBLE is held back and applied by ShowWindow only after WM_CREATE, WM_SIZE and
        // WM_MOVE have been sent. This way the procedure sees those messages before the window is
        // shown.
        window->style = style & ~WS_VISIBLE;
        window->exStyle = exStyle;
        // For a child window, the menu argument carries its control id; a top-level window's id is
        // 0.
        window->id = style & WS_CHILD ? reinterpret_cast<LONG_PTR>(menu) : 0;
        window->parent = parent;
        window->text = windowName ? windowName : L"";
        // A negative width or height is stored as 0. WM_SIZE below still reports the values that
        // were passed in.
        window->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        if (parentWindow)
            parentWindow->children.push_back(handle);
        state.windows.emplace(handle, std::move(window));
    }
    // The lock is released before the backend and any procedure run, since both may call back into
    // window functions.
    platform::CurrentWindowBackend().WindowCreated(handle);
    RunCreationHook(handle);

    // The fields follow CREATESTRUCTW's order: parameter, instance, menu, parent, cy, cx, y, x,
    // style, name, class, exStyle.
    CREATESTRUCTW create{
        parameter,  instance,  menu,   parent, height, width, y, x, static_cast<LONG>(style),
        windowName, className, exStyle};
    // A procedure returning -1 from WM_CREATE makes creation fail. The window is destroyed and
    // null is returned.
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    // The procedure may itself have destroyed the window while handling WM_CREATE.
    if (!IsWindow(handle))
        return nullptr;
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(x, y));
    if (style & WS_VISIBLE)
        ShowWindow(handle, SW_SHOW);
    return handle;
}

// Destruction happens in this order: hide, WM_DESTROY to this window, destroy the children one at
// a time (each child receives its WM_DESTROY after its parent's), WM_NCDESTROY, and finally
// removal from the table. The `destroying` flag makes a nested call on the same window return
// FALSE.
BOOL DestroyWindow(HWND handle) {
    State& state = TheState();
    bool wasVisible = false;
    {
        std::lock_guard lock(state.mutex);
        Window* window = FindOrFail(state, handle);
        if (!window || window->destroying)
            return FALSE;
        window->destroying = true;
        wasVisible = window->style & WS_VISIBLE;
        window->style &= ~WS_VISIBLE;
    }
    auto& backend = platform::CurrentWindowBackend();
    if (wasVisible)
        backend.Show(handle, false);
    SendMessageW(handle, WM_DESTROY, 0, 0);
    for (;;) {
        HWND child = nullptr;
        WithWindow(handle, [&](State&, Window& window) {
            if (!window.children.empty())
                child = window.children.front();
        });
        if (!child)
            break;
        // A successful child destruction removes the child from this window's list itself. Erasing
        // it here when destruction fails keeps the loop from picking the same child forever.
        if (!DestroyWindow(child)) // a child already on its way out: just let go of it
            WithWindow(handle, [&](State&, Window& window) { std::erase(window.children, child); });
    }
    SendMessageW(handle, WM_NCDESTROY, 0, 0);

    std::shared_ptr<Window> gone; // released after the lock
    {
        std::lock_guard lock(state.mutex);
        auto found = state.windows.find(handle);
        // The window is still in the table, because the `destroying` flag stops any other
        // DestroyWindow call from removing it first.
        gone = found->second;
        if (Window* parent = Find(state, gone->parent))
            std::erase(parent->children, handle);
        state.windows.erase(found);
        // Drops queued messages and input state that still name this handle.
        ForgetQueued(state, handle);
        ForgetInput(state, handle);
    }
    // Wakes threads waiting on sendDone, so that waits tied to this window can see it is gone.
    state.sendDone.notify_all();
    backend.WindowDestroyed(handle);
    return TRUE;
}

// Stays true while the window is being destroyed, until DestroyWindow removes it from the table.
BOOL IsWindow(HWND handle) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    return Find(state, handle) != nullptr;
}

HWND GetParent(HWND handle) {
    HWND parent = nullptr;
    WithWindow(handle, [&](State&, Window& window) { parent = window.parent; });
    return parent;
}

// The window has no non-client area, so hit testing always reports HTCLIENT. WM_SETCURSOR sets the
// class cursor only over the client area. WM_PAINT pairs BeginPaint with EndPaint, presumably to
// validate the window so the paint is not asked for again.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        return OnSysCommand(window, wParam);
    case WM_SETCURSOR: {
        HCURSOR classCursor = nullptr;
        WithWindow(window, [&](State&, Window& w) { classCursor = w.windowClass->cursor; });
        if (LOWORD(lParam) == HTCLIENT && classCursor)
            SetCursor(classCursor);
        return FALSE;
    }
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (BeginPaint(window, &paint))
            EndPaint(window, &paint);
        return 0;
    }
    case WM_SETTEXT: {
        // A null text clears the text. The backend is told the new title for every window that
        // exists.
        std::wstring text = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
        if (!WithWindow(window, [&](State&, Window& w) { w.text = text; }))
            return FALSE;
        platform::CurrentWindowBackend().SetTitle(window, text);
        return TRUE;
    }
    case WM_SETICON:
        return SetIcon(window, wParam, reinterpret_cast<HICON>(lParam));
    default: // WM_ERASEBKGND included: nothing erased
        return 0;
    }
}

// A procedure read through GetWindowLongW may be a 32-bit token. Any value that fits in a LONG
// goes through PointerFromLong, which returns real values unchanged. A null procedure yields 0.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    auto value = reinterpret_cast<LONG_PTR>(procedure);
    if (FitsInLong(value))
        procedure = reinterpret_cast<WNDPROC>(platform::PointerFromLong(static_cast<LONG>(value)));
    return procedure ? procedure(window, message, wParam, lParam) : 0;
}

// An unknown index returns 0 with ERROR_INVALID_INDEX. A handle that is not a window returns 0
// with ERROR_INVALID_WINDOW_HANDLE. The style is sign-extended through LONG.
LONG_PTR GetWindowLongPtrW(HWND handle, int index) {
    LONG_PTR value = 0;
    bool known = true;
    WithWindow(handle, [&](State&, Window& window) {
        switch (index) {
        case GWL_WNDPROC:
            value = reinterpret_cast<LONG_PTR>(window.procedure);
            break;
        case GWL_USERDATA:
            value = window.userData;
            break;
        case GWL_STYLE:
            value = static_cast<LONG>(window.style);
            break;
        case GWL_ID:
            value = window.id;
            break;
        default:
            known = false;
        }
    });
    if (!known)
        SetLastError(ERROR_INVALID_INDEX);
    return value;
}

// A new GWL_WNDPROC takes effect at the next CallProcedure. A new style is only stored; no message
// or backend call follows, so setting WS_VISIBLE here shows nothing.
LONG_PTR SetWindowLongPtrW(HWND handle, int index, LONG_PTR value) {
    LONG_PTR previous = 0;
    bool known = true;
    SetLastError(ERROR_SUCCESS); // a previous value of 0 is told apart from failure this way
    WithWindow(handle, [&](State&, Window& window) {
        switch (index) {
        case GWL_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window.procedure);
            window.procedure = reinterpret_cast<WNDPROC>(value);
            break;
        case GWL_USERDATA:
            previous = std::exchange(window.userData, value);
            break;
        case GWL_STYLE:
            previous = static_cast<LONG>(window.style);
            window.style = static_cast<DWORD>(value);
            break;
        case GWL_ID:
            previous = std::exchange(window.id, value);
            break;
        default:
            known = false;
        }
    });
    if (!known)
        SetLastError(ERROR_INVALID_INDEX);
    return previous;
}

// Pointer-sized results become tokens. Passing one back through SetWindowLongW or CallWindowProcW
// recovers the full value.
LONG GetWindowLongW(HWND window, int index) {
    return platform::LongFromPointer(GetWindowLongPtrW(window, index));
}

// A token is turned back into its stored value before being saved, and the previous value comes
// back as a LONG or a token.
LONG SetWindowLongW(HWND window, int index, LONG value) {
    return platform::LongFromPointer(
        SetWindowLongPtrW(window, index, platform::PointerFromLong(value)));
}

// Property names are keyed by NameKey, so string names ignore case and atoms match by number.
// Setting an existing name replaces its value.
BOOL SetPropW(HWND handle, LPCWSTR name, HANDLE data) {
    if (!name)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    return WithWindow(handle,
                      [&](State&, Window& window) { window.properties[NameKey(name)] = data; });
}

// Null when the name is missing, the name is null, or the handle is not a window.
HANDLE GetPropW(HWND handle, LPCWSTR name) {
    HANDLE data = nullptr;
    if (name) {
        WithWindow(handle, [&](State&, Window& window) {
            auto found = window.properties.find(NameKey(name));
            if (found != window.properties.end())
                data = found->second;
        });
    }
    return data;
}

// Returns the removed value, or null when there was nothing to remove.
HANDLE RemovePropW(HWND handle, LPCWSTR name) {
    HANDLE data = nullptr;
    if (name) {
        WithWindow(handle, [&](State&, Window& window) {
            auto found = window.properties.find(NameKey(name));
            if (found != window.properties.end()) {
                data = found->second;
                window.properties.erase(found);
            }
        });
    }
    return data;
}

// Returns nonzero when the window was disabled before this call. No WM_ENABLE is sent. A handle
// that is not a window returns FALSE.
BOOL EnableWindow(HWND handle, BOOL enable) {
    bool wasDisabled = false;
    WithWindow(handle, [&](State&, Window& window) {
        wasDisabled = window.style & WS_DISABLED;
        window.style = enable ? window.style & ~WS_DISABLED : window.style | WS_DISABLED;
    });
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND handle) {
    bool enabled = false;
    WithWindow(handle, [&](State&, Window& window) { enabled = !(window.style & WS_DISABLED); });
    return enabled;
}

// SW_HIDE hides the window and leaves its minimised flag as it was. Any other command shows it.
// WM_SHOWWINDOW reaches the procedure before the style changes. The result is the window's own
// previous WS_VISIBLE flag, ancestors aside. Example: a visible minimised window given
// SW_SHOWNORMAL keeps its visibility but is no longer minimised, so only backend.Show(true) runs.
BOOL ShowWindow(HWND handle, int command) {
    bool wasVisible = false;
    bool visible = command != SW_HIDE;
    bool minimize = command == SW_MINIMIZE || command == SW_SHOWMINIMIZED;
    bool wasMinimized = false;
    bool minimized = false;
    if (!WithWindow(handle, [&](State&, Window& window) {
            wasVisible = window.style & WS_VISIBLE;
            wasMinimized = window.minimized;
            // SW_SHOW leaves a minimised window minimised; the other showing commands restore.
            if (visible)
                window.minimized = minimize || (window.minimized && command == SW_SHOW);
            minimized = window.minimized;
        }))
        return FALSE;
    auto& backend = platform::CurrentWindowBackend();
    if (visible != wasVisible) {
        SendMessageW(handle, WM_SHOWWINDOW, visible, 0);
        WithWindow(handle, [&](State&, Window& window) {
            window.style = visible ? window.style | WS_VISIBLE : window.style & ~WS_VISIBLE;
        });
        backend.Show(handle, visible);
        if (visible)
            InvalidateRect(handle, nullptr, TRUE);
    } else if (wasMinimized && !minimized) {
        backend.Show(handle, true); // restoring a minimised window brings it back
    }
    if (minimized && !wasMinimized)
        backend.Minimize(handle);
    return wasVisible;
}

// Takes ancestors into account through IsWindowVisibleLocked, unlike ShowWindow's return value.
BOOL IsWindowVisible(HWND handle) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Window* window = Find(state, handle);
    return window && IsWindowVisibleLocked(state, *window);
}

// Goes through WM_SETTEXT so that a replaced procedure sees the change. Returns whatever that
// procedure answers.
BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window))
        return platform::FailWith(ERROR_INVALID_WINDOW_HANDLE);
    return static_cast<BOOL>(SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)));
}

// Copies at most maxCount - 1 characters and always terminates. "Install" with maxCount 4 gives
// "Ins" and returns 3. A null buffer or a maxCount of 0 or less writes nothing and returns 0.
int GetWindowTextW(HWND handle, LPWSTR text, int maxCount) {
    int copied = 0;
    WithWindow(handle, [&](State&, Window& window) {
        if (!text || maxCount <= 0)
            return;
        copied = static_cast<int>(std::min<std::size_t>(window.text.size(), maxCount - 1));
        std::copy_n(window.text.begin(), copied, text);
        text[copied] = L'\0';
    });
    return copied;
}

int GetWindowTextLengthW(HWND handle) {
    int length = 0;
    WithWindow(handle,
               [&](State&, Window& window) { length = static_cast<int>(window.text.size()); });
    return length;
}

// The insert-after window is ignored, so the z-order is not tracked. SWP_NOMOVE and SWP_NOSIZE
// keep the old corner or size. The backend gets the screen rectangle computed under the lock.
// WM_MOVE and WM_SIZE are sent only for the parts that changed.
BOOL SetWindowPos(HWND handle, HWND, int x, int y, int width, int height, UINT flags) {
    bool moved = false;
    bool sized = false;
    RECT screen{};
    RECT rect{};
    if (!WithWindow(handle, [&](State& state, Window& window) {
            RECT old = window.rect;
            if (flags & SWP_NOMOVE) {
                x = old.left;
                y = old.top;
            }
            if (flags & SWP_NOSIZE) {
                width = window.Width();
                height = window.Height();
            }
            window.rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
            rect = window.rect;
            moved = old.left != rect.left || old.top != rect.top;
            sized =
                window.Width() != old.right - old.left || window.Height() != old.bottom - old.top;
            if (sized)
                window.surface.reset(); // made again at the new size when next painted
            screen = ScreenRectLocked(state, window);
        }))
        return FALSE;
    if (moved || sized)
        platform::CurrentWindowBackend().Move(handle, screen);
    if (moved)
        SendMessageW(handle, WM_MOVE, 0, MAKELPARAM(rect.left, rect.top));
    if (sized) {
        InvalidateRect(handle, nullptr, TRUE);
        SendMessageW(handle, WM_SIZE, SIZE_RESTORED,
                     MAKELPARAM(rect.right - rect.left, rect.bottom - rect.top));
    }
    if (flags & SWP_SHOWWINDOW)
        ShowWindow(handle, SW_SHOW);
    else if (flags & SWP_HIDEWINDOW)
        ShowWindow(handle, SW_HIDE);
    return TRUE;
}

// SetWindowPos already invalidates the window on a size change. `repaint` also covers a pure move.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    if (!SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return FALSE;
    if (repaint)
        InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

// With no non-client area, the client rectangle is the window's size anchored at (0,0).
BOOL GetClientRect(HWND handle, LPRECT rect) {
    return rect && WithWindow(handle, [&](State&, Window& window) {
               *rect = {0, 0, window.Width(), window.Height()};
           });
}

BOOL GetWindowRect(HWND handle, LPRECT rect) {
    return rect && WithWindow(handle, [&](State& state, Window& window) {
               *rect = ScreenRectLocked(state, window);
           });
}

// Subtracts the client origin, the sum of the window's and its parents' corners.
BOOL ScreenToClient(HWND handle, LPPOINT point) {
    return point && WithWindow(handle, [&](State& state, Window& window) {
               POINT origin = ClientOrigin(state, window);
               point->x -= origin.x;
               point->y -= origin.y;
           });
}

BOOL ClientToScreen(HWND handle, LPPOINT point) {
    return point && WithWindow(handle, [&](State& state, Window& window) {
               POINT origin = ClientOrigin(state, window);
               point->x += origin.x;
               point->y += origin.y;
           });
}

// Region handles come from a counter and stay in state.regions until SetWindowRgn takes one.
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse,
                        int heightEllipse) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    auto region = reinterpret_cast<HRGN>(state.nextRegion++);
    state.regions[region] = {{left, top, right, bottom}, widthEllipse, heightEllipse};
    return region;
}

// A null region removes the window's shape. An unknown region handle fails with
// ERROR_INVALID_PARAMETER and leaves the current shape in place. A handle that is not a window
// returns 0.
int SetWindowRgn(HWND handle, HRGN region, BOOL redraw) {
    std::optional<platform::WindowRegion> shape;
    bool known = true;
    // The window owns the region from here on, as on Windows.
    if (!WithWindow(handle, [&](State& state, Window& window) {
            if (region) {
                auto found = state.regions.find(region);
                known = found != state.regions.end();
                if (!known)
                    return;
                shape = found->second;
                state.regions.erase(found);
            }
            window.region = shape;
        }))
        return 0;
    if (!known)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    platform::CurrentWindowBackend().SetRegion(handle, shape ? &*shape : nullptr);
    if (redraw)
        InvalidateRect(handle, nullptr, TRUE);
    return 1;
}

// Only the screen width and height are known, taken from the backend; every other index gives 0.
int GetSystemMetrics(int index) {
    SIZE screen = platform::CurrentWindowBackend().ScreenSize();
    switch (index) {
    case SM_CXSCREEN:
        return screen.cx;
    case SM_CYSCREEN:
        return screen.cy;
    default:
        return 0;
    }
}

// The instance is ignored. Only integer resource ids are accepted, and the returned handle is that
// id, which IconResourceId reads back.
HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    // The icon is read from the resources when a backend shows it; here it is its id.
    if (!IS_INTRESOURCE(name) || !name) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HICON>(const_cast<LPWSTR>(name));
}
