/*
 * Makes buttons answer UITYPE_BUTTON queries; other kinds go to CUIControl.
 */
#include "ui/uibutton.h"

namespace pathmere {

CUIControl* CUIButton::QueryType(int type) {
    return type == UITYPE_BUTTON ? this : CUIControl::QueryType(type);
}

} // namespace pathmere
