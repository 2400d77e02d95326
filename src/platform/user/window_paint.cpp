// Invalidation and painting: each window paints into its own client-sized image surface,
// which a backend copies to the screen.
#include "platform/host/last_error.h"
#include "platform/user/window_internal.h"

#include <algorithm>

using namespace platform::detail;

namespace {

// A rectangle with zero or negative width or height is empty; {5,5,5,9} has zero width, and the
// inverted result of intersecting two rectangles that do not overlap is caught here too.
bool IsEmpty(const RECT& rect) {
    return rect.right <= rect.left || rect.bottom <= rect.top;
}

// When a and b do not overlap, the result is inverted, for example {50,0,10,10}; callers check it
// with IsEmpty before using it.
RECT Intersection(const RECT& a, const RECT& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
            std::min(a.bottom, b.bottom)};
}

// This is the bounding box, so separate areas merge into one larger area: {0,0,10,10} and
// {50,50,60,60} give {0,0,60,60}, and everything between them is repainted.
RECT Union(const RECT& a, const RECT& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// Replaces the window's ARGB32 surface whenever its size no longer matches the client size, which
// discards the old pixels. It writes window.surface, so callers hold state.mutex.
cairo_surface_t* SurfaceOfSize(Window& window) {
    cairo_surface_t* surface = window.surface.get();
    if (!surface || cairo_image_surface_get_width(surface) != window.Width() ||
        cairo_image_surface_get_height(surface) != window.Height()) {
        window.surface.reset(
            cairo_image_surface_create(CAIRO_FORMAT_ARGB32, window.Width(), window.Height()));
    }
    return window.surface.get();
}

// Clips the requested area to the client area and merges it into the pending update rectangle
// under the lock. It returns false only for an unknown handle; an area lying wholly outside the
// client area still returns true but changes nothing.
bool Invalidate(HWND handle, const RECT* rect, bool erase) {
    State& state = TheState();
    std::thread::id owner;
    bool changed = false;
    {
        std::lock_guard lock(state.mutex);
        Window* window = FindOrFail(state, handle);
        if (!window)
            return false;
        RECT client{0, 0, window->Width(), window->Height()};
        // A null rect invalidates the whole client area.
        RECT area = rect ? Intersection(*rect, client) : client;
        if (!IsEmpty(area)) {
            window->update = window->hasUpdate ? Union(window->update, area) : area;
            window->hasUpdate = changed = true;
        }
        // The erase request is kept whenever an update is pending, even if this call added no area
        // of its own.
        if (erase && window->hasUpdate)
            window->eraseUpdate = true;
        owner = window->owner;
    }
    // The backend call and the wake-up run after the lock is released, and only if the update area
    // grew.
    if (changed) {
        platform::CurrentWindowBackend().Invalidate(handle);
        WakeIfOtherThread(owner);
    }
    return true;
}

} // namespace

// With a null handle every window is invalidated. The handles are copied under the lock and then
// invalidated one by one, so a window destroyed in between just fails its own lookup.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (window)
        return Invalidate(window, rect, erase);
    std::vector<HWND> all;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        for (const auto& entry : state.windows)
            all.push_back(entry.first);
    }
    for (HWND each : all)
        Invalidate(each, nullptr, erase);
    return TRUE;
}

BOOL UpdateWindow(HWND handle) {
    bool pending = false;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        Window* window = FindOrFail(state, handle);
        if (!window)
            return FALSE;
        // A hidden window or one with nothing pending gets no WM_PAINT; the message is sent
        // synchronously, so painting ends before this returns.
        pending = window->hasUpdate && IsWindowVisibleLocked(state, *window);
    }
    if (pending)
        SendMessageW(handle, WM_PAINT, 0, 0);
    return TRUE;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
    if (!paint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    RECT area{};
    bool erase = false;
    cairo_surface_t* surface = nullptr;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        Window* window = FindOrFail(state, handle);
        if (!window)
            return nullptr;
        // The pending update is taken and cleared here, so any invalidation made while painting
        // starts a fresh update. With nothing pending the area stays {0,0,0,0}, which clips away
        // all drawing.
        if (window->hasUpdate)
            area = window->update;
        erase = window->hasUpdate && window->eraseUpdate;
        window->hasUpdate = window->eraseUpdate = false;
        window->update = {};
        // Held until EndPaint, so a resize during the paint cannot pull it away.
        surface = cairo_surface_reference(SurfaceOfSize(*window));
    }
    HDC dc = platform::CreateSurfaceDC(surface);
    if (!dc) {
        // Gives back the reference taken above, since EndPaint will never see this surface.
        cairo_surface_destroy(surface);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Only the invalid part may change, as with the update region's clip on Windows.
    cairo_t* cr = platform::CairoOf(dc);
    cairo_rectangle(cr, area.left, area.top, area.right - area.left, area.bottom - area.top);
    cairo_clip(cr);

    *paint = {};
    paint->hdc = dc;
    paint->rcPaint = area;
    // fErase is set only when WM_ERASEBKGND returns 0, meaning the handler did not erase the
    // background.
    if (erase)
        paint->fErase = SendMessageW(handle, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint || !paint->hdc)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    // The surface is fetched before DeleteDC, because the DC is gone after that call. The flush
    // pushes cairo's pending drawing into the image before the BeginPaint reference is dropped.
    cairo_surface_t* surface = platform::SurfaceOf(paint->hdc);
    DeleteDC(paint->hdc);
    if (surface) {
        cairo_surface_flush(surface);
        cairo_surface_destroy(surface);
    }
    // Presents only rcPaint, and only if the window still exists after the paint handler ran.
    if (IsWindow(window))
        platform::CurrentWindowBackend().Present(window, paint->rcPaint);
    return TRUE;
}

namespace platform {

cairo_surface_t* WindowSurface(HWND handle) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    Window* window = Find(state, handle);
    // No reference is added, so a later resize can replace the surface under the caller.
    return window ? SurfaceOfSize(*window) : nullptr;
}

// Unlike UpdateWindow, this ignores visibility and gives false for an unknown handle. It returns
// whether a WM_PAINT was sent.
bool PaintNow(HWND handle) {
    bool pending = false;
    {
        State& state = TheState();
        std::lock_guard lock(state.mutex);
        Window* window = Find(state, handle);
        pending = window && window->hasUpdate;
    }
    if (pending)
        SendMessageW(handle, WM_PAINT, 0, 0);
    return pending;
}

} // namespace platform
