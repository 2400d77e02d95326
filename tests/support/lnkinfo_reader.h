// What lnkinfo, a reader of .lnk files written by others, finds in a link we made.
#pragma once

#include "support/host_command.h"

#include <map>
#include <sstream>
#include <string>

namespace testing_support {

// The link's top-level fields by their labels ("Local path", "Working directory",
// "Command line arguments", "Icon location", "Icon index"); empty when lnkinfo fails.
inline std::map<std::string, std::string> ReadLinkFields(const std::string& hostPath) {
    std::map<std::string, std::string> fields;
    CommandResult result = RunHostCommand("lnkinfo " + ShellQuote(hostPath));
    if (result.status != 0)
        return fields;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // Fields of the link itself are indented once; those of its shell items deeper.
        if (line.size() < 2 || line[0] != '\t' || line[1] == '\t')
            continue;
        std::size_t labelEnd = line.find('\t', 1);
        std::size_t colon = line.find(": ", labelEnd);
        if (labelEnd == std::string::npos || colon == std::string::npos)
            continue;
        fields.emplace(line.substr(1, labelEnd - 1), line.substr(colon + 2));
    }
    return fields;
}

} // namespace testing_support
