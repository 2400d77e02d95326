// Whether the runtime that a runtime installer stands for is present already: the
// installer is recognised by a known file name in its path, and that runtime's own test
// reads the registry and a few files. Nothing is changed and nothing is remembered between
// calls; every failure to read counts as "not installed".
#pragma once

#include "platform/windows.h"

#include <string>

namespace pathmere {

struct RuntimeVersion {
    DWORD major = 0;
    DWORD minor = 0;
    DWORD build = 0;
    DWORD revision = 0;
};

// The first known installer name (case-sensitive) found in the path decides which test
// answers; a path with none is not installed.
bool IsRuntimeInstalled(const std::wstring& installerPath);

// Flag words, one bit a runtime version (and service-pack level where there are several).
DWORD DetectVcRuntimes();
DWORD DetectDotNet();
DWORD DetectXna();

// productCode without braces. Asks the Windows Installer when there is one, else looks
// for the product's Uninstall key in both registry views.
bool IsProductInstalled(const std::wstring& productCode);

// The first four "."-separated fields that are not empty, as numbers (leading digits, 0
// when none) into major, minor, build and revision; false when every field is empty.
bool ParseVersionString(const std::wstring& text, RuntimeVersion& version);

} // namespace pathmere
