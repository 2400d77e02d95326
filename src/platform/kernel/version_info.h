// Version resources of Windows executables (PE files, 32- and 64-bit), read from the file
// itself: the VS_VERSIONINFO resource (type RT_VERSION, id 1, its first language) and
// the queries into it.
//
// The block GetFileVersionInfoW fills starts with the resource's bytes as the file holds
// them. Their strings are UTF-16, while this program's wide strings are not, so the block
// reserves room behind them (GetFileVersionInfoSizeW counts it) where VerQueryValueW puts
// the wide form of each string it hands out, much as Windows reserves room there for the
// ANSI forms. A block filled with less than the reported size answers no strings.
#pragma once

#include "platform/win_types.h"

constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

struct VS_FIXEDFILEINFO {
    DWORD dwSignature;
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
};

// 0 with the last error set when the file cannot be read, is no PE file or has no
// resources (ERROR_RESOURCE_DATA_NOT_FOUND), or has resources but no version
// (ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND).
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data);

// Sub-blocks are named by their keys, matched without regard to case: "\" is the
// VS_FIXEDFILEINFO, "\VarFileInfo\Translation" the array of language and code page
// pairs (length in bytes), "\StringFileInfo\040904b0\FileVersion" a string (length in
// characters, its terminating NUL included as the resource counts it).
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* length);
