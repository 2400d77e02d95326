// A throwaway prefix for the whole run of a fuzz target, in memory where the machine has
// /dev/shm: each input is written to a file in it, many times a second.
#pragma once

#include "platform/host/prefix.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzzing {

// Makes the prefix, current from now on and removed at exit, with the desktop bridge off;
// returns the host path of its drive C.
inline std::string MakeFuzzPrefix() {
    static std::string root;
    std::string pattern =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/pathmere-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    root = pattern;
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    });
    setenv("PATHMERE_PREFIX", root.c_str(), 1);
    // Links the inputs place in the prefix's Start menu stay out of the user's desktop.
    setenv("PATHMERE_DESKTOP", "0", 1);
    return platform::CurrentPrefix().DriveC();
}

} // namespace fuzzing
