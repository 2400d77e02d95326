// A progress bar: the normal source of its image is the track, the hover source the
// fill, which grows with the position and always shows its end caps.
#pragma once

#include "ui/uicontrol.h"

namespace pathmere {

class CUIProgress : public CUIControl {
public:
    // Clamps to 0..range and repaints only when the position changes.
    void SetPos(int pos);
    int GetPos() const { return position; }

protected:
    void DrawBkColor(HDC dc) override;
    void DrawImage(HDC dc) override;

private:
    int unit = 1;
    int range = 100;
    int position = 0;
    int tileWidth = 0; // 0: the fill is one stretched piece
};

} // namespace pathmere
