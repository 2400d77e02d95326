// The question asked on a display before a game is removed.
#pragma once

#include <optional>
#include <string>

namespace uninstall {

// Asks in the installer's question box whether the game is to be removed: true when the
// user confirms, false when not; nothing when no display could be opened.
std::optional<bool> ConfirmOnDisplay(const std::wstring& gameName);

} // namespace uninstall
