#include "platform/gdi/graphics.h"

#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"

#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace platform {
namespace {

constexpr char kFontsConf[] =
#include "pathmere_fonts_conf.inc"
    ;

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

class SavedState {
public:
    explicit SavedState(cairo_t* cr) : cr(cr) { cairo_save(cr); }
    ~SavedState() { cairo_restore(cr); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    cairo_t* cr;
};

void SetSourceArgb(cairo_t* cr, std::uint32_t argb) {
    auto channel = [argb](int shift) { return ((argb >> shift) & 0xFF) / 255.0; };
    cairo_set_source_rgba(cr, channel(16), channel(8), channel(0), channel(24));
}

// The vertical metrics of a Windows face as its font files give them (OS/2 and hhea
// tables, in design units). GDI+ puts a layout's first baseline one ascent below the top
// and the next ones one line spacing (ascent + descent + line gap) apart. The faces the
// program names are drawn here with a stand-in whose own metrics differ, so their lines
// are placed by these numbers instead.
struct FaceMetrics {
    const char* names[2];
    int unitsPerEm;
    int ascent;
    int descent;
    int lineGap;
};

constexpr FaceMetrics kFaceMetrics[] = {
    {{"微软雅黑", "Microsoft YaHei"}, 2048, 2167, 536, 0},
    {{"宋体", "SimSun"}, 256, 220, 36, 0},
};

const FaceMetrics* MetricsOf(std::wstring_view family) {
    const std::string name = WideToUtf8(family);
    for (const FaceMetrics& face : kFaceMetrics) {
        for (const char* known : face.names) {
            if (FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(name.c_str()),
                                   reinterpret_cast<const FcChar8*>(known)) == 0)
                return &face;
        }
    }
    return nullptr;
}

// GDI+'s default string format keeps a sixth of an em clear on each side of every line.
double SidePadding(const Font& font) {
    return font.pixelSize / 6.0;
}

// A layout of `text` in `font` for `cr`; `width` in pixels, or negative for no wrapping.
LayoutPtr MakeLayout(cairo_t* cr, std::wstring_view text, const Font& font,
                     const StringFormat& format, double width) {
    InitializeFonts();
    LayoutPtr layout(pango_cairo_create_layout(cr));
    FontDescriptionPtr description(pango_font_description_new());
    pango_font_description_set_family(description.get(), WideToUtf8(font.family).c_str());
    pango_font_description_set_weight(description.get(), PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description.get(), PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(description.get(), font.pixelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), description.get());
    const std::string utf8 = WideToUtf8(text);
    pango_layout_set_text(layout.get(), utf8.data(), static_cast<int>(utf8.size()));
    pango_layout_set_width(layout.get(), width < 0 ? -1 : static_cast<int>(width * PANGO_SCALE));
    // A word longer than the line breaks between characters rather than overflowing.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    if (format.centerHorizontally)
        pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER);
    return layout;
}

// One line of a layout and where it goes: the left end of its logical extent and its
// baseline, in pixels from the layout's top-left corner.
struct PlacedLine {
    PangoLayoutLine* line;
    double x;
    double baseline;
};

// The lines of `layout` with the baselines the face of `font` gives them; a face without
// known metrics keeps the ones its own font gives.
std::vector<PlacedLine> PlaceLines(PangoLayout* layout, const Font& font) {
    const FaceMetrics* face = MetricsOf(font.family);
    std::unique_ptr<PangoLayoutIter, FreeWith<pango_layout_iter_free>> iter(
        pango_layout_get_iter(layout));
    std::vector<PlacedLine> lines;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
        double baseline = pango_layout_iter_get_baseline(iter.get()) / double(PANGO_SCALE);
        if (face) {
            const double perUnit = font.pixelSize / face->unitsPerEm;
            const double spacing = face->ascent + face->descent + face->lineGap;
            baseline = (face->ascent + spacing * double(lines.size())) * perUnit;
        }
        lines.push_back({pango_layout_iter_get_line_readonly(iter.get()),
                         logical.x / double(PANGO_SCALE), baseline});
    } while (pango_layout_iter_next_line(iter.get()));
    return lines;
}

bool CanLayOut(std::wstring_view text, const Font& font) {
    return !text.empty() && font.pixelSize > 0 && std::isfinite(font.pixelSize);
}

struct PngReader {
    const unsigned char* next;
    std::size_t left;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
    auto* reader = static_cast<PngReader*>(closure);
    if (length > reader->left)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader->next, length);
    reader->next += length;
    reader->left -= length;
    return CAIRO_STATUS_SUCCESS;
}

SurfacePtr DecodePng(std::string_view png) {
    PngReader reader{reinterpret_cast<const unsigned char*>(png.data()), png.size()};
    SurfacePtr surface(cairo_image_surface_create_from_png_stream(ReadPng, &reader));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    return surface;
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | std::uint8_t(bytes[at + 1]) << 8);
}

std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return Le16(bytes, at) | std::uint32_t(Le16(bytes, at + 2)) << 16;
}

// An icon file holds several pictures; the decoder would take one of its own choosing, so
// the file is cut down to the one whose edge is closest to `wantedSize` (the largest when
// no size is wanted; the deepest colours among equals). Other bytes come back unchanged.
std::string IconOfSize(std::string_view bytes, int wantedSize) {
    constexpr std::size_t kHeader = 6;
    constexpr std::size_t kEntry = 16;
    if (bytes.size() < kHeader || Le16(bytes, 0) != 0 || Le16(bytes, 2) != 1)
        return std::string(bytes);
    const std::size_t count = Le16(bytes, 4);
    if (count < 2 || bytes.size() < kHeader + count * kEntry)
        return std::string(bytes);
    auto edge = [&](std::size_t entry) {
        const int width = std::uint8_t(bytes[entry]) ? std::uint8_t(bytes[entry]) : 256;
        const int height = std::uint8_t(bytes[entry + 1]) ? std::uint8_t(bytes[entry + 1]) : 256;
        return std::max(width, height);
    };
    auto distance = [&](std::size_t entry) {
        return wantedSize > 0 ? std::abs(edge(entry) - wantedSize) : -edge(entry);
    };
    std::size_t best = kHeader;
    for (std::size_t entry = kHeader + kEntry; entry < kHeader + count * kEntry; entry += kEntry) {
        const int byDistance = distance(entry) - distance(best);
        const int bySize = edge(entry) - edge(best);
        const int byDepth = Le16(bytes, entry + 6) - Le16(bytes, best + 6);
        if (byDistance < 0 || (byDistance == 0 && (bySize > 0 || (bySize == 0 && byDepth > 0))))
            best = entry;
    }
    const std::uint32_t size = Le32(bytes, best + 8);
    const std::uint32_t offset = Le32(bytes, best + 12);
    if (offset > bytes.size() || size > bytes.size() - offset)
        return std::string(bytes);
    std::string single(bytes.substr(0, kHeader + kEntry));
    single[4] = 1;
    single[5] = 0;
    std::memcpy(single.data() + kHeader, bytes.data() + best, 12);
    const std::uint32_t newOffset = kHeader + kEntry;
    for (int i = 0; i < 4; ++i)
        single[kHeader + 12 + i] = char((newOffset >> (8 * i)) & 0xFF);
    single.append(bytes.substr(offset, size));
    return single;
}

// Whatever else the system's image decoder reads (icons, BMP, JPEG, GIF, ...), as
// premultiplied ARGB.
SurfacePtr DecodeOther(std::string_view bytes, int wantedSize) {
    const std::string picked = IconOfSize(bytes, wantedSize);
    std::unique_ptr<GdkPixbufLoader, FreeWith<g_object_unref>> loader(gdk_pixbuf_loader_new());
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(picked.data()), picked.size(), nullptr);
    // Closing is needed even after a failed write; its own error then adds nothing.
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!written || !closed || !pixbuf)
        return nullptr;
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || channels < (alpha ? 4 : 3))
        return nullptr;
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    auto premultiply = [](unsigned colour, unsigned a) {
        const unsigned product = colour * a + 0x80;
        return (product + (product >> 8)) >> 8;
    };
    const guchar* from = gdk_pixbuf_read_pixels(pixbuf);
    unsigned char* to = cairo_image_surface_get_data(surface.get());
    for (int y = 0; y < height; ++y) {
        const guchar* in = from + std::size_t(y) * gdk_pixbuf_get_rowstride(pixbuf);
        auto* out = reinterpret_cast<std::uint32_t*>(
            to + std::size_t(y) * cairo_image_surface_get_stride(surface.get()));
        for (int x = 0; x < width; ++x, in += channels) {
            const unsigned a = alpha ? in[3] : 0xFF;
            out[x] = a << 24 | premultiply(in[0], a) << 16 | premultiply(in[1], a) << 8 |
                     premultiply(in[2], a);
        }
    }
    cairo_surface_mark_dirty(surface.get());
    return surface;
}

SurfacePtr DecodeImage(std::string_view bytes, int wantedSize) {
    static constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";
    if (bytes.empty())
        return nullptr;
    if (bytes.starts_with(kPngSignature))
        return DecodePng(bytes);
    return DecodeOther(bytes, wantedSize);
}

// The pixels of a source part, with the image clipped to whole pixels, as a surface of its
// own: filtering that reaches past its edges then finds only the part itself.
SurfacePtr SourcePart(cairo_surface_t* image, int left, int top, int right, int bottom) {
    if (left == 0 && top == 0 && right == cairo_image_surface_get_width(image) &&
        bottom == cairo_image_surface_get_height(image))
        return SurfacePtr(cairo_surface_reference(image));
    SurfacePtr part(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top));
    CairoPtr copy(cairo_create(part.get()));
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
        for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &value) == FcResultMatch;
             ++n) {
            if (FcStrCmpIgnoreCase(value, wanted) == 0)
                return true;
        }
    }
    return false;
}

bool IsFontFamilyAvailable(std::wstring_view family) {
    return MetricsOf(family) || IsFontFamilyInstalled(family);
}

Image::~Image() {
    if (surface)
        cairo_surface_destroy(surface);
}

std::unique_ptr<Image> Image::FromPngBytes(const void* bytes, std::size_t size) {
    std::string png;
    if (bytes)
        png.assign(static_cast<const char*>(bytes), size);
    return std::unique_ptr<Image>(new Image(std::move(png), 0));
}

std::unique_ptr<Image> Image::FromFile(const std::wstring& windowsPath, int wantedSize) {
    std::string bytes;
    if (std::optional<std::string> hostPath = WindowsToHostPath(windowsPath)) {
        std::ifstream in(*hostPath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return std::unique_ptr<Image>(new Image(std::move(bytes), wantedSize));
}

bool Image::Decodes() const {
    std::call_once(probed, [this] { undecodable = !DecodeImage(bytes, wantedSize); });
    return !undecodable;
}

cairo_surface_t* Image::Surface() const {
    std::call_once(decoded, [this] {
        bool fresh = false;
        std::call_once(probed, [&] {
            surface = DecodeImage(bytes, wantedSize).release();
            undecodable = !surface;
            fresh = true;
        });
        if (!fresh && !undecodable)
            surface = DecodeImage(bytes, wantedSize).release();
        bytes = std::string();
    });
    return surface;
}

int Image::Width() const {
    return Surface() ? cairo_image_surface_get_width(surface) : 0;
}

int Image::Height() const {
    return Surface() ? cairo_image_surface_get_height(surface) : 0;
}

Graphics::Graphics(HDC dc) : cr(CairoOf(dc)) {}

void Graphics::DrawImage(const Image& image, const RectF& destination, float sourceX, float sourceY,
                         float sourceWidth, float sourceHeight) {
    if (!cr || !image.IsValid() || !(destination.width > 0) || !(destination.height > 0) ||
        !(sourceWidth > 0) || !(sourceHeight > 0))
        return;
    const int left = std::max(0, static_cast<int>(std::floor(sourceX)));
    const int top = std::max(0, static_cast<int>(std::floor(sourceY)));
    const int right = std::min(image.Width(), static_cast<int>(std::ceil(sourceX + sourceWidth)));
    const int bottom =
        std::min(image.Height(), static_cast<int>(std::ceil(sourceY + sourceHeight)));
    if (right <= left || bottom <= top)
        return;

    SurfacePtr part = SourcePart(image.Surface(), left, top, right, bottom);
    PatternPtr pattern(cairo_pattern_create_for_surface(part.get()));
    cairo_pattern_set_extend(pattern.get(), CAIRO_EXTEND_REFLECT);
    cairo_pattern_set_filter(pattern.get(), CAIRO_FILTER_GOOD);
    // Destination space to part space: move to the destination's corner, scale, then
    // step to the source's corner within the part.
    cairo_matrix_t matrix;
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
    if (!cr || width <= 0 || height <= 0 || (argb >> 24) == 0)
        return;
    SavedState saved(cr);
    SetSourceArgb(cr, argb);
    cairo_rectangle(cr, x, y, width, height);
    cairo_fill(cr);
}

void Graphics::DrawString(std::wstring_view text, const Font& font, const RectF& box,
                          const StringFormat& format, std::uint32_t argb) {
    if (!cr || !CanLayOut(text, font) || box.width < 0 || box.height < 0 || (argb >> 24) == 0)
        return;
    const bool wraps = box.width > 0;
    SavedState saved(cr);
    if (wraps || box.height > 0) {
        constexpr double kFar = 1 << 24; // reaches past any surface
        cairo_rectangle(cr, wraps ? box.x : -kFar, box.height > 0 ? box.y : -kFar,
                        wraps ? box.width : 2 * kFar, box.height > 0 ? box.height : 2 * kFar);
        cairo_clip(cr);
    }
    // Only a layout box keeps the padding; text at a point starts at the point.
    const double padding = wraps ? SidePadding(font) : 0;
    LayoutPtr layout =
        MakeLayout(cr, text, font, format, wraps ? std::max(0.0, box.width - 2 * padding) : -1);
    double left = box.x + padding;
    if (!wraps && format.centerHorizontally) {
        // Without a width the lines centre on the starting point.
        PangoRectangle logical;
        pango_layout_get_extents(layout.get(), nullptr, &logical);
        left = box.x - logical.width / (2.0 * PANGO_SCALE);
    }
    SetSourceArgb(cr, argb);
    for (const PlacedLine& placed : PlaceLines(layout.get(), font)) {
        // Whole-pixel baselines keep every line as crisp as the first.
        cairo_move_to(cr, left + placed.x, std::round(box.y + placed.baseline));
        pango_cairo_show_layout_line(cr, placed.line);
    }
}

SizeF MeasureTextInk(std::wstring_view text, const Font& font, const StringFormat& format) {
    if (!CanLayOut(text, font))
        return {};
    SurfacePtr scratch(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    CairoPtr cr(cairo_create(scratch.get()));
    LayoutPtr layout = MakeLayout(cr.get(), text, font, format, -1);
    for (const PlacedLine& placed : PlaceLines(layout.get(), font)) {
        cairo_move_to(cr.get(), placed.x, std::round(placed.baseline));
        pango_cairo_layout_line_path(cr.get(), placed.line);
    }
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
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
    return "leak:libfontconfig.so\n";
}
#endif
