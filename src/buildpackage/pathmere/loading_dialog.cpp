/*
 * Runs the loading box. OnInitDialog centres it on the screen and starts a 100 ms timer, and each
 * tick raises the percentage text and repaints only that text's rectangle. OnPaint draws the text
 * over a flat fill. Nothing here closes the box: at the end it posts WM_LOADING_MAY_CLOSE to the
 * main window, which does the closing.
 */
#include "buildpackage/pathmere/loading_dialog.h"

#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/gdi/graphics.h"
#include "ui/uiutils.h"

namespace pathmere {

namespace {

constexpr int kWidth = 125;
constexpr int kHeight = 45;
constexpr int kLastTick = 100;
constexpr UINT kTickPeriod = 100;
// The template's 92 x 30 dialog units in the template font; the box resizes itself.
constexpr SIZE kTemplateSize = {138, 49};

} // namespace

CLoading::CLoading() : CDialog(kTemplateId, nullptr, kTemplateSize) {}

BOOL CLoading::OnInitDialog() {
    CDialog::OnInitDialog();
    textRect = {25, 15, 125, 45};
    // Centred on the primary screen: on a 1920 x 1080 screen the box lands at (897, 517).
    SetWindowPos(GetSafeHwnd(), nullptr, (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2, kWidth, kHeight, SWP_NOZORDER);
    text = L"加载中。。";
    SetTimer(kTickTimer, kTickPeriod);
    return TRUE;
}

void CLoading::OnTick() {
    ++count;
    // The count is only a sign of life; the box goes as soon as the wizard is up.
    if (count == kLastTick || (mainWindow && mainWindow->IsWindowVisible())) {
        KillTimer(kTickTimer);
        if (mainWindow)
            mainWindow->PostMessage(WM_LOADING_MAY_CLOSE);
    }
    text = L"游戏加载" + std::to_wstring(count) + L"%";
    InvalidateRect(GetSafeHwnd(), &textRect, FALSE);
}

void CLoading::OnPaint() {
    PaintBuffered(GetSafeHwnd(), [this](HDC dc, int width, int height) {
        platform::Graphics graphics(dc);
        graphics.FillRectangle(0xFF59B3DC, 0, 0, width, height);
        const platform::Font font{L"宋体", 14};
        graphics.DrawString(
            text, font, {static_cast<float>(textRect.left), static_cast<float>(textRect.top), 0, 0},
            {}, 0xFF000000);
    });
}

LRESULT CLoading::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        if (wParam == kTickTimer)
            OnTick();
        break;
    // Erasing is skipped because the buffered paint fills every pixel of the box.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        OnPaint();
        return 0;
    default:
        break;
    }
    return CDialog::WindowProc(message, wParam, lParam);
}

} // namespace pathmere
