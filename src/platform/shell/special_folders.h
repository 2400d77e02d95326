// The shell's special folders by CSIDL number, placed in the prefix as a Wine prefix
// places them. Only folders the prefix has are known; any other number fails.
#pragma once

#include "platform/shell/com_base.h"
#include "platform/shell/item_lists.h"
#include "platform/user/window.h"
#include "platform/win_types.h"

#include <optional>
#include <string>

constexpr int CSIDL_DESKTOP = 0x0000;          // the user's desktop
constexpr int CSIDL_COMMON_STARTMENU = 0x0016; // all users' Start menu
constexpr int CSIDL_APPDATA = 0x001A;          // the user's roaming application data
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;    // the user's local application data
constexpr int CSIDL_PROGRAM_FILES = 0x0026;    // the one a 32-bit program installs into
constexpr int CSIDL_FLAG_CREATE = 0x8000;

// The folder's item list, to be freed with CoTaskMemFree; E_INVALIDARG (and a null list)
// for a number the prefix has no folder for.
HRESULT SHGetSpecialFolderLocation(HWND owner, int csidl, PIDLIST_ABSOLUTE* list);
// The folder's path into `path` (MAX_PATH characters), without a trailing backslash.
// With `create`, a missing folder is made, with the folders above it.
BOOL SHGetSpecialFolderPathW(HWND owner, LPWSTR path, int csidl, BOOL create);

namespace platform {

// The Windows path of the folder in the current prefix, or nothing for an unknown
// number. CSIDL_FLAG_CREATE and the other flag bits are not part of the number.
std::optional<std::wstring> SpecialFolderPath(int csidl);

} // namespace platform
