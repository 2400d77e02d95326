/*
 * Reads PATHMERE_DEBUG once, on the first call to Tracing, into a mask with one bit per TraceArea.
 * Trace checks that mask and, when the area's bit is set, writes a single formatted line to
 * standard error.
 */
#include "platform/host/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// Indexed by TraceArea's value, so this order must match the enum's; bit i of the mask stands for
// kAreaNames[i].
constexpr std::string_view kAreaNames[] = {"path", "library", "registry", "shell"};

unsigned ReadTracedAreas() {
    const char* setting = std::getenv("PATHMERE_DEBUG");
    if (!setting)
        return 0;
    unsigned areas = 0;
    std::string_view rest = setting;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view word = rest.substr(0, comma);
        for (std::size_t i = 0; i < std::size(kAreaNames); ++i) {
            // Unknown or empty words set no bit, so "registry,,x" gives only bit 2, while "all"
            // sets every bit.
            if (word == kAreaNames[i] || word == "all")
                areas |= 1u << i;
        }
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return areas;
}

} // namespace

bool Tracing(TraceArea area) {
    static const unsigned areas = ReadTracedAreas();
    return (areas >> static_cast<unsigned>(area)) & 1u;
}

void Trace(TraceArea area, std::string_view what) {
    if (!Tracing(area))
        return;
    std::string line = "pathmere: ";
    line.append(kAreaNames[static_cast<unsigned>(area)]).append(": ").append(what).append("\n");
    std::fwrite(line.data(), 1, line.size(), stderr);
}

} // namespace platform
