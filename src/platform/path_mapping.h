// Windows paths inside the program, host paths outside. A Windows path reaches the host
// through its drive's dosdevices link; each component that does not exist with exactly
// that case is looked up without regard to case, as Windows would find it, and a
// component that does not exist at all keeps its spelling.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct Drive {
    wchar_t letter;     // upper case, 'A' to 'Z'
    std::string target; // canonical host folder the link points to
};

// Every dosdevices/<letter>: link of the current prefix, in alphabetical order.
std::vector<Drive> ListDrives();
std::optional<Drive> FindDrive(wchar_t letter);

// The absolute, normalised form of a Windows path as GetFullPathNameW gives it: a
// relative path is taken against the current folder, both separators are accepted, and
// "." and ".." components are folded. An empty result means the path is malformed
// (empty, or a UNC or device path, which the emulation does not know).
std::wstring FullWindowsPath(const std::wstring& path);

// The host path of a Windows path, or nothing (with the last error set to
// ERROR_PATH_NOT_FOUND or ERROR_INVALID_NAME) when its drive does not exist or it is
// malformed.
std::optional<std::string> WindowsToHostPath(const std::wstring& path);

// The Windows path of a host path, through the drive whose target is the longest
// prefix of it; relative host paths are taken against the current folder.
std::wstring HostToWindowsPath(const std::string& hostPath);

} // namespace platform
