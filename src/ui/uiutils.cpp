/*
 * Splits an image part and its destination into three columns and three rows each with SplitBands,
 * then pairs them into nine pieces that DrawImageNineGrid stretches; the other helpers measure a
 * text's ink and paint a window through a memory bitmap.
 */
#include "ui/uiutils.h"

#include <utility>

namespace pathmere {

namespace {

// One column or row of the grid: where it lies in the destination and in the source,
// and whether it is drawn at all (a frame band of width 0 is left out).
struct Band {
    LONG destination;
    LONG destinationSize;
    LONG source;
    LONG sourceSize;
    bool drawn;
};

struct Bands {
    Band first, middle, last;
};

// The middle band gets what the lead and trail leave and is always marked drawn; destination
// 0..100, source 10..30, lead 4, trail 6 give first {0,4,10,4}, middle {4,90,14,10}, last
// {94,6,24,6}.
Bands SplitBands(LONG dStart, LONG dEnd, LONG sStart, LONG sEnd, LONG lead, LONG trail) {
    return {
        {dStart, lead, sStart, lead, lead > 0},
        {dStart + lead, dEnd - dStart - lead - trail, sStart + lead, sEnd - sStart - lead - trail,
         true},
        {dEnd - trail, trail, sEnd - trail, trail, trail > 0},
    };
}

} // namespace

void DrawImageNineGrid(HDC dc, const platform::Image& image, const RECT& source,
                       const RECT& margins, const RECT& destination) {
    const Bands columns = SplitBands(destination.left, destination.right, source.left, source.right,
                                     margins.left, margins.right);
    const Bands rows = SplitBands(destination.top, destination.bottom, source.top, source.bottom,
                                  margins.top, margins.bottom);
    // Corners and edges first, the centre last.
    const std::pair<const Band*, const Band*> pieces[] = {
        {&columns.first, &rows.first},   {&columns.middle, &rows.first},
        {&columns.last, &rows.first},    {&columns.first, &rows.middle},
        {&columns.last, &rows.middle},   {&columns.first, &rows.last},
        {&columns.middle, &rows.last},   {&columns.last, &rows.last},
        {&columns.middle, &rows.middle},
    };
    platform::Graphics graphics(dc);
    for (const auto& [column, row] : pieces) {
        if (!column->drawn || !row->drawn)
            continue;
        // Margins larger than the part or the destination leave pieces without area;
        // those are skipped rather than drawn mirrored.
        if (column->destinationSize <= 0 || row->destinationSize <= 0 || column->sourceSize <= 0 ||
            row->sourceSize <= 0)
            continue;
        const platform::RectF target{
            static_cast<float>(column->destination), static_cast<float>(row->destination),
            static_cast<float>(column->destinationSize), static_cast<float>(row->destinationSize)};
        // Each piece maps its source rectangle onto its target, so a corner, whose source and
        // destination sizes are both the margin, is copied 1:1.
        graphics.DrawImage(image, target, static_cast<float>(column->source),
                           static_cast<float>(row->source), static_cast<float>(column->sourceSize),
                           static_cast<float>(row->sourceSize));
    }
}

platform::SizeF MeasureString(const platform::Font& font, const platform::StringFormat& format,
                              std::wstring_view text) {
    return platform::MeasureTextInk(text, font, format);
}

void PaintBuffered(HWND window, const std::function<void(HDC, int, int)>& draw) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(window, &paint);
    RECT client{};
    GetClientRect(window, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    HDC memory = CreateCompatibleDC(dc);
    // Made compatible with the window's context, not the memory one, which starts with a one-pixel
    // monochrome bitmap.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ previous = SelectObject(memory, bitmap);
    draw(memory, width, height);
    // The whole client area is copied, not only the invalid part BeginPaint reported.
    BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
    // The bitmap is taken out of the memory context before it is deleted, as GDI does not delete a
    // bitmap that is still selected.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(window, &paint);
}

} // namespace pathmere
