/*
 * Quotes text for /bin/sh and runs shell commands, collecting their merged output and exit status.
 */
#include "support/host_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandResult RunHostCommand(const std::string& command) {
    CommandResult result;
    // The subshell sends standard error of the whole command into the pipe.
    FILE* pipe = popen(("(" + command + ") 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        result.output.append(buffer, got);
    int status = pclose(pipe);
    // A failed popen or a command ended by a signal leaves status at -1.
    if (status != -1 && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    return result;
}

} // namespace testing_support
