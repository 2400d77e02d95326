/*
 * Gives the toolkit tests off-screen canvases, generated pictures and a host window. Canvas owns a
 * white ARGB32 cairo surface and a device context that draws into it, and reads pixels back for
 * comparisons and ink bounds. PngBytes fills a surface pixel by pixel and streams it out as PNG,
 * which MakeImage decodes. HostWindow registers its window class once and points the file-level
 * current at itself, so the static Procedure can count paints and record system commands. The
 * manager's notifications land in events. Only the most recently built HostWindow is recorded at
 * any time.
 */
#include "support/ui_toolkit.h"

#include "support/surface_pixel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

Canvas::Canvas(int width, int height)
    : width(width), height(height),
      surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
      dc(platform::CreateSurfaceDC(surface)) {
    // The white fill makes untouched pixels read as White (0xFFFFFFFF), an opaque colour.
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
}

// The device context goes before the surface it draws into.
Canvas::~Canvas() {
    DeleteDC(dc);
    cairo_surface_destroy(surface);
}

std::uint32_t Canvas::Pixel(int x, int y) const {
    return SurfacePixel(surface, x, y);
}

// Only this canvas's area is compared, so other must be at least as large.
bool Canvas::SameAs(const Canvas& other) const {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (Pixel(x, y) != other.Pixel(x, y))
                return false;
        }
    }
    return true;
}

RECT InkBounds(const Canvas& canvas, const std::function<bool(std::uint32_t)>& match) {
    // The bounds start inverted so that an empty result has right <= left. For example, matches at
    // (2,3) and (5,1) give {2,1,6,4}.
    RECT bounds{canvas.Width(), canvas.Height(), 0, 0};
    for (int y = 0; y < canvas.Height(); ++y) {
        for (int x = 0; x < canvas.Width(); ++x) {
            if (!match(canvas.Pixel(x, y)))
                continue;
            bounds.left = std::min<LONG>(bounds.left, x);
            bounds.top = std::min<LONG>(bounds.top, y);
            bounds.right = std::max<LONG>(bounds.right, x + 1);
            bounds.bottom = std::max<LONG>(bounds.bottom, y + 1);
        }
    }
    return bounds;
}

// All four bytes count, alpha included. For example, 0xFF102030 against 0xFF102233 with tolerance
// 3 differs by 2 and 3 and passes.
bool Near(std::uint32_t pixel, std::uint32_t colour, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>((pixel >> shift) & 0xFF);
        const int b = static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

std::string Hex(std::uint32_t colour) {
    char text[16];
    // For example, 0xFF00 is written as "0000FF00".
    std::snprintf(text, sizeof text, "%08X", colour);
    return text;
}

std::string PngBytes(int width, int height,
                     const std::function<std::uint32_t(int, int)>& colourAt) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    // The surface is flushed before its memory is written directly, and marked dirty afterwards so
    // that cairo rereads it.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            reinterpret_cast<std::uint32_t*>(data + y * stride)[x] = colourAt(x, y);
    }
    cairo_surface_mark_dirty(surface);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* chunk, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(chunk),
                                                       length);
            return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(surface);
    return bytes;
}

std::unique_ptr<platform::Image> MakeImage(int width, int height,
                                           const std::function<std::uint32_t(int, int)>& colourAt) {
    const std::string bytes = PngBytes(width, height, colourAt);
    return platform::Image::FromPngBytes(bytes.data(), bytes.size());
}

namespace {

// A window procedure gets no object, so Procedure finds the HostWindow through this pointer.
HostWindow* current = nullptr;
constexpr wchar_t className[] = L"PathmereUiTestHost";

} // namespace

HostWindow::HostWindow(int width, int height) {
    // A static local runs the registration once per process, however many windows are made.
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = &HostWindow::Procedure;
        windowClass.lpszClassName = className;
        return RegisterClassExW(&windowClass);
    }();
    (void)registered;
    // This is set before creation so that messages arriving during creation already reach this
    // object.
    current = this;
    hwnd = CreateWindowExW(0, className, L"", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                           nullptr, nullptr);
    manager.Attach(hwnd);
    manager.SetDragMove(true);
    // Only a visible window gets WM_PAINT; without a display nothing appears anyway.
    ShowWindow(hwnd, SW_SHOW);
    // The paint queued by showing the window is taken here, so a test's later counts start after
    // it.
    PaintCount();
}

HostWindow::~HostWindow() {
    // The window goes first: its procedure is the manager's until the end.
    DestroyWindow(hwnd);
    // This is cleared only after DestroyWindow, so messages sent during destruction still find the
    // object.
    current = nullptr;
}

void HostWindow::Send(UINT message, int x, int y) {
    // No key or button flags are sent. MAKELPARAM keeps x and y to 16 bits each.
    SendMessageW(hwnd, message, 0, MAKELPARAM(x, y));
}

int HostWindow::PaintCount() {
    // UpdateWindow sends WM_PAINT only when part of the window is invalid.
    UpdateWindow(hwnd);
    return paints;
}

void HostWindow::OnControlRButtonDown(pathmere::CUIControl* control) {
    events.push_back("rdown " + std::to_string(control->GetId()));
}

void HostWindow::OnControlClick(pathmere::CUIControl* control) {
    events.push_back("click " + std::to_string(control->GetId()));
}

void HostWindow::OnControlDblClick(pathmere::CUIControl* control) {
    events.push_back("dblclick " + std::to_string(control->GetId()));
}

void HostWindow::OnControlCheck(pathmere::CUIControl* control) {
    // The state is read when the notification arrives, after the control changed it.
    events.push_back("check " + std::to_string(control->GetId()) +
                     (control->IsChecked() ? " on" : " off"));
}

LRESULT HostWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (current && message == WM_PAINT) {
        ++current->paints;
        // BeginPaint and EndPaint validate the region. Without them, WM_PAINT would keep arriving.
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    if (current && message == WM_SYSCOMMAND) {
        // Recorded, not acted on: the test window must stay where it is.
        current->sysCommands.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace testing_support
