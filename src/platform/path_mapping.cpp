/*
 * Translates between Windows paths and host paths through the drive links in the current prefix's
 * dosdevices folder. ListDrives reads those links and caches them, and FindDrive picks one by
 * letter. FullWindowsPath makes a path absolute against the current host folder, which is first
 * turned back into a Windows path. WindowsToHostPath walks the folded path down from its drive's
 * target and matches missing components without regard to case. HostToWindowsPath resolves the
 * existing part of a host path and picks the drive whose target holds it most closely. The drive
 * cache is shared by the whole process under its own mutex.
 */
#include "platform/path_mapping.h"

#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/text_encoding.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {
namespace {

wchar_t DriveLetterOf(wchar_t c) {
    // The result is 0 for any character that is not A to Z after ToUpperWide, and callers test for
    // 0 to reject it as a drive.
    wchar_t upper = ToUpperWide(c);
    return upper >= L'A' && upper <= L'Z' ? upper : 0;
}

std::string CanonicalOrSelf(const std::string& path) {
    char resolved[PATH_MAX];
    // A link that realpath cannot resolve, such as a dangling one, keeps its own path, so the
    // drive is still listed.
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The drive list is read on every path mapping, so it is cached until the dosdevices
// folder changes (adding, removing or replacing a link changes its modification time).
struct DriveCache {
    std::mutex mutex;
    // The dosdevices folder the drives were read from, so a change of prefix forces a new read.
    std::string folder;
    // The folder's modification time at that read, compared field by field in ListDrives.
    timespec modified{};
    std::vector<Drive> drives;
};

DriveCache& Cache() {
    // Allocated once and never deleted, so the cache outlives static destruction order.
    static DriveCache* cache = new DriveCache;
    return *cache;
}

std::vector<Drive> ReadDrives(const std::string& folder) {
    std::vector<Drive> drives;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return drives;
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        // Only entries named exactly "X:" count as drives; names such as "com1" or "c::" are
        // skipped.
        if (name.size() != 2 || name[1] != ':')
            continue;
        // The cast to unsigned char keeps a byte above 127 from sign-extending into a negative
        // wchar_t.
        wchar_t letter = DriveLetterOf(static_cast<unsigned char>(name[0]));
        if (!letter)
            continue;
        drives.push_back({letter, CanonicalOrSelf(folder + "/" + std::string(name))});
    }
    // readdir order is arbitrary, so the list is sorted by letter. If both "c:" and "C:" exist,
    // both entries are kept.
    std::sort(drives.begin(), drives.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return drives;
}

std::string CurrentHostFolder() {
    char buffer[PATH_MAX];
    // Falls back to the root when getcwd fails, for example when the folder has been removed.
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string("/");
}

// Windows drops trailing dots and spaces from each component of a path.
std::wstring_view StripTrailingDotsAndSpaces(std::wstring_view component) {
    while (!component.empty() && (component.back() == L'.' || component.back() == L' '))
        component.remove_suffix(1);
    return component;
}

// Appends `relative` (backslash-separated) to the components of `absolute`, folding
// "." and "..", and gives "X:\a\b", keeping a trailing backslash of `relative`.
std::wstring Fold(wchar_t drive, std::wstring_view base, std::wstring_view relative) {
    std::vector<std::wstring_view> parts;
    auto take = [&parts](std::wstring_view text) {
        std::size_t start = 0;
        // The test uses <= so the text after the last separator is visited too, even when it is
        // empty.
        while (start <= text.size()) {
            std::size_t end = std::min(text.find(L'\\', start), text.size());
            std::wstring_view part = text.substr(start, end - start);
            if (part == L"..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (part != L".") {
                // "a. " becomes "a", and a part made only of dots and spaces, such as "...",
                // vanishes. Empty parts from a leading or doubled backslash are dropped.
                part = StripTrailingDotsAndSpaces(part);
                if (!part.empty())
                    parts.push_back(part);
            }
            start = end + 1;
        }
    };
    take(base);
    take(relative);

    // Example: Fold('C', L"\\a\\b", L"..\\c\\") collects a and b, pops b for "..", adds c, and
    // gives "C:\a\c\".
    std::wstring result{drive, L':'};
    for (std::wstring_view part : parts)
        result.append(L"\\").append(part);
    // No parts gives the drive root "C:\".
    if (parts.empty() || (!relative.empty() && relative.back() == L'\\'))
        result.push_back(L'\\');
    return result;
}

// The component of `folder` that matches `name` without regard to case, if any.
std::optional<std::string> FindNoCase(const std::string& folder, const std::wstring& name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir)
        return std::nullopt;
    while (const dirent* entry = readdir(dir.get())) {
        // The first entry in readdir order wins when several names differ only in case.
        if (EqualsNoCase(Utf8ToWide(entry->d_name), name))
            return std::string(entry->d_name);
    }
    return std::nullopt;
}

} // namespace

std::vector<Drive> ListDrives() {
    const std::string folder = CurrentPrefix().DosDevices();
    struct stat info {};
    // A failed stat leaves info zeroed, so a missing folder compares as time 0 and reads as no
    // drives.
    stat(folder.c_str(), &info);

    DriveCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    if (cache.folder != folder || cache.modified.tv_sec != info.st_mtim.tv_sec ||
        cache.modified.tv_nsec != info.st_mtim.tv_nsec) {
        cache.drives = ReadDrives(folder);
        cache.folder = folder;
        cache.modified = info.st_mtim;
    }
    // A copy is returned, so callers hold nothing from the cache once the lock is released.
    return cache.drives;
}

std::optional<Drive> FindDrive(wchar_t letter) {
    // A non-letter becomes 0, which matches no listed drive.
    letter = DriveLetterOf(letter);
    for (const Drive& drive : ListDrives()) {
        if (drive.letter == letter)
            return drive;
    }
    return std::nullopt;
}

std::wstring FullWindowsPath(const std::wstring& path) {
    std::wstring text = path;
    std::replace(text.begin(), text.end(), L'/', L'\\');
    // "\\?\C:\x" has the drive colon at index 5. Erasing the four-character prefix leaves "C:\x".
    if (text.rfind(L"\\\\?\\", 0) == 0 && text.size() > 5 && text[5] == L':')
        text.erase(0, 4); // the long-path form of a drive path
    if (text.empty() || text.rfind(L"\\\\", 0) == 0)
        return {}; // UNC and device paths have no drive here

    if (text.size() >= 2 && text[1] == L':') {
        wchar_t drive = DriveLetterOf(text[0]);
        if (!drive)
            return {};
        std::wstring_view rest = std::wstring_view(text).substr(2);
        if (!rest.empty() && rest[0] == L'\\')
            return Fold(drive, L"", rest);
        // "D:name" is relative to the current folder when that is on D:, else to D:'s root.
        std::wstring current = HostToWindowsPath(CurrentHostFolder());
        // Example: with the current folder at "D:\work", "D:sub" gives "D:\work\sub" and "E:sub"
        // gives "E:\sub".
        if (!current.empty() && DriveLetterOf(current[0]) == drive)
            return Fold(drive, std::wstring_view(current).substr(2), rest);
        return Fold(drive, L"", rest);
    }

    std::wstring current = HostToWindowsPath(CurrentHostFolder());
    if (current.empty())
        return {};
    // A rooted path without a drive, such as "\x", goes on the current folder's drive.
    if (text[0] == L'\\')
        return Fold(current[0], L"", text);
    // Example: with the current folder at "C:\w", "a\b" gives "C:\w\a\b".
    return Fold(current[0], std::wstring_view(current).substr(2), text);
}

std::optional<std::string> WindowsToHostPath(const std::wstring& path) {
    std::wstring full = FullWindowsPath(path);
    if (full.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    std::optional<Drive> drive = FindDrive(full[0]);
    if (!drive) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }

    // A target of "/" becomes empty, so that appending "/" + component gives "/x" and not "//x".
    std::string host = drive->target == "/" ? "" : drive->target;
    bool existing = true; // once a level is missing, nothing below it can exist
    // Every result of Fold starts with "X:\", so components begin at index 3.
    std::size_t start = 3;
    while (start < full.size()) {
        std::size_t end = std::min(full.find(L'\\', start), full.size());
        std::wstring component = full.substr(start, end - start);
        std::string spelled = WideToUtf8(component);
        std::string candidate = host + "/" + spelled;
        struct stat info;
        // lstat lets a dangling link count as existing with its exact spelling. Only a missing
        // exact spelling triggers the case-blind search. After the first miss, later components
        // are appended as written without further lookups.
        if (existing && lstat(candidate.c_str(), &info) != 0) {
            if (std::optional<std::string> found = FindNoCase(host.empty() ? "/" : host, component))
                candidate = host + "/" + *found;
            else
                existing = false;
        }
        // Example: with target "/p/drive_c" holding "windows", "C:\Windows\New\x.txt" gives
        // "/p/drive_c/windows/New/x.txt".
        host = std::move(candidate);
        start = end + 1;
    }
    // A drive mapped to "/" yields "/" for its root, and a trailing backslash is kept as a
    // trailing slash.
    if (host.empty() || full.back() == L'\\')
        host.push_back('/');
    return host;
}

std::wstring HostToWindowsPath(const std::string& hostPath) {
    std::string absolute = hostPath;
    if (absolute.empty() || absolute[0] != '/')
        absolute = CurrentHostFolder() + "/" + absolute;
    // Trailing slashes are stripped, but a lone "/" is kept.
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();

    // Resolve the longest part that exists, so that links (the prefix's own among
    // them) lead to the drive that really holds the file; keep the rest as written.
    std::string head = absolute;
    std::string tail;
    // Each failed realpath moves the last component from head to tail. Example: if only
    // "/p/drive_c" exists, "/p/drive_c/new/f" ends with head "/p/drive_c" and tail "/new/f".
    for (;;) {
        char resolved[PATH_MAX];
        if (realpath(head.c_str(), resolved)) {
            head = resolved;
            break;
        }
        std::size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || head == "/") {
            head = "/";
            break;
        }
        tail = head.substr(slash) + tail;
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
    // When head is "/" the tail alone is used, to avoid a doubled slash.
    std::string full = head == "/" ? tail : head + tail;

    const Drive* best = nullptr;
    std::string rest;
    std::vector<Drive> drives = ListDrives();
    for (const Drive& drive : drives) {
        const std::string& target = drive.target;
        // A target of "/" holds every path. Any other target must end at a component boundary, so
        // "/p/drive_c" does not match "/p/drive_cx".
        bool under =
            target == "/" || (full.rfind(target, 0) == 0 &&
                              (full.size() == target.size() || full[target.size()] == '/'));
        // The longest target wins. The test is strict, so on a tie the earlier letter in the
        // sorted list is kept.
        if (under && (!best || target.size() > best->target.size())) {
            best = &drive;
            rest = target == "/" ? full : full.substr(target.size());
        }
    }
    if (!best)
        return {};

    std::wstring components = Utf8ToWide(rest);
    std::replace(components.begin(), components.end(), L'/', L'\\');
    // Fold "." and ".." and repeated separators the unresolved tail may still carry.
    return Fold(best->letter, components, L"");
}

} // namespace platform
