// A fuzz prefix for targets whose inputs name paths and programs: nothing an input names
// may reach the host's own files, and no program may be started.
#pragma once

#include "fuzz_prefix.h"

#include "platform/shell/shell_execute.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fuzzing {

// The fuzz prefix, with its drive Z:, which a prefix points at the host's root, pointing
// at a folder inside it instead; the current folder, against which relative paths are
// taken, is C:\cwd. Program starts are turned off. Returns the host path of drive C.
inline std::string MakeSandboxPrefix() {
    namespace fs = std::filesystem;
    const std::string driveC = MakeFuzzPrefix();
    const platform::Prefix& prefix = platform::CurrentPrefix();
    const std::string hostRoot = prefix.Root() + "/host_root";
    const std::string driveZ = prefix.DosDevices() + "/z:";
    std::error_code error;
    fs::create_directories(hostRoot, error);
    fs::remove(driveZ, error);
    fs::create_directory_symlink(hostRoot, driveZ, error);
    fs::create_directories(driveC + "/cwd", error);
    if (error || fs::read_symlink(driveZ) != hostRoot || chdir((driveC + "/cwd").c_str()) != 0)
        std::abort();
    platform::SetProcessStartsAllowed(false);
    return driveC;
}

} // namespace fuzzing
