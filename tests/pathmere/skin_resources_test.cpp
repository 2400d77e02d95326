// The skin pictures the executable carries: present under the ids the window and dialogs ask
// for, in the pixel sizes and PNG formats their layouts assume, with each sprite's cells where
// the controls cut them.
#include "platform/kernel/resources.h"
#include "support/surface_pixel.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

constexpr int kRgb = 2;
constexpr int kRgba = 6;

std::string_view ResourceBytes(LPCWSTR type, int id) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), type);
    if (!resource)
        return {};
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, resource)));
    return {bytes, SizeofResource(nullptr, resource)};
}

std::uint32_t BigEndian32(std::string_view bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

TEST(SkinResources, EveryPictureHasItsSizeAndFormat) {
    struct Expected {
        LPCWSTR type;
        int id, width, height, colourType;
    } const pictures[] = {
        {L"PNG", 129, 635, 440, kRgb},
        {L"PNG", 130, 635, 440, kRgb},
        {L"PNG", 136, 360, 34, kRgb},
        {L"PNG", 138, 374, 153, kRgba},
        {L"PNG", 139, 55, 104, kRgba},
        {L"PNG", 141, 20, 40, kRgb},
        {L"PNG", 142, 168, 28, kRgba},
        {L"PNG", 143, 270, 47, kRgba},
        {L"PNG", 148, 353, 129, kRgba},
        {L"PNG", 150, 353, 129, kRgba},
        {L"PNG", 154, 18, 9, kRgba},
        {L"PNG", 155, 18, 9, kRgba},
        {L"PNG", 157, 270, 48, kRgba},
        {L"PNG", 160, 44, 32, kRgba},
        {L"PNG", 161, 85, 14, kRgba},
        {L"PNG", 162, 40, 38, kRgba},
        {L"PNG", 164, 25, 25, kRgba},
        {L"PNG", 165, 25, 25, kRgba},
        {L"PNG", 166, 25, 25, kRgba},
        {L"PNG", 167, 20, 40, kRgba},
        {L"PNG", 170, 270, 48, kRgba},
        // The application icon, which the window takes as its small icon.
        {L"ICON", 108, 32, 32, kRgba},
    };
    constexpr std::string_view kSignature = "\x89PNG\r\n\x1a\n";
    for (const Expected& picture : pictures) {
        SCOPED_TRACE(testing::Message() << "resource " << picture.id);
        const std::string_view png = ResourceBytes(picture.type, picture.id);
        ASSERT_GE(png.size(), 33u);
        ASSERT_EQ(png.substr(0, 8), kSignature);
        ASSERT_EQ(png.substr(12, 4), "IHDR"); // always the first chunk
        EXPECT_EQ(BigEndian32(png, 16), static_cast<std::uint32_t>(picture.width));
        EXPECT_EQ(BigEndian32(png, 20), static_cast<std::uint32_t>(picture.height));
        EXPECT_EQ(png[24], 8) << "bit depth";
        EXPECT_EQ(png[25], picture.colourType) << "colour type";
    }
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

Surface DecodePng(int id) {
    struct Reader {
        std::string_view rest;
    } reader{ResourceBytes(L"PNG", id)};
    auto read = [](void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<Reader*>(closure);
        if (length > self->rest.size())
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, self->rest.data(), length);
        self->rest.remove_prefix(length);
        return CAIRO_STATUS_SUCCESS;
    };
    return Surface(cairo_image_surface_create_from_png_stream(read, &reader));
}

struct Cell {
    int left, top, right, bottom;
};

// The cell's pixels as 32-bit words; an RGB picture's unused top byte is left out.
std::uint32_t Pixel(cairo_surface_t* surface, int x, int y) {
    std::uint32_t pixel = testing_support::SurfacePixel(surface, x, y);
    return cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24 ? pixel & 0xFFFFFF : pixel;
}

bool CellIsBlank(cairo_surface_t* surface, Cell cell) {
    if (cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24)
        return false;
    for (int y = cell.top; y < cell.bottom; ++y)
        for (int x = cell.left; x < cell.right; ++x)
            if (Pixel(surface, x, y) >> 24 != 0)
                return false;
    return true;
}

bool CellsAreEqual(cairo_surface_t* surface, Cell a, Cell b) {
    for (int y = 0; y < a.bottom - a.top; ++y)
        for (int x = 0; x < a.right - a.left; ++x)
            if (Pixel(surface, a.left + x, a.top + y) != Pixel(surface, b.left + x, b.top + y))
                return false;
    return true;
}

// Two-state pictures: a control draws one cell normally and the other under the mouse (for the
// progress bar, the track and the fill), so both must hold a picture and the two must differ.
TEST(SkinResources, EachSpriteHasTwoDistinctCellsWhereTheControlsCutThem) {
    struct Sprite {
        int id;
        Cell normal, hover;
    } const sprites[] = {
        {139, {0, 0, 55, 26}, {0, 26, 55, 52}},    {141, {0, 20, 20, 40}, {0, 0, 20, 20}},
        {142, {0, 0, 84, 28}, {84, 0, 168, 28}},   {143, {0, 0, 135, 47}, {135, 0, 270, 47}},
        {154, {0, 0, 9, 9}, {9, 0, 18, 9}},        {155, {0, 0, 9, 9}, {9, 0, 18, 9}},
        {157, {0, 0, 135, 48}, {135, 0, 270, 48}}, {160, {0, 0, 22, 32}, {22, 0, 44, 32}},
        {167, {0, 0, 20, 20}, {0, 20, 20, 40}},    {170, {0, 0, 135, 48}, {135, 0, 270, 48}},
    };
    for (const Sprite& sprite : sprites) {
        SCOPED_TRACE(testing::Message() << "resource " << sprite.id);
        Surface image = DecodePng(sprite.id);
        ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
        for (const Cell& cell : {sprite.normal, sprite.hover}) {
            ASSERT_LE(cell.right, cairo_image_surface_get_width(image.get()));
            ASSERT_LE(cell.bottom, cairo_image_surface_get_height(image.get()));
        }
        EXPECT_FALSE(CellIsBlank(image.get(), sprite.normal));
        EXPECT_FALSE(CellIsBlank(image.get(), sprite.hover));
        EXPECT_FALSE(CellsAreEqual(image.get(), sprite.normal, sprite.hover));
    }
}

// WCAG's relative luminance of an opaque RGB pixel.
double Luminance(std::uint32_t rgb) {
    auto linear = [](unsigned channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb >> 16 & 0xFF) + 0.7152 * linear(rgb >> 8 & 0xFF) +
           0.0722 * linear(rgb & 0xFF);
}

// The progress bar's percentage is white text over the fill and over the track: every
// pixel of both cells must leave it legible (WCAG's 4.5:1 for normal text).
TEST(SkinResources, WhiteTextIsLegibleOnTheProgressBar) {
    Surface image = DecodePng(141);
    ASSERT_EQ(cairo_surface_status(image.get()), CAIRO_STATUS_SUCCESS);
    for (int y = 0; y < cairo_image_surface_get_height(image.get()); ++y) {
        for (int x = 0; x < cairo_image_surface_get_width(image.get()); ++x) {
            const double contrast = 1.05 / (Luminance(Pixel(image.get(), x, y)) + 0.05);
            EXPECT_GE(contrast, 4.5) << "pixel " << x << "," << y;
        }
    }
}

} // namespace
