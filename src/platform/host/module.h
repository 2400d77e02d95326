// The program's own module: its path as a Windows path.
#pragma once

#include "platform/win_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Only the program's own image exists as a module; GetModuleHandleW(nullptr) names it.
HMODULE GetModuleHandleW(LPCWSTR moduleName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);

namespace platform {

// Makes the program behave as a copy of itself placed in the host folder `folder` (an
// absolute path): GetModuleFileNameW names that copy, and starting that copy starts this
// executable with "--package folder". Called before any thread starts.
void PlaceModuleIn(const std::string& folder);
// The folder given to PlaceModuleIn, else empty.
const std::string& PlacedModuleFolder();
// The host argument vector that starts the program at `windowsPath` when that is the
// placed copy of this one; nothing otherwise.
std::optional<std::vector<std::string>> PlacedModuleLaunch(std::wstring_view windowsPath);

} // namespace platform
