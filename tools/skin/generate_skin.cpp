// Draws the installer's skin: every PNG picture the installer and its dialogs show, plus the
// application icon. Run it with the folder to write into (assets/skin); generate.sh builds and
// runs it. The output is checked in, so a normal build never needs Cairo's drawing of it.
//
// Sprites keep their states side by side (normal, then hover) or stacked, at the cell
// positions the controls cut them at. Pictures written as RGB have no alpha, so anything
// rounded in them is blended against the panel colour they sit on.
#include <cairo.h>
#include <pango/pangocairo.h>
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Colour {
    double r, g, b, a;
};

constexpr Colour Hex(std::uint32_t rgb, double alpha = 1.0) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha};
}

// One palette for everything: a single blue accent, neutral greys, white.
constexpr Colour kAccent = Hex(0x2D7ECF);
constexpr Colour kAccentLight = Hex(0x4A96E0);
constexpr Colour kAccentDark = Hex(0x2369B0);
constexpr Colour kAccentTint = Hex(0xEAF3FC);
constexpr Colour kPanel = Hex(0xF2F4F7);
constexpr Colour kWhite = Hex(0xFFFFFF);
constexpr Colour kFrameBorder = Hex(0x4A5260);
constexpr Colour kLine = Hex(0xD9DEE4);
constexpr Colour kControlBorder = Hex(0xB4BCC6);
constexpr Colour kSymbol = Hex(0x6B7480);
constexpr Colour kText = Hex(0x3A3F46);
constexpr Colour kGreen = Hex(0x3AA33C);
// The progress bar carries its percentage in white: its fill and track are dark enough
// for a contrast of at least 4.5:1 against it, and still read as green and grey.
constexpr Colour kProgressFillLight = Hex(0x2D8231);
constexpr Colour kProgressFill = Hex(0x276F2A);
constexpr Colour kProgressTrack = Hex(0x5F6B78);
constexpr Colour kProgressTrackShade = Hex(0x525C68);
constexpr Colour kRed = Hex(0xE0473C);
constexpr Colour kOrange = Hex(0xEF8A23);
constexpr Colour kGold = Hex(0xFFB400);

constexpr const char* kFontFamily = "WenQuanYi Micro Hei";
constexpr double kPi = 3.14159265358979323846;

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* font) const { pango_font_description_free(font); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

void SetColour(cairo_t* cr, Colour c) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void FillRect(cairo_t* cr, double x, double y, double w, double h, Colour c) {
    cairo_rectangle(cr, x, y, w, h);
    SetColour(cr, c);
    cairo_fill(cr);
}

// A rounded box with a 1-pixel border laid on the pixel grid, so the straight edges stay sharp.
void Box(cairo_t* cr, double x, double y, double w, double h, double r, Colour fill,
         Colour border) {
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
    SetColour(cr, fill);
    cairo_fill_preserve(cr);
    SetColour(cr, border);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
}

void VerticalGradientBox(cairo_t* cr, double x, double y, double w, double h, double r, Colour top,
                         Colour bottom) {
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y, 0, y + h);
    cairo_pattern_add_color_stop_rgba(gradient, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(gradient, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    RoundedRect(cr, x, y, w, h, r);
    cairo_set_source(cr, gradient);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);
}

// Text centred on its ink in the box, which keeps short CJK words optically centred.
void Text(cairo_t* cr, const char* utf8, double pixels, bool bold, Colour colour, double x,
          double y, double w, double h) {
    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cr));
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout.get());

    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_new());
    pango_font_description_set_family(font.get(), kFontFamily);
    pango_font_description_set_absolute_size(font.get(), pixels * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), utf8, -1);

    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout.get(), &ink, nullptr);
    cairo_move_to(cr, std::round(x + (w - ink.width) / 2 - ink.x),
                  std::round(y + (h - ink.height) / 2 - ink.y));
    SetColour(cr, colour);
    pango_cairo_show_layout(cr, layout.get());
}

void Stroke(cairo_t* cr, Colour colour, double width) {
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

void CheckMark(cairo_t* cr, double cx, double cy, double size, Colour colour, double width) {
    cairo_move_to(cr, cx - 0.42 * size, cy + 0.02 * size);
    cairo_line_to(cr, cx - 0.12 * size, cy + 0.3 * size);
    cairo_line_to(cr, cx + 0.42 * size, cy - 0.28 * size);
    Stroke(cr, colour, width);
}

void Cross(cairo_t* cr, double x, double y, double size, Colour colour, double width) {
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + size, y + size);
    cairo_move_to(cr, x + size, y);
    cairo_line_to(cr, x, y + size);
    Stroke(cr, colour, width);
}

// ---- The pictures ----

enum class ButtonStyle { Primary, Secondary };

// A two-state button: the normal cell at (0, 0) and the hover cell right of it.
void TwoStateButton(cairo_t* cr, int cellWidth, int cellHeight, const char* label, double pixels,
                    ButtonStyle style) {
    for (int state = 0; state < 2; ++state) {
        const double x = state * cellWidth;
        const bool hover = state == 1;
        Colour text = kWhite;
        if (style == ButtonStyle::Primary) {
            VerticalGradientBox(cr, x, 0, cellWidth, cellHeight, 4, hover ? kAccentLight : kAccent,
                                hover ? kAccent : kAccentDark);
        } else {
            Box(cr, x, 0, cellWidth, cellHeight, 3, hover ? kAccentTint : kWhite,
                hover ? kAccent : kControlBorder);
            text = hover ? kAccent : kText;
        }
        if (*label)
            Text(cr, label, pixels, style == ButtonStyle::Primary, text, x, 0, cellWidth,
                 cellHeight);
    }
}

// The window's own frame: panel, dark 1-pixel border and a thin accent strip along the top.
void WindowPanel(cairo_t* cr, int w, int h) {
    FillRect(cr, 0, 0, w, h, kPanel);
    FillRect(cr, 1, 1, w - 2, 3, kAccent);
    // Square corners: the window's outline is a plain rectangle.
    cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
    SetColour(cr, kFrameBorder);
    cairo_set_line_width(cr, 1);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
}

void WelcomeBackground(cairo_t* cr, int w, int h) {
    WindowPanel(cr, w, h);
    // The divider sets the welcome paragraph apart from the package details above it.
    FillRect(cr, 24, 325, w - 48, 1, kLine);
}

void PageBackground(cairo_t* cr, int w, int h) {
    WindowPanel(cr, w, h);
}

void FolderFrame(cairo_t* cr, int w, int h) {
    FillRect(cr, 0, 0, w, h, kPanel);
    Box(cr, 0, 0, w, h, 3, kWhite, kControlBorder);
}

void MessageBackground(cairo_t* cr, int w, int h) {
    constexpr int kTitleHeight = 30;
    constexpr int kFooterTop = 114;
    // Everything is clipped to the dialog's rounded outline; its window region cuts the same.
    RoundedRect(cr, 0, 0, w, h, 3);
    cairo_clip(cr);
    FillRect(cr, 0, 0, w, h, kWhite);
    FillRect(cr, 0, 0, w, kTitleHeight, kAccentTint);
    FillRect(cr, 0, kTitleHeight, w, 1, Hex(0xD4E2F1));
    FillRect(cr, 0, kFooterTop, w, h - kFooterTop, Hex(0xF5F6F8));
    FillRect(cr, 0, kFooterTop, w, 1, Hex(0xE4E7EB));
    cairo_reset_clip(cr);
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 3);
    Stroke(cr, Hex(0x8E98A5), 1);
}

// Four stacked 55 x 26 states of the dialog's buttons: normal, hover, pressed, disabled. The
// dialog draws the words itself.
void MessageButton(cairo_t* cr, int w, int h) {
    struct State {
        Colour fill, border;
    } const states[] = {
        {kWhite, kControlBorder},
        {kAccentTint, kAccent},
        {Hex(0xD6E7F8), kAccentDark},
        {Hex(0xF2F3F5), Hex(0xDADDE1)},
    };
    const int cell = h / 4;
    for (int i = 0; i < 4; ++i)
        Box(cr, 0, i * cell, w, cell, 3, states[i].fill, states[i].border);
}

// Track below, fill above, both square so the fill's ends meet the track without a seam.
void ProgressBar(cairo_t* cr, int w, int h) {
    const int half = h / 2;
    cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 0, half);
    cairo_pattern_add_color_stop_rgb(fill, 0, kProgressFillLight.r, kProgressFillLight.g,
                                     kProgressFillLight.b);
    cairo_pattern_add_color_stop_rgb(fill, 1, kProgressFill.r, kProgressFill.g, kProgressFill.b);
    cairo_rectangle(cr, 0, 0, w, half);
    cairo_set_source(cr, fill);
    cairo_fill(cr);
    cairo_pattern_destroy(fill);
    FillRect(cr, 0, half, w, h - half, kProgressTrack);
    // A faint inner shade along the top of the track gives it a little depth.
    FillRect(cr, 0, half, w, 1, kProgressTrackShade);
}

void CancelButton(cairo_t* cr, int w, int h) {
    TwoStateButton(cr, w / 2, h, "取消", 14, ButtonStyle::Secondary);
}

void StartGameButton(cairo_t* cr, int w, int h) {
    TwoStateButton(cr, w / 2, h, "启动游戏", 19, ButtonStyle::Primary);
}

void InstallButton(cairo_t* cr, int w, int h) {
    TwoStateButton(cr, w / 2, h, "快速安装", 19, ButtonStyle::Primary);
}

// The install button once an install has failed: the program writes its words on it.
void RetryButton(cairo_t* cr, int w, int h) {
    TwoStateButton(cr, w / 2, h, "", 19, ButtonStyle::Primary);
}

// A round face above a line of words, the layout shared by the outcome pictures.
void OutcomePicture(cairo_t* cr, int w, Colour colour, bool happy, const char* words) {
    const double cx = w / 2.0, cy = 38, r = 30;
    cairo_arc(cr, cx, cy, r, 0, 2 * kPi);
    SetColour(cr, colour);
    cairo_fill(cr);
    if (happy) {
        CheckMark(cr, cx, cy, 30, kWhite, 4.5);
    } else {
        for (double side : {-1.0, 1.0}) {
            cairo_arc(cr, cx + side * 10, cy - 7, 3.6, 0, 2 * kPi);
            SetColour(cr, kWhite);
            cairo_fill(cr);
        }
        // The mouth: the top of a circle, so it turns down at both ends.
        cairo_arc(cr, cx, cy + 22, 13, kPi * 1.22, kPi * 1.78);
        Stroke(cr, kWhite, 3.5);
    }
    Text(cr, words, 22, false, kText, 0, 80, w, 40);
}

void InstallFinished(cairo_t* cr, int w, int) {
    OutcomePicture(cr, w, kGreen, true, "游戏安装完成");
}

void InstallFailed(cairo_t* cr, int w, int) {
    OutcomePicture(cr, w, kRed, false, "游戏安装失败，请重新安装");
}

void MinimiseSymbol(cairo_t* cr, int w, int h) {
    const int cell = w / 2;
    // Two rows just below the middle, where a minimise bar sits, kept on whole pixels.
    FillRect(cr, 1, h / 2, cell - 2, 2, kSymbol);
    FillRect(cr, cell + 1, h / 2, cell - 2, 2, kAccent);
}

void CloseSymbol(cairo_t* cr, int w, int h) {
    const int cell = w / 2;
    Cross(cr, 0.8, 0.8, h - 1.6, kSymbol, 1.5);
    Cross(cr, cell + 0.8, 0.8, h - 1.6, kRed, 1.5);
}

// A flat folder: the back with its tab, and the front leaf slightly lower.
void Folder(cairo_t* cr, double x, double y, Colour back, Colour front) {
    cairo_move_to(cr, x + 1.5, y + 1);
    cairo_line_to(cr, x + 7, y + 1);
    cairo_line_to(cr, x + 9, y + 3);
    cairo_line_to(cr, x + 18.5, y + 3);
    cairo_line_to(cr, x + 18.5, y + 15);
    cairo_line_to(cr, x + 1.5, y + 15);
    cairo_close_path(cr);
    SetColour(cr, back);
    cairo_fill(cr);
    RoundedRect(cr, x + 0.5, y + 5, 19, 11, 1.5);
    SetColour(cr, front);
    cairo_fill(cr);
}

void FolderSymbol(cairo_t* cr, int w, int h) {
    const int cell = w / 2;
    Folder(cr, 1, (h - 16) / 2.0, Hex(0x58626F), Hex(0x7D8896));
    Folder(cr, cell + 1, (h - 16) / 2.0, kAccentDark, kAccentLight);
}

void Star(cairo_t* cr, double cx, double cy, double outer, double inner) {
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? outer : inner;
        const double angle = -kPi / 2 + i * kPi / 5;
        if (i == 0)
            cairo_new_sub_path(cr);
        cairo_line_to(cr, cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    cairo_close_path(cr);
}

void FiveStars(cairo_t* cr, int w, int h) {
    const double outer = h / 2.0;
    // A star's points reach higher than its lower tips; shift it so its ink is centred.
    const double cy = outer + outer * (1 - std::cos(kPi / 5)) / 2;
    const double step = (w - 2 * outer * std::sin(2 * kPi / 5)) / 4;
    for (int i = 0; i < 5; ++i)
        Star(cr, w / 2.0 + (i - 2) * step, cy, outer, outer * 0.42);
    SetColour(cr, kGold);
    cairo_fill(cr);
}

// A game controller on a blue tile: what a game without its own icon shows.
void DefaultGameIcon(cairo_t* cr, int w, int h) {
    VerticalGradientBox(cr, 0, 0, w, h, 8, kAccentLight, kAccentDark);
    const double cx = w / 2.0, cy = h / 2.0 + 1;
    // The controller's body: a wide rounded bar with two grips.
    RoundedRect(cr, cx - 14, cy - 7, 28, 12, 6);
    cairo_arc(cr, cx - 9, cy + 4, 5, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx + 9, cy + 4, 5, 0, 2 * kPi);
    SetColour(cr, kWhite);
    cairo_fill(cr);
    // The direction pad and two buttons, cut out in the tile's colour.
    SetColour(cr, kAccent);
    cairo_rectangle(cr, cx - 11, cy - 2.5, 7, 2);
    cairo_rectangle(cr, cx - 8.5, cy - 5, 2, 7);
    cairo_fill(cr);
    cairo_arc(cr, cx + 6, cy - 0.5, 1.6, 0, 2 * kPi);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx + 10, cy - 3, 1.6, 0, 2 * kPi);
    cairo_fill(cr);
}

// A generic "scanned and clean" badge: a shield with a check mark.
void ShieldBadge(cairo_t* cr, int w, Colour colour) {
    const double cx = w / 2.0;
    cairo_move_to(cr, cx, 1.5);
    cairo_curve_to(cr, cx + 4, 3.5, cx + 7.5, 4, cx + 10.5, 4);
    cairo_curve_to(cr, cx + 10.5, 14, cx + 7, 20, cx, 23.5);
    cairo_curve_to(cr, cx - 7, 20, cx - 10.5, 14, cx - 10.5, 4);
    cairo_curve_to(cr, cx - 7.5, 4, cx - 4, 3.5, cx, 1.5);
    cairo_close_path(cr);
    SetColour(cr, colour);
    cairo_fill(cr);
    CheckMark(cr, cx, 11.5, 11, kWhite, 2.2);
}

void ScannerBadgeGreen(cairo_t* cr, int w, int) {
    ShieldBadge(cr, w, kGreen);
}

void ScannerBadgeOrange(cairo_t* cr, int w, int) {
    ShieldBadge(cr, w, kOrange);
}

void ScannerBadgeBlue(cairo_t* cr, int w, int) {
    ShieldBadge(cr, w, kAccent);
}

// The dialog's close control: a grey cross, and on hover a white cross on red.
void DialogClose(cairo_t* cr, int w, int h) {
    const int cell = h / 2;
    const double size = 8, inset = (w - size) / 2;
    Cross(cr, inset, inset, size, kSymbol, 1.5);
    RoundedRect(cr, 0, cell, w, cell, 3);
    SetColour(cr, kRed);
    cairo_fill(cr);
    Cross(cr, inset, cell + inset, size, kWhite, 1.5);
}

// The application icon: an arrow dropping into a tray, on the accent tile.
void AppIcon(cairo_t* cr, int w, int h) {
    const double s = w / 32.0;
    VerticalGradientBox(cr, 0, 0, w, h, 6 * s, kAccentLight, kAccentDark);
    cairo_move_to(cr, 16 * s, 6 * s);
    cairo_line_to(cr, 16 * s, 18 * s);
    cairo_move_to(cr, 10.5 * s, 13 * s);
    cairo_line_to(cr, 16 * s, 18.5 * s);
    cairo_line_to(cr, 21.5 * s, 13 * s);
    Stroke(cr, kWhite, 3 * s);
    cairo_move_to(cr, 7 * s, 19 * s);
    cairo_line_to(cr, 7 * s, 25 * s);
    cairo_line_to(cr, 25 * s, 25 * s);
    cairo_line_to(cr, 25 * s, 19 * s);
    Stroke(cr, kWhite, 2.5 * s);
}

// ---- Output ----

enum class Format { Rgb, Rgba };

struct Picture {
    const char* file;
    int width, height;
    Format format;
    void (*draw)(cairo_t*, int, int);
};

const Picture kPictures[] = {
    {"png129.png", 635, 440, Format::Rgb, WelcomeBackground},
    {"png130.png", 635, 440, Format::Rgb, PageBackground},
    {"png136.png", 360, 34, Format::Rgb, FolderFrame},
    {"png138.png", 374, 153, Format::Rgba, MessageBackground},
    {"png139.png", 55, 104, Format::Rgba, MessageButton},
    {"png141.png", 20, 40, Format::Rgb, ProgressBar},
    {"png142.png", 168, 28, Format::Rgba, CancelButton},
    {"png143.png", 270, 47, Format::Rgba, StartGameButton},
    {"png148.png", 353, 129, Format::Rgba, InstallFinished},
    {"png150.png", 353, 129, Format::Rgba, InstallFailed},
    {"png154.png", 18, 9, Format::Rgba, MinimiseSymbol},
    {"png155.png", 18, 9, Format::Rgba, CloseSymbol},
    {"png157.png", 270, 48, Format::Rgba, InstallButton},
    {"png160.png", 44, 32, Format::Rgba, FolderSymbol},
    {"png161.png", 85, 14, Format::Rgba, FiveStars},
    {"png162.png", 40, 38, Format::Rgba, DefaultGameIcon},
    {"png164.png", 25, 25, Format::Rgba, ScannerBadgeGreen},
    {"png165.png", 25, 25, Format::Rgba, ScannerBadgeOrange},
    {"png166.png", 25, 25, Format::Rgba, ScannerBadgeBlue},
    {"png167.png", 20, 40, Format::Rgba, DialogClose},
    {"png170.png", 270, 48, Format::Rgba, RetryButton},
    {"icon108.png", 32, 32, Format::Rgba, AppIcon},
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Cairo picks the PNG colour type from the pixels (an opaque ARGB image comes out as RGB), so
// the rows go through libpng here with the type each picture must have.
bool WritePng(cairo_surface_t* surface, Format format, const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int channels = format == Format::Rgba ? 4 : 3;
    std::vector<png_byte> pixels(static_cast<std::size_t>(width) * height * channels);
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) {
        rows[y] = &pixels[static_cast<std::size_t>(y) * width * channels];
        auto* source = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            // Cairo keeps premultiplied alpha; PNG wants it straight.
            const std::uint32_t argb = source[x];
            const unsigned a = argb >> 24;
            png_bytep out = rows[y] + x * channels;
            for (int c = 0; c < 3; ++c) {
                const unsigned v = (argb >> (16 - 8 * c)) & 0xFF;
                out[c] = static_cast<png_byte>(a == 0 ? 0 : (v * 255 + a / 2) / a);
            }
            if (channels == 4)
                out[3] = static_cast<png_byte>(a);
        }
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, width, height, 8,
                 format == Format::Rgba ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

bool Render(const Picture& picture, const std::string& folder) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height));
    {
        Context cr(cairo_create(surface.get()));
        cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_GOOD);
        picture.draw(cr.get(), picture.width, picture.height);
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            return false;
    }
    cairo_surface_flush(surface.get());
    return WritePng(surface.get(), picture.format, folder + "/" + picture.file);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    int failures = 0;
    for (const Picture& picture : kPictures) {
        if (!Render(picture, argv[1])) {
            std::fprintf(stderr, "could not write %s\n", picture.file);
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}
