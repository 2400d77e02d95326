// What a recorded item may remove:
// - anything inside the install folder (kinds 1 and 2 by name, absolute kinds 2, 3, 6);
//   a symbolic link is removed itself, never what it points to;
// - a shortcut (.lnk, kind 3) in the Start menu or on the desktop;
// - a folder outside the install folder (kinds 2 and 6) in drive C, only once empty and
//   never one of the prefix's own folders or one above them or above the install folder;
// - a registry key of HKEY_LOCAL_MACHINE under SOFTWARE (kind 6) that has no subkeys,
//   never a shared one nor another game's record;
// - a registry value the install script created, as the registry journal beside the
//   desktop entries lists it, under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER SOFTWARE with
//   the same limits on its key, and the keys the script created for it once empty.
// Paths are refused when relative where they must be absolute, with "." or ".."
// components, device names, UNC or host-root (Z:) drives.
#include "uninstaller.h"

#include "buildpackage/pathmere/registry_journal.h"
#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/registry/registry.h"
#include "platform/shell/special_folders.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace uninstall {
namespace {

// Removes one installed game by the items its Unist.xml records, plus the registry values its
// install script logged in the registry journal. Uninstall first checks and canonicalizes the
// install folder and reads the list. Remover::Sort files each item as a shortcut, an item inside
// the install folder, a folder outside it or a registry key, and refuses the rest into the
// failures. SortJournal adds the script's values and the keys made for them. RemoveAll then
// removes in a fixed order: shortcuts, inside items, outside folders deepest first, the
// installer's own files, the install folder, journal values and created keys, listed keys, the
// game's record and finally its Uninstall entry. Paths are compared as host paths whose folder
// went through realpath, while deletion goes through the Windows file and registry calls.
constexpr wchar_t kUninstallList[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
// 64 << 20 bytes is 64 MiB, the cap checked before a Unist.xml is read into memory whole.
constexpr std::streamsize kLargestUninstallFile = 64 << 20;

// realpath resolves every link, "." and ".." and needs the path to exist. Nullopt means it could
// not resolve the path. The malloc'd result is freed by the unique_ptr.
std::optional<std::string> Canonical(const std::string& host) {
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(host.c_str(), nullptr),
                                                         &std::free);
    return resolved ? std::optional<std::string>(resolved.get()) : std::nullopt;
}

// True only for a path strictly below the folder, at a slash boundary. Inside("/a/b/c", "/a/b") is
// true: 6 > 5, the prefix matches and path[4] is '/'. "/a/bc" is not inside "/a/b", and a folder
// is not inside itself. The root "/" becomes the base "", so "/x" counts as inside "/".
bool Inside(const std::string& path, const std::string& folder) {
    const std::string base = folder == "/" ? "" : folder;
    return path.size() > base.size() + 1 && path.compare(0, base.size(), base) == 0 &&
           path[base.size()] == '/';
}

bool SameOrInside(const std::string& path, const std::string& folder) {
    return path == folder || Inside(path, folder);
}

// Splits at backslashes and keeps empty parts. "a\\\\b" gives "a", "" and "b", a trailing
// backslash gives a trailing "", and "" gives one empty part. ComponentFault then refuses doubled
// or trailing separators as empty components.
std::vector<std::wstring> SplitComponents(std::wstring_view text) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (true) {
        const size_t end = text.find(L'\\', start);
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::wstring_view::npos)
            return parts;
        start = end + 1;
    }
}

// Only the text before the first dot counts, with trailing spaces dropped, compared without case.
// So "nul.txt" and "COM3 .log" are device names, while "COM0" and "COM10" are not.
bool IsDeviceName(const std::wstring& component) {
    std::wstring base = component.substr(0, component.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
        if (platform::EqualsNoCase(base, device))
            return true;
    }
    return base.size() == 4 &&
           (platform::EqualsNoCase(base.substr(0, 3), L"COM") ||
            platform::EqualsNoCase(base.substr(0, 3), L"LPT")) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// Why one path component may not be used; empty when it may.
std::wstring ComponentFault(const std::wstring& component) {
    if (component.empty())
        return L"has an empty path component";
    if (component == L"." || component == L"..")
        return L"has a \"" + component + L"\" component";
    // The colon catches drive-relative paths and stream names inside a component, and the slash
    // catches any separator left in it. Characters below 32 are control codes.
    if (component.find_first_of(L"\\/:<>\"|?*") != std::wstring::npos ||
        std::any_of(component.begin(), component.end(), [](wchar_t c) { return c < 32; }))
        return L"has a character a file name cannot hold";
    if (IsDeviceName(component))
        return L"names a device";
    return L"";
}

// An absolute path on a drive of the prefix, with backslashes; empty with `why` set when
// the text is no such path.
std::wstring CheckAbsolute(std::wstring text, std::wstring& why) {
    // Forward slashes become backslashes first, so "c:/Games/x" is checked like "c:\\Games\\x".
    // The letter must be ASCII before iswalpha is asked, because iswalpha would also accept
    // letters of other scripts.
    std::replace(text.begin(), text.end(), L'/', L'\\');
    const bool drive = text.size() >= 3 && text[0] < 128 && std::iswalpha(text[0]) &&
                       text[1] == L':' && text[2] == L'\\';
    if (!drive) {
        why = L"is not an absolute path on a drive";
        return L"";
    }
    std::wstring_view rest = std::wstring_view(text).substr(3);
    // One trailing backslash is dropped, so "C:\\Games\\" passes. With a second one, the empty
    // last component is refused.
    if (!rest.empty() && rest.back() == L'\\')
        rest.remove_suffix(1);
    if (rest.empty()) {
        why = L"is a drive's root";
        return L"";
    }
    for (const std::wstring& component : SplitComponents(rest)) {
        if (why = ComponentFault(component); !why.empty())
            return L"";
    }
    // A drive unknown to the prefix is refused, and so is a drive that maps to the host's root,
    // whose paths would reach the whole host file system.
    const std::optional<platform::Drive> found = platform::FindDrive(text[0]);
    if (!found || found->target == "/") {
        why = found ? L"is on the drive of the host's whole file system" : L"is on no drive";
        return L"";
    }
    // Only the drive letter is uppercased; the components keep their case. For example,
    // "d:/Games/X/" gives "D:\\Games\\X".
    return std::wstring(1, platform::ToUpperWide(text[0])) + L":\\" + std::wstring(rest);
}

// A recorded path as found on the host: its folder resolved, its last level not.
struct Resolved {
    std::wstring windows;
    // The host path with the folder part canonical and the last name unresolved. It stays as
    // mapped when the folder does not exist.
    std::string host;
    // Taken from lstat, so a symbolic link is reported as a link and its target is never examined.
    bool exists = false;
    mode_t mode = 0;
    bool IsFolder() const { return exists && S_ISDIR(mode); }
    bool IsLink() const { return exists && S_ISLNK(mode); }
};

// Trailing slashes are trimmed, keeping a lone "/". Only the parent goes through realpath, so a
// last-level link stays a link. For example, "/p/drive_c/Games/X/" trims to "/p/drive_c/Games/X";
// if "/p/drive_c/Games" resolves to "/data/c/Games", host becomes "/data/c/Games/X". Nullopt, with
// why set, comes only when the Windows path does not map.
std::optional<Resolved> Resolve(const std::wstring& windows, std::wstring& why) {
    std::optional<std::string> host = platform::WindowsToHostPath(windows);
    if (!host) {
        why = L"does not map into the prefix";
        return std::nullopt;
    }
    while (host->size() > 1 && host->back() == '/')
        host->pop_back();
    const size_t slash = host->rfind('/');
    Resolved resolved{windows, *host};
    // A mapped path without any slash is kept as it is, with exists false.
    if (slash == std::string::npos)
        return resolved;
    const std::optional<std::string> folder = Canonical(slash ? host->substr(0, slash) : "/");
    if (!folder)
        return resolved; // its folder is gone, and with it the item
    // A parent of "/" adds no extra slash, giving "/name" rather than "//name".
    resolved.host = (*folder == "/" ? "" : *folder) + host->substr(slash);
    struct stat info;
    if (lstat(resolved.host.c_str(), &info) == 0) {
        resolved.exists = true;
        resolved.mode = info.st_mode;
    }
    return resolved;
}

// The prefix's places that decide what an item may remove, as canonical host paths.
struct Places {
    // Empty until Uninstall sets it, and Uninstall returns before any Remover is made if it
    // cannot.
    std::string install;
    // Falls back to the path as given when realpath fails, so comparisons still have a value.
    std::string driveC;
    std::string windowsFolder;
    // The Start menus and desktops where a .lnk outside the install folder may be removed.
    std::vector<std::string> linkFolders;
    std::vector<std::string> shared; // never removed, nor anything above them

    // True when the path is a shared folder or lies above one. For example, "/home" is above a
    // shared "/home/u", since SameOrInside("/home/u", "/home") holds.
    bool SharedOrAbove(const std::string& path) const {
        return std::any_of(shared.begin(), shared.end(),
                           [&](const std::string& folder) { return SameOrInside(folder, path); });
    }
};

// A place that does not map or does not exist is skipped without notice. It then limits nothing,
// since only existing folders can be compared as canonical paths.
void AddPlace(std::vector<std::string>& places, const std::wstring& windows) {
    if (std::optional<std::string> host = platform::WindowsToHostPath(windows))
        if (std::optional<std::string> canonical = Canonical(*host))
            places.push_back(*canonical);
}

Places FindPlaces() {
    Places places;
    const platform::Prefix& prefix = platform::CurrentPrefix();
    places.driveC = Canonical(prefix.DriveC()).value_or(prefix.DriveC());
    places.windowsFolder = places.driveC + "/windows";
    const auto special = [](int csidl) { return platform::SpecialFolderPath(csidl).value_or(L""); };
    const std::wstring user = L"C:\\users\\" + platform::Utf8ToWide(prefix.UserName());
    const std::wstring userStartMenu = special(CSIDL_APPDATA) + L"\\Microsoft\\Windows\\Start Menu";
    const std::wstring startMenu = special(CSIDL_COMMON_STARTMENU);
    for (const std::wstring& folder : {startMenu, userStartMenu, special(CSIDL_DESKTOP),
                                       std::wstring(L"C:\\users\\Public\\Desktop")})
        AddPlace(places.linkFolders, folder);

    // The host root and $HOME are always shared; an unset HOME is skipped.
    for (const char* host : std::array<const char*, 2>{"/", std::getenv("HOME")}) {
        if (host)
            places.shared.push_back(Canonical(host).value_or(host));
    }
    places.shared.push_back(Canonical(prefix.Root()).value_or(prefix.Root()));
    // Every drive's target is shared, so no drive root and nothing above one is removed.
    for (const platform::Drive& drive : platform::ListDrives())
        places.shared.push_back(drive.target);
    // The link folders are shared themselves: shortcuts inside them may go, but the folders stay.
    places.shared.insert(places.shared.end(), places.linkFolders.begin(), places.linkFolders.end());
    // Both Programs folder names are protected in each Start menu, as written.
    for (const std::wstring& menu : {startMenu, userStartMenu}) {
        AddPlace(places.shared, menu + L"\\Programs");
        AddPlace(places.shared, menu + L"\\程序");
    }
    // The prefix's standard folders, including the user's own folder and the special data folders,
    // are never removed.
    for (const std::wstring& folder :
         {std::wstring(L"C:\\windows"), std::wstring(L"C:\\Program Files"),
          std::wstring(L"C:\\Program Files (x86)"), std::wstring(L"C:\\ProgramData"),
          std::wstring(L"C:\\users"), std::wstring(L"C:\\users\\Public"), user,
          special(CSIDL_APPDATA), special(CSIDL_LOCAL_APPDATA), special(CSIDL_PROGRAM_FILES)})
        AddPlace(places.shared, folder);
    return places;
}

struct Item {
    std::wstring name;
    // Kept as the text of the list's Type element; Sort compares it as a string, so " 1" is no
    // kind at all.
    std::wstring kind;
};

// The handle to call with, paired with the name that messages print.
struct RegistryRoot {
    HKEY key;
    const wchar_t* name;
};

// The roots a script's value may be taken from; HKEY_CLASSES_ROOT and the others are
// shared as a whole.
std::optional<RegistryRoot> JournalRoot(const std::wstring& word) {
    if (word == L"HKLM")
        return RegistryRoot{HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"};
    if (word == L"HKCU")
        return RegistryRoot{HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"};
    return std::nullopt;
}

struct RegistryValue {
    RegistryRoot root;
    std::wstring key;
    // An empty name stands for the key's default value.
    std::wstring name;
};

std::wstring ValueLabel(const std::wstring& root, const std::wstring& key,
                        const std::wstring& name) {
    // For example, root "HKEY_CURRENT_USER", key "SOFTWARE\\A" and an empty name give "registry
    // value (default) of HKEY_CURRENT_USER\\SOFTWARE\\A".
    return L"registry value " + (name.empty() ? L"(default)" : name) + L" of " + root + L"\\" + key;
}

// A key the script created, with how many levels deep it lies.
struct CreatedKey {
    RegistryRoot root;
    std::wstring path;
    // Orders the removal, so that keys with more levels go first.
    std::size_t depth;
};

// Collects first, removes second. Sort and SortJournal must all run before RemoveAll, and
// TakeOutcome comes last. It holds references to game and options, which must outlive it.
class Remover {
public:
    Remover(const InstalledGame& game, const Options& options, Places places)
        : game(game), options(options), places(std::move(places)) {}

    void Sort(const Item& item);
    void SortJournal(const std::vector<pathmere::CreatedRegistryValue>& journal);
    void RemoveAll();
    Outcome TakeOutcome() { return std::move(outcome); }

private:
    // A refusal is recorded as a failure, so the outcome reports the game as not fully removed.
    void Refuse(const Item& item, const std::wstring& why) {
        outcome.failures.push_back(L"refused " + item.name + L" (kind " + item.kind + L"): " + why);
    }
    void SortPath(const Item& item, const std::wstring& windows, bool link);
    void SortKey(const Item& item);
    void RemoveTree(const std::wstring& windows, const std::string& host);
    bool RemoveFile(const std::wstring& windows, const std::string& host);
    void RemoveKey(HKEY root, const wchar_t* rootName, const std::wstring& path);
    void RemoveJournalValues();
    void RemoveKeyWhenEmpty(const CreatedKey& key);
    void Failed(const std::wstring& what, DWORD error) {
        outcome.failures.push_back(L"could not remove " + what + L": error " +
                                   std::to_wstring(error));
    }

    const InstalledGame& game;
    const Options& options;
    Places places;
    // Shortcuts, checked to end in .lnk and to lie in a link folder or the install folder.
    std::vector<Resolved> links;
    std::vector<Resolved> insideItems;
    // Folders outside the install folder that are removed only when empty.
    std::vector<Resolved> outsideFolders;
    // Registry key paths under HKEY_LOCAL_MACHINE, already checked by KeyFault.
    std::vector<std::wstring> keys;
    std::vector<RegistryValue> journalValues;
    std::vector<CreatedKey> createdKeys;
    Outcome outcome;
};

void Remover::Sort(const Item& item) {
    const std::wstring& name = item.name;
    // Only a drive form such as "C:..." counts as absolute here; CheckAbsolute checks the rest.
    const bool absolute = name.size() >= 2 && name[1] == L':';
    // Kind 5 items are passed over silently: nothing is removed for them and nothing is refused.
    if (item.kind == L"5")
        return;
    // The name is a single entry directly in the install folder. game.folder ends with a
    // backslash, so plain concatenation gives the path. "sub\\file" is refused, with a hint.
    if (item.kind == L"1" || (item.kind == L"2" && !absolute)) {
        if (const std::wstring why = ComponentFault(name); !why.empty())
            return Refuse(item, why + (name.find(L'\\') != std::wstring::npos
                                           ? L" (an item of the install folder is one name)"
                                           : L""));
        return SortPath(item, game.folder + name, false);
    }
    // Kind 3 must always be absolute. Kind 2 arrives here only when absolute, and kind 6 with a
    // drive path is a folder.
    if (item.kind == L"3" || item.kind == L"2" || (item.kind == L"6" && absolute)) {
        std::wstring why;
        const std::wstring windows = CheckAbsolute(name, why);
        if (windows.empty())
            return Refuse(item, why);
        return SortPath(item, windows, item.kind == L"3");
    }
    // Kind 6 without a drive is a registry key path.
    if (item.kind == L"6")
        return SortKey(item);
    Refuse(item, L"is of no kind an install records");
}

void Remover::SortPath(const Item& item, const std::wstring& windows, bool link) {
    std::wstring why;
    std::optional<Resolved> resolved = Resolve(windows, why);
    if (!resolved)
        return Refuse(item, why);
    const std::string& host = resolved->host;
    // A shortcut need not exist. It must end in ".lnk" in any case with at least one character
    // before, must not be a folder, and must lie inside the install folder or a link folder.
    if (link) {
        const bool lnk =
            windows.size() > 4 &&
            platform::EqualsNoCase(std::wstring_view(windows).substr(windows.size() - 4), L".lnk");
        if (!lnk)
            return Refuse(item, L"is not a shortcut (.lnk)");
        if (resolved->IsFolder())
            return Refuse(item, L"is a folder, not a shortcut");
        const bool placed =
            Inside(host, places.install) ||
            std::any_of(places.linkFolders.begin(), places.linkFolders.end(),
                        [&](const std::string& folder) { return Inside(host, folder); });
        if (!placed)
            return Refuse(item, L"lies outside the Start menu, the desktop and the install folder");
        links.push_back(std::move(*resolved));
        return;
    }
    // Anything below the install folder is accepted whatever its kind. A link there is removed
    // itself, because Resolve left the last level unresolved.
    if (Inside(host, places.install)) {
        insideItems.push_back(std::move(*resolved));
        return;
    }
    if (host == places.install)
        return; // the install folder goes last, when nothing else is left in it
    // From here on the item lies outside the install folder, so it must be an empty-to-be folder
    // below drive C.
    if (!Inside(host, places.driveC))
        return Refuse(item, L"lies outside drive C and the install folder");
    if (SameOrInside(host, places.windowsFolder) || places.SharedOrAbove(host))
        return Refuse(item, L"is a shared folder of the prefix, or above one");
    // For example, with the install folder "/c/Games/Studio/X", the host path "/c/Games" is
    // refused.
    if (Inside(places.install, host))
        return Refuse(item, L"lies above the install folder");
    // A missing path passes and is later skipped, because RemoveAll ignores items that do not
    // exist.
    if (resolved->exists && !resolved->IsFolder())
        return Refuse(item, resolved->IsLink() ? L"is a symbolic link outside the install folder"
                                               : L"is not a folder");
    outsideFolders.push_back(std::move(*resolved));
}

// Why a key of the game's lists may not be touched: a shared key or another game's record;
// empty when it may.
std::wstring KeyFault(const std::vector<std::wstring>& parts, const std::wstring& gameName) {
    // The shared names are refused at any depth, so "SOFTWARE\\Vendor\\Classes" is refused as well
    // as "SOFTWARE\\Classes".
    for (const std::wstring& part : parts) {
        if (part.empty() || part == L"." || part == L"..")
            return L"is no registry key path";
        for (const wchar_t* shared : {L"Microsoft", L"Classes", L"Wow6432Node", L"Policies"}) {
            if (platform::EqualsNoCase(part, shared))
                return L"is a shared registry key";
        }
    }
    if (parts.empty() || !platform::EqualsNoCase(parts.front(), L"SOFTWARE"))
        return L"is not under SOFTWARE";
    // "SOFTWARE" alone is refused; at least one level of the program's own is needed below it.
    if (parts.size() < 2)
        return L"is a shared registry key";
    // Under "tarvel" only the game's own record may be touched. For example,
    // "SOFTWARE\\tarvel\\Other" is refused for the game "Mine".
    if (platform::EqualsNoCase(parts[1], L"tarvel")) {
        if (parts.size() == 2)
            return L"is the key of every game's record";
        if (!platform::EqualsNoCase(parts[2], gameName))
            return L"is another game's record";
    }
    return L"";
}

bool IsGameRecord(const std::vector<std::wstring>& parts) {
    // KeyFault has already made the third level the game's own name, so this marks exactly the
    // record that RemoveAll deletes last.
    return parts.size() == 3 && platform::EqualsNoCase(parts[1], L"tarvel");
}

void Remover::SortKey(const Item& item) {
    // Backslash splitting keeps empty levels, so "SOFTWARE\\\\A" is refused by KeyFault.
    const std::vector<std::wstring> parts = SplitComponents(item.name);
    if (const std::wstring why = KeyFault(parts, game.name); !why.empty())
        return Refuse(item, why);
    if (!IsGameRecord(parts)) // the game's own record goes last in any case
        keys.push_back(item.name);
}

void Remover::SortJournal(const std::vector<pathmere::CreatedRegistryValue>& journal) {
    for (const pathmere::CreatedRegistryValue& entry : journal) {
        const std::wstring what = ValueLabel(entry.root, entry.key, entry.valueName);
        const std::optional<RegistryRoot> root = JournalRoot(entry.root);
        const std::vector<std::wstring> levels = pathmere::RegistryKeyLevels(entry.key);
        // Roots other than HKLM and HKCU, such as HKCR, are refused for the whole entry.
        const std::wstring why = root ? KeyFault(levels, game.name)
                                      : L"is not under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER";
        if (!why.empty()) {
            outcome.failures.push_back(L"refused " + what + L" (registry journal): " + why);
            continue;
        }
        // The key text is rebuilt from the checked levels rather than taken from the journal as
        // written.
        const std::wstring key = pathmere::JoinRegistryKeyLevels(levels, levels.size());
        journalValues.push_back({*root, key, entry.valueName});
        // createdLevels is clamped to the key's depth so the loop cannot run below level 0. For
        // example, with levels SOFTWARE, A and B and createdLevels 2, the loop takes depths 3 and
        // 2, giving "SOFTWARE\\A\\B" and "SOFTWARE\\A". With createdLevels 5 it takes depth 1 too,
        // but "SOFTWARE" fails KeyFault and is skipped.
        const std::size_t created = std::min<std::size_t>(entry.createdLevels, levels.size());
        for (std::size_t depth = levels.size(); depth > levels.size() - created; --depth) {
            const std::vector<std::wstring> parent(levels.begin(), levels.begin() + depth);
            // Never a shared key, however many levels the journal claims.
            if (KeyFault(parent, game.name).empty() && !IsGameRecord(parent))
                createdKeys.push_back(
                    {*root, pathmere::JoinRegistryKeyLevels(parent, depth), depth});
        }
    }
}

// A read-only regular file is first made writable through its attributes, because the Windows
// delete call refuses read-only files. The lstat check keeps links and folders out of this step. A
// file already gone counts as removed.
bool Remover::RemoveFile(const std::wstring& windows, const std::string& host) {
    struct stat info;
    if (lstat(host.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR))
        SetFileAttributesW(windows.c_str(), FILE_ATTRIBUTE_NORMAL); // a plain file, no link
    if (DeleteFileW(windows.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return true;
    Failed(windows, GetLastError());
    return false;
}

struct DirCloser {
    // Closing the DIR also closes the descriptor that fdopendir took over.
    void operator()(DIR* folder) const { closedir(folder); }
};

// Children first, each by its Windows name through the layer's calls; a child whose name
// does not lead back to it (a name Windows cannot spell) is left.
void Remover::RemoveTree(const std::wstring& windows, const std::string& host) {
    // lstat rather than stat, so a link to a folder goes to RemoveFile and only the link is
    // removed.
    struct stat info;
    if (lstat(host.c_str(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        RemoveFile(windows, host);
        return;
    }
    std::vector<std::string> names;
    {
        // O_NOFOLLOW and O_DIRECTORY make the open fail if the path has become a link or no folder
        // since the lstat. Then no child is listed, and only RemoveDirectoryW is tried.
        const int fd = open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        std::unique_ptr<DIR, DirCloser> folder(fd >= 0 ? fdopendir(fd) : nullptr);
        // On success, fdopendir owns the descriptor; it is closed here only when fdopendir failed.
        if (!folder && fd >= 0)
            close(fd);
        while (folder) {
            const dirent* entry = readdir(folder.get());
            if (!entry)
                break;
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
    }
    // Each child's Windows name is mapped back and compared with the parent's mapped path plus the
    // child's host name. A name that maps elsewhere is recorded and skipped instead of being
    // deleted through some other path.
    const std::optional<std::string> mapped = platform::WindowsToHostPath(windows);
    const size_t failuresBefore = outcome.failures.size();
    for (const std::string& name : names) {
        const std::wstring child = windows + L"\\" + platform::Utf8ToWide(name);
        if (!mapped || platform::WindowsToHostPath(child) != *mapped + "/" + name) {
            outcome.failures.push_back(L"could not remove " + child +
                                       L": its name cannot be spelled as a Windows name");
            continue;
        }
        RemoveTree(child, host + "/" + name);
    }
    // If a child failed, the folder's own failure is not reported, so one cause gives one line.
    if (!RemoveDirectoryW(windows.c_str()) && outcome.failures.size() == failuresBefore)
        Failed(windows, GetLastError());
}

// A dry run reports any key that opens, without looking at subkeys. RegDeleteKeyW deletes no key
// that still has subkeys; ERROR_ACCESS_DENIED is reported that way. A key already missing is
// passed over silently.
void Remover::RemoveKey(HKEY root, const wchar_t* rootName, const std::wstring& path) {
    const std::wstring full = std::wstring(rootName) + L"\\" + path;
    if (options.dryRun) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            outcome.removed.push_back(L"registry key " + full);
        }
        return;
    }
    const LSTATUS status = RegDeleteKeyW(root, path.c_str());
    if (status == ERROR_SUCCESS)
        outcome.removed.push_back(L"registry key " + full);
    else if (status == ERROR_ACCESS_DENIED)
        outcome.failures.push_back(L"kept registry key " + full + L": it has subkeys");
    else if (status != ERROR_FILE_NOT_FOUND)
        Failed(L"registry key " + full, static_cast<DWORD>(status));
}

void Remover::RemoveJournalValues() {
    for (const RegistryValue& value : journalValues) {
        const std::wstring what = ValueLabel(value.root.name, value.key, value.name);
        HKEY key = nullptr;
        // The key is opened with write access even in a dry run. A key that will not open is
        // skipped without a failure line.
        if (RegOpenKeyExW(value.root.key, value.key.c_str(), 0, KEY_READ | KEY_WRITE, &key) !=
            ERROR_SUCCESS)
            continue; // the key, and with it the value, is gone
        // The value's presence is checked first. A missing value is then silent, and a dry run
        // reports only values that are really there.
        const LSTATUS present =
            RegQueryValueExW(key, value.name.c_str(), nullptr, nullptr, nullptr, nullptr);
        const LSTATUS status = present != ERROR_SUCCESS ? present
                               : options.dryRun         ? ERROR_SUCCESS
                                                        : RegDeleteValueW(key, value.name.c_str());
        RegCloseKey(key);
        if (status == ERROR_SUCCESS)
            outcome.removed.push_back(what);
        else if (status != ERROR_FILE_NOT_FOUND)
            Failed(what, static_cast<DWORD>(status));
    }
    // The deepest first, so that a key the script made goes before the one it made it in.
    std::stable_sort(createdKeys.begin(), createdKeys.end(),
                     [](const CreatedKey& a, const CreatedKey& b) { return a.depth > b.depth; });
    // Several journal values may share a key. Each key is processed once, matched by root handle
    // and by path without case. The stable sort keeps journal order within one depth.
    for (std::size_t i = 0; i < createdKeys.size(); ++i) {
        const CreatedKey& key = createdKeys[i];
        const bool seen =
            std::any_of(createdKeys.begin(), createdKeys.begin() + i, [&](const auto& earlier) {
                return earlier.root.key == key.root.key &&
                       platform::EqualsNoCase(earlier.path, key.path);
            });
        if (!seen)
            RemoveKeyWhenEmpty(key);
    }
}

// Only a key without values and subkeys: whatever else is in it is not the script's.
void Remover::RemoveKeyWhenEmpty(const CreatedKey& created) {
    // Thanks to the depth order, the keys the script made inside this one have already been tried,
    // so an emptied parent can go too.
    HKEY key = nullptr;
    if (RegOpenKeyExW(created.root.key, created.path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return;
    DWORD subkeys = 0;
    DWORD values = 0;
    const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr,
                                            nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS || subkeys != 0)
        return;
    // In a dry run the values to go are still there.
    const auto valuesToGo =
        std::count_if(journalValues.begin(), journalValues.end(), [&](const RegistryValue& value) {
            return value.root.key == created.root.key &&
                   platform::EqualsNoCase(value.key, created.path);
        });
    // In a dry run the journal's values are still in place. The key is reported when it holds no
    // more values than the journal lists for it. For example, a key with 2 values and 2 journal
    // entries is reported; with 3 values it is kept.
    if (values == 0 || (options.dryRun && values <= static_cast<DWORD>(valuesToGo)))
        RemoveKey(created.root.key, created.root.name, created.path);
}

void Remover::RemoveAll() {
    for (const Resolved& link : links) {
        // Missing shortcuts are skipped without a line. A dry run reports the existing ones
        // without touching them.
        if (link.exists && (options.dryRun || RemoveFile(link.windows, link.host)))
            outcome.removed.push_back(L"shortcut " + link.windows);
    }
    for (const Resolved& item : insideItems) {
        if (!item.exists)
            continue;
        const bool folder = item.IsFolder();
        // The line is recorded before RemoveTree runs, and any trouble RemoveTree meets goes to
        // the failures.
        outcome.removed.push_back((folder ? L"folder " : L"file ") + item.windows +
                                  (folder ? L" with everything in it" : L""));
        if (!options.dryRun)
            RemoveTree(item.windows, item.host);
    }
    // The deepest first, so that a group's folder goes before the folder that holds it.
    std::sort(outsideFolders.begin(), outsideFolders.end(),
              [](const Resolved& a, const Resolved& b) { return a.host.size() > b.host.size(); });
    // A folder's path is always longer than its parent's, so sorting by host path length, longest
    // first, puts every subfolder before its parent.
    for (const Resolved& folder : outsideFolders) {
        if (!folder.exists)
            continue;
        if (options.dryRun) {
            outcome.removed.push_back(L"folder " + folder.windows + L" when nothing else is in it");
        } else if (RemoveDirectoryW(folder.windows.c_str())) {
            outcome.removed.push_back(L"folder " + folder.windows);
        } else if (GetLastError() == ERROR_DIR_NOT_EMPTY) {
            // A folder that still holds other files goes to kept, not failures; only other errors,
            // apart from a missing folder, are failures.
            outcome.kept.push_back(L"kept folder " + folder.windows + L": other files are in it");
        } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
            Failed(folder.windows, GetLastError());
        }
    }

    // The installer's own files in the install folder besides the list: the channel mark
    // and the site link, which the list never records.
    for (const wchar_t* name : {L"gametarvel.dat", L"Morlan网.lnk", L"Unist.xml"}) {
        // These names are fixed and not taken from the list. Unist.xml itself is removed here,
        // after Uninstall has already read it.
        std::wstring why;
        const std::optional<Resolved> file = Resolve(game.folder + name, why);
        if (!file || !file->exists || file->IsFolder())
            continue;
        if (options.dryRun || RemoveFile(file->windows, file->host))
            outcome.removed.push_back(L"file " + file->windows);
    }
    // game.folder ends with a backslash, which is cut off for the message and for
    // RemoveDirectoryW.
    const std::wstring folder = game.folder.substr(0, game.folder.size() - 1);
    if (options.dryRun) {
        outcome.removed.push_back(L"folder " + folder + L" when nothing else is in it");
    } else {
        // Only a folder that is not empty is reported when this removal fails.
        if (RemoveDirectoryW(folder.c_str()))
            outcome.removed.push_back(L"folder " + folder);
        else if (GetLastError() == ERROR_DIR_NOT_EMPTY)
            outcome.kept.push_back(L"kept folder " + folder + L": other files are in it");
    }

    // The registry is handled after the files. The journal's values and created keys come first,
    // then the listed keys and the game's record, and last the Uninstall entry. If the record
    // still has subkeys, RemoveKey keeps it.
    RemoveJournalValues();
    for (const std::wstring& key : keys)
        RemoveKey(HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", key);
    // Every key kind 6 records lies under HKEY_LOCAL_MACHINE.
    RemoveKey(HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\tarvel\\" + game.name);
    RemoveKey(HKEY_CURRENT_USER, L"HKEY_CURRENT_USER",
              std::wstring(kUninstallList) + L"\\" + game.name);
}

// The size comes from opening at the end. A file that does not map or cannot be opened gives -1
// and ends up as "cannot be read". The cap is checked before any memory is allocated.
std::optional<std::vector<Item>> ReadItems(const std::wstring& file, std::wstring& why) {
    const std::optional<std::string> host = platform::WindowsToHostPath(file);
    std::ifstream in(host.value_or(""), std::ios::binary | std::ios::ate);
    const std::streamsize size = in ? static_cast<std::streamsize>(in.tellg()) : -1;
    if (size > kLargestUninstallFile) {
        why = L"is too large to be an uninstall list";
        return std::nullopt;
    }
    // The size is floored at 0, so -1 gives an empty buffer before the read check rejects it.
    std::string bytes(static_cast<size_t>(std::max<std::streamsize>(size, 0)), '\0');
    if (size < 0 || !in.seekg(0) || !in.read(bytes.data(), size)) {
        why = L"cannot be read";
        return std::nullopt;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed || !document.child("unist")) {
        why = L"is no uninstall list: " + platform::Utf8ToWide(parsed.description());
        return std::nullopt;
    }
    std::vector<Item> items;
    // Each Node's Name and Type text is taken. A missing element gives "", which Sort later
    // refuses: as an empty component, or as no kind.
    for (const pugi::xml_node node : document.child("unist").children("Node"))
        items.push_back({platform::Utf8ToWide(node.child_value("Name")),
                         platform::Utf8ToWide(node.child_value("Type"))});
    return items;
}

} // namespace

Outcome Uninstall(const InstalledGame& game, const Options& options) {
    Outcome outcome;
    std::wstring why;
    Places places = FindPlaces();
    // The install folder must pass CheckAbsolute, exist, and be neither shared nor inside the
    // Windows folder. Otherwise nothing at all is removed. When CheckAbsolute fails, why keeps its
    // reason, because none of the branches below applies.
    const std::wstring folder = CheckAbsolute(game.folder, why);
    const std::optional<std::string> host =
        folder.empty() ? std::nullopt : platform::WindowsToHostPath(folder);
    const std::optional<std::string> install = host ? Canonical(*host) : std::nullopt;
    if (!folder.empty() && !install)
        why = L"does not exist";
    else if (install &&
             (places.SharedOrAbove(*install) || SameOrInside(*install, places.windowsFolder)))
        why = L"is a shared folder of the prefix, or above one";
    else if (install)
        places.install = *install;
    if (places.install.empty()) {
        outcome.failures.push_back(L"refused the install folder " + game.folder + L": " + why +
                                   L"; nothing was removed");
        return outcome;
    }
    // The list is read from the folder as recorded, not from the canonical path.
    const std::optional<std::vector<Item>> items = ReadItems(game.folder + L"Unist.xml", why);
    if (!items) {
        outcome.failures.push_back(game.folder + L"Unist.xml " + why + L"; nothing was removed");
        return outcome;
    }
    Remover remover(game, options, std::move(places));
    for (const Item& item : *items)
        remover.Sort(item);
    // No journal: the script created no registry value.
    const std::optional<std::string> journal = pathmere::RegistryJournalPath(game.name);
    if (journal)
        remover.SortJournal(pathmere::ReadRegistryJournal(*journal));
    remover.RemoveAll();
    outcome = remover.TakeOutcome();
    // The journal goes with the game's entry: while the entry stays, another run needs it.
    HKEY entry = nullptr;
    // The entry can still be there after a dry run or a failed deletion. The journal is then kept,
    // so a later run can still remove the values it lists.
    const std::wstring entryPath = std::wstring(kUninstallList) + L"\\" + game.name;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, entryPath.c_str(), 0, KEY_READ, &entry) == ERROR_SUCCESS)
        RegCloseKey(entry);
    else if (journal && !options.dryRun)
        std::remove(journal->c_str());
    return outcome;
}

} // namespace uninstall
