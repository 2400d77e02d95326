// Windows paths inside the program, host paths outside. A Windows path reaches the host
// through its drive's dosdevices link; each component that does not exist with exactly
// that case is looked up without regard to case, as Windows would find it, and a
// component that does not exist at all keeps its spelling.
#pragma once

#include <cstdint>
#include <memory>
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

// How many times path mapping has read a whole folder to find a name without regard to
// case. A folder's names are kept once read, until the folder changes other than
// through this layer, so the count follows the folders looked in, not the paths mapped.
std::uint64_t DirectoryScanCount();

struct FolderNames;

// Keeps the names path mapping keeps of a folder in step with an entry this layer makes
// or removes in it, so that the change costs no new read of the folder. Made just
// before the change with the entry's host path; Added() or Removed() once the change is
// done. Without either (the change failed), the folder is read again at its next
// lookup if it changed. Another process's changes are seen by the folder's modification
// time.
class FolderChange {
public:
    explicit FolderChange(const std::string& entryHostPath);
    ~FolderChange();
    FolderChange(const FolderChange&) = delete;
    FolderChange& operator=(const FolderChange&) = delete;

    void Added();
    void Removed();

private:
    void Finish(bool added);

    std::string folder;
    std::string name;
    std::shared_ptr<FolderNames> names; // null when the folder's names are not kept
};

} // namespace platform
