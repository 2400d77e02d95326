// What the toolkit draws with in place of GDI+: images decoded from PNG, drawing a source
// rectangle of an image into a floating-point destination, solid fills, fonts by family
// and pixel size, text in a layout box, and the ink bounds of a text.
#pragma once

#include "platform/gdi/gdi.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace platform {

struct RectF {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

struct SizeF {
    float width = 0;
    float height = 0;
};

// A picture from PNG bytes, or from a file in any format the system's image decoder reads
// (icons, BMP, JPEG, GIF, PNG). It keeps the bytes and decodes them when it is first
// measured or drawn, so that windows that are built but never shown (a silent install's)
// hold no pixels. An image whose bytes could not be decoded still exists, reports
// !IsValid(), has size 0 x 0 and draws nothing.
class Image {
public:
    static std::unique_ptr<Image> FromPngBytes(const void* bytes, std::size_t size);
    // From an icon file of several pictures, takes the one whose edge is closest to
    // `wantedSize` pixels, or the largest when it is 0.
    static std::unique_ptr<Image> FromFile(const std::wstring& windowsPath, int wantedSize = 0);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    bool IsValid() const { return Surface() != nullptr; }
    // Whether the bytes decode, learnt without keeping the pixels.
    bool Decodes() const;
    int Width() const;
    int Height() const;
    // The decoded pixels, null when the bytes are no picture.
    cairo_surface_t* Surface() const;

private:
    Image(std::string bytes, int wantedSize) : bytes(std::move(bytes)), wantedSize(wantedSize) {}
    mutable std::once_flag probed;
    mutable std::once_flag decoded;
    mutable std::string bytes; // released once decoded
    const int wantedSize;
    mutable bool undecodable = false;
    mutable cairo_surface_t* surface = nullptr;
};

struct Font {
    std::wstring family;
    float pixelSize = 12;
};

struct StringFormat {
    bool centerHorizontally = false; // otherwise near alignment; lines always word-wrap
};

// True when fontconfig knows a family of exactly this name (no substitution counts).
bool IsFontFamilyInstalled(std::wstring_view family);

// True when text in `family` is laid out as that face lays it out: the face is installed,
// or it is one of the Windows faces the program names (微软雅黑, 宋体), whose line metrics
// this layer knows and whose glyphs a stand-in draws.
bool IsFontFamilyAvailable(std::wstring_view family);

// Loads the program's font substitutions (the Windows UI families drawn with a font this
// system has) into the current fontconfig configuration, once. Every function here calls
// it first; the window layer calls it before GTK lays out any text.
void InitializeFonts();

// Draws on a device context. Each call saves and restores the Cairo state, so calls
// never leak clips or transforms into one another.
class Graphics {
public:
    explicit Graphics(HDC dc);

    // Draws the source part (in image pixels) scaled into `destination`. Pixels outside
    // the source part never bleed into the edges: sampling beyond it mirrors the part's
    // own edge pixels, as a tile-flip wrap mode does.
    void DrawImage(const Image& image, const RectF& destination, float sourceX, float sourceY,
                   float sourceWidth, float sourceHeight);
    void FillRectangle(std::uint32_t argb, int x, int y, int width, int height);
    // Draws `text` into `box` as GDI+ does with a layout rectangle and default flags: a
    // sixth of an em kept clear inside each side, word-wrapped within that, line feeds
    // honoured, lines spaced by the face's own line spacing from a first baseline one
    // ascent below the top, and clipped to the box. A width or height of 0 leaves that
    // direction unbounded, as a layout at a point: no wrapping, no clip, no padding; the
    // text starts at the point, or centres on it.
    void DrawString(std::wstring_view text, const Font& font, const RectF& box,
                    const StringFormat& format, std::uint32_t argb);

private:
    cairo_t* cr;
};

// The size of the ink of `text` laid out at the origin with `font` and `format`, lines
// spaced as DrawString spaces them: the bounds of the glyph outlines, so leading and
// trailing spaces add nothing and a text of spaces only measures 0 x 0.
SizeF MeasureTextInk(std::wstring_view text, const Font& font, const StringFormat& format);

} // namespace platform
