// Pictures, fills and the progress bar, drawn into off-screen canvases.
#include "platform/kernel/resources.h"
#include "support/temp_prefix.h"
#include "support/ui_toolkit.h"
#include "ui/pngresource.h"
#include "ui/uicontrol.h"
#include "ui/uiprogress.h"
#include "ui/uiutils.h"

#include <gtest/gtest.h>

namespace {

using namespace testing_support;
using pathmere::CUIControl;
using pathmere::CUIProgress;

// A 20 x 20 picture of nine colour fields: bands 0-4, 5-14 and 15-19 in each direction.
constexpr std::uint32_t fields[3][3] = {
    {0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
    {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF},
    {0xFF800000, 0xFF008000, 0xFF000080},
};

int FieldBand(int v) {
    return v < 5 ? 0 : v < 15 ? 1 : 2;
}

std::unique_ptr<platform::Image> FieldsImage() {
    return MakeImage(20, 20, [](int x, int y) { return fields[FieldBand(y)][FieldBand(x)]; });
}

// Traced, "frame 5" keeps each 5-pixel border and stretches the 10 middle source pixels to 190, so
// the bands change at x 5 and 195 and at y 5 and 95. The middle-row cases take only source rows
// 5-15, and the y edges of -99 and 99 put every row in band 1. With no frame, the 20 source
// columns scale tenfold, so source columns 5 and 15 land at 50 and 150.
TEST(DrawImageNineGrid, KeepsTheFrameAndStretchesTheRest) {
    struct Case {
        const char* name;
        RECT source;
        RECT margins;
        int width, height;
        // Where the destination changes band; a band is fixed when both edges are far out.
        int xEdges[2], yEdges[2];
        // Pixels this close to a band edge are blends and not checked.
        int slack;
    } cases[] = {
        {"frame 5", {0, 0, 20, 20}, {5, 5, 5, 5}, 200, 100, {5, 195}, {5, 95}, 0},
        {"middle row, sides 5", {0, 5, 20, 15}, {5, 0, 5, 0}, 200, 10, {5, 195}, {-99, 99}, 0},
        {"middle row, no frame", {0, 5, 20, 15}, {0, 0, 0, 0}, 200, 10, {50, 150}, {-99, 99}, 6},
    };
    // One picture serves every case; the canvas is rebuilt per case, so no case sees another's
    // pixels.
    const auto image = FieldsImage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(c.width, c.height);
        pathmere::DrawImageNineGrid(canvas.Dc(), *image, c.source, c.margins,
                                    {0, 0, c.width, c.height});
        // Same split as FieldBand, but at the case's destination edges, giving the field each
        // destination pixel should show.
        auto band = [&](int v, const int edges[2]) {
            return v < edges[0] ? 0 : v < edges[1] ? 1 : 2;
        };
        // With a slack of 0 the comparison `< 0` never holds, so the framed cases check every
        // pixel, including those right at the band edges.
        auto nearEdge = [&](int v, const int edges[2]) {
            return std::abs(v - edges[0]) < c.slack || std::abs(v - edges[1]) < c.slack;
        };
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (nearEdge(x, c.xEdges) || nearEdge(y, c.yEdges))
                    continue;
                const std::uint32_t expected = fields[band(y, c.yEdges)][band(x, c.xEdges)];
                // The post-increment reports only the first mismatch with its position and colours
                // but counts them all, so a bad stretch gives one message instead of thousands.
                if (!Near(canvas.Pixel(x, y), expected) && wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel (" << x << ", " << y
                                  << "): " << Hex(canvas.Pixel(x, y)) << ", expected "
                                  << Hex(expected);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// A 40 x 4 progress skin: a grey track cell and a green fill cell, each 20 wide.
constexpr std::uint32_t track = 0xFF808080;
constexpr std::uint32_t fill = 0xFF00A000;

// Position is a percentage of the 200-pixel bar, so the fill runs 2 pixels per point: 50 gives 100
// and 99 gives 198. The 5-pixel left and right margins are end caps always drawn from the fill
// cell, so 0 and 3 (which would give 6) both show 10. 150 is clamped to 100 and fills the whole
// 200.
TEST(CUIProgress, FillGrowsWithThePositionAndAlwaysShowsItsEndCaps) {
    struct Case {
        int position;
        int fillWidth;
    } cases[] = {{0, 10}, {3, 10}, {50, 100}, {99, 198}, {100, 200}, {150, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        CUIProgress bar;
        bar.SetRect({0, 0, 200, 4});
        // release() gives up the unique_ptr's hold, so this statement's temporary does not delete
        // the image it passes in.
        bar.SetImage(MakeImage(40, 4, [](int x, int) { return x < 20 ? track : fill; }).release());
        bar.SetNormalRect({0, 0, 20, 4});
        bar.SetHoverRect({20, 0, 40, 4});
        bar.SetMargins({5, 0, 5, 0});
        bar.SetPos(c.position);
        Canvas canvas(200, 4);
        bar.Draw(canvas.Dc());
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t expected = x < c.fillWidth ? fill : track;
            // Row 2 lies inside the 4-pixel height; ASSERT stops the case at the first wrong
            // column.
            ASSERT_TRUE(Near(canvas.Pixel(x, 2), expected))
                << "x " << x << ": " << Hex(canvas.Pixel(x, 2)) << ", expected " << Hex(expected);
        }
    }
}

// The rectangle spans x 10-110 and y 5-35 on a 120 x 40 canvas. (108, 33) lies inside it but clear
// of the "MM" text, while (5, 5) and (115, 20) lie outside. A background of 0 is expected to leave
// the inside white, so zero means no fill.
TEST(CUIControl, BackgroundColourFillsTheRectangleUnderTheText) {
    constexpr std::uint32_t green = 0xFF00C000;
    for (std::uint32_t background : {green, 0u}) {
        SCOPED_TRACE(Hex(background));
        CUIControl label;
        label.SetRect({10, 5, 110, 35});
        label.SetText(L"MM");
        label.SetBkColor(background);
        Canvas canvas(120, 40);
        label.Draw(canvas.Dc());
        EXPECT_TRUE(Near(canvas.Pixel(108, 33), background ? green : White));
        EXPECT_TRUE(Near(canvas.Pixel(5, 5), White));
        EXPECT_TRUE(Near(canvas.Pixel(115, 20), White));
        // Near-black pixels within a tolerance of 60 mark the text. A non-empty box shows that the
        // text is still drawn once the fill is there.
        const RECT ink = InkBounds(canvas, [](std::uint32_t p) { return Near(p, 0xFF000000, 60); });
        EXPECT_GT(ink.right, ink.left) << "the text is drawn over the fill";
    }
}

class ControlImageTest : public testing_support::TempPrefixTest {};

// The file written under DriveC() is the one that SetImageFile reaches through the C: path below.
TEST_F(ControlImageTest, ImageComesFromSetImageAndFromAFileAndGoesWithAnEmptyPath) {
    testing_support::WriteHostFile(DriveC() + "/skin/green.png",
                                   PngBytes(4, 4, [](int, int) { return fill; }));
    CUIControl picture;
    picture.SetRect({0, 0, 8, 8});
    // Each call draws into a fresh white canvas, so the sampled centre shows only the control's
    // image at that moment.
    auto centre = [&] {
        Canvas canvas(8, 8);
        picture.Draw(canvas.Dc());
        return canvas.Pixel(4, 4);
    };
    picture.SetImage(MakeImage(4, 4, [](int, int) { return track; }).release());
    EXPECT_TRUE(Near(centre(), track));
    picture.SetImage(nullptr);
    EXPECT_TRUE(Near(centre(), track)) << "a null image keeps the current one";
    picture.SetImageFile(L"C:\\skin\\green.png");
    EXPECT_TRUE(Near(centre(), fill));
    picture.SetImageFile(L"");
    // An empty path drops the image, so nothing covers the canvas's white.
    EXPECT_TRUE(Near(centre(), White));
}

TEST(LoadPngResource, FindsOnlyPngResources) {
    int sentinelTarget = 0;
    // This pointer is never dereferenced. It only lets the test see whether a failed lookup wrote
    // to the out parameter.
    auto* const sentinel = reinterpret_cast<platform::Image*>(&sentinelTarget);
    platform::Image* image = sentinel;
    EXPECT_FALSE(pathmere::LoadPngResource(147, image)) << "147 is the DLL resource";
    EXPECT_EQ(image, sentinel);

    // Resource 129 of type PNG must be present in the running module for the rest to mean
    // anything.
    if (!FindResourceW(nullptr, MAKEINTRESOURCEW(129), L"PNG"))
        GTEST_SKIP() << "the skin's PNG resources are not embedded in this build";
    ASSERT_TRUE(pathmere::LoadPngResource(129, image));
    // The loader hands back a raw pointer; wrapping it makes the test delete the image.
    std::unique_ptr<platform::Image> owned(image);
    EXPECT_EQ(owned->Width(), 635);
    EXPECT_EQ(owned->Height(), 440);
}

} // namespace
