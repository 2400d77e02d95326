// The base of every self-drawn control: a rectangle of the host's client area with an
// optional picture (a sprite whose normal and hover cells are picked by source
// rectangles), an optional background fill and a caption. The manager routes mouse
// input to it and paints it; the control reports clicks to its host.
#pragma once

#include "platform/gdi/graphics.h"
#include "platform/windows.h"
#include "ui/iuicontrol.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pathmere {

class CUIManager;

// Bits of a control's state word.
constexpr int UISTATE_HOVER = 0x01;
constexpr int UISTATE_PRESSED = 0x02;
constexpr int UISTATE_CHECKED = 0x04;
constexpr int UISTATE_DISABLED = 0x10;
constexpr int UISTATE_DBLCLK = 0x20;

// QueryType kinds.
constexpr int UITYPE_CONTROL = 1;
constexpr int UITYPE_BUTTON = 2;

// Text format bits.
constexpr int UITEXT_CENTER = 0x01;

// Windows' PtInRect: the left and top edges are inside, the right and bottom ones not.
inline bool RectContains(const RECT& rect, int x, int y) {
    return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

class CUIControl {
public:
    CUIControl();
    virtual ~CUIControl();
    CUIControl(const CUIControl&) = delete;
    CUIControl& operator=(const CUIControl&) = delete;

    virtual CUIControl* HitTest(POINT point);
    virtual CUIControl* QueryType(int type);
    virtual void OnTimer(UINT_PTR id);
    virtual void OnMouseWheel(WORD keys, WORD delta, int x, int y);
    virtual void OnMouseMove(int x, int y);
    virtual void OnMouseLeave();
    virtual void OnLButtonDown(int x, int y);
    virtual void OnLButtonDblClk(int x, int y);
    virtual void OnRButtonDown(int x, int y);
    virtual void OnLButtonUp(int x, int y);
    virtual void OnSetCursor();
    virtual void SetRect(const RECT& rect);
    virtual void Draw(HDC dc);

protected:
    // The layers of Draw, bottom to top: background, picture, text.
    virtual void DrawBkColor(HDC dc);
    virtual void DrawBorder(HDC dc);
    virtual void DrawImage(HDC dc);
    virtual void DrawIcon(HDC dc);
    virtual void DrawText(HDC dc);

public:
    void SetId(int value) { id = value; }
    int GetId() const { return id; }
    void SetNotify(IUIControl* host) { notify = host; }
    void SetCursorId(WORD cursorId);
    // Takes ownership of `picture`; a null one keeps the current picture.
    void SetImage(platform::Image* picture);
    void SetImageFile(const std::wstring& path);
    void SetNormalRect(const RECT& source) { normalSource = source; }
    void SetHoverRect(const RECT& source) { hoverSource = source; }
    void SetMargins(const RECT& widths) { margins = widths; }
    void SetText(const std::wstring& caption);
    void SetTextColor(std::uint32_t argb);
    void SetFontSize(int pixels) { fontSize = pixels; }
    void SetTextPadding(const RECT& insets) { textPadding = insets; }
    void SetTextFormat(int flags) { textFormat = flags; }
    void SetBkColor(std::uint32_t argb) { bkColor = argb; }
    void SetVisible(BOOL on);
    void SetEnabled(BOOL on);
    void SetCheck(BOOL on);
    BOOL IsChecked() const { return checked; }
    BOOL IsVisible() const { return visible; }
    BOOL IsEnabled() const { return enabled; }
    const RECT& GetRect() const { return rect; }
    const std::wstring& GetText() const { return text; }
    int GetState() const { return state; }
    void SetState(int flags);
    void Invalidate();

protected:
    int textFormat = 0;
    HCURSOR cursor;
    std::unique_ptr<platform::Image> image;
    int id = 0;
    int state = 0;
    IUIControl* notify = nullptr;
    RECT margins{};
    RECT rect{};
    BOOL enabled = TRUE;
    BOOL visible = TRUE;
    BOOL checked = FALSE;
    CUIManager* manager = nullptr;
    std::uint32_t textColor = 0xFF000000;
    int fontSize = 12;
    RECT textPadding{};
    std::uint32_t bkColor = 0;
    std::wstring fontFamily = L"微软雅黑";
    std::wstring text;
    RECT normalSource{};
    RECT hoverSource{};

private:
    friend class CUIManager;
};

} // namespace pathmere
