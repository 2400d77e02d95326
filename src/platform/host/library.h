// Loadable libraries: a Windows path to a host shared object, loaded with the host's
// dynamic loader.
#pragma once

#include "platform/win_types.h"

using FARPROC = LONG_PTR (*)();

constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// The library's symbols stay private to it (they never serve other libraries), and
// everything is bound at load time, so a library that lacks a symbol fails here and
// not in the middle of a call.
HMODULE LoadLibraryW(LPCWSTR fileName);
// Only modules that LoadLibraryW returned are known; any other fails with
// ERROR_INVALID_HANDLE.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);
