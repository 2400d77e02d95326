// Small Windows programs built for tests with the MinGW-w64 tools, for readers of PE files.
#pragma once

#include <string>

namespace testing_support {

// The MinGW-w64 tool prefixes: 64-bit (PE32+) and 32-bit (PE32).
inline const char* const kMingwToolchains[] = {"x86_64-w64-mingw32", "i686-w64-mingw32"};

// Builds <folder>/<name>-<toolchain>.exe, an empty program with the resources of
// `resourceScript` (UTF-8; none when empty), which may name files in `folder`. Returns
// "" or the failing step with its output.
std::string BuildMingwProgram(const std::string& folder, const std::string& name,
                              const std::string& resourceScript, const std::string& toolchain);

} // namespace testing_support
