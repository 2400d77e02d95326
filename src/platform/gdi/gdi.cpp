#include "platform/gdi/gdi.h"

#include "platform/gdi/fonts.h"
#include "platform/host/last_error.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>
#include <unordered_set>

// A bitmap is an image surface. It can be selected into at most one memory context at a
// time, except the stock bitmap, which every fresh memory context starts with.
struct HBITMAP__ {
    explicit HBITMAP__(cairo_surface_t* surface) : surface(surface) {}
    ~HBITMAP__() { cairo_surface_destroy(surface); }
    HBITMAP__(const HBITMAP__&) = delete;
    HBITMAP__& operator=(const HBITMAP__&) = delete;

    cairo_surface_t* surface;
    HDC selectedInto = nullptr;
};

struct HDC__ {
    struct CairoDeleter {
        void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    };

    std::unique_ptr<cairo_t, CairoDeleter> cr; // holds a reference to the target surface
    bool memory = false;
    HBITMAP selected = nullptr; // memory contexts only
};

namespace {

// Handles are checked against the live ones, so a stale or foreign handle fails the
// call instead of touching freed memory.
struct Registry {
    std::mutex mutex;
    std::unordered_set<HDC> contexts;
    std::unordered_set<HBITMAP> bitmaps;
};

Registry& registry() {
    static Registry* instance = new Registry; // outlives contexts destroyed at exit
    return *instance;
}

cairo_surface_t* NewImageSurface(int width, int height) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    return surface;
}

// The 1 x 1 bitmap of a context that has nothing else selected; never freed.
HBITMAP StockBitmap() {
    static HBITMAP stock = new HBITMAP__(NewImageSurface(1, 1));
    return stock;
}

bool IsLiveContext(HDC dc) {
    std::lock_guard lock(registry().mutex);
    return dc && registry().contexts.contains(dc);
}

HDC NewContext(cairo_surface_t* target, bool memory) {
    auto dc = std::make_unique<HDC__>();
    dc->cr.reset(cairo_create(target));
    dc->memory = memory;
    if (cairo_status(dc->cr.get()) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(registry().mutex);
    registry().contexts.insert(dc.get());
    return dc.release();
}

// The part of a w x h rectangle at (x, y) that lies inside a surface, with the same
// cut applied to a second rectangle that moves with it.
struct Span {
    int from;   // in the source
    int to;     // in the destination
    int length; // 0 when nothing overlaps
};

Span ClipSpan(int to, int from, int length, int limit) {
    if (from < 0) {
        to -= from;
        length += from;
        from = 0;
    }
    length = std::min(length, limit - from);
    return {from, to, std::max(length, 0)};
}

// How far a source surface reaches; surfaces other than images are taken as unbounded.
int SurfaceWidth(cairo_surface_t* surface) {
    return cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE
               ? cairo_image_surface_get_width(surface)
               : INT_MAX;
}

int SurfaceHeight(cairo_surface_t* surface) {
    return cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE
               ? cairo_image_surface_get_height(surface)
               : INT_MAX;
}

} // namespace

HDC CreateCompatibleDC(HDC reference) {
    if (reference && !IsLiveContext(reference)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HBITMAP stock = StockBitmap();
    HDC dc = NewContext(stock->surface, true);
    if (dc)
        dc->selected = stock;
    return dc;
}

// Every bitmap is 32-bit ARGB whatever the reference context holds, and starts as
// transparent black, the way a fresh DIB section starts zeroed.
HBITMAP CreateCompatibleBitmap(HDC reference, int width, int height) {
    if (reference && !IsLiveContext(reference)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (width < 0 || height < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (width == 0 || height == 0)
        return StockBitmap(); // what Windows hands out for an empty size
    cairo_surface_t* surface = NewImageSurface(width, height);
    if (!surface) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto bitmap = new HBITMAP__(surface);
    std::lock_guard lock(registry().mutex);
    registry().bitmaps.insert(bitmap);
    return bitmap;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto bitmap = static_cast<HBITMAP>(object);
    std::lock_guard lock(registry().mutex);
    Registry& live = registry();
    if (!dc || !live.contexts.contains(dc) || !dc->memory ||
        (bitmap != StockBitmap() && !live.bitmaps.contains(bitmap))) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (bitmap == dc->selected)
        return bitmap;
    if (bitmap != StockBitmap() && bitmap->selectedInto) {
        SetLastError(ERROR_INVALID_PARAMETER); // already the target of another context
        return nullptr;
    }
    cairo_t* cr = cairo_create(bitmap->surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HBITMAP previous = dc->selected;
    if (previous != StockBitmap())
        previous->selectedInto = nullptr;
    if (bitmap != StockBitmap())
        bitmap->selectedInto = dc;
    dc->selected = bitmap;
    dc->cr.reset(cr);
    return previous;
}

BOOL DeleteDC(HDC dc) {
    {
        std::lock_guard lock(registry().mutex);
        if (!dc || registry().contexts.erase(dc) == 0)
            return platform::FailWith(ERROR_INVALID_HANDLE);
        // The selected bitmap belongs to the caller and survives its context.
        if (dc->selected && dc->selected != StockBitmap())
            dc->selected->selectedInto = nullptr;
    }
    delete dc;
    return TRUE;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (platform::DeleteFontObject(object)) // fonts keep a table of their own
        return TRUE;
    auto bitmap = static_cast<HBITMAP>(object);
    if (bitmap && bitmap == StockBitmap())
        return TRUE; // stock objects are never freed; deleting one is harmless
    {
        std::lock_guard lock(registry().mutex);
        if (!bitmap || !registry().bitmaps.contains(bitmap))
            return platform::FailWith(ERROR_INVALID_HANDLE);
        if (bitmap->selectedInto) // still a context's target: it must stay alive
            return platform::FailWith(ERROR_INVALID_PARAMETER);
        registry().bitmaps.erase(bitmap);
    }
    delete bitmap;
    return TRUE;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX,
            int sourceY, DWORD rop) {
    if (!IsLiveContext(destination) || !IsLiveContext(source))
        return platform::FailWith(ERROR_INVALID_HANDLE);
    if (rop != SRCCOPY)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    cairo_surface_t* from = cairo_get_target(source->cr.get());
    cairo_surface_flush(from);
    // Only pixels that exist in the source are copied; the rest of the destination
    // rectangle keeps what it had.
    Span across = ClipSpan(x, sourceX, width, SurfaceWidth(from));
    Span down = ClipSpan(y, sourceY, height, SurfaceHeight(from));
    if (across.length == 0 || down.length == 0)
        return TRUE;

    cairo_t* cr = destination->cr.get();
    cairo_surface_t* pixels = cairo_surface_reference(from);
    if (from == cairo_get_target(cr)) {
        // Overlapping copies within one surface read from a snapshot of the source.
        cairo_surface_destroy(pixels);
        pixels = cairo_surface_create_similar_image(from, CAIRO_FORMAT_ARGB32, across.length,
                                                    down.length);
        cairo_t* copy = cairo_create(pixels);
        cairo_set_source_surface(copy, from, -across.from, -down.from);
        cairo_set_operator(copy, CAIRO_OPERATOR_SOURCE);
        cairo_paint(copy);
        cairo_destroy(copy);
        across.from = 0;
        down.from = 0;
    }
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, pixels, across.to - across.from, down.to - down.from);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, across.to, down.to, across.length, down.length);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_surface_destroy(pixels);
    return TRUE;
}

namespace platform {

HDC CreateSurfaceDC(cairo_surface_t* surface) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewContext(surface, false);
}

cairo_t* CairoOf(HDC dc) {
    return IsLiveContext(dc) ? dc->cr.get() : nullptr;
}

cairo_surface_t* SurfaceOf(HDC dc) {
    cairo_t* cr = CairoOf(dc);
    return cr ? cairo_get_target(cr) : nullptr;
}

} // namespace platform
