// What this process holds in memory, for tests of what code keeps resident.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace testing_support {

// The resident set in bytes: mapped file pages and anonymous memory alike.
inline long long ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// The resident part, in bytes, of the one mapping that holds `address` (0 when none does):
// unlike the whole resident set, it moves with nothing but the pages of that mapping.
inline long long ResidentBytesOfMappingAt(const void* address) {
    const auto at = reinterpret_cast<unsigned long>(address);
    std::ifstream smaps("/proc/self/smaps");
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long begin = 0, end = 0;
        long long kib = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &begin, &end) == 2)
            inside = begin <= at && at < end;
        else if (inside && std::sscanf(line.c_str(), "Rss: %lld kB", &kib) == 1)
            return kib * 1024;
    }
    return 0;
}

} // namespace testing_support
