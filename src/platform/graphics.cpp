/*
 * Draws images, solid fills and text onto the Cairo context of a device context, with Pango laying
 * out text and fontconfig finding fonts. An Image keeps its PNG bytes and decodes them once, on
 * the first call that needs pixels, then drops the bytes. Each Graphics drawing method holds a
 * SavedState, so the clip, source and path it sets are undone when it returns. Text goes through
 * MakeLayout, which loads the program's font substitutions before Pango matches any family.
 * MeasureTextInk lays text out on a 1 x 1 scratch surface and measures the outlines of its glyphs.
 */
#include "platform/graphics.h"

#include "platform/path_mapping.h"
#include "platform/text_encoding.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

namespace platform {
namespace {

// Fontconfig configuration text compiled in as one string literal; InitializeFonts parses it once.
constexpr char kFontsConf[] =
#include "pathmere_fonts_conf.inc"
    ;

// Deleter that hands the pointer to the library's own release function, so each wrapped object is
// freed on every return path, early returns included.
template <auto Free> struct FreeWith {
    template <typename T> void operator()(T* object) const { Free(object); }
};
using CairoPtr = std::unique_ptr<cairo_t, FreeWith<cairo_destroy>>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, FreeWith<cairo_surface_destroy>>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, FreeWith<cairo_pattern_destroy>>;
using LayoutPtr = std::unique_ptr<PangoLayout, FreeWith<g_object_unref>>;
using FontDescriptionPtr =
    std::unique_ptr<PangoFontDescription, FreeWith<pango_font_description_free>>;
using FcPatternPtr = std::unique_ptr<FcPattern, FreeWith<FcPatternDestroy>>;
using FcObjectSetPtr = std::unique_ptr<FcObjectSet, FreeWith<FcObjectSetDestroy>>;
using FcFontSetPtr = std::unique_ptr<FcFontSet, FreeWith<FcFontSetDestroy>>;

// Pairs cairo_save with cairo_restore for the life of a scope; copying is disabled so each save is
// restored exactly once.
class SavedState {
public:
    explicit SavedState(cairo_t* cr) : cr(cr) { cairo_save(cr); }
    ~SavedState() { cairo_restore(cr); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    cairo_t* cr;
};

// Splits 0xAARRGGBB into channels from 0 to 1; for example, 0x80FF0000 gives red 1, green 0, blue
// 0 and alpha 128/255, about 0.502.
void SetSourceArgb(cairo_t* cr, std::uint32_t argb) {
    auto channel = [argb](int shift) { return ((argb >> shift) & 0xFF) / 255.0; };
    cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), channel(24));
}

// A layout of `text` in `font` for `cr`; `width` in Pango units, or -1 for no wrapping.
LayoutPtr MakeLayout(cairo_t* cr, std::wstring_view text, const Font& font,
                     const StringFormat& format, int width) {
    // Called before the family is set, so the substitution rules are already in fontconfig when
    // Pango first resolves it.
    InitializeFonts();
    LayoutPtr layout(pango_cairo_create_layout(cr));
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), WideToUtf8(font.family).c_str());
    pango_font_description_set_weight(description.get(), PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(), PANGO_STYLE_NORMAL);
    // The size is in Pango units: a pixel size of 12 becomes 12 * 1024 = 12288.
    pango_font_description_set_absolute_size(description.get(), font.pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description.get());
    const std::string utf8 = WideToUtf8(text);
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    // -1 lays each paragraph out as a single line; any other value breaks lines at that width.
    pango_layout_set_width(layout.get(), width);
    // A word longer than the line breaks between characters rather than overflowing.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    if (format.centerHorizontally)
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    return layout;
}

// Rejects empty text and sizes that are zero, negative, NaN (the comparison fails for NaN) or
// infinite.
bool CanLayOut(std::wstring_view text, const Font& font) {
    return !text.empty() && font.pixelSize > 0 && std::isfinite(font.pixelSize);
}

struct PngReader {
    const unsigned char* next;
    std::size_t left;
};

// Cairo's read callback, which hands out successive chunks of the in-memory bytes; a request for
// more than remains fails, and decoding then ends with an error status.
cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (length > reader->left)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->next, length);
    reader->next += length;
    reader->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

// The pixels of a source part, with the image clipped to whole pixels, as a surface of its
// own: filtering that reaches past its edges then finds only the part itself.
SurfacePtr SourcePart(cairo_surface_t* image, int left, int top, int right, int bottom) {
    // A part that covers the whole image shares it by taking a reference; the returned pointer's
    // deleter drops that reference.
    if (left == 0 && top == 0 && right == cairo_image_surface_get_width(image) &&
        bottom == cairo_image_surface_get_height(image))
        return SurfacePtr(cairo_surface_reference(image));
    SurfacePtr part(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top));
    CairoPtr copy(cairo_create(part.get()));
    // The SOURCE operator copies alpha as it is instead of blending onto the blank surface; with
    // left 10 and top 5, image pixel (10, 5) lands at (0, 0).
    cairo_set_source_surface(copy.get(), image, -left, -top);
    cairo_set_operator(copy.get(), CAIRO_OPERATOR_SOURCE);
    cairo_paint(copy.get());
    return part;
}

} // namespace

void InitializeFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Rules added to the live configuration apply to every later match, Pango's
        // included; a failure leaves the system's own substitutions in place.
        FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(),
                                       reinterpret_cast<const FcChar8*>(kFontsConf), FcTrue);
    });
}

// Lists the fonts that match the family, then checks each of their names case-insensitively,
// because the listing's own match is looser.
bool IsFontFamilyInstalled(std::wstring_view family) {
    InitializeFonts();
    if (family.empty())
        return false;
    const std::string name = WideToUtf8(family);
    const auto* wanted = reinterpret_cast<const FcChar8*>(name.c_str());
    FcPatternPtr pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, wanted);
    FcObjectSetPtr objects(FcObjectSetBuild(FC_FAMILY, nullptr));
    FcFontSetPtr fonts(FcFontList(nullptr, pattern.get(), objects.get()));
    if (!fonts)
        return false;
    // The listing also ignores blanks in names; Windows ignores only case.
    for (int i = 0; i < fonts->nfont; ++i) {
        FcChar8* value = nullptr;
        // A font can carry several family names, so index n walks them until no match is returned.
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &value) == FcResultMatch;
             ++n) {
            if (FcStrCmpIgnoreCase(value, wanted) == 0)
                return true;
        }
    }
    return false;
}

Image::~Image() {
    if (surface)
        cairo_surface_destroy(surface);
}

// Null bytes leave the buffer empty, and Surface then reports no picture.
std::unique_ptr<Image> Image::FromPngBytes(const void* bytes, std::size_t size) {
    std::string png;
    if (bytes)
        png.assign(static_cast<const char*>(bytes), size);
    return std::unique_ptr<Image>(new Image(std::move(png)));
}

// An unmappable path or an unreadable file also gives empty bytes; the Image is still created.
std::unique_ptr<Image> Image::FromFile(const std::wstring& windowsPath) {
    std::string bytes;
    if (std::optional<std::string> hostPath = WindowsToHostPath(windowsPath)) {
        std::ifstream in(*hostPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return std::unique_ptr<Image>(new Image(std::move(bytes)));
}

cairo_surface_t* Image::Surface() const {
    std::call_once(decoded, [this] {
        if (png.empty())
            return;
        PngReader reader{reinterpret_cast<const unsigned char*>(png.data()), png.size()};
        surface = cairo_image_surface_create_from_png_stream(ReadPng, &reader);
        // Cairo returns an error surface rather than null when decoding fails, so the status is
        // checked and the surface is destroyed, keeping null as the sign of undecodable bytes.
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
        // The bytes are freed after the single attempt, whether it succeeded or not, so a failed
        // decode is never retried.
        png = std::string();
    });
    return surface;
}

// Going through Surface() makes the first measurement trigger decoding.
int Image::Width() const {
    return Surface() ? cairo_image_surface_get_width(surface) : 0;
}

int Image::Height() const {
    return Surface() ? cairo_image_surface_get_height(surface) : 0;
}

Graphics::Graphics(HDC dc) : cr(CairoOf(dc)) {}

void Graphics::DrawImage(const Image& image, const RectF& destination, float sourceX, float sourceY,
                         float sourceWidth, float sourceHeight) {
    // The negated comparisons also reject NaN sizes.
    if (!cr || !image.IsValid() || !(destination.width > 0) || !(destination.height > 0) ||
        !(sourceWidth > 0) || !(sourceHeight > 0))
        return;
    // The source rectangle is widened outward to whole pixels and clamped to the image: sourceX
    // 2.5 with width 3 gives left 2 and right 6.
    const int left = std::max(0, static_cast<int>(std::floor(sourceX)));
    const int top = std::max(0, static_cast<int>(std::floor(sourceY)));
    const int right = std::min(image.Width(), static_cast<int>(std::ceil(sourceX + sourceWidth)));
    const int bottom =
        std::min(image.Height(), static_cast<int>(std::ceil(sourceY + sourceHeight)));
    // A source lying wholly outside the image draws nothing.
    if (right <= left || bottom <= top)
        return;

    SurfacePtr part = SourcePart(image.Surface(), left, top, right, bottom);
    PatternPtr pattern(cairo_pattern_create_for_surface(part.get()));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REFLECT);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
    // Destination space to part space: move to the destination's corner, scale, then
    // step to the source's corner within the part.
    cairo_matrix_t matrix;
    // Cairo applies these steps last to first. With destination x 100 and width 20, sourceX 2.5,
    // sourceWidth 3 and left 2, x 100 maps to 0.5 in the part and x 120 maps to 3.5, which is
    // image 2.5 to 5.5.
    cairo_matrix_init_translate(&matrix, sourceX - left, sourceY - top);
    cairo_matrix_scale(&matrix, sourceWidth / destination.width, sourceHeight / destination.height);
    cairo_matrix_translate(&matrix, -destination.x, -destination.y);
    cairo_pattern_set_matrix(pattern.get(), &matrix);

    SavedState saved(cr);
    cairo_set_source(cr, pattern.get());
    cairo_rectangle(cr, destination.x, destination.y, destination.width, destination.height);
    cairo_fill(cr);
}

void Graphics::FillRectangle(std::uint32_t argb, int x, int y, int width, int height) {
    // A zero alpha byte returns before drawing anything.
    if (!cr || width <= 0 || height <= 0 || (argb >> 24) == 0)
        return;
    SavedState saved(cr);
    SetSourceArgb(cr, argb);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

void Graphics::DrawString(std::wstring_view text, const Font& font, const RectF& box,
                          const StringFormat& format, std::uint32_t argb) {
    // Negative box sizes are rejected; a size of zero means that direction is unbounded.
    if (!cr || !CanLayOut(text, font) || box.width < 0 || box.height < 0 || (argb >> 24) == 0)
        return;
    const bool wraps = box.width > 0;
    SavedState saved(cr);
    if (wraps || box.height > 0) {
        // An unbounded direction gets a span from -2^24 to +2^24, so only the bounded direction
        // clips; width 200 with height 0 clips x to 200 pixels and leaves y open.
        constexpr double kFar = 1 << 24; // reaches past any surface
        cairo_rectangle(cr, wraps ? box.x : -kFar, box.height > 0 ? box.y : -kFar,
                        wraps ? box.width : 2 * kFar, box.height > 0 ? box.height : 2 * kFar);
        cairo_clip(cr);
    }
    LayoutPtr layout =
        MakeLayout(cr, text, font, format, wraps ? static_cast<int>(box.width * PANGO_SCALE) : -1);
    double x = box.x;
    if (!wraps && format.centerHorizontally) {
        // Without a width the lines centre on the starting point.
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        // Shifts left by half the layout's logical width; an 80-pixel-wide layout starts at box.x
        // - 40.
        x -= logical.width / (2.0 * PANGO_SCALE);
    }
    SetSourceArgb(cr, argb);
    // The layout's top-left corner goes at the current point.
    cairo_move_to(cr, x, box.y);
    pango_cairo_show_layout(cr, layout.get());
}

SizeF MeasureTextInk(std::wstring_view text, const Font& font, const StringFormat& format) {
    if (!CanLayOut(text, font))
        return {};
    // The scratch surface only supplies a Cairo context for layout and paths; nothing is painted
    // on it.
    SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoPtr cr(cairo_create(scratch.get()));
    LayoutPtr layout = MakeLayout(cr.get(), text, font, format, -1);
    pango_cairo_layout_path(cr.get(), layout.get());
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    // Only glyph outlines enter the extents, so spaces add nothing, and an empty path gives 0 x 0.
    cairo_fill_extents(cr.get(), &x1, &y1, &x2, &y2);
    return {static_cast<float>(x2 - x1), static_cast<float>(y2 - y1)};
}

} // namespace platform

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps the parts of a pattern as offsets from the pattern rather than as
// pointers, so the leak checker cannot follow them, and the patterns Pango and Cairo cache
// for the life of the process look lost at exit. (The cache stays the same size however
// much text is drawn.)
extern "C" const char* __lsan_default_suppressions() {
    // One pattern per line; this one drops leak reports whose stacks pass through the fontconfig
    // library.
    return "leak:libfontconfig.so\n";
}
#endif
