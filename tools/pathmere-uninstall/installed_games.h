// The games installed in the current prefix, as the list of installed programs and each
// game's Unist.xml show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace uninstall {

struct InstalledGame {
    std::wstring name;        // the entry's key name in the list of installed programs
    std::wstring displayName; // its DisplayName, the game's own name
    std::wstring folder;      // the install folder (a Windows path), with a final backslash
};

// Entries of HKCU's Uninstall key whose uninstaller is "qzunists.exe" in a folder that
// holds a Unist.xml, in the key's order.
std::vector<InstalledGame> FindInstalledGames();

// The game `name` stands for: an entry's key name (case does not matter) first, else a
// DisplayName. Several games of that display name leave `game` empty and list them.
struct GameChoice {
    std::optional<InstalledGame> game;
    std::vector<InstalledGame> candidates;
};
GameChoice ChooseGame(const std::vector<InstalledGame>& games, const std::wstring& name);

// The bytes the folder's tree takes on disk; links count as themselves, never followed.
std::uint64_t SizeOnDisk(const std::wstring& folder);

// "1.5 MiB" and the like.
std::string FormatSize(std::uint64_t bytes);

} // namespace uninstall
