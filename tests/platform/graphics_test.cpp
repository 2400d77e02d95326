/*
 * Tests the drawing layer: Graphics drawing images, rectangles and text into device contexts over
 * cairo surfaces, Image decoding from PNG bytes and from files named by Windows paths, and
 * MeasureTextInk's measure of glyph ink. Canvas owns an off-screen ARGB32 surface with a context
 * on it. The tests read back its premultiplied pixels, count colours or take the bounds of all
 * ink. Images are made by drawing on a Canvas and encoding it to PNG, or by an external converter
 * for the other formats. Memory tests compare resident bytes before and after a step to show when
 * pixels are decoded.
 */
#include "platform/gdi/graphics.h"

#include "platform/host/text_encoding.h"
#include "support/convert_image.h"
#include "support/resident_memory.h"
#include "support/surface_pixel.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using platform::Font;
using platform::Graphics;
using platform::Image;
using platform::RectF;
using platform::StringFormat;
using testing_support::ResidentBytes;

constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;
// Text tests use this family at size 20, and WindowsUiFontsAreDrawnWithTheStandIn checks that it
// is installed.
const Font kStandIn{L"WenQuanYi Micro Hei", 20};

// An off-screen surface with a device context on it.
class Canvas {
public:
    // The default fill 0 leaves the surface transparent black, which Ink treats as empty.
    Canvas(int width, int height, std::uint32_t fill = 0)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          dc(platform::CreateSurfaceDC(surface)) {
        Graphics(dc).FillRectangle(fill, 0, 0, width, height);
    }
    // The context is deleted before the surface it draws on.
    ~Canvas() {
        DeleteDC(dc);
        cairo_surface_destroy(surface);
    }
    // Copying is removed because each Canvas owns its surface and context, and a copy would free
    // them twice.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    Graphics Draw() const { return Graphics(dc); }
    int Width() const { return cairo_image_surface_get_width(surface); }
    int Height() const { return cairo_image_surface_get_height(surface); }
    std::uint32_t Pixel(int x, int y) const { return testing_support::SurfacePixel(surface, x, y); }
    bool AllPixelsAre(std::uint32_t value) const {
        return CountPixels(value) == Width() * Height();
    }
    int CountPixels(std::uint32_t value) const {
        int count = 0;
        for (int y = 0; y < Height(); ++y)
            for (int x = 0; x < Width(); ++x)
                count += Pixel(x, y) == value;
        return count;
    }
    // The bounds of every pixel that is not transparent: left, top, right, bottom (exclusive).
    RECT Ink() const {
        // Starts inverted, so a canvas with no ink returns left = width, top = height and right =
        // bottom = 0.
        RECT ink{Width(), Height(), 0, 0};
        for (int y = 0; y < Height(); ++y) {
            for (int x = 0; x < Width(); ++x) {
                // Only alpha decides what counts as ink, so any colour drawn with nonzero alpha
                // counts.
                if (Pixel(x, y) >> 24 == 0)
                    continue;
                ink = {std::min<LONG>(ink.left, x), std::min<LONG>(ink.top, y),
                       std::max<LONG>(ink.right, x + 1), std::max<LONG>(ink.bottom, y + 1)};
            }
        }
        return ink;
    }
    cairo_surface_t* Surface() const { return surface; }

private:
    cairo_surface_t* surface;
    HDC dc;
};

// Write callback for cairo's PNG stream; the closure is the std::string that collects the bytes.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string PngOf(cairo_surface_t* surface) {
    std::string png;
    cairo_surface_write_to_png_stream(surface, AppendBytes, &png);
    return png;
}

// A sprite strip of two 10 x 10 cells: red on the left, blue on the right.
std::unique_ptr<Image> TwoCellSprite() {
    // The sprite is encoded to PNG and decoded again, so the tests draw through the same decoder
    // as real pictures.
    Canvas sprite(20, 10, kRed);
    sprite.Draw().FillRectangle(kBlue, 10, 0, 10, 10);
    const std::string png = PngOf(sprite.Surface());
    return Image::FromPngBytes(png.data(), png.size());
}

TEST(Graphics, AScaledSpriteCellTakesNothingFromItsNeighbour) {
    std::unique_ptr<Image> sprite = TwoCellSprite();
    ASSERT_TRUE(sprite->IsValid());
    struct Case {
        float sourceX;
        std::uint32_t colour;
        int width;
        int height;
    } cases[] = {{0, kRed, 200, 40}, {10, kBlue, 200, 40}, {0, kRed, 4, 3}, {10, kBlue, 4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell at " << c.sourceX << " into " << c.width);
        Canvas canvas(c.width, c.height);
        canvas.Draw().DrawImage(*sprite, {0, 0, float(c.width), float(c.height)}, c.sourceX, 0, 10,
                                10);
        EXPECT_TRUE(canvas.AllPixelsAre(c.colour));
    }
}

TEST(Graphics, ImagesLandExactlyOnTheirDestination) {
    std::unique_ptr<Image> sprite = TwoCellSprite();
    Canvas canvas(100, 50, kWhite);
    canvas.Draw().DrawImage(*sprite, {30, 20, 40, 10}, 10, 0, 10, 10);
    canvas.Draw().DrawImage(*sprite, {0, 40, 20, 10}, 0, 0, 20, 10);
    // The blue cell stretched to 40 x 10 gives 400 blue pixels, and the whole sprite at (0, 40)
    // adds its 10 x 10 blue half, 500 in all. The probes below check that the edges are exact.
    EXPECT_EQ(canvas.CountPixels(kBlue), 40 * 10 + 10 * 10);
    EXPECT_EQ(canvas.Pixel(30, 20), kBlue);
    EXPECT_EQ(canvas.Pixel(69, 29), kBlue);
    EXPECT_EQ(canvas.Pixel(29, 25), kWhite);
    EXPECT_EQ(canvas.Pixel(70, 25), kWhite);
    EXPECT_EQ(canvas.Pixel(50, 19), kWhite);
    EXPECT_EQ(canvas.Pixel(50, 30), kWhite);
    EXPECT_EQ(canvas.Pixel(0, 45), kRed);
    EXPECT_EQ(canvas.Pixel(9, 45), kRed);
    EXPECT_EQ(canvas.Pixel(10, 45), kBlue);
    EXPECT_EQ(canvas.Pixel(20, 45), kWhite);
}

TEST(Graphics, EmptyOrNegativeSizesDrawNothing) {
    std::unique_ptr<Image> sprite = TwoCellSprite();
    const RectF whole{0, 0, 20, 20};
    struct Case {
        RectF destination;
        float sourceWidth;
        float sourceHeight;
    } cases[] = {{{0, 0, 0, 20}, 10, 10},  {{0, 0, 20, 0}, 10, 10}, {{0, 0, -5, 20}, 10, 10},
                 {{0, 0, 20, -5}, 10, 10}, {whole, 0, 10},          {whole, 10, 0},
                 {whole, -10, 10},         {whole, 10, -10}};
    Canvas canvas(20, 20, kWhite);
    for (const Case& c : cases)
        canvas.Draw().DrawImage(*sprite, c.destination, 0, 0, c.sourceWidth, c.sourceHeight);
    canvas.Draw().FillRectangle(kRed, 0, 0, 0, 10);
    canvas.Draw().FillRectangle(kRed, 0, 0, 10, -1);
    EXPECT_TRUE(canvas.AllPixelsAre(kWhite));
}

TEST(Graphics, FillRectangleHonoursAlpha) {
    struct Case {
        std::uint32_t argb;
        std::uint32_t expected; // on white
    } cases[] = {{0xFF00FF00, 0xFF00FF00}, {0x80000000, 0xFF7F7F7F}, {0x00FF0000, kWhite}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        Canvas canvas(10, 10, kWhite);
        canvas.Draw().FillRectangle(c.argb, 2, 3, 4, 5);
        const std::uint32_t inside = canvas.Pixel(2, 3);
        for (int shift : {0, 8, 16, 24}) {
            const int got = (inside >> shift) & 0xFF;
            EXPECT_NEAR(got, int((c.expected >> shift) & 0xFF), 1);
        }
        // With nonzero alpha, only the 4 x 5 rectangle has the inside colour. With alpha 0, that
        // colour is white, shared by all 100 pixels.
        EXPECT_EQ(canvas.CountPixels(inside), c.argb >> 24 ? 4 * 5 : 100);
        // (5, 7) is the rectangle's last pixel, since x runs from 2 to 5 and y from 3 to 7.
        EXPECT_EQ(canvas.Pixel(5, 7), inside);
    }
}

TEST(Graphics, TextStaysInsideItsBox) {
    Canvas canvas(200, 120);
    // The box covers x from 20 to 80 and y from 30 to 70.
    const RectF box{20, 30, 60, 40};
    canvas.Draw().DrawString(L"Wide words wrap and the rest is cut off at the bottom", kStandIn,
                             box, {}, kRed);
    const RECT ink = canvas.Ink();
    EXPECT_GE(ink.left, 20);
    EXPECT_GE(ink.top, 30);
    EXPECT_LE(ink.right, 80);
    EXPECT_EQ(ink.bottom, 70) << "the line that does not fit is cut at the box's bottom";
    EXPECT_GT(ink.bottom - ink.top, 30) << "the text wrapped onto a second line";
    for (int y = ink.top; y < ink.bottom; ++y)
        for (int x = ink.left; x < ink.right; ++x)
            EXPECT_EQ(canvas.Pixel(x, y) & 0x0000FFFF, 0u) << "only red ink";
}

TEST(Graphics, ABoxWithoutSizeIsAStartingPoint) {
    Canvas canvas(400, 60);
    // A box of zero width and height gives only its top-left corner, so the text starts there and
    // is neither wrapped nor clipped.
    canvas.Draw().DrawString(L"One long line that is never wrapped", kStandIn, {10, 20, 0, 0}, {},
                             kRed);
    const RECT ink = canvas.Ink();
    EXPECT_GE(ink.left, 10);
    EXPECT_LT(ink.left, 14);
    EXPECT_GE(ink.top, 20);
    EXPECT_GT(ink.right, 250);
    EXPECT_LT(ink.bottom - ink.top, 30) << "one line";
}

TEST(Graphics, CentredTextMovesToTheMiddleOfTheBox) {
    const RectF box{0, 0, 200, 40};
    Canvas nearCanvas(200, 40);
    Canvas centred(200, 40);
    nearCanvas.Draw().DrawString(L"Hi", kStandIn, box, {}, kRed);
    centred.Draw().DrawString(L"Hi", kStandIn, box, {.centerHorizontally = true}, kRed);
    const RECT nearInk = nearCanvas.Ink();
    const RECT centredInk = centred.Ink();
    EXPECT_LT(nearInk.left, 5);
    // Centring moves the text without changing its ink width, and the ink's middle must lie within
    // 4 pixels of the box's middle at x = 100.
    EXPECT_EQ(centredInk.right - centredInk.left, nearInk.right - nearInk.left);
    EXPECT_NEAR((centredInk.left + centredInk.right) / 2.0, 100, 4);
}

TEST(Graphics, TextInkMeasuresGlyphsOnly) {
    const StringFormat format;
    const platform::SizeF word = platform::MeasureTextInk(L"Setup", kStandIn, format);
    EXPECT_GT(word.width, 20);
    EXPECT_GT(word.height, 8);
    // Leading and trailing spaces add no ink, so padded text must measure exactly like the bare
    // word.
    for (const wchar_t* padded : {L"Setup ", L"   Setup", L" Setup  "}) {
        SCOPED_TRACE(testing::Message() << '"' << padded << '"');
        const platform::SizeF size = platform::MeasureTextInk(padded, kStandIn, format);
        EXPECT_FLOAT_EQ(size.width, word.width);
        EXPECT_FLOAT_EQ(size.height, word.height);
    }
    for (const wchar_t* blank : {L"", L"   "}) {
        const platform::SizeF size = platform::MeasureTextInk(blank, kStandIn, format);
        EXPECT_EQ(size.width, 0);
        EXPECT_EQ(size.height, 0);
    }
    const platform::SizeF oneLine = platform::MeasureTextInk(L"Setup", kStandIn, format);
    // A second line keeps the width of the wider line and adds more than 15 units of height.
    const platform::SizeF twoLines = platform::MeasureTextInk(L"Setup\nSetup", kStandIn, format);
    EXPECT_FLOAT_EQ(twoLines.width, oneLine.width);
    EXPECT_GT(twoLines.height, oneLine.height + 15);
}

TEST(Graphics, WindowsUiFontsAreDrawnWithTheStandIn) {
    EXPECT_TRUE(platform::IsFontFamilyInstalled(L"WenQuanYi Micro Hei"));
    EXPECT_TRUE(platform::IsFontFamilyInstalled(L"wenquanyi micro hei"));
    // Family names match without regard to case but not with spaces removed, and the empty name
    // matches no family.
    EXPECT_FALSE(platform::IsFontFamilyInstalled(L"WenQuanYiMicroHei"));
    EXPECT_FALSE(platform::IsFontFamilyInstalled(L"微软雅黑")) << "a substitute is not installed";
    EXPECT_FALSE(platform::IsFontFamilyInstalled(L""));

    // Latin text shows which font really drew it: the stand-in's, not the generic sans.
    const StringFormat format;
    const auto inkWith = [&](const wchar_t* family, const wchar_t* text) {
        return platform::MeasureTextInk(text, {family, 20}, format);
    };
    const platform::SizeF standIn = inkWith(L"WenQuanYi Micro Hei", L"Hamburgefonts");
    EXPECT_NE(inkWith(L"DejaVu Sans", L"Hamburgefonts").width, standIn.width);
    for (const wchar_t* family : {L"宋体", L"微软雅黑", L"SimSun", L"Microsoft YaHei"}) {
        SCOPED_TRACE(platform::WideToUtf8(family));
        EXPECT_FLOAT_EQ(inkWith(family, L"Hamburgefonts").width, standIn.width);
        // A real glyph for 一 is one flat stroke, where a missing-glyph box is tall.
        const platform::SizeF stroke = inkWith(family, L"一");
        EXPECT_GT(stroke.width, 10);
        EXPECT_LT(stroke.height, 5);
    }

    Canvas canvas(120, 30);
    canvas.Draw().DrawString(L"正在安装", {L"宋体", 14}, {0, 0, 120, 30}, {}, 0xFF000000);
    // Chinese text in one of these families must leave more than 40 non-transparent pixels, so it
    // is not drawn as nothing.
    EXPECT_GT(canvas.Width() * canvas.Height() - canvas.CountPixels(0), 40);
}

// Colour type 2 is RGB, 6 is RGBA.
int PngColourType(const std::string& png) {
    // A PNG starts with an 8-byte signature, then the IHDR chunk's 4-byte length and 4-byte type,
    // then width (4), height (4) and bit depth (1). Its colour type is therefore byte 8 + 4 + 4 +
    // 4 + 4 + 1 = 25.
    return static_cast<unsigned char>(png.at(25));
}

TEST(Graphics, PngImagesDecodeWithAndWithoutAlpha) {
    struct Case {
        cairo_format_t format;
        int colourType;
        std::uint32_t pixel; // premultiplied, as decoded
    } cases[] = {{CAIRO_FORMAT_RGB24, 2, 0xFF336699}, {CAIRO_FORMAT_ARGB32, 6, 0x80402010}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colourType);
        cairo_surface_t* source = cairo_image_surface_create(c.format, 7, 3);
        cairo_t* cr = cairo_create(source);
        cairo_set_source_rgba(cr, ((c.pixel >> 16) & 0xFF) / 255.0, ((c.pixel >> 8) & 0xFF) / 255.0,
                              (c.pixel & 0xFF) / 255.0, 1);
        // Painting with alpha gives the ARGB32 surface half-transparent pixels, so cairo writes an
        // RGBA PNG. The RGB24 surface has no alpha and gives an RGB one.
        cairo_paint_with_alpha(cr, (c.pixel >> 24) / 255.0);
        cairo_destroy(cr);
        const std::string png = PngOf(source);
        cairo_surface_destroy(source);
        ASSERT_EQ(PngColourType(png), c.colourType);

        std::unique_ptr<Image> image = Image::FromPngBytes(png.data(), png.size());
        ASSERT_TRUE(image->IsValid());
        EXPECT_EQ(image->Width(), 7);
        EXPECT_EQ(image->Height(), 3);
        Canvas canvas(7, 3);
        canvas.Draw().DrawImage(*image, {0, 0, 7, 3}, 0, 0, 7, 3);
        // Only the alpha channel is compared, within 1, to show that alpha survives decoding or
        // stays opaque.
        EXPECT_NEAR(canvas.Pixel(3, 1) >> 24, c.pixel >> 24, 1);
    }
}

TEST(Graphics, UndecodableBytesGiveAnImageThatDrawsNothing) {
    const std::string png = PngOf(Canvas(4, 4, kRed).Surface());
    // Empty bytes, plain text and the first half of a real PNG must all fail to decode.
    const std::string cases[] = {"", "not a picture", png.substr(0, png.size() / 2)};
    Canvas canvas(8, 8, kWhite);
    for (const std::string& bytes : cases) {
        std::unique_ptr<Image> image = Image::FromPngBytes(bytes.data(), bytes.size());
        // A failed decode still yields an Image object. It reports itself invalid and 0 x 0, and
        // drawing it leaves the canvas untouched.
        ASSERT_NE(image, nullptr);
        EXPECT_FALSE(image->IsValid());
        EXPECT_EQ(image->Width(), 0);
        EXPECT_EQ(image->Height(), 0);
        canvas.Draw().DrawImage(*image, {0, 0, 8, 8}, 0, 0, 4, 4);
    }
    EXPECT_TRUE(canvas.AllPixelsAre(kWhite));
}

// Windows that are built but never shown (a silent install's) hold no pixels: a picture
// is decoded when it is first measured or drawn.
TEST(Graphics, PicturesHoldNoPixelsUntilFirstUsed) {
    constexpr int kSide = 2048;
    // 4 bytes times 2048 times 2048 is 16,777,216 bytes, about 16 MiB per decoded picture.
    constexpr long long kPixelBytes = 4LL * kSide * kSide; // from a PNG of a few KiB
    const std::string png = PngOf(Canvas(kSide, kSide, kRed).Surface());

    const long long before = ResidentBytes();
    std::vector<std::unique_ptr<Image>> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(Image::FromPngBytes(png.data(), png.size()));
    // Four pictures decoded on load would add about 64 MiB, so the growth must stay under half of
    // one picture's pixels.
    EXPECT_LT(ResidentBytes() - before, kPixelBytes / 2);

    const long long unused = ResidentBytes();
    // Asking for the width needs the picture decoded, so memory must grow by more than half a
    // picture.
    EXPECT_EQ(pictures[0]->Width(), kSide);
    EXPECT_GT(ResidentBytes() - unused, kPixelBytes / 2) << "decoding shows in the measure";
    Canvas canvas(4, 4);
    // pictures[1] was never measured, so drawing it must decode it too. Its source at (100, 100)
    // still lies within the all-red picture.
    canvas.Draw().DrawImage(*pictures[1], {0, 0, 4, 4}, 100, 100, 4, 4);
    EXPECT_TRUE(canvas.AllPixelsAre(kRed));
}

class GraphicsFiles : public testing_support::TempPrefixTest {};

TEST_F(GraphicsFiles, ImagesLoadFromWindowsPaths) {
    std::filesystem::create_directories(DriveC() + "/Skin");
    testing_support::WriteHostFile(DriveC() + "/Skin/logo.png", PngOf(Canvas(5, 6).Surface()));
    // The path differs in case from the host file in both folder and name, yet must load.
    std::unique_ptr<Image> image = Image::FromFile(L"c:\\skin\\LOGO.png");
    ASSERT_TRUE(image->IsValid());
    EXPECT_EQ(image->Width(), 5);
    EXPECT_EQ(image->Height(), 6);
    EXPECT_FALSE(Image::FromFile(L"C:\\Skin\\missing.png")->IsValid());
    // A missing file and a drive letter with no folder behind it each give an image object that is
    // not valid, rather than nullptr.
    EXPECT_FALSE(Image::FromFile(L"Q:\\logo.png")->IsValid());
}

// Game icons come as Windows icons of several sizes with alpha, BMP, JPEG or GIF. An icon
// gives the picture whose edge is closest to the wanted size (the larger of two as close),
// or its largest when no size is wanted.
TEST_F(GraphicsFiles, FilesDecodeInEveryFormatOfTheImageDecoder) {
    const std::string folder = DriveC() + "/Icons";
    std::filesystem::create_directories(folder);
    auto convert = [&](const std::string& arguments, const std::string& name) {
        testing_support::ConvertImage(arguments, folder + "/" + name);
    };
    // The icon holds a 16 x 16 half-transparent red picture, a 48 x 48 blue one and a 32 x 32 lime
    // one.
    convert("-size 16x16 'xc:#FF000080' -size 48x48 xc:blue -size 32x32 xc:lime -alpha set",
            "game.ico");
    convert("-size 6x4 'xc:#336699'", "game.bmp");
    convert("-size 6x4 'xc:#336699'", "game.gif");
    convert("-size 6x4 'xc:#336699' -quality 95", "game.jpg");
    testing_support::WriteHostFile(folder + "/garbage.ico", std::string(200, '\x55'));
    // Wanted 0 gives the largest, 48. Wanted 40 is 8 from both 32 and 48, so the larger, 48, wins.
    // Wanted 30 is 2 from 32, and wanted 16 is exact, red at alpha 0x80 premultiplied to
    // 0x80800000. JPEG is lossy, so it gets a tolerance of 6, and 200 bytes of 0x55 decode to
    // nothing.
    struct Case {
        const wchar_t* path;
        int wantedSize;
        int side;            // width of the picture decoded; 0 when none
        std::uint32_t pixel; // premultiplied
        int tolerance;
    } cases[] = {
        {L"C:\\Icons\\game.ico", 0, 48, 0xFF0000FF, 0},
        {L"C:\\Icons\\game.ico", 40, 48, 0xFF0000FF, 0},
        {L"C:\\Icons\\game.ico", 30, 32, 0xFF00FF00, 0},
        {L"C:\\Icons\\game.ico", 16, 16, 0x80800000, 1},
        {L"C:\\Icons\\game.bmp", 40, 6, 0xFF336699, 0},
        {L"C:\\Icons\\game.gif", 40, 6, 0xFF336699, 0},
        {L"C:\\Icons\\game.jpg", 40, 6, 0xFF336699, 6},
        {L"C:\\Icons\\garbage.ico", 40, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.path) << " at " << c.wantedSize);
        std::unique_ptr<Image> image = Image::FromFile(c.path, c.wantedSize);
        // Decodes() is asked both before and after Width() and must give the same answer.
        EXPECT_EQ(image->Decodes(), c.side != 0);
        EXPECT_EQ(image->Width(), c.side);
        EXPECT_EQ(image->Decodes(), c.side != 0) << "measuring keeps the answer";
        if (!c.side)
            continue;
        Canvas canvas(2, 2);
        // Source (1, 1) with size 2 x 2 lies inside every picture, even the 6 x 4 ones. Canvas
        // pixel (1, 1) is then compared channel by channel.
        canvas.Draw().DrawImage(*image, {0, 0, 2, 2}, 1, 1, 2, 2);
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(canvas.Pixel(1, 1) >> shift & 0xFF), int(c.pixel >> shift & 0xFF),
                        c.tolerance)
                << "channel at bit " << shift;
    }
}

// Checking that a file decodes is how the wizard chooses between the package's icon and its
// own, even for a window never shown: the check keeps no pixels.
TEST_F(GraphicsFiles, CheckingThatAFileDecodesKeepsNoPixels) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "freed memory stays resident in the address sanitizer's quarantine";
#endif
    constexpr int kSide = 2048;
    constexpr long long kPixelBytes = 4LL * kSide * kSide; // from a GIF of a few KiB
    testing_support::ConvertImage("-size 2048x2048 xc:red", DriveC() + "/large.gif");
    std::unique_ptr<Image> image = Image::FromFile(L"C:\\large.gif");
    // The file is opened before the first reading, so only the check itself is measured.
    const long long before = ResidentBytes();
    EXPECT_TRUE(image->Decodes());
    // The check may decode the picture but must not keep it, so growth stays under half of its 16
    // MiB of pixels.
    EXPECT_LT(ResidentBytes() - before, kPixelBytes / 2);
    // The width must still come out right after the check.
    EXPECT_EQ(image->Width(), kSide);
}

} // namespace
