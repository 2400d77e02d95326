// Drawing helpers shared by the controls and the windows that hold them: an image part
// scaled with a fixed frame, the ink size of a text, and painting through a buffer.
#pragma once

#include "platform/gdi/graphics.h"
#include "platform/windows.h"

#include <functional>
#include <string_view>

namespace pathmere {

class CUIUtils {
public:
    virtual ~CUIUtils() = default;
};

// Draws the part `source` of `image` into `destination` so that a frame of the widths in
// `margins` (left, top, right, bottom) keeps its pixel size: corners are copied 1:1, the
// top and bottom edges stretch horizontally, the left and right edges vertically, and
// the centre both ways. With zero margins the whole part is stretched as one piece.
void DrawImageNineGrid(HDC dc, const platform::Image& image, const RECT& source,
                       const RECT& margins, const RECT& destination);

// The size of the ink of `text`, not of its layout box.
platform::SizeF MeasureString(const platform::Font& font, const platform::StringFormat& format,
                              std::wstring_view text);

// Answers WM_PAINT through an off-screen bitmap of the client size, so that controls
// drawn over each other never flicker; `draw` gets the memory context and the size.
void PaintBuffered(HWND window, const std::function<void(HDC, int, int)>& draw);

} // namespace pathmere
