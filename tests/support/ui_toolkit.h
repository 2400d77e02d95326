// Off-screen canvases, generated pictures and a host window for the toolkit's tests.
#pragma once

#include "platform/gdi/graphics.h"
#include "platform/user/window.h"
#include "ui/iuicontrol.h"
#include "ui/uimanager.h"

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

constexpr std::uint32_t White = 0xFFFFFFFF;

// An opaque white surface and a device context that draws into it.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HDC Dc() const { return dc; }
    int Width() const { return width; }
    int Height() const { return height; }
    // 0xAARRGGBB; the surface is opaque, so premultiplication changes nothing.
    std::uint32_t Pixel(int x, int y) const;
    bool SameAs(const Canvas& other) const;

private:
    int width;
    int height;
    cairo_surface_t* surface;
    HDC dc;
};

// The smallest rectangle holding every pixel that `match` accepts; empty (right <= left)
// when none does.
RECT InkBounds(const Canvas& canvas, const std::function<bool(std::uint32_t)>& match);

// Each channel within `tolerance`.
bool Near(std::uint32_t pixel, std::uint32_t colour, int tolerance = 3);
std::string Hex(std::uint32_t colour);

// A PNG file of opaque pixels coloured by `colourAt`, and the image decoded from it.
std::string PngBytes(int width, int height, const std::function<std::uint32_t(int, int)>& colourAt);
std::unique_ptr<platform::Image> MakeImage(int width, int height,
                                           const std::function<std::uint32_t(int, int)>& colourAt);

// A shown top-level window with a manager attached (drag move on) that records what its
// controls report and what its own window procedure sees.
class HostWindow : public pathmere::IUIControl {
public:
    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    template <class Control> Control* Add(const RECT& rect, int id) {
        auto* control = new Control;
        control->SetRect(rect);
        control->SetId(id);
        control->SetNotify(this);
        manager.AddControl(control);
        return control;
    }

    void Send(UINT message, int x, int y);
    // Runs any pending paint and returns how many WM_PAINT the window has had so far.
    int PaintCount();

    void OnControlRButtonDown(pathmere::CUIControl* control) override;
    void OnControlClick(pathmere::CUIControl* control) override;
    void OnControlDblClick(pathmere::CUIControl* control) override;
    void OnControlCheck(pathmere::CUIControl* control) override;

    HWND hwnd = nullptr;
    pathmere::CUIManager manager;
    // "click 1", "dblclick 1", "rdown 1", "check 1 on" in the order they came.
    std::vector<std::string> events;
    std::vector<WPARAM> sysCommands;

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    int paints = 0;
};

} // namespace testing_support
