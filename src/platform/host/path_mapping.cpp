#include "platform/host/path_mapping.h"

#include "platform/host/last_error.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/host/trace.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {
namespace {

wchar_t DriveLetterOf(wchar_t c) {
    wchar_t upper = ToUpperWide(c);
    return upper >= L'A' && upper <= L'Z' ? upper : 0;
}

std::string CanonicalOrSelf(const std::string& path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// The drive list is read on every path mapping, so it is cached until the dosdevices
// folder changes (adding, removing or replacing a link changes its modification time).
struct DriveCache {
    std::mutex mutex;
    std::string folder;
    timespec modified{};
    std::vector<Drive> drives;
};

DriveCache& Cache() {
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
        if (name.size() != 2 || name[1] != ':')
            continue;
        wchar_t letter = DriveLetterOf(static_cast<unsigned char>(name[0]));
        if (!letter)
            continue;
        drives.push_back({letter, CanonicalOrSelf(folder + "/" + std::string(name))});
    }
    std::sort(drives.begin(), drives.end(),
              [](const Drive& a, const Drive& b) { return a.letter < b.letter; });
    return drives;
}

std::string CurrentHostFolder() {
    char buffer[PATH_MAX];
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
        while (start <= text.size()) {
            std::size_t end = std::min(text.find(L'\\', start), text.size());
            std::wstring_view part = text.substr(start, end - start);
            if (part == L"..") {
                if (!parts.empty())
                    parts.pop_back();
            } else if (part != L".") {
                part = StripTrailingDotsAndSpaces(part);
                if (!part.empty())
                    parts.push_back(part);
            }
            start = end + 1;
        }
    };
    take(base);
    take(relative);

    std::wstring result{drive, L':'};
    for (std::wstring_view part : parts)
        result.append(L"\\").append(part);
    if (parts.empty() || (!relative.empty() && relative.back() == L'\\'))
        result.push_back(L'\\');
    return result;
}

// What tells one folder from another, and whether it changed since its names were read.
// Size and link count change with every entry on some file systems whose times are
// coarse.
struct FolderState {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    off_t size = 0;
    nlink_t links = 0;
};

FolderState StateOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_mtim, info.st_size, info.st_nlink};
}

bool SameFolder(const FolderState& a, const FolderState& b) {
    return a.device == b.device && a.inode == b.inode;
}

bool Unchanged(const FolderState& a, const FolderState& b) {
    return SameFolder(a, b) && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.size == b.size && a.links == b.links;
}

std::optional<FolderState> CurrentState(const std::string& folder) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return StateOf(info);
}

// Names that EqualsNoCase takes as equal have the same hash: it compares units upper-cased.
std::size_t FoldedHash(std::wstring_view name) {
    std::wstring folded(name);
    for (wchar_t& unit : folded)
        unit = ToUpperWide(unit);
    return std::hash<std::wstring>{}(folded);
}

} // namespace

// The names of one folder as they were when its state was taken, or as this layer has
// changed them since.
struct FolderNames {
    FolderState state;
    std::unordered_multimap<std::size_t, std::string> byFoldedHash;
    int changesUnderway = 0; // FolderChanges begun while these names were current

    void Add(const std::string& name) {
        auto [first, last] = byFoldedHash.equal_range(FoldedHash(Utf8ToWide(name)));
        if (std::none_of(first, last, [&name](const auto& entry) { return entry.second == name; }))
            byFoldedHash.emplace(FoldedHash(Utf8ToWide(name)), name);
    }
    void Remove(const std::string& name) {
        auto [first, last] = byFoldedHash.equal_range(FoldedHash(Utf8ToWide(name)));
        auto found =
            std::find_if(first, last, [&name](const auto& entry) { return entry.second == name; });
        if (found != last)
            byFoldedHash.erase(found);
    }
    // Of several names that differ only in case, the first in byte order answers, the
    // same whatever order the folder lists them in.
    std::optional<std::string> Find(const std::wstring& wanted) const {
        auto [first, last] = byFoldedHash.equal_range(FoldedHash(wanted));
        const std::string* best = nullptr;
        for (auto entry = first; entry != last; ++entry) {
            if ((!best || entry->second < *best) && EqualsNoCase(Utf8ToWide(entry->second), wanted))
                best = &entry->second;
        }
        return best ? std::optional<std::string>(*best) : std::nullopt;
    }
};

namespace {

std::atomic<std::uint64_t> directoryScans{0};

std::shared_ptr<FolderNames> ReadFolder(const std::string& folder) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    struct stat info;
    if (!dir || fstat(dirfd(dir.get()), &info) != 0)
        return nullptr;
    ++directoryScans;
    // The state is taken before the listing, so that a change made while it is read
    // shows at the next lookup.
    auto names = std::make_shared<FolderNames>();
    names->state = StateOf(info);
    while (const dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names->byFoldedHash.emplace(FoldedHash(Utf8ToWide(entry->d_name)), name);
    }
    return names;
}

// The names of the folders looked in lately, the least recently used dropped first.
// One lock covers them all, and the folders' states are taken under it, so that this
// layer's own changes never look like someone else's.
class FolderNamesCache {
public:
    std::mutex mutex;

    // The names kept for a folder in `state`, or null when they are not kept or out of
    // date (these are dropped). While a change of ours is under way the folder is
    // expected to differ from what was recorded.
    std::shared_ptr<FolderNames> Current(const FolderState& state) {
        auto found = folders.find(KeyOf(state));
        if (found == folders.end())
            return nullptr;
        std::shared_ptr<FolderNames> names = found->second.names;
        if (names->changesUnderway == 0 && !Unchanged(names->state, state)) {
            useOrder.erase(found->second.place);
            folders.erase(found);
            return nullptr;
        }
        useOrder.splice(useOrder.begin(), useOrder, found->second.place);
        return names;
    }

    void Keep(std::shared_ptr<FolderNames> names) {
        Key key = KeyOf(names->state);
        if (auto found = folders.find(key); found != folders.end()) {
            useOrder.erase(found->second.place);
            folders.erase(found);
        }
        useOrder.push_front(key);
        folders.emplace(key, Entry{std::move(names), useOrder.begin()});
        while (folders.size() > 1 && (folders.size() > kMaxFolders || NameCount() > kMaxNames)) {
            folders.erase(useOrder.back());
            useOrder.pop_back();
        }
    }

private:
    static constexpr std::size_t kMaxFolders = 256;
    static constexpr std::size_t kMaxNames = std::size_t{1} << 20;

    using Key = std::pair<dev_t, ino_t>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::hash<dev_t>{}(key.first) * 31 + std::hash<ino_t>{}(key.second);
        }
    };
    struct Entry {
        std::shared_ptr<FolderNames> names;
        std::list<Key>::iterator place;
    };

    static Key KeyOf(const FolderState& state) { return {state.device, state.inode}; }

    std::size_t NameCount() const {
        std::size_t count = 0;
        for (const auto& [key, entry] : folders)
            count += entry.names->byFoldedHash.size();
        return count;
    }

    std::list<Key> useOrder; // most recent first
    std::unordered_map<Key, Entry, KeyHash> folders;
};

FolderNamesCache& NamesCache() {
    static FolderNamesCache* cache = new FolderNamesCache;
    return *cache;
}

struct NoCaseLookup {
    bool folderFound = false;
    std::optional<std::string> match; // the entry of the folder that matches, if any
};

// Looks for the entry of `folder` whose name matches `name` without regard to case.
NoCaseLookup FindNoCase(const std::string& folder, const std::wstring& name) {
    FolderNamesCache& cache = NamesCache();
    std::lock_guard lock(cache.mutex);
    std::optional<FolderState> state = CurrentState(folder);
    if (!state)
        return {};
    std::shared_ptr<FolderNames> names = cache.Current(*state);
    if (!names) {
        names = ReadFolder(folder);
        if (!names)
            return {true, std::nullopt};
        cache.Keep(names);
    }
    return {true, names->Find(name)};
}

} // namespace

std::vector<Drive> ListDrives() {
    const std::string folder = CurrentPrefix().DosDevices();
    struct stat info {};
    stat(folder.c_str(), &info);

    DriveCache& cache = Cache();
    std::lock_guard lock(cache.mutex);
    if (cache.folder != folder || cache.modified.tv_sec != info.st_mtim.tv_sec ||
        cache.modified.tv_nsec != info.st_mtim.tv_nsec) {
        cache.drives = ReadDrives(folder);
        cache.folder = folder;
        cache.modified = info.st_mtim;
    }
    return cache.drives;
}

std::optional<Drive> FindDrive(wchar_t letter) {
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
        if (!current.empty() && DriveLetterOf(current[0]) == drive)
            return Fold(drive, std::wstring_view(current).substr(2), rest);
        return Fold(drive, L"", rest);
    }

    std::wstring current = HostToWindowsPath(CurrentHostFolder());
    if (current.empty())
        return {};
    if (text[0] == L'\\')
        return Fold(current[0], L"", text);
    return Fold(current[0], std::wstring_view(current).substr(2), text);
}

std::optional<std::string> WindowsToHostPath(const std::wstring& path) {
    std::wstring full = FullWindowsPath(path);
    if (full.empty()) {
        if (Tracing(TraceArea::Path))
            Trace(TraceArea::Path, "\"" + WideToUtf8(path) + "\" names no drive path");
        SetLastError(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    std::optional<Drive> drive = FindDrive(full[0]);
    if (!drive) {
        if (Tracing(TraceArea::Path))
            Trace(TraceArea::Path, "\"" + WideToUtf8(full) + "\": the prefix has no drive " +
                                       WideToUtf8(full.substr(0, 2)));
        SetLastError(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }

    const std::string root = drive->target == "/" ? "" : drive->target;
    std::vector<std::wstring> components;
    for (std::size_t start = 3; start < full.size();) {
        std::size_t end = std::min(full.find(L'\\', start), full.size());
        components.push_back(full.substr(start, end - start));
        start = end + 1;
    }
    auto finish = [&full](std::string host) {
        if (host.empty() || full.back() == L'\\')
            host.push_back('/');
        return host;
    };

    if (components.empty())
        return finish(root);
    // Most paths exist as spelled, or name a new entry of a folder that does: those cost
    // a call or two, not one for each level.
    std::string folder = root;
    for (std::size_t level = 0; level + 1 < components.size(); ++level)
        folder += "/" + WideToUtf8(components[level]);
    std::string spelled = folder + "/" + WideToUtf8(components.back());
    struct stat info;
    if (lstat(spelled.c_str(), &info) == 0)
        return finish(spelled);
    NoCaseLookup last = FindNoCase(folder.empty() ? "/" : folder, components.back());
    if (last.folderFound)
        return finish(last.match ? folder + "/" + *last.match : spelled);

    std::string host = root;
    bool existing = true; // once a level is missing, nothing below it can exist
    for (const std::wstring& component : components) {
        std::string candidate = host + "/" + WideToUtf8(component);
        if (existing && lstat(candidate.c_str(), &info) != 0) {
            NoCaseLookup level = FindNoCase(host.empty() ? "/" : host, component);
            if (level.match)
                candidate = host + "/" + *level.match;
            else
                existing = false;
        }
        host = std::move(candidate);
    }
    return finish(host);
}

std::wstring HostToWindowsPath(const std::string& hostPath) {
    std::string absolute = hostPath;
    if (absolute.empty() || absolute[0] != '/')
        absolute = CurrentHostFolder() + "/" + absolute;
    while (absolute.size() > 1 && absolute.back() == '/')
        absolute.pop_back();

    // Resolve the longest part that exists, so that links (the prefix's own among
    // them) lead to the drive that really holds the file; keep the rest as written.
    std::string head = absolute;
    std::string tail;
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
    std::string full = head == "/" ? tail : head + tail;

    const Drive* best = nullptr;
    std::string rest;
    std::vector<Drive> drives = ListDrives();
    for (const Drive& drive : drives) {
        const std::string& target = drive.target;
        bool under =
            target == "/" || (full.rfind(target, 0) == 0 &&
                              (full.size() == target.size() || full[target.size()] == '/'));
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

std::uint64_t DirectoryScanCount() {
    return directoryScans.load();
}

FolderChange::FolderChange(const std::string& entryHostPath) {
    std::size_t slash = entryHostPath.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == entryHostPath.size())
        return;
    folder = slash == 0 ? "/" : entryHostPath.substr(0, slash);
    name = entryHostPath.substr(slash + 1);
    FolderNamesCache& cache = NamesCache();
    std::lock_guard lock(cache.mutex);
    if (std::optional<FolderState> state = CurrentState(folder))
        names = cache.Current(*state);
    if (names)
        ++names->changesUnderway;
}

FolderChange::~FolderChange() {
    if (!names)
        return;
    std::lock_guard lock(NamesCache().mutex);
    --names->changesUnderway;
}

void FolderChange::Added() {
    Finish(true);
}

void FolderChange::Removed() {
    Finish(false);
}

void FolderChange::Finish(bool added) {
    if (!names)
        return;
    std::lock_guard lock(NamesCache().mutex);
    if (added)
        names->Add(name);
    else
        names->Remove(name);
    --names->changesUnderway;
    // The folder as it is now, with our change, is the one these names describe.
    std::optional<FolderState> state = CurrentState(folder);
    if (state && SameFolder(*state, names->state))
        names->state = *state;
    names.reset();
}

} // namespace platform
