// Task memory and the shell's item lists, which the shell calls use to hand out folders.
// An item list made here holds one item: a Windows path (empty for a folder that has no
// file-system path).
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

using USHORT = std::uint16_t;
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

LPVOID CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(LPVOID memory);
void ILFree(PIDLIST_ABSOLUTE list);

// Copies the list's path into `path` (MAX_PATH characters); FALSE, with an empty `path`,
// for a list without a file-system path or one that does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);

namespace platform {

// The item list of a folder, for the shell calls that hand out folders. `windowsPath` may
// be empty for a folder without a file-system path. Free the result with CoTaskMemFree.
PIDLIST_ABSOLUTE ItemListFromPath(const std::wstring& windowsPath);

} // namespace platform
