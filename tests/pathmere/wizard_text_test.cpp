// The wizard's captions as painted: where wrapped text breaks and clips, and how far
// captions keep from the edges of their boxes.
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "support/temp_prefix.h"
#include "support/window_driver.h"
#include "ui/pngresource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

using namespace pathmere;
using namespace testing_support;
using testing_support::WriteHostFile;

namespace {

int ChannelDistance(std::uint32_t a, std::uint32_t b) {
    int sum = 0;
    for (int shift : {0, 8, 16})
        sum += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    return sum;
}

// A run of rows with ink, bottom exclusive.
struct Band {
    int top;
    int bottom;
};

// The runs of rows of `area` where `inked` accepts some pixel.
std::vector<Band> InkBands(const RECT& area, const std::function<bool(int, int)>& inked) {
    std::vector<Band> bands;
    for (int y = area.top; y < area.bottom; ++y) {
        bool any = false;
        for (int x = area.left; x < area.right && !any; ++x)
            any = inked(x, y);
        if (!any)
            continue;
        if (!bands.empty() && bands.back().bottom == y)
            bands.back().bottom = y + 1;
        else
            bands.push_back({y, y + 1});
    }
    return bands;
}

class WizardTextTest : public WindowTest {
protected:
    // The welcome page of a package in C:\Pkg for download site `variant`, painted.
    cairo_surface_t* PaintWelcomePage(int variant) {
        WriteHostFile(DriveC() + "/Pkg/mark.dat", "[info]\r\nmark=1\r\nname=X\r\n");
        WriteHostFile(DriveC() + "/Pkg/gametarvel.dat",
                      "[main]\r\nFileName=game.exe\r\nGameName=Demo\r\nGameId=42\r\n");
        window->exeFolder = L"C:\\Pkg\\";
        window->installFolder = L"D:\\G";
        window->siteVariant = variant;
        window->RefreshWizard();
        window->ShowWindow(SW_SHOW);
        return PaintWindow(*window);
    }
};

// The qrn site's paragraph is four lines long; its box, 60 pixels high, holds three lines
// of 14-pixel 微软雅黑, whose baselines lie 14.8 + 18.48 i pixels below the top on whole
// pixels (15, 33, 52, 70): the fourth line starts below the box's edge but for the top of
// its line gap, so no glyphs are seen cut through.
TEST_F(WizardTextTest, WelcomeParagraphEndsOnALineBoundary) {
    cairo_surface_t* painted = PaintWelcomePage(1);
    platform::Image* loaded = nullptr;
    ASSERT_TRUE(LoadPngResource(129, loaded));
    const std::unique_ptr<platform::Image> background(loaded);
    const RECT box{40, 340, 570, 400};
    const std::vector<Band> lines = InkBands(box, [&](int x, int y) {
        return ChannelDistance(SurfacePixel(painted, x, y),
                               SurfacePixel(background->Surface(), x, y)) > 40;
    });
    ASSERT_GE(lines.size(), 3u);
    const bool cut = lines.back().bottom == box.bottom;
    EXPECT_EQ(lines.size() - cut, 3u) << "whole lines shown";
    if (cut) {
        EXPECT_LE(lines.back().bottom - lines.back().top, 2) << "a line cut through its glyphs";
    }
    // Each line's tallest glyphs reach as high above its baseline as the first line's.
    EXPECT_EQ(lines[1].top - lines[0].top, 33 - 15);
    EXPECT_EQ(lines[2].top - lines[0].top, 52 - 15);
}

// The badges' white captions keep GDI+'s sixth of an em clear of their green edges.
TEST_F(WizardTextTest, BadgeCaptionsStartInsideTheirBadges) {
    cairo_surface_t* painted = PaintWelcomePage(0);
    for (const RECT& badge : {RECT{135, 60, 180, 78}, RECT{185, 60, 230, 78}}) {
        SCOPED_TRACE(badge.left);
        int left = badge.right;
        int right = badge.left;
        for (int y = badge.top; y < badge.bottom; ++y) {
            for (int x = badge.left; x < badge.right; ++x) {
                // White ink over the green: red rises far above the badge's 0x3A.
                if ((SurfacePixel(painted, x, y) >> 16 & 0xFF) > 0x80) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                }
            }
        }
        ASSERT_LT(left, right) << "the caption is drawn";
        EXPECT_GE(left, badge.left + 2);
        EXPECT_LE(right, badge.right - 2);
    }
}

} // namespace
