#include "ui/uicontrol.h"

#include "ui/uimanager.h"
#include "ui/uiutils.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace pathmere {

namespace {

constexpr std::wstring_view runOpen = L"{c";
constexpr std::wstring_view runClose = L"{/c}";
constexpr std::wstring_view whiteSpace = L" \t\r\n\v\f";
constexpr std::wstring_view fallbackFamily = L"宋体";
// The fallback face sits higher in its line box than the preferred one.
constexpr float fallbackDrop = 3.0f;

// A caption with one coloured run: prefix "{c" colour "}" run "{/c}" suffix.
struct ColouredRun {
    std::wstring_view prefix;
    std::wstring_view colour;
    std::wstring_view run;
    std::wstring_view suffix;
};

// Splits a caption at its coloured run. Markup that is not complete - no "}" closing the
// colour after the first "{c", or no "{/c}" after that "}" (which is also the case when
// the only "{/c}" stands before the "{c") - counts as no markup: the caption is drawn
// plainly, so every character stays legible instead of landing over the prefix.
std::optional<ColouredRun> SplitColouredRun(std::wstring_view text) {
    const std::size_t open = text.find(runOpen);
    if (open == std::wstring_view::npos || text.find(runClose) == std::wstring_view::npos)
        return std::nullopt;
    ColouredRun parts;
    parts.prefix = text.substr(0, open);
    std::wstring_view rest = text.substr(open + runOpen.size());
    rest.remove_prefix(std::min(rest.find_first_not_of(whiteSpace), rest.size()));
    const std::size_t colourEnd = rest.find(L'}');
    if (colourEnd == std::wstring_view::npos)
        return std::nullopt;
    parts.colour = rest.substr(0, colourEnd);
    rest.remove_prefix(colourEnd + 1);
    const std::size_t runEnd = rest.find(runClose);
    if (runEnd == std::wstring_view::npos)
        return std::nullopt;
    parts.run = rest.substr(0, runEnd);
    parts.suffix = rest.substr(runEnd + runClose.size());
    return parts;
}

int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Up to eight hex digits after an optional 0x, read as ARGB: six digits leave the alpha
// at 0, so such a run is invisible.
std::uint32_t ParseRunColour(std::wstring_view text) {
    if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X'))
        text.remove_prefix(2);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < text.size() && i < 8; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0)
            break;
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

LONG Width(const RECT& r) {
    return r.right - r.left;
}
LONG Height(const RECT& r) {
    return r.bottom - r.top;
}
bool IsNull(const RECT& r) {
    return !r.left && !r.top && !r.right && !r.bottom;
}

} // namespace

CUIControl::CUIControl() : cursor(LoadCursorW(nullptr, IDC_ARROW)) {}

CUIControl::~CUIControl() = default;

CUIControl* CUIControl::HitTest(POINT point) {
    return visible && RectContains(rect, point.x, point.y) ? this : nullptr;
}

CUIControl* CUIControl::QueryType(int type) {
    return type == UITYPE_CONTROL ? this : nullptr;
}

void CUIControl::OnTimer(UINT_PTR) {}

void CUIControl::OnMouseWheel(WORD, WORD, int, int) {}

void CUIControl::OnMouseMove(int, int) {
    if (!(state & UISTATE_HOVER))
        SetState(state | UISTATE_HOVER);
}

void CUIControl::OnMouseLeave() {
    SetState(state & ~UISTATE_HOVER);
}

void CUIControl::OnLButtonDown(int x, int y) {
    if (RectContains(rect, x, y))
        SetState(state | UISTATE_PRESSED);
}

void CUIControl::OnLButtonDblClk(int x, int y) {
    if (RectContains(rect, x, y))
        SetState(state | UISTATE_DBLCLK);
}

void CUIControl::OnRButtonDown(int x, int y) {
    if (RectContains(rect, x, y) && notify)
        notify->OnControlRButtonDown(this);
}

void CUIControl::OnLButtonUp(int x, int y) {
    SetState(state & ~UISTATE_PRESSED);
    if (RectContains(rect, x, y) && notify) {
        // The release that ends a double-click reports it; any other release inside is a
        // click, so a double-click yields a click and then a double-click.
        if (state & UISTATE_DBLCLK)
            notify->OnControlDblClick(this);
        else
            notify->OnControlClick(this);
    }
    SetState(state & ~UISTATE_DBLCLK);
}

void CUIControl::OnSetCursor() {
    ::SetCursor(cursor);
}

void CUIControl::SetRect(const RECT& position) {
    rect = position;
}

void CUIControl::Draw(HDC dc) {
    if (!visible)
        return;
    DrawBkColor(dc);
    DrawImage(dc);
    DrawIcon(dc);
    DrawText(dc);
    DrawBorder(dc);
}

void CUIControl::DrawBkColor(HDC dc) {
    if (bkColor)
        platform::Graphics(dc).FillRectangle(bkColor, rect.left, rect.top, Width(rect),
                                             Height(rect));
}

void CUIControl::DrawBorder(HDC) {}

void CUIControl::DrawImage(HDC dc) {
    if (!image)
        return;
    RECT source{0, 0, image->Width(), image->Height()};
    if ((state & UISTATE_HOVER) && !IsNull(hoverSource))
        source = hoverSource;
    else if (!IsNull(normalSource))
        source = normalSource;
    DrawImageNineGrid(dc, *image, source, margins, rect);
}

void CUIControl::DrawIcon(HDC) {}

void CUIControl::DrawText(HDC dc) {
    if (text.empty())
        return;
    // A face drawn by a stand-in but laid out with its own metrics counts as there.
    const bool installed = platform::IsFontFamilyAvailable(fontFamily);
    const platform::Font font{installed ? fontFamily : std::wstring(fallbackFamily),
                              static_cast<float>(fontSize)};
    platform::StringFormat format;
    format.centerHorizontally = (textFormat & UITEXT_CENTER) != 0;
    platform::RectF box{static_cast<float>(rect.left + textPadding.left),
                        static_cast<float>(rect.top + textPadding.top),
                        static_cast<float>(Width(rect) - textPadding.left - textPadding.right),
                        static_cast<float>(Height(rect) - textPadding.top - textPadding.bottom)};
    if (!installed)
        box.y += fallbackDrop;

    platform::Graphics graphics(dc);
    const std::optional<ColouredRun> parts = SplitColouredRun(text);
    if (!parts) {
        graphics.DrawString(text, font, box, format, textColor);
        return;
    }

    const platform::SizeF prefixSize = MeasureString(font, format, parts->prefix);
    graphics.DrawString(parts->prefix, font, box, format, textColor);
    // The run continues the prefix's last line right after its ink.
    float offsetX = prefixSize.width;
    float offsetY = 0;
    const std::size_t lastFeed = parts->prefix.rfind(L'\n');
    if (lastFeed != std::wstring_view::npos) {
        const platform::SizeF lastLine =
            MeasureString(font, format, parts->prefix.substr(lastFeed + 1));
        offsetX = lastLine.width;
        offsetY = prefixSize.height - lastLine.height;
    }
    platform::RectF runBox{box.x + offsetX, box.y + offsetY, box.width - offsetX, box.height};
    graphics.DrawString(parts->run, font, runBox, format, ParseRunColour(parts->colour));
    const float runWidth = MeasureString(font, format, parts->run).width;
    runBox.x += runWidth;
    runBox.width = box.width - offsetX - runWidth;
    if (!parts->suffix.empty())
        graphics.DrawString(parts->suffix, font, runBox, format, textColor);
}

void CUIControl::SetCursorId(WORD cursorId) {
    cursor = LoadCursorW(nullptr, MAKEINTCURSOR(cursorId));
}

void CUIControl::SetImage(platform::Image* picture) {
    if (!picture)
        return;
    image.reset(picture);
    Invalidate();
}

void CUIControl::SetImageFile(const std::wstring& path) {
    image.reset();
    if (path.empty())
        return;
    image = platform::Image::FromFile(path);
    Invalidate();
}

void CUIControl::SetText(const std::wstring& caption) {
    if (caption == text)
        return;
    text = caption;
    Invalidate();
}

void CUIControl::SetTextColor(std::uint32_t argb) {
    if (argb == textColor)
        return;
    textColor = argb;
    Invalidate();
}

void CUIControl::SetVisible(BOOL on) {
    if (on == visible)
        return;
    visible = on;
    Invalidate();
}

void CUIControl::SetEnabled(BOOL on) {
    if (on == enabled)
        return;
    enabled = on;
    state = on ? state & ~UISTATE_DISABLED : state | UISTATE_DISABLED;
    Invalidate();
}

void CUIControl::SetCheck(BOOL on) {
    if (on == checked)
        return;
    SetState(on ? state | UISTATE_CHECKED : state & ~UISTATE_CHECKED);
    checked = on;
    if (notify)
        notify->OnControlCheck(this);
}

void CUIControl::SetState(int flags) {
    if (flags == state)
        return;
    state = flags;
    Invalidate();
}

void CUIControl::Invalidate() {
    if (manager)
        manager->InvalidateArea(rect);
}

} // namespace pathmere
