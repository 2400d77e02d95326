// The Linux program's own options, taken out of the argument list before the program reads
// its Windows-style command line, as Wine takes its options before a Windows program's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ProgramIdentity {
    std::string_view name;    // as messages name the program
    std::string_view version; // what --version prints after the name
    std::string_view usage;   // what --help prints
};

// Reads the host options: "--package DIR" (or "--package=DIR") places the program in DIR
// (PlaceModuleIn), "--help" and "--version" print and end, "--" ends the options, and any
// other argument that starts with "--" is a usage error. Everything else is left, in order,
// for ProgramArguments. Returns the exit status when the process is to end at once: 0 after
// help or version, 2 after a usage error (reported on standard error).
std::optional<int> TakeHostOptions(int argc, const char* const* argv,
                                   const ProgramIdentity& program);

// The arguments of the program's Windows-style command line: what TakeHostOptions left,
// else every argument after the program's own path.
std::vector<std::wstring> ProgramArguments();

} // namespace platform
