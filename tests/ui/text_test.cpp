// Captions: the plain text, the fallback font and the coloured run markup.
#include "support/ui_toolkit.h"
#include "ui/uicontrol.h"
#include "ui/uiutils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace testing_support;
using pathmere::CUIControl;

constexpr std::uint32_t black = 0xFF000000;
constexpr std::uint32_t runBlue = 0xFF2D7ECF;
constexpr RECT labelRect{0, 0, 300, 60};

// Whether labels draw with their own face; the stand-in with its known metrics counts.
bool PreferredFaceAvailable() {
    return platform::IsFontFamilyAvailable(L"微软雅黑");
}

platform::Font LabelFont() {
    return {PreferredFaceAvailable() ? L"微软雅黑" : L"宋体", 12.0f};
}

// The caption box of labelRect, where a label draws.
platform::RectF LabelBox() {
    return {0, PreferredFaceAvailable() ? 0.0f : 3.0f, 300, 60};
}

void DrawLabel(const Canvas& canvas, const std::wstring& text) {
    CUIControl label;
    label.SetRect(labelRect);
    label.SetText(text);
    label.Draw(canvas.Dc());
}

void DrawPlain(const Canvas& canvas, std::wstring_view text, std::uint32_t colour,
               const platform::RectF& box) {
    platform::Graphics(canvas.Dc()).DrawString(text, LabelFont(), box, {}, colour);
}

// Blended over white, blue text keeps blue well above red; grey and black text do not.
bool IsBlue(std::uint32_t p) {
    return static_cast<int>(p & 0xFF) - static_cast<int>((p >> 16) & 0xFF) > 30;
}
bool IsDark(std::uint32_t p) {
    return Near(p, black, 100) && !IsBlue(p);
}

bool AnyPixel(const Canvas& canvas, const RECT& area,
              const std::function<bool(std::uint32_t)>& match) {
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (match(canvas.Pixel(x, y)))
                return true;
        }
    }
    return false;
}

// A label asking for a face that is neither installed nor known.
class UnknownFaceLabel : public CUIControl {
public:
    UnknownFaceLabel() { fontFamily = L"No Such Face"; }
};

TEST(CUIControlText, FallbackFontDrawsThreePixelsLower) {
    ASSERT_FALSE(platform::IsFontFamilyAvailable(L"No Such Face"));
    Canvas label(300, 60), lowered(300, 60), unmoved(300, 60);
    UnknownFaceLabel unknown;
    unknown.SetRect(labelRect);
    unknown.SetText(L"Size: 12 MB");
    unknown.Draw(label.Dc());
    const platform::Font fallback{L"宋体", 12.0f};
    platform::Graphics(lowered.Dc())
        .DrawString(L"Size: 12 MB", fallback, {0, 3, 300, 60}, {}, black);
    platform::Graphics(unmoved.Dc())
        .DrawString(L"Size: 12 MB", fallback, {0, 0, 300, 60}, {}, black);
    EXPECT_TRUE(label.SameAs(lowered));
    EXPECT_FALSE(label.SameAs(unmoved));
}

TEST(CUIControlText, ColouredRunStartsAfterThePrefixInk) {
    // The run drawn alone at the box origin tells where its own ink starts.
    Canvas alone(300, 60);
    DrawPlain(alone, L"12 MB", runBlue, LabelBox());
    const RECT runInk = InkBounds(alone, IsBlue);
    ASSERT_GT(runInk.right, runInk.left);

    struct Case {
        const wchar_t* text;
        const wchar_t* prefix;   // everything before the run
        const wchar_t* lastLine; // the prefix's last line
        bool secondLine;
        bool suffix;
    } cases[] = {
        {L"Size:{c0xFF2D7ECF}12 MB{/c}free", L"Size:", L"Size:", false, true},
        {L"Line one\nSize:{c0xFF2D7ECF}12 MB{/c}", L"Line one\nSize:", L"Size:", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
        Canvas canvas(300, 60);
        DrawLabel(canvas, c.text);
        const RECT ink = InkBounds(canvas, IsBlue);
        ASSERT_GT(ink.right, ink.left) << "the run is drawn";

        const float right = pathmere::MeasureString(LabelFont(), {}, c.lastLine).width;
        const float down = pathmere::MeasureString(LabelFont(), {}, c.prefix).height -
                           pathmere::MeasureString(LabelFont(), {}, c.lastLine).height;
        EXPECT_NEAR(ink.left, runInk.left + right, 1.0);
        EXPECT_NEAR(ink.top, runInk.top + down, 1.0);
        EXPECT_EQ(down > 8.0f, c.secondLine);

        // The suffix follows the run on its line, in the text colour again.
        const RECT dark = InkBounds(canvas, IsDark);
        EXPECT_EQ(AnyPixel(canvas, {ink.right, ink.top, canvas.Width(), ink.bottom}, IsDark),
                  c.suffix);
        EXPECT_LT(dark.left, ink.left) << "the prefix is drawn in the text colour";
    }
}

TEST(CUIControlText, RunColourIsUpToEightHexDigitsAsArgb) {
    struct Case {
        const wchar_t* text;
        std::uint32_t colour; // 0: nothing visible
    } cases[] = {
        {L"{c0xFFFF0000}MM{/c}", 0xFFFF0000},   {L"{c0XFF0000FF}MM{/c}", 0xFF0000FF},
        {L"{c FF00A000}MM{/c}", 0xFF00A000},    {L"{c0xFF0000FFzz}MM{/c}", 0xFF0000FF},
        {L"{c0xFF0000FF00}MM{/c}", 0xFF0000FF}, {L"{cFF0000}MM{/c}", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(c.text)));
        Canvas canvas(300, 60);
        DrawLabel(canvas, c.text);
        // The pixel furthest from white is one the glyphs cover fully.
        std::uint32_t strongest = White;
        int strongestDistance = 0;
        for (int y = 0; y < canvas.Height(); ++y) {
            for (int x = 0; x < canvas.Width(); ++x) {
                const std::uint32_t p = canvas.Pixel(x, y);
                const int distance =
                    3 * 255 - static_cast<int>((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
                if (distance > strongestDistance) {
                    strongestDistance = distance;
                    strongest = p;
                }
            }
        }
        EXPECT_TRUE(Near(strongest, c.colour ? c.colour : White, 40)) << Hex(strongest);
    }
}

TEST(CUIControlText, IncompleteMarkupIsDrawnAsPlainText) {
    for (const wchar_t* text : {
             L"Size:{c0xFFFF0000 12 MB",     // no "}" after the colour
             L"Size:{c0xFFFF0000}12 MB",     // no "{/c}"
             L"Size:{/c}12 {c0xFFFF0000}MB", // "{/c}" only before "{c"
             L"Size:{c0xFFFF0000 12 MB{/c}", // the colour's "}" is the one of "{/c}"
         }) {
        SCOPED_TRACE(::testing::PrintToString(std::wstring(text)));
        Canvas label(300, 60), plain(300, 60);
        DrawLabel(label, text);
        DrawPlain(plain, text, black, LabelBox());
        EXPECT_TRUE(label.SameAs(plain));
    }
}

} // namespace
