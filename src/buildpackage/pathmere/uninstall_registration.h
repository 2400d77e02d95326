// What an install leaves for the uninstaller and for Windows: the game record under the
// site's registry key, "Unist.xml" in the install folder, and the game's entry in the
// list of installed programs; and whether that entry exists already. A record that cannot
// be written says so in a line on standard output and makes its call return false.
#pragma once

#include <string>

namespace pathmere {

class CPathmereWnd;

// HKEY_LOCAL_MACHINE\SOFTWARE\tarvel\<package name>: "ICO", "YouXiMing", "ZhuChengXu".
// The key is recorded as an uninstall item (kind 6) even when it could not be written.
bool WriteGameRecord(CPathmereWnd& window, const std::wstring& iconPath,
                     const std::wstring& gameName, const std::wstring& mainProgram);
// The window's uninstall items as "Unist.xml" in its install folder, replacing an older
// file at once; an older file stays as it was when the new one cannot be written. The
// script's new registry values join the package's registry journal.
bool WriteUninstallFile(CPathmereWnd& window);
// HKEY_CURRENT_USER\...\Uninstall\<package name>: "DisplayName", "UninstallString"
// (the uninstaller in installFolder, which ends with a backslash) and "DisplayIcon".
bool WriteUninstallEntry(CPathmereWnd& window, const std::wstring& displayName,
                         const std::wstring& installFolder, const std::wstring& iconPath);
// True when the current user's Uninstall list has a subkey named like the package,
// without regard to case.
bool IsAlreadyInstalled(CPathmereWnd& window);

} // namespace pathmere
