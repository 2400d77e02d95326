/*
 * Mirrors Windows shortcut files (.lnk and .url) on the prefix's desktops and Start menu as
 * freedesktop desktop entries on the host. EnableDesktopBridge registers OnFileEvent, which sends
 * placed links, removed links and removed folders to the three Mirror functions. Each takes
 * bridgeMutex and works under a per-prefix id hashed from the prefix root. Placing reads the link,
 * picks a Launch (web address, uninstaller, document, host program or Windows program), exports an
 * icon and writes the entry. Menu entries live in a per-prefix tree that RebuildMenu turns into
 * .directory files and a merged .menu file. Removal deletes only entries whose X-Pathmere-Link
 * names the link, and an icon once no entry shows it.
 */
#include "platform/shell/desktop_bridge.h"

#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/host/xdg_dirs.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/icon_export.h"
#include "platform/shell/link_format.h"
#include "platform/shell/shell_execute.h"
#include "platform/shell/special_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string_view>

namespace fs = std::filesystem;

namespace platform {
namespace {

// Last fallback icon when no icon could be exported, and the icon of every menu folder's
// .directory file.
constexpr char kGenericIcon[] = "applications-games";
constexpr char kWebIcon[] = "applications-internet";
// Looked for beside the running executable; otherwise the bare name is passed to env, which
// searches PATH.
constexpr char kUninstallerName[] = "pathmere-uninstall";
// A 1 MiB cap on what is read from a link or entry file; bytes beyond it are never read.
constexpr std::size_t kMaxLinkFileSize = 1 << 20;

// One bridge change at a time: installs may place links from several threads.
std::mutex bridgeMutex;

// Read on every call: the bridge is off only when PATHMERE_DESKTOP is exactly "0", and an unset
// variable or any other value leaves it on.
bool BridgeOn() {
    const char* value = std::getenv("PATHMERE_DESKTOP");
    return !(value && std::string_view(value) == "0");
}

// `suffix` is in lower case; `text` in any case.
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    // Compares the last suffix.size() characters, lowering only the text's side; "Game.LNK" ends
    // with ".lnk".
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(),
                      [](char lower, char any) {
                          return lower == std::tolower(static_cast<unsigned char>(any));
                      });
}

bool IsLinkFile(std::string_view path) {
    return EndsWithNoCase(path, ".lnk") || EndsWithNoCase(path, ".url");
}

// 64-bit FNV-1a. It depends only on the bytes, so the same prefix root gives the same id in every
// run and process.
std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : text)
        hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
}

std::string Hex32(std::uint64_t value) {
    char text[9];
    // Folds the high 32 bits onto the low ones with XOR and prints eight lowercase hex digits; the
    // ninth byte holds the NUL.
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((value ^ (value >> 32))));
    return text;
}

// Reads at most `limit` bytes; a missing or unreadable file reads nothing (gcount is 0), so the
// result is empty.
std::string ReadSmallFile(const std::string& path, std::size_t limit) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(limit));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// A Windows path with no host mapping becomes the empty string, which callers take as "no host
// file".
std::string HostOf(const std::wstring& windowsPath) {
    return WindowsToHostPath(windowsPath).value_or("");
}

// Where a link lies, as far as the bridge cares.
struct LinkPlace {
    bool onDesktop = false;
    std::vector<std::string> menuPath; // the Start-menu folders below "Programs"
    std::string name;                  // the link's file name without its extension
};

// Example: ".../Start Menu/Programs/Studio/Game.lnk" gives name "Game" and menuPath {"Studio"}; a
// file in the root folder ("/x") or without a slash gives nothing.
std::optional<LinkPlace> PlaceOf(const std::string& linkHostPath) {
    std::size_t slash = linkHostPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return std::nullopt;
    const std::string folder = linkHostPath.substr(0, slash);
    LinkPlace place;
    place.name = linkHostPath.substr(slash + 1);
    // Only the last extension is cut: "a.b.lnk" gives "a.b", while a file named ".lnk" gives an
    // empty name and nothing.
    std::size_t dot = place.name.find_last_of('.');
    place.name.resize(dot == std::string::npos ? place.name.size() : dot);
    if (place.name.empty())
        return std::nullopt;

    // The user's own Start menu is built from the prefix's user name rather than asked of the
    // special folders.
    const std::wstring user = L"C:\\users\\" + Utf8ToWide(CurrentPrefix().UserName());
    // The user's and the public desktop. An unmapped desktop compares as "", which never equals
    // `folder`, because `folder` is never empty here.
    for (const std::wstring& desktop : {SpecialFolderPath(CSIDL_DESKTOP).value_or(L""),
                                        std::wstring(L"C:\\users\\Public\\Desktop")}) {
        if (folder == HostOf(desktop)) {
            place.onDesktop = true;
            return place;
        }
    }
    for (const std::wstring& startMenu :
         {SpecialFolderPath(CSIDL_COMMON_STARTMENU).value_or(L""),
          user + L"\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu"}) {
        const std::string root = HostOf(startMenu) + "/";
        // An unmapped Start menu gives just "/" and is skipped. The trailing slash on both sides
        // lets the Start menu folder itself match but not a sibling such as "Start Menu2".
        if (root.size() < 2 || (folder + "/").rfind(root, 0) != 0)
            continue;
        std::vector<std::string> parts;
        // The folders below the Start menu root, one part each; the Start menu folder itself
        // leaves no parts.
        for (const auto& part : fs::path(folder.substr(root.size())))
            parts.push_back(part.string());
        // A link in the Start menu but outside Programs (or "程序") is not mirrored at all; the
        // other Start menu root is not tried.
        if (parts.empty() ||
            (!EqualsNoCase(Utf8ToWide(parts[0]), L"Programs") && parts[0] != "程序"))
            return std::nullopt;
        // The leading Programs part is dropped, so a link directly in Programs has an empty
        // menuPath.
        place.menuPath.assign(parts.begin() + 1, parts.end());
        return place;
    }
    return std::nullopt;
}

std::string MenuRoot(const std::string& id) {
    return XdgDataHome() + "/applications/pathmere/" + id;
}

// Desktop entries go into the desktop folder by name alone, without the id; the X-Pathmere-Link
// check in RemoveEntry keeps an entry that mirrors another link.
std::string EntryPath(const LinkPlace& place, const std::string& id) {
    if (place.onDesktop)
        return XdgDesktopFolder() + "/" + place.name + ".desktop";
    std::string path = MenuRoot(id);
    for (const std::string& folder : place.menuPath)
        path += "/" + folder;
    return path + "/" + place.name + ".desktop";
}

// A value of type string or localestring, escaped as desktop entries escape them.
std::string EscapeValue(std::string_view text) {
    std::string escaped;
    for (std::size_t i = 0; i < text.size(); ++i) {
        switch (text[i]) {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        case ' ':
            escaped += i == 0 ? "\\s" : " "; // a leading space would be trimmed
            break;
        default:
            escaped += text[i];
        }
    }
    return escaped;
}

// Only &, < and > are escaped: the text only ever goes into element content, where quotes need no
// escaping.
std::string XmlEscape(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The raw (still escaped) value of `key` in an entry's text; empty without it.
std::string EntryValue(const std::string& text, std::string_view key) {
    const std::string wanted = "\n" + std::string(key) + "=";
    std::size_t at = ("\n" + text).find(wanted);
    if (at == std::string::npos)
        return {};
    at += wanted.size() - 1;
    // On a last line without a newline find gives npos, and substr takes the rest of the text.
    return text.substr(at, text.find('\n', at) - at);
}

// Creates the parent folders, writes the file through ReplaceHostFile, then sets `mode`; false
// when any step fails.
bool WriteEntryFile(const std::string& path, const std::string& text, mode_t mode) {
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (error || !ReplaceHostFile(path, text))
        return false;
    return chmod(path.c_str(), mode) == 0;
}

// What the entry starts.
struct Launch {
    std::vector<std::string> argv;
    std::string tryExec;
    std::string windowClass; // empty when unknown
    std::string icon;        // empty: the link's own icon is looked for
};

// Reuses EndsWithNoCase on the prefix-length head, so `prefix` must be lower case as well.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EndsWithNoCase(text.substr(0, prefix.size()), prefix);
}

// The http(s) address of an Internet shortcut (.url) file, or nothing.
std::optional<std::string> InternetShortcutUrl(const std::string& hostPath) {
    const std::string text = ReadSmallFile(hostPath, 64 * 1024);
    for (std::size_t at = 0; at < text.size();) {
        // A last line without a newline ends at the text's end.
        std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = std::string_view(text).substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!StartsWithNoCase(line, "url="))
            continue;
        line.remove_prefix(4);
        if (StartsWithNoCase(line, "http://") || StartsWithNoCase(line, "https://"))
            return std::string(line);
        return std::nullopt;
    }
    return std::nullopt;
}

// The web icon is preset, so PlaceEntry never exports an icon for an address, and no window class
// is given.
Launch OpenUrl(const std::string& url) {
    return {{"xdg-open", url}, "xdg-open", "", kWebIcon};
}

// A program of the host rather than of Windows: executable, and no PE ("MZ") file.
bool IsHostProgram(const std::string& hostPath) {
    struct stat info {};
    if (hostPath.empty() || stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & 0111) == 0)
        return false;
    return ReadSmallFile(hostPath, 2) != "MZ";
}

bool IsWindowsProgramName(std::string_view name) {
    for (std::string_view extension : {".exe", ".com", ".bat", ".cmd", ".msi"})
        if (EndsWithNoCase(name, extension))
            return true;
    return false;
}

std::string UninstallerProgram() {
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        fs::path beside = self.parent_path() / kUninstallerName;
        if (access(beside.c_str(), X_OK) == 0)
            return beside.string();
    }
    return kUninstallerName;
}

// The part after the last backslash or slash, as UTF-8; a path with neither is taken whole.
std::string FileNameOf(std::wstring_view windowsPath) {
    std::size_t slash = windowsPath.find_last_of(L"\\/");
    return WideToUtf8(windowsPath.substr(slash == std::wstring_view::npos ? 0 : slash + 1));
}

// The cases are tried in order: a .url target with a web address, the qzunists.exe uninstaller, a
// document, a host program, and last a Windows program run through Wine. Only the last two carry
// the link's arguments and a window class.
Launch LaunchOf(const LinkFields& link, const std::wstring& target, const LinkPlace& place) {
    const std::string targetName = FileNameOf(target);
    const std::string targetHost = HostOf(target);
    if (EndsWithNoCase(targetName, ".url")) {
        if (std::optional<std::string> url = InternetShortcutUrl(targetHost))
            return OpenUrl(*url);
    }
    const std::string root = CurrentPrefix().Root();
    if (EqualsNoCase(Utf8ToWide(targetName), L"qzunists.exe")) {
        // The package's uninstaller: the game is removed natively, by its name.
        std::string game = place.name;
        // Example: a link named "卸载X" removes the game "X". A name that is only "卸载" stays as it
        // is.
        if (game.rfind("卸载", 0) == 0 && game.size() > std::string("卸载").size())
            game.erase(0, std::string("卸载").size());
        std::string program = UninstallerProgram();
        // env hands the uninstaller the prefix root in PATHMERE_PREFIX and the game name as its
        // only argument.
        return {{"env", "PATHMERE_PREFIX=" + root, program, game}, program, "", ""};
    }
    std::vector<std::string> arguments;
    for (const std::wstring& argument : SplitCommandLineArguments(link.arguments))
        arguments.push_back(WideToUtf8(argument));
    Launch launch;
    // Neither a Windows program name nor a host executable: a document, data file or missing
    // target.
    if (!IsWindowsProgramName(targetName) && !IsHostProgram(targetHost)) {
        // A document opens with the program the desktop has for it, as the shell's "open"
        // would open it on Windows.
        return {{"xdg-open", targetHost}, "xdg-open", "", ""};
    }
    if (IsHostProgram(targetHost)) {
        launch.argv = {targetHost};
        launch.tryExec = targetHost;
    } else {
        // Without a known launcher "wine" is left to env's PATH search; tryExec names the same
        // program.
        launch.tryExec = FindWineLauncher().value_or("wine");
        launch.argv = {"env", "WINEPREFIX=" + root, launch.tryExec, WideToUtf8(target)};
    }
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    // The target's file name, e.g. "Game.exe", for StartupWMClass.
    launch.windowClass = targetName;
    return launch;
}

// The theme name of the link's icon, exported from its icon location or else its target;
// a generic game icon when neither holds one.
std::string IconOf(const LinkFields& link, const std::wstring& target, const std::string& id) {
    const bool ownIcon = !link.iconLocation.empty();
    const std::wstring source = FullWindowsPath(ownIcon ? link.iconLocation : target);
    const int index = ownIcon ? link.iconIndex : 0;
    const std::string key =
        WideToUtf8(target) + "\n" + WideToUtf8(source) + "\n" + std::to_string(index);
    // The name depends only on target, source and index, so placing the same link again reuses the
    // same theme icon. The "pathmere-<id>-" prefix is what RemoveIconIfUnused recognizes as this
    // prefix's own icon.
    const std::string name = "pathmere-" + id + "-" + Hex32(Fnv1a(key));
    const std::string sourceHost = source.empty() ? "" : HostOf(source);
    if (!sourceHost.empty() && !ExportIconToTheme(sourceHost, index, name, XdgDataHome()).empty())
        return name;
    // Our own game icon, one copy a prefix, so that it goes with the prefix's last entry.
    const std::string generic = "pathmere-" + id + "-game";
    // One generic icon per prefix, shared by its entries, so it is removed only with the last
    // entry that shows it.
    if (!ExportGenericGameIcon(generic, XdgDataHome()).empty())
        return generic;
    return kGenericIcon;
}

// Lines with an empty value are left out, e.g. no Path when the link has no working folder.
// Name[zh_CN] repeats the name, and X-Pathmere-Link is what RemoveEntry matches on.
std::string EntryText(const LinkPlace& place, const Launch& launch, const LinkFields& link,
                      const std::string& workingFolder, const std::string& linkHostPath) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    auto line = [&](std::string_view key, const std::string& value) {
        if (!value.empty())
            text += std::string(key) + "=" + value + "\n";
    };
    line("Name", EscapeValue(place.name));
    line("Name[zh_CN]", EscapeValue(place.name));
    line("Comment", EscapeValue(WideToUtf8(link.description)));
    line("Exec", DesktopExecValue(launch.argv));
    line("TryExec", EscapeValue(launch.tryExec));
    line("Path", EscapeValue(workingFolder));
    line("Icon", EscapeValue(launch.icon));
    line("Categories", "Game;");
    line("StartupWMClass", EscapeValue(launch.windowClass));
    line("X-Pathmere-Prefix", EscapeValue(CurrentPrefix().Root()));
    line("X-Pathmere-Link", EscapeValue(linkHostPath));
    return text;
}

// Whether an entry of this prefix, in the menu tree or on the desktop, shows `icon`.
bool IconInUse(const std::string& icon, const std::string& id) {
    // Matched with a newline on each side, so a name that is only the start of another icon's name
    // does not count.
    const std::string line = "\nIcon=" + icon + "\n";
    auto shows = [&](const fs::path& file) {
        return file.extension() == ".desktop" &&
               ("\n" + ReadSmallFile(file.string(), kMaxLinkFileSize)).find(line) !=
                   std::string::npos;
    };
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(MenuRoot(id), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (shows(it->path()))
            return true;
    }
    for (auto it = fs::directory_iterator(XdgDesktopFolder(), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        if (shows(it->path()))
            return true;
    }
    return false;
}

void RemoveIconIfUnused(const std::string& icon, const std::string& id) {
    // Only this prefix's exported icons are removed; kGenericIcon and kWebIcon never match the
    // prefix.
    if (icon.rfind("pathmere-" + id + "-", 0) == 0 && !IconInUse(icon, id))
        RemoveIconFromTheme(icon, XdgDataHome());
}

// Removes the entry at `entryPath` when it mirrors the link at `linkHostPath` (an entry
// of the same name from elsewhere stays), and its icon once nothing else shows it.
void RemoveEntry(const std::string& entryPath, const std::string& linkHostPath,
                 const std::string& id) {
    // The link path is escaped before comparing, because EntryValue returns the still-escaped
    // value.
    const std::string text = ReadSmallFile(entryPath, kMaxLinkFileSize);
    if (text.empty() || EntryValue(text, "X-Pathmere-Link") != EscapeValue(linkHostPath))
        return;
    // The icon is checked only after the unlink, so the removed entry no longer counts as a user.
    if (unlink(entryPath.c_str()) == 0)
        RemoveIconIfUnused(EntryValue(text, "Icon"), id);
}

// Removes the folders of the menu tree that hold nothing, deepest first.
void PruneEmptyFolders(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error))
            PruneEmptyFolders(it->path());
    }
    fs::remove(folder, error); // only when empty
}

std::vector<fs::path> SortedChildren(const fs::path& folder) {
    std::vector<fs::path> children;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        children.push_back(it->path());
    // Sorted, so the menu layout and the .directory files come out the same on every rebuild.
    std::sort(children.begin(), children.end());
    return children;
}

// The menu layout of the tree below `folder`: each folder a <Menu> with its .directory
// file, each entry included by its desktop file ID. Returns whether it holds an entry.
bool AppendMenus(std::string& xml, const fs::path& folder, const std::string& idBase,
                 std::vector<std::pair<std::string, std::string>>& directories) {
    bool any = false;
    std::error_code error;
    for (const fs::path& child : SortedChildren(folder)) {
        const std::string name = child.filename().string();
        if (fs::is_directory(child, error)) {
            const std::string id = idBase + "-" + name;
            std::string inner;
            if (!AppendMenus(inner, child, id, directories))
                continue;
            // Appended after the recursion, so deeper folders come first in `directories`.
            directories.emplace_back(id + ".directory", name);
            xml += "<Menu>\n<Name>" + XmlEscape(name) + "</Name>\n<Directory>" +
                   XmlEscape(id + ".directory") + "</Directory>\n" + inner + "</Menu>\n";
            any = true;
        } else if (child.extension() == ".desktop") {
            xml +=
                "<Include><Filename>" + XmlEscape(idBase + "-" + name) + "</Filename></Include>\n";
            any = true;
        }
    }
    return any;
}

// Brings the menu's .directory files and merged .menu file in line with the entries
// the prefix's menu tree holds now.
void RebuildMenu(const std::string& id) {
    const std::string root = MenuRoot(id);
    PruneEmptyFolders(root);
    const std::string idBase = "pathmere-" + id;
    std::string xml;
    std::vector<std::pair<std::string, std::string>> directories;
    const bool any = AppendMenus(xml, root, idBase, directories);

    const std::string directoryFolder = XdgDataHome() + "/desktop-directories";
    std::set<std::string> wanted;
    for (const auto& [file, name] : directories) {
        wanted.insert(file);
        WriteEntryFile(directoryFolder + "/" + file,
                       "[Desktop Entry]\nType=Directory\nVersion=1.0\nName=" + EscapeValue(name) +
                           "\nName[zh_CN]=" + EscapeValue(name) + "\nIcon=" + kGenericIcon + "\n",
                       0644);
    }
    for (const fs::path& file : SortedChildren(directoryFolder)) {
        const std::string name = file.filename().string();
        // Only files named "pathmere-<id>-" belong to this prefix; other prefixes' files share the
        // folder.
        if (name.rfind(idBase + "-", 0) == 0 && !wanted.count(name))
            unlink(file.c_str());
    }

    const std::string menuFile = XdgConfigHome() + "/menus/applications-merged/" + idBase + ".menu";
    // With no entry left, the merged menu file goes, so no empty Applications submenu remains.
    if (!any) {
        unlink(menuFile.c_str());
        return;
    }
    WriteEntryFile(menuFile,
                   "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/menu-spec/1.0/menu.dtd\">\n"
                   "<Menu>\n<Name>Applications</Name>\n" +
                       xml + "</Menu>\n",
                   0644);
}

void PlaceEntry(const std::string& linkHostPath, const LinkPlace& place, const std::string& id) {
    const std::string entryPath = EntryPath(place, id);
    LinkFields link;
    std::optional<Launch> launch;
    std::wstring target;
    if (EndsWithNoCase(linkHostPath, ".url")) {
        if (std::optional<std::string> url = InternetShortcutUrl(linkHostPath))
            launch = OpenUrl(*url);
    } else if (std::optional<LinkFields> read =
                   ReadShellLink(ReadSmallFile(linkHostPath, kMaxLinkFileSize))) {
        link = std::move(*read);
        target = ResolvedLinkTarget(link, HostToWindowsPath(linkHostPath));
        if (!target.empty())
            launch = LaunchOf(link, target, place);
    }
    // What the link replaced goes first: its entry, and its icon if it was the last user.
    RemoveEntry(entryPath, linkHostPath, id);
    if (!launch)
        return;
    // Only launches without a preset icon (host and Windows programs) get an exported one.
    if (launch->icon.empty())
        launch->icon = IconOf(link, target, id);
    const std::string workingFolder =
        link.workingDirectory.empty() ? "" : HostOf(FullWindowsPath(link.workingDirectory));
    // A desktop launches only trusted, executable launchers.
    WriteEntryFile(entryPath, EntryText(place, *launch, link, workingFolder, linkHostPath),
                   place.onDesktop ? 0755 : 0644);
}

void OnFileEvent(FileEvent event, const std::string& hostPath) {
    // Folder removals pass whatever their name; other events only for .lnk and .url files.
    if (event != FileEvent::FolderRemoved && !IsLinkFile(hostPath))
        return;
    try {
        if (event == FileEvent::Placed)
            MirrorLinkPlaced(hostPath);
        else if (event == FileEvent::Removed)
            MirrorLinkRemoved(hostPath);
        else
            MirrorFolderRemoved(hostPath);
    } catch (...) {
        // The file call itself succeeded; a desktop entry the bridge could not make
        // must not change what it reports.
    }
}

// Runs `change` for a link the bridge mirrors, then brings the menu files up to date with
// the Start menu's entries.
template <typename Change> void MirrorLinkChange(const std::string& linkHostPath, Change change) {
    // Both checks run before the lock; links outside the desktops and the Programs tree are
    // ignored.
    if (!BridgeOn() || !IsLinkFile(linkHostPath))
        return;
    std::optional<LinkPlace> place = PlaceOf(linkHostPath);
    if (!place)
        return;
    std::lock_guard lock(bridgeMutex);
    // The id is taken under the lock, from the prefix current at that moment.
    const std::string id = PrefixId(CurrentPrefix().Root());
    change(*place, id);
    // Desktop changes leave the menu files alone.
    if (!place->onDesktop)
        RebuildMenu(id);
}

} // namespace

void EnableDesktopBridge() {
    SetFileEventObserver(&OnFileEvent);
}

std::string PrefixId(const std::string& root) {
    // The same root always gives the same eight hex digits, which name the menu tree, icons and
    // menu files.
    return Hex32(Fnv1a(root));
}

std::optional<std::string> DesktopEntryPathFor(const std::string& linkHostPath) {
    std::optional<LinkPlace> place = PlaceOf(linkHostPath);
    if (!place)
        return std::nullopt;
    return EntryPath(*place, PrefixId(CurrentPrefix().Root()));
}

void MirrorLinkPlaced(const std::string& linkHostPath) {
    MirrorLinkChange(linkHostPath, [&](const LinkPlace& place, const std::string& id) {
        PlaceEntry(linkHostPath, place, id);
    });
}

void MirrorLinkRemoved(const std::string& linkHostPath) {
    MirrorLinkChange(linkHostPath, [&](const LinkPlace& place, const std::string& id) {
        RemoveEntry(EntryPath(place, id), linkHostPath, id);
    });
}

// Removes the mirrored menu folder and its entries at once, since no event arrives for the links
// inside.
void MirrorFolderRemoved(const std::string& folderHostPath) {
    if (!BridgeOn())
        return;
    // The folder's place is that of a link inside it.
    std::optional<LinkPlace> place = PlaceOf(folderHostPath + "/x.lnk");
    // An empty menuPath means the Programs folder itself or a place outside it; nothing is removed
    // then.
    if (!place || place->onDesktop || place->menuPath.empty())
        return;
    std::lock_guard lock(bridgeMutex);
    const std::string id = PrefixId(CurrentPrefix().Root());
    const fs::path menuFolder = fs::path(EntryPath(*place, id)).parent_path();
    // The icons are collected before remove_all, because afterwards the entries naming them are
    // gone.
    std::vector<std::string> icons;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(menuFolder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path().extension() == ".desktop")
            icons.push_back(
                EntryValue(ReadSmallFile(it->path().string(), kMaxLinkFileSize), "Icon"));
    }
    fs::remove_all(menuFolder, error);
    for (const std::string& icon : icons)
        RemoveIconIfUnused(icon, id);
    RebuildMenu(id);
}

// Quotes any argument that is empty or holds a reserved character and doubles each % so it is no
// field code. Example: C:\g\Game.exe becomes "C:\\g\\Game.exe", and EscapeValue then makes each
// backslash pair four backslashes.
std::string DesktopExecValue(const std::vector<std::string>& argv) {
    constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string line;
    for (const std::string& argument : argv) {
        const bool quoted =
            argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
        std::string word = quoted ? "\"" : "";
        for (char c : argument) {
            if (c == '%')
                word += "%%";
            else if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\'))
                word += std::string("\\") + c;
            else
                word += c;
        }
        if (quoted)
            word += '"';
        line += (line.empty() ? "" : " ") + word;
    }
    // The string escapes come on top: each backslash of the quoting doubles again.
    return EscapeValue(line);
}

} // namespace platform
