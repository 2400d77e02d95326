/*
 * Lists the games the current user can uninstall by walking the per-user Uninstall key of the
 * registry and keeping only entries whose UninstallString ends in qzunists.exe inside a folder
 * that holds Unist.xml. ChooseGame then picks one of those games, first by key name and otherwise
 * by a display name that matches exactly one game. SizeOnDisk and FormatSize measure a game's
 * folder on the host file system and render the total in binary units.
 */
#include "installed_games.h"

#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/registry/registry.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <utility>

namespace uninstall {
namespace {

constexpr wchar_t kUninstallList[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::wstring_view kUninstaller = L"qzunists.exe";

// Read-only key opened in the constructor. A failed open leaves it null, which the bool test
// reports, and only an opened key is closed.
class Key {
public:
    Key(HKEY parent, const std::wstring& path) {
        if (RegOpenKeyExW(parent, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~Key() {
        if (key)
            RegCloseKey(key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    explicit operator bool() const { return key != nullptr; }
    HKEY Get() const { return key; }

private:
    HKEY key = nullptr;
};

// Returns a REG_SZ or REG_EXPAND_SZ value as text, and nothing for other types or failed calls.
// The first query sizes the buffer and the second fills it.
std::optional<std::wstring> ReadString(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // size is in bytes, so this is size / 2 characters plus one spare for a terminator the stored
    // data may lack.
    std::wstring text(size / 2 + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The text ends at the first null, which drops the stored terminator and the spare room.
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    return text;
}

bool EndsWithNoCase(const std::wstring& text, std::wstring_view end) {
    return text.size() >= end.size() &&
           platform::EqualsNoCase(std::wstring_view(text).substr(text.size() - end.size()), end);
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

std::vector<InstalledGame> FindInstalledGames() {
    std::vector<InstalledGame> games;
    const Key list(HKEY_CURRENT_USER, kUninstallList);
    if (!list)
        return games;
    for (const std::wstring& name : platform::SubkeyNames(list.Get())) {
        const Key entry(list.Get(), name);
        if (!entry)
            continue;
        const std::optional<std::wstring> uninstaller = ReadString(entry.Get(), L"UninstallString");
        // Entries whose uninstall string does not end in qzunists.exe, compared
        // case-insensitively, are skipped.
        if (!uninstaller || !EndsWithNoCase(*uninstaller, kUninstaller))
            continue;
        // The folder is the uninstall string without the file name, e.g. C:\Games\X\qzunists.exe
        // gives C:\Games\X\.
        InstalledGame game{name, ReadString(entry.Get(), L"DisplayName").value_or(L""),
                           uninstaller->substr(0, uninstaller->size() - kUninstaller.size())};
        // A bare file name, or a path not ending in a backslash, leaves no usable folder and is
        // rejected, as is a folder without Unist.xml.
        if (game.folder.empty() || game.folder.back() != L'\\' ||
            !IsFile(game.folder + L"Unist.xml"))
            continue;
        games.push_back(std::move(game));
    }
    return games;
}

// An exact, case-insensitive key name wins at once. Otherwise display names are compared, and a
// single match is chosen with candidates cleared. With none or several matches, game keeps its
// default and candidates holds every match.
GameChoice ChooseGame(const std::vector<InstalledGame>& games, const std::wstring& name) {
    GameChoice choice;
    for (const InstalledGame& game : games) {
        if (platform::EqualsNoCase(game.name, name)) {
            choice.game = game;
            return choice;
        }
    }
    for (const InstalledGame& game : games) {
        if (platform::EqualsNoCase(game.displayName, name))
            choice.candidates.push_back(game);
    }
    if (choice.candidates.size() == 1) {
        choice.game = choice.candidates.front();
        choice.candidates.clear();
    }
    return choice;
}

// Sums the blocks allocated under the folder, counted at 512 bytes each, rather than file lengths,
// and lstat does not follow links. A folder with no host path gives 0, and an iteration error ends
// the walk with what was counted so far.
std::uint64_t SizeOnDisk(const std::wstring& folder) {
    const std::optional<std::string> host = platform::WindowsToHostPath(folder);
    if (!host)
        return 0;
    std::error_code error;
    std::uint64_t bytes = 0;
    for (std::filesystem::recursive_directory_iterator it(*host, error), end; !error && it != end;
         it.increment(error)) {
        struct stat info;
        if (lstat(it->path().c_str(), &info) == 0)
            bytes += static_cast<std::uint64_t>(info.st_blocks) * 512;
    }
    return bytes;
}

// Divides by 1024 until the size is below it or the unit is TiB. For example, 1536 gives 1.5 KiB,
// and 1000 gives 1000 B with no decimals.
std::string FormatSize(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double size = static_cast<double>(bytes);
    size_t unit = 0;
    while (size >= 1024 && unit + 1 < std::size(units)) {
        size /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", size, units[unit]);
    return text;
}

} // namespace uninstall
