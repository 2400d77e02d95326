// Stateless shell, registry and system helpers: special folders, the system's bitness,
// version-resource strings, shell links and registry strings. None throws; failures
// show only in the result.
#pragma once

#include "platform/windows.h"

#include <string>

namespace pathmere {

// The folder's path without a trailing backslash; empty for a folder the shell does not know.
std::wstring GetSpecialFolderPath(int csidl);
// True on 64-bit Windows, also for this 32-bit program running there.
bool Is64BitWindows();
// One string of the file's version resource in its first translation, e.g. "FileVersion";
// empty when the file has no version resource, no translation or no such value.
std::wstring GetFileVersionString(const std::wstring& file, const std::wstring& valueName);

// A link to `target` working in the target's folder, with `icon` (when not null, even
// when empty) at index 0 and `arguments`; an existing link file is replaced. False only
// when the link object cannot be made or the file cannot be saved.
bool CreateShellLink(const std::wstring& target, const std::wstring& linkFile, const wchar_t* icon,
                     const std::wstring& arguments);
// Like CreateShellLink, but strict: a null target or link file, or any setter that fails,
// gives false. The icon's short path is used, with `iconIndex`; null arguments are not set.
bool CreateShellLinkShortIcon(const wchar_t* target, const wchar_t* linkFile, const wchar_t* icon,
                              int iconIndex, const wchar_t* arguments);

// What WriteRegistryStringIfAbsent made: the value, and how many of the key path's last
// levels (as RegistryKeyLevels counts them) did not exist before.
struct RegistryStringCreation {
    bool valueCreated = false;
    int keyLevelsCreated = 0;
};

// Stores `text` as a REG_SZ value unless the value exists already, creating the key when
// it is missing; `creation`, when given, says what was made. Always 1.
int WriteRegistryStringIfAbsent(HKEY root, const std::wstring& keyPath,
                                const std::wstring& valueName, const std::wstring& text,
                                RegistryStringCreation* creation = nullptr);

} // namespace pathmere
