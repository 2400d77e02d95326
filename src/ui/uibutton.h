// A push button: a control that the manager recognises as one, so that pressing it
// never starts moving the window.
#pragma once

#include "ui/uicontrol.h"

namespace pathmere {

constexpr int UIBUTTON_PUSH = 0;

class CUIButton : public CUIControl {
public:
    CUIControl* QueryType(int type) override;

private:
    int mode = UIBUTTON_PUSH;
};

} // namespace pathmere
