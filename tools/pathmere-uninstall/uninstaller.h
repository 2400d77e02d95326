// Removes one installed game by its Unist.xml, trusting nothing the file says: every path
// is checked against the places a game may own before anything is removed.
#pragma once

#include "installed_games.h"

#include <string>
#include <vector>

namespace uninstall {

struct Options {
    bool dryRun = false; // only list what would be removed
};

struct Outcome {
    std::vector<std::wstring> removed; // removed, or to be removed in a dry run
    // Left on purpose: a shared folder (the Start-menu group) that holds other files.
    std::vector<std::wstring> kept;
    // One line for each recorded item that was refused or could not be removed.
    std::vector<std::wstring> failures;
    bool Succeeded() const { return failures.empty(); }
};

// Removes what the game's Unist.xml records (see the places in uninstaller.cpp), then
// Unist.xml, the install folder when nothing else is left in it, the game's record and
// its entry in the list of installed programs.
Outcome Uninstall(const InstalledGame& game, const Options& options);

} // namespace uninstall
