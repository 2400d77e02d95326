// Host programs that tests use to build or inspect files (lnkinfo, the MinGW-w64 tools,
// Wine).
#pragma once

#include <string>

namespace testing_support {

// The text in single quotes for /bin/sh, whatever it holds.
std::string ShellQuote(const std::string& text);

struct CommandResult {
    int status = -1;    // the exit status, or -1 when it did not exit normally
    std::string output; // standard output and standard error together
};

// Runs a /bin/sh command line and waits for it.
CommandResult RunHostCommand(const std::string& command);

} // namespace testing_support
