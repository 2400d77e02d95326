// pathmere-uninstall: lists the games installed in a prefix and removes one of them by
// its Unist.xml. The prefix is found as the installer finds it ($PATHMERE_PREFIX).
#include "confirm_dialog.h"
#include "installed_games.h"
#include "uninstaller.h"

#include "platform/host/text_encoding.h"
#include "platform/shell/desktop_bridge.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Parses the command line and then does one of two things: prints a table of the installed games,
// or picks one game by NAME and removes it. Remove asks ChooseGame for the game and may ask for
// confirmation on the display. It then runs Uninstall and prints the removed and kept lines to
// standard output and the failure lines to standard error. The exit status is 0 on success. It is
// 1 when the name is ambiguous or unknown, when the user declines, or when Uninstall reports
// failures. It is 2 on a usage error.
constexpr const char* kUsage =
    "usage: pathmere-uninstall --list\n"
    "       pathmere-uninstall [--dry-run] [--yes] NAME\n"
    "Lists the games installed in the prefix, or removes the game NAME (its name or its game\n"
    "name as --list shows them) with its shortcuts, desktop entries and registry keys.\n"
    "  --dry-run  print what would be removed and change nothing\n"
    "  --yes      do not ask first (without a display nothing is asked)\n"
    "The prefix is $PATHMERE_PREFIX, else $XDG_DATA_HOME/pathmere.\n";

// Converts the wide text to UTF-8 and ends it with a newline, so every message leaves through one
// conversion.
void Print(std::ostream& out, const std::wstring& line) {
    out << platform::WideToUtf8(line) << '\n';
}

// Rows follow FindInstalledGames' order, with tab-separated columns. SizeOnDisk walks the whole
// tree of each folder, once per row.
int List() {
    std::cout << "NAME\tGAME\tFOLDER\tSIZE\n";
    for (const uninstall::InstalledGame& game : uninstall::FindInstalledGames())
        std::cout << platform::WideToUtf8(game.name + L"\t" + game.displayName + L"\t" +
                                          game.folder + L"\t")
                  << uninstall::FormatSize(uninstall::SizeOnDisk(game.folder)) << '\n';
    return 0;
}

// True only if DISPLAY or WAYLAND_DISPLAY is set and not empty; a variable set to "" counts as no
// display.
bool HasDisplay() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

int Remove(const std::wstring& name, bool dryRun, bool yes) {
    const uninstall::GameChoice choice =
        uninstall::ChooseGame(uninstall::FindInstalledGames(), name);
    // A display name shared by several games fills candidates and leaves game empty. Each
    // candidate is listed as "name (folder)", so the user can retry with an entry's key name,
    // which is unique.
    if (!choice.candidates.empty()) {
        std::wstring names;
        for (const uninstall::InstalledGame& game : choice.candidates)
            names += (names.empty() ? L"" : L", ") + game.name + L" (" + game.folder + L")";
        Print(std::cerr, L"pathmere-uninstall: " + name + L" names several games: " + names +
                             L"; give one of their names");
        return 1;
    }
    // Neither an entry's key name nor any DisplayName matched.
    if (!choice.game) {
        Print(std::cerr, L"pathmere-uninstall: " + name + L" is not installed");
        return 1;
    }
    const uninstall::InstalledGame& game = *choice.game;
    // Without a display the command line itself was the question.
    if (!dryRun && !yes && HasDisplay() &&
        !uninstall::ConfirmOnDisplay(game.displayName).value_or(true)) {
        // Reached only on an explicit no. An empty answer from ConfirmOnDisplay counts as yes
        // through value_or(true), so a dialog that gives no answer does not stop the removal.
        Print(std::cerr, L"pathmere-uninstall: " + game.name + L" was kept, as asked");
        return 1;
    }
    // Removed lines get a "removed" or "would remove" prefix. Kept lines are printed as they are,
    // and failures go to standard error.
    const uninstall::Outcome outcome = uninstall::Uninstall(game, {dryRun});
    for (const std::wstring& line : outcome.removed)
        Print(std::cout, (dryRun ? L"would remove " : L"removed ") + line);
    for (const std::wstring& line : outcome.kept)
        Print(std::cout, line);
    for (const std::wstring& line : outcome.failures)
        Print(std::cerr, line);
    // The count is the number of failure lines, and these include items Uninstall refused to
    // touch.
    if (!outcome.Succeeded()) {
        Print(std::cerr, L"pathmere-uninstall: " + std::to_wstring(outcome.failures.size()) +
                             L" recorded item(s) of " + game.name +
                             L" could not be removed; the rest " + (dryRun ? L"would be" : L"was") +
                             L" removed");
        return 1;
    }
    // A dry run ends with no summary line.
    if (!dryRun)
        Print(std::cout, game.displayName + L" (" + game.name + L") was uninstalled");
    return 0;
}

} // namespace

// Options may come in any order around NAME. "--help" or "-h" prints the usage and exits with 0 as
// soon as it is met, whatever else is given.
int main(int argc, char** argv) {
    bool list = false;
    bool dryRun = false;
    bool yes = false;
    std::vector<std::wstring> names;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // An argument that starts with "--", is longer than two characters and is no known option
        // resizes names to two empty entries. Later names only add to that, so the count stays
        // above one and main ends with the usage error. A bare "--", a single-dash word such as
        // "-x", and any other text are taken as NAME.
        if (argument == "--list")
            list = true;
        else if (argument == "--dry-run")
            dryRun = true;
        else if (argument == "--yes" || argument == "-y")
            yes = true;
        else if (argument.rfind("--", 0) == 0 && argument.size() > 2)
            names.clear(), names.resize(2); // an unknown option: a usage error below
        else
            names.push_back(platform::Utf8ToWide(argument));
    }
    // --list works only on its own. Combined with a name, --dry-run or --yes, it falls to the
    // usage error below.
    if (list && names.empty() && !dryRun && !yes)
        return List();
    // No NAME or more than one NAME also exits with status 2.
    if (list || names.size() != 1) {
        std::cerr << kUsage;
        return 2;
    }
    // The desktop entries and icons of the shortcuts removed go with them.
    platform::EnableDesktopBridge();
    return Remove(names.front(), dryRun, yes);
}
