#include "ui/uiprogress.h"

#include "ui/uiutils.h"

#include <algorithm>

namespace pathmere {

void CUIProgress::SetPos(int pos) {
    pos = std::clamp(pos, 0, range);
    if (pos == position)
        return;
    position = pos;
    Invalidate();
}

// The bar has no background of its own; the track picture is its background.
void CUIProgress::DrawBkColor(HDC) {}

void CUIProgress::DrawImage(HDC dc) {
    if (!image || hoverSource.right == hoverSource.left || hoverSource.bottom == hoverSource.top)
        return;
    float fill = static_cast<float>(rect.right - rect.left) / (range / unit) * position;
    // Even an empty bar shows both end caps of the fill.
    const LONG caps = margins.left + margins.right;
    if (static_cast<float>(caps) > fill)
        fill = static_cast<float>(caps);
    DrawImageNineGrid(dc, *image, normalSource, margins, rect);
    const RECT filled{rect.left, rect.top, rect.left + static_cast<LONG>(fill), rect.bottom};
    DrawImageNineGrid(dc, *image, hoverSource, margins, filled);
}

} // namespace pathmere
