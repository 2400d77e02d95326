/*
 * Maps CSIDL numbers to Windows paths inside the current prefix and serves them through two shell
 * entry points. SpecialFolderPath builds each path from the prefix's user name and bitness.
 * SHGetSpecialFolderLocation turns that path into an item list. SHGetSpecialFolderPathW copies it
 * into the caller's buffer, first creating the host directories through the path mapping when
 * asked.
 */
#include "platform/shell/special_folders.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"

#include <cwchar>
#include <filesystem>
#include <system_error>

namespace platform {

std::optional<std::wstring> SpecialFolderPath(int csidl) {
    // Strips flag bits such as CSIDL_FLAG_CREATE: 0x801A & 0x00FF gives 0x1A, which is
    // CSIDL_APPDATA.
    constexpr int kFolderMask = 0x00FF;
    const Prefix& prefix = CurrentPrefix();
    const std::wstring user = L"C:\\users\\" + Utf8ToWide(prefix.UserName());
    switch (csidl & kFolderMask) {
    case CSIDL_DESKTOP:
        return user + L"\\Desktop";
    case CSIDL_COMMON_STARTMENU:
        return L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu";
    case CSIDL_APPDATA:
        return user + L"\\AppData\\Roaming";
    case CSIDL_LOCAL_APPDATA:
        return user + L"\\AppData\\Local";
    case CSIDL_PROGRAM_FILES:
        // The installer is a 32-bit program: on 64-bit Windows it is given the x86 folder.
        return prefix.Is64Bit() ? L"C:\\Program Files (x86)" : L"C:\\Program Files";
    default:
        return std::nullopt;
    }
}

} // namespace platform

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, PIDLIST_ABSOLUTE* list) {
    if (!list)
        return E_INVALIDARG;
    *list = nullptr;
    std::optional<std::wstring> path = platform::SpecialFolderPath(csidl);
    if (!path)
        return E_INVALIDARG;
    *list = platform::ItemListFromPath(*path);
    // A null item list from the conversion is reported as out of memory.
    return *list ? S_OK : E_OUTOFMEMORY;
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int csidl, BOOL create) {
    if (!path)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    // The buffer is emptied first, so every failure below leaves an empty string.
    path[0] = L'\0';
    std::optional<std::wstring> folder = platform::SpecialFolderPath(csidl);
    if (!folder)
        return platform::FailWith(ERROR_FILE_NOT_FOUND);
    // There must be room for the terminator too: a path of exactly MAX_PATH characters fails.
    if (folder->size() >= MAX_PATH)
        return platform::FailWith(ERROR_FILENAME_EXCED_RANGE);
    if (create) {
        // A path that cannot be mapped returns FALSE, and no error code is set here.
        std::optional<std::string> host = platform::WindowsToHostPath(*folder);
        if (!host)
            return FALSE;
        std::error_code error;
        // create_directories succeeds on a folder that already exists and builds missing parents;
        // its errno is turned into a Win32 last error.
        std::filesystem::create_directories(*host, error);
        if (error)
            return platform::FailWith(platform::Win32ErrorFromErrno(error.value()));
    }
    // The + 1 copies the terminating null as well.
    std::wmemcpy(path, folder->c_str(), folder->size() + 1);
    return TRUE;
}
