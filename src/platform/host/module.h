// The program's own module: its path as a Windows path.
#pragma once

#include "platform/win_types.h"

// Only the program's own image exists as a module; GetModuleHandleW(nullptr) names it.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
