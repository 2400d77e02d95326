/*
 * Tests device contexts over cairo image surfaces: a context on a window-like surface, memory
 * contexts that start on a 1 x 1 stock bitmap, compatible bitmaps selected into them, and BitBlt
 * between them. PixelAt writes raw ARGB32 words straight into a surface's data. For that reason
 * each write is preceded by cairo_surface_flush and followed by cairo_surface_mark_dirty. The
 * tests also check that a bitmap is selected into only one context at a time, and that being
 * selected decides whether it may be deleted.
 */
#include "platform/gdi/gdi.h"
#include "platform/host/last_error.h"
#include "support/surface_pixel.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using testing_support::SurfacePixel;

// Rows are stride bytes apart, which can exceed width times four, so the row start comes from the
// stride and x then indexes 32-bit words within that row.
std::uint32_t& PixelAt(cairo_surface_t* surface, int x, int y) {
    unsigned char* row = cairo_image_surface_get_data(surface) +
                         static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface);
    return reinterpret_cast<std::uint32_t*>(row)[x];
}

// Every pixel different, including premultiplied half-transparent ones.
std::uint32_t Pattern(int x, int y) {
    // Red and green are taken modulo alpha so no channel exceeds alpha, as premultiplied ARGB
    // requires. For example, (1, 0) gives alpha 0x80, red 20, green 0 and blue 7, that is
    // 0x80140007.
    const std::uint32_t alpha = (x + y) % 2 ? 0x80 : 0xFF;
    const std::uint32_t red = static_cast<std::uint32_t>(x * 20) % alpha;
    const std::uint32_t green = static_cast<std::uint32_t>(y * 30) % alpha;
    return alpha << 24 | red << 16 | green << 8 | 7u;
}

TEST(Gdi, DoubleBufferedPaintCopiesExactPixelsAtAnOffset) {
    constexpr std::uint32_t kBackground = 0xFF102030;
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 12, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            PixelAt(window, x, y) = kBackground;
    cairo_surface_mark_dirty(window);
    HDC paint = platform::CreateSurfaceDC(window);
    ASSERT_NE(paint, nullptr);

    HDC memory = CreateCompatibleDC(paint);
    HBITMAP bitmap = CreateCompatibleBitmap(paint, 5, 4);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ stock = SelectObject(memory, bitmap);
    ASSERT_NE(stock, nullptr);
    cairo_surface_t* buffer = platform::SurfaceOf(memory);
    ASSERT_EQ(cairo_image_surface_get_width(buffer), 5);
    cairo_surface_flush(buffer);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            PixelAt(buffer, x, y) = Pattern(x, y);
    cairo_surface_mark_dirty(buffer);

    // The whole buffer at (6, 5), then its 2 x 2 part at (1, 2) to (0, 0), then a
    // rectangle that reaches past the buffer's edge: only existing pixels are copied.
    EXPECT_TRUE(BitBlt(paint, 6, 5, 5, 4, memory, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(paint, 0, 0, 2, 2, memory, 1, 2, SRCCOPY));
    // The source starts at (3, 2) in a 5 x 4 buffer, so only columns 3 to 4 and rows 2 to 3 exist.
    // The 2 x 2 block lands at x 0 to 1 and y 7 to 8, which the third branch below expects.
    EXPECT_TRUE(BitBlt(paint, 0, 7, 4, 4, memory, 3, 2, SRCCOPY));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            std::uint32_t expected = kBackground;
            if (x >= 6 && x < 11 && y >= 5 && y < 9)
                expected = Pattern(x - 6, y - 5);
            else if (x < 2 && y < 2)
                expected = Pattern(x + 1, y + 2);
            else if (x < 2 && y >= 7 && y < 9)
                expected = Pattern(x + 3, y - 5);
            EXPECT_EQ(SurfacePixel(window, x, y), expected);
        }
    }

    EXPECT_FALSE(BitBlt(paint, 0, 0, 1, 1, memory, 0, 0, 0x00EE0086)); // SRCPAINT
    // The stock bitmap goes back in first and hands back the buffer, since a bitmap that is still
    // selected cannot be deleted.
    EXPECT_EQ(SelectObject(memory, stock), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteDC(paint));
    cairo_surface_destroy(window);
}

TEST(Gdi, BitmapsBelongToOneContextAtATime) {
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    cairo_surface_t* stockSurface = platform::SurfaceOf(first);
    EXPECT_EQ(cairo_image_surface_get_width(stockSurface), 1);
    EXPECT_EQ(cairo_image_surface_get_height(stockSurface), 1);

    HBITMAP bitmap = CreateCompatibleBitmap(first, 3, 2);
    ASSERT_NE(bitmap, nullptr);
    HGDIOBJ stock = SelectObject(first, bitmap);
    cairo_surface_t* target = platform::SurfaceOf(first);
    ASSERT_EQ(cairo_image_surface_get_width(target), 3);
    ASSERT_EQ(cairo_image_surface_get_height(target), 2);
    cairo_surface_flush(target);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(PixelAt(target, x, y), 0u) << "a new bitmap is transparent black";

    // The bitmap is still selected into first, so second refuses it and returns nullptr.
    EXPECT_EQ(SelectObject(second, bitmap), nullptr);
    EXPECT_FALSE(DeleteObject(bitmap)) << "a selected bitmap stays alive";
    EXPECT_EQ(SelectObject(first, stock), bitmap);
    // Once first has its stock bitmap back, second accepts the bitmap and returns its own stock
    // bitmap.
    EXPECT_EQ(SelectObject(second, bitmap), stock);
    EXPECT_TRUE(DeleteDC(second)) << "deleting a context leaves its bitmap to the caller";
    EXPECT_TRUE(DeleteObject(bitmap));
    // The second delete finds no such object and fails with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(DeleteDC(first));
}

} // namespace
