// Driving the installer's windows without a screen: clicks and keys as messages, work run
// from inside a modal loop, and the pixels a window painted into its off-screen surface.
// For the tests linked with the installer's code.
#pragma once

#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/backend/headless_backend.h"
#include "platform/user/framework.h"
#include "support/recording_window.h"
#include "support/surface_pixel.h"
#include "support/temp_prefix.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace testing_support {

inline void Click(HWND window, int x, int y) {
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

inline void PressKey(HWND window, UINT key) {
    SendMessageW(window, WM_KEYDOWN, key, 0);
}

// Repaints the whole window now; its surface holds the pixels until the next paint.
inline cairo_surface_t* PaintWindow(HWND window) {
    InvalidateRect(window, nullptr, FALSE);
    platform::PaintNow(window);
    cairo_surface_t* surface = platform::WindowSurface(window);
    cairo_surface_flush(surface);
    return surface;
}

// Repaints the whole window now and reads one pixel of it as ARGB.
inline std::uint32_t PaintedPixel(HWND window, int x, int y) {
    return SurfacePixel(PaintWindow(window), x, y);
}

// Runs posted work when the thread's message loop reaches it: the way to act inside a
// modal loop that the test itself has entered.
class Later : public CWnd {
public:
    Later() { CreateEx(0, nullptr, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr); }
    void Post(std::function<void()> work) {
        pending = std::move(work);
        PostMessage(kRun);
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kRun && pending) {
            std::function<void()> work = std::move(pending);
            pending = nullptr;
            work();
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }

private:
    static constexpr UINT kRun = WM_APP + 1;
    std::function<void()> pending;
};

// An installer window in a temporary prefix that starts no loader thread of its own: silent,
// with a "/LJ=" folder, so that the test alone decides what the window reads and when.
class WindowTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        pathmere::SetSilentMode(true);
        window = std::make_unique<pathmere::CPathmereWnd>(L"C:\\Games\\");
    }
    void TearDown() override {
        window.reset();
        pathmere::SetSilentMode(false);
        TempPrefixTest::TearDown();
    }

    std::unique_ptr<pathmere::CPathmereWnd> window;
};

} // namespace testing_support
