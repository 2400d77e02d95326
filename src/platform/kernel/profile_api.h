// INI profile functions. A file is UTF-16LE with a byte-order mark, UTF-8 with a
// byte-order mark, or text in the ANSI code page; writing keeps the file's encoding and
// every line it does not change byte for byte, and replaces the file atomically.
// A bare file name (no folder) lives in the prefix's Windows folder.
#pragma once

#include "platform/win_types.h"

#include <cstddef>

namespace platform {

// No INI file comes near this size, and a file's parsed lines can cost up to a hundred
// times its size in memory. A larger file, or one that is no regular file (a folder, a
// FIFO, a device), reads as missing; a write to it fails and leaves it as it is.
constexpr std::size_t kMaxProfileFileSize = 256 << 10;

} // namespace platform

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                               LPWSTR returnedString, DWORD size, LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName);
