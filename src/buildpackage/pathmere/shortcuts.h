// The game's own shortcuts: the launcher and the uninstaller in a Start-menu folder under
// the site's program group, and the launcher on the desktop. Each is recorded for the
// uninstaller whether or not it could be made.
#pragma once

#include <string>

namespace pathmere {

class CPathmereWnd;

// installFolder ends with a backslash; icon is relative to it. Start-menu links that
// exist already are kept; the desktop link is replaced. The game's name is made one
// path component; a name that is empty then makes no shortcut at all.
void CreateGameShortcuts(CPathmereWnd& window, const std::wstring& installFolder,
                         const std::wstring& gameName, const std::wstring& icon);

// Saves the link under a temporary name, then copies it to `linkFile` without replacing
// an existing file (two attempts, through two temporary places). 1 when the link file
// was put in place, else 0; nothing is made for a missing target.
int CreateLinkViaTemp(const std::wstring& target, const std::wstring& linkFile, const wchar_t* icon,
                      int iconIndex);

// The program-files folder's "cache" folder, ending with a backslash; made when missing.
std::wstring GetLinkCacheFolder();

} // namespace pathmere
