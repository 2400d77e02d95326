// Where the Linux desktop keeps a user's files: the XDG base directories and the user's
// desktop folder, as the desktop itself finds them.
#pragma once

#include <string>

namespace platform {

// $HOME, else the password database's home folder of the effective user.
std::string HomeFolder();

// $XDG_DATA_HOME, else ~/.local/share. A relative value is ignored, as XDG requires.
std::string XdgDataHome();
// $XDG_CONFIG_HOME, else ~/.config, with the same rule.
std::string XdgConfigHome();
// $XDG_STATE_HOME, else ~/.local/state, with the same rule.
std::string XdgStateHome();
// $XDG_CACHE_HOME, else ~/.cache, with the same rule.
std::string XdgCacheHome();

// The user's desktop folder as `xdg-user-dir DESKTOP` answers: the XDG_DESKTOP_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs ("$HOME/..." or an absolute path), else ~/Desktop.
std::string XdgDesktopFolder();

} // namespace platform
