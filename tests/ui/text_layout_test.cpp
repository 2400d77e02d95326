// Text laid out as GDI+ lays it out: lines spaced by the named face's own metrics, whatever
// font stands in for its glyphs, and a layout box's padding at both sides.
#include "platform/host/text_encoding.h"
#include "support/ui_toolkit.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace testing_support;

constexpr std::uint32_t black = 0xFF000000;

bool IsInk(std::uint32_t pixel) {
    return Near(pixel, black, 160);
}

// The tops of the runs of rows that hold ink.
std::vector<int> InkRowTops(const Canvas& canvas) {
    std::vector<int> tops;
    bool previous = false;
    for (int y = 0; y < canvas.Height(); ++y) {
        bool any = false;
        for (int x = 0; x < canvas.Width() && !any; ++x)
            any = IsInk(canvas.Pixel(x, y));
        if (any && !previous)
            tops.push_back(y);
        previous = any;
    }
    return tops;
}

// 一 is one flat stroke, so each line of it is one run of inked rows.
constexpr std::wstring_view threeStrokes = L"一\n一\n一";

TEST(TextLayout, LinesAreSpacedByTheNamedFace) {
    struct Case {
        const wchar_t* family;
        float size;
        double spacing; // the face's line spacing in pixels
    } cases[] = {
        {L"微软雅黑", 14, 14 * 2703 / 2048.0},
        {L"Microsoft YaHei", 28, 28 * 2703 / 2048.0},
        {L"宋体", 14, 14},
        {L"SimSun", 28, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.family) + " " + std::to_string(int(c.size)));
        for (const platform::RectF& box : {platform::RectF{0, 0, 200, 150}, {0, 0, 0, 0}}) {
            Canvas canvas(200, 150);
            platform::Graphics(canvas.Dc())
                .DrawString(threeStrokes, {c.family, c.size}, box, {}, black);
            const std::vector<int> tops = InkRowTops(canvas);
            ASSERT_EQ(tops.size(), 3u);
            EXPECT_NEAR(tops[1] - tops[0], c.spacing, 1.0);
            EXPECT_NEAR(tops[2] - tops[0], 2 * c.spacing, 1.0);
        }
        // Measured ink spans the same lines.
        const float strokeHeight = platform::MeasureTextInk(L"一", {c.family, c.size}, {}).height;
        EXPECT_NEAR(platform::MeasureTextInk(threeStrokes, {c.family, c.size}, {}).height,
                    2 * c.spacing + strokeHeight, 1.0);
    }
}

// The first baseline lies one ascent of the face below the box's top: the same stand-in
// glyph sits lower in 微软雅黑 (ascent 2167 of 2048) than in 宋体 (220 of 256).
TEST(TextLayout, FirstBaselineIsTheFacesAscentBelowTheTop) {
    auto strokeTop = [](const wchar_t* family) {
        Canvas canvas(100, 60);
        platform::Graphics(canvas.Dc()).DrawString(L"一", {family, 28}, {0, 0, 100, 60}, {}, black);
        return InkBounds(canvas, IsInk).top;
    };
    EXPECT_NEAR(strokeTop(L"微软雅黑") - strokeTop(L"宋体"), 28 * (2167 / 2048.0 - 220 / 256.0),
                1.0);
}

// A layout box keeps a sixth of an em clear inside its left and right sides: the text
// moves right by it and wraps where it would reach into the right one. Text at a point
// starts at the point.
TEST(TextLayout, LayoutBoxesKeepASixthOfAnEmAtEachSide) {
    const platform::Font font{L"微软雅黑", 24}; // padding 4
    auto inkOf = [&](std::wstring_view text, const platform::RectF& box) {
        Canvas canvas(200, 100);
        platform::Graphics(canvas.Dc()).DrawString(text, font, box, {}, black);
        return InkBounds(canvas, IsInk);
    };
    const RECT atPoint = inkOf(L"一", {10, 0, 0, 0});
    const RECT inBox = inkOf(L"一", {10, 0, 100, 100});
    EXPECT_NEAR(inBox.left - atPoint.left, 4, 1);
    EXPECT_EQ(inBox.top, atPoint.top);

    // Five strokes take 120 pixels, which fit between the paddings of 128 but not of 127.
    const RECT fits = inkOf(L"一一一一一", {0, 0, 128, 100});
    const RECT wraps = inkOf(L"一一一一一", {0, 0, 127, 100});
    EXPECT_LT(fits.bottom - fits.top, 10) << "one line";
    EXPECT_GT(wraps.bottom - wraps.top, 30) << "two lines";
}

} // namespace
