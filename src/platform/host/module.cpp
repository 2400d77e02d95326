#include "platform/host/module.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace {
// The value Windows gives a program's own image by default; any non-null value serves.
HMODULE const ownImage = reinterpret_cast<HMODULE>(0x400000);
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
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
    char host[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", host, sizeof host - 1);
    if (length < 0)
        return platform::FailWithErrno();
    std::wstring path =
        platform::HostToWindowsPath(std::string(host, static_cast<std::size_t>(length)));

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
