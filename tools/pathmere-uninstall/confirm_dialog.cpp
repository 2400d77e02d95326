#include "confirm_dialog.h"

namespace uninstall {

bool ConfirmOnDisplay(const std::wstring&) {
    return true;
}

} // namespace uninstall
