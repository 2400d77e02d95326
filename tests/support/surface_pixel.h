// Reading back what was drawn into a cairo image surface.
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace testing_support {

// One pixel as 0xAARRGGBB, the way cairo stores it (alpha premultiplied), once any drawing
// still pending on the surface is done.
inline std::uint32_t SurfacePixel(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const unsigned char* row =
        cairo_image_surface_get_data(surface) +
        static_cast<std::size_t>(y) * cairo_image_surface_get_stride(surface);
    std::uint32_t pixel = 0;
    std::memcpy(&pixel, row + 4 * static_cast<std::size_t>(x), sizeof pixel);
    return pixel;
}

} // namespace testing_support
