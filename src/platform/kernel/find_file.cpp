// Directory searches. The matching entries are read when the search starts, so later
// changes to the folder do not disturb one that is under way.
#include "platform/kernel/file_api.h"

#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/handles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
namespace {

struct FoundEntry {
    std::string hostName;
    std::wstring name;
    struct stat info;
};

class FindObject final : public KernelObject {
public:
    explicit FindObject(std::vector<FoundEntry> entries) : entries(std::move(entries)) {}

    bool ClosedByCloseHandle() const override { return false; }

    const FoundEntry* Next() {
        std::lock_guard lock(mutex);
        return next < entries.size() ? &entries[next++] : nullptr;
    }

private:
    std::mutex mutex;
    std::vector<FoundEntry> entries;
    std::size_t next = 0;
};

// '*' matches any run of characters and '?' any one; letters match regardless of case.
bool MatchWildcards(std::wstring_view pattern, std::wstring_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t star = std::wstring_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == L'*') {
            star = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == L'?' || ToUpperWide(pattern[p]) == ToUpperWide(name[n]))) {
            ++p;
            ++n;
        } else if (star != std::wstring_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

// Two rules survive from 8.3 names: a final ".*" also matches a name without an
// extension (so "*.*" matches every name), and a final "." matches only such names.
bool MatchesPattern(std::wstring_view pattern, std::wstring_view name) {
    if (MatchWildcards(pattern, name))
        return true;
    if (pattern.ends_with(L".*"))
        return MatchWildcards(pattern.substr(0, pattern.size() - 2), name);
    if (pattern.ends_with(L'.') && name.find(L'.') == std::wstring_view::npos)
        return MatchWildcards(pattern.substr(0, pattern.size() - 1), name);
    return false;
}

void FillFindData(const FoundEntry& entry, WIN32_FIND_DATAW& data) {
    data = {};
    const struct stat& info = entry.info;
    data.dwFileAttributes = AttributesFromHost(info.st_mode, entry.hostName);
    // The host keeps no creation time; the last write is the closest it has.
    data.ftCreationTime = FileTimeFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
    data.ftLastAccessTime = FileTimeFromUnix(info.st_atim.tv_sec, info.st_atim.tv_nsec);
    data.ftLastWriteTime = data.ftCreationTime;
    auto size = S_ISDIR(info.st_mode) ? 0 : static_cast<ULONGLONG>(info.st_size);
    data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data.nFileSizeLow = static_cast<DWORD>(size);
    entry.name.copy(data.cFileName, MAX_PATH - 1);
}

// Adds `hostName` when it matches and can be described. Links are followed, as
// GetFileAttributesW follows them; a dangling one is listed as itself. A host name with a
// backslash is left out: joined to its folder's path it would name another entry, such as
// "..\x" one outside the folder.
// `path` is the entry's path for fstatat against `folder`: its name, or a full path.
void AddIfMatching(int folder, const std::string& path, std::string hostName,
                   std::wstring_view pattern, std::vector<FoundEntry>& entries) {
    if (hostName.find('\\') != std::string::npos)
        return;
    std::wstring name = Utf8ToWide(hostName);
    if (name.size() >= MAX_PATH || !MatchesPattern(pattern, name))
        return;
    struct stat info;
    if (fstatat(folder, path.c_str(), &info, 0) != 0 &&
        fstatat(folder, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return; // removed while listing
    entries.push_back({std::move(hostName), std::move(name), info});
}

// The entries of `folder` (a Windows path) that match `pattern`, in the host's order,
// or nothing with the last error set.
std::optional<std::vector<FoundEntry>> ListMatching(const std::wstring& folder,
                                                    std::wstring_view pattern) {
    std::optional<std::string> host = WindowsToHostPath(folder);
    if (!host)
        return std::nullopt;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(host->c_str()), closedir);
    if (!dir) {
        bool missing = errno == ENOENT || errno == ENOTDIR;
        FailWith(missing ? ERROR_PATH_NOT_FOUND : Win32ErrorFromErrno(errno));
        return std::nullopt;
    }

    std::vector<FoundEntry> entries;
    // Every folder but a drive's root starts with "." and "..".
    if (FullWindowsPath(folder).size() > 3) {
        AddIfMatching(dirfd(dir.get()), ".", ".", pattern, entries);
        AddIfMatching(dirfd(dir.get()), "..", "..", pattern, entries);
    }
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            AddIfMatching(dirfd(dir.get()), std::string(name), std::string(name), pattern, entries);
    }
    return entries;
}

// A name without wildcards names at most one entry: it is looked up through path mapping
// instead of listing a folder that may hold many thousands of entries.
bool NamesOneEntry(std::wstring_view pattern) {
    return pattern.find_first_of(L"*?") == std::wstring_view::npos &&
           pattern.find_first_not_of(L'.') != std::wstring_view::npos;
}

std::optional<std::vector<FoundEntry>> FindNamed(const std::wstring& folder,
                                                 std::wstring_view name) {
    std::optional<std::string> host = WindowsToHostPath(folder + std::wstring(name));
    if (!host)
        return std::nullopt;
    while (host->size() > 1 && host->back() == '/')
        host->pop_back();
    std::vector<FoundEntry> entries;
    AddIfMatching(AT_FDCWD, *host, host->substr(host->rfind('/') + 1), name, entries);
    // As a listing would: a missing folder is another failure than a missing entry.
    if (entries.empty() && ErrorForPath(ENOENT, *host) == ERROR_PATH_NOT_FOUND) {
        FailWith(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    return entries;
}

} // namespace
} // namespace platform

using namespace platform;

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData) {
    if (!fileName || !findData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::wstring_view text = fileName;
    std::size_t split = text.find_last_of(L"\\/");
    if (split == std::wstring_view::npos && text.size() >= 2 && text[1] == L':')
        split = 1; // "C:name" searches C:'s current folder
    std::wstring folder =
        split == std::wstring_view::npos ? L"." : std::wstring(text.substr(0, split + 1));
    std::wstring_view pattern = split == std::wstring_view::npos ? text : text.substr(split + 1);
    // A path that ends with a separator names no entry to look for.
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }

    std::optional<std::vector<FoundEntry>> entries =
        NamesOneEntry(pattern) ? FindNamed(folder, pattern) : ListMatching(folder, pattern);
    if (!entries)
        return INVALID_HANDLE_VALUE;
    if (entries->empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindObject>(std::move(*entries));
    FillFindData(*search->Next(), *findData);
    return InsertHandle(std::move(search));
}

BOOL FindNextFileW(HANDLE findFile, LPWIN32_FIND_DATAW findData) {
    auto search = LookupHandleAs<FindObject>(findFile);
    if (!search)
        return FailWith(ERROR_INVALID_HANDLE);
    if (!findData)
        return FailWith(ERROR_INVALID_PARAMETER);
    const FoundEntry* entry = search->Next();
    if (!entry)
        return FailWith(ERROR_NO_MORE_FILES);
    FillFindData(*entry, *findData);
    return TRUE;
}

BOOL FindClose(HANDLE findFile) {
    if (!LookupHandleAs<FindObject>(findFile) || !RemoveHandle(findFile))
        return FailWith(ERROR_INVALID_HANDLE);
    return TRUE;
}
