// The question asked on a display before a game is removed.
#pragma once

#include <string>

namespace uninstall {

// Shows the question for the game in a small dialog like the installer's close question;
// true when the user confirms. False when no window could be shown.
bool ConfirmOnDisplay(const std::wstring& gameName);

} // namespace uninstall
