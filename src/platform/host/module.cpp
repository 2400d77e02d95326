#include "platform/host/module.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace {
// The value Windows gives a program's own image by default; any non-null value serves.
HMODULE const ownImage = reinterpret_cast<HMODULE>(0x400000);
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;

std::string placedFolder;

std::optional<std::string> ExecutablePath() {
    char host[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
    if (length < 0)
        return std::nullopt;
    return std::string(host, static_cast<std::size_t>(length));
}

// Where the program counts as running from: the executable, or its copy in the placed folder.
std::optional<std::string> ModuleHostPath() {
    std::optional<std::string> path = ExecutablePath();
    if (!path || placedFolder.empty())
        return path;
    const std::string name = path->substr(path->rfind('/') + 1);
    return placedFolder.back() == '/' ? placedFolder + name : placedFolder + '/' + name;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return ownImage;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    if (module && module != ownImage) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::optional<std::string> host = ModuleHostPath();
    if (!host)
        return platform::FailWithErrno();
    std::wstring path = platform::HostToWindowsPath(*host);

    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // As on Windows: a path that does not fit is cut, still terminated, and the full
    // buffer size is returned with ERROR_INSUFFICIENT_BUFFER.
    if (path.size() >= size) {
        path.copy(fileName, size - 1);
        fileName[size - 1] = L'\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    path.copy(fileName, path.size());
    fileName[path.size()] = L'\0';
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(path.size());
}

namespace platform {

void PlaceModuleIn(const std::string& folder) {
    placedFolder = folder;
    while (placedFolder.size() > 1 && placedFolder.back() == '/')
        placedFolder.pop_back();
}

const std::string& PlacedModuleFolder() {
    return placedFolder;
}

std::optional<std::vector<std::string>> PlacedModuleLaunch(std::wstring_view windowsPath) {
    std::optional<std::string> module = ModuleHostPath();
    std::optional<std::string> executable = ExecutablePath();
    if (placedFolder.empty() || !module || !executable ||
        !EqualsNoCase(windowsPath, HostToWindowsPath(*module)))
        return std::nullopt;
    return std::vector<std::string>{*executable, "--package", placedFolder};
}

} // namespace platform
