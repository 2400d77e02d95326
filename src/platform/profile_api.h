// INI profile functions. A file is UTF-16LE with a byte-order mark, UTF-8 with a
// byte-order mark, or text in the ANSI code page; writing keeps the file's encoding and
// every line it does not change byte for byte, and replaces the file atomically.
// A bare file name (no folder) lives in the prefix's Windows folder.
#pragma once

#include "platform/win_types.h"

DWORD GetPrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR defaultValue,
                               LPWSTR returnedString, DWORD size, LPCWSTR fileName);
BOOL WritePrivateProfileStringW(LPCWSTR appName, LPCWSTR keyName, LPCWSTR value, LPCWSTR fileName);
