// A silent install of the demo package by the real executable, seen from the Linux desktop:
// the entries its shortcuts get, run as a desktop runs them, and what removing a shortcut
// leaves.
#include "buildpackage/pathmere/registry_journal.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/desktop_bridge.h"
#include "support/desktop_home.h"
#include "support/host_command.h"
#include "support/sanitizer_reports.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using namespace testing_support;

namespace {

constexpr char kGame[] = "星际矿工";

class DesktopEntriesTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        desktop.emplace(folder.Path());
        package = folder.Path() + "/package";
        const CommandResult made =
            RunHostCommand(ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " +
                           ShellQuote(package) + " " + ShellQuote(PATHMERE_EXE) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
        // A stand-in for Wine that records the prefix and the arguments it was given.
        wine = folder.Path() + "/wine";
        WriteHostFile(wine, "#!/bin/sh\nprintf '%s\\n' \"$WINEPREFIX\" \"$@\" > \"$0.ran\"\n");
        chmod(wine.c_str(), 0755);
        wineEnv.emplace("PATHMERE_WINE", wine);
    }
    void TearDown() override {
        wineEnv.reset();
        desktop.reset();
        TempPrefixTest::TearDown();
    }

    void Install() {
        const TempDir reports;
        const CommandResult result = RunHostCommand(
            "cd " + ShellQuote(package) + " && " + SanitizerReportEnvironment(reports.Path()) +
            "env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pathmere /S '/LJ=C:\\Games' 2>&1");
        ASSERT_EQ(result.status, 0) << result.output;
        const std::string found = ReadSanitizerReports(reports.Path());
        EXPECT_EQ(found, "") << "the installer's sanitizer reported";
    }

    std::string MenuGroup() const {
        return desktop->DataHome() + "/applications/pathmere/" + platform::PrefixId(Root()) +
               "/Morlan网/" + kGame;
    }

    std::optional<ScopedDesktopHome> desktop;
    std::optional<ScopedEnv> wineEnv;
    std::string package;
    std::string wine;
};

TEST_F(DesktopEntriesTest, ShortcutsOfAnInstallStartTheGameFromTheMenuAndTheDesktop) {
    Install();
    const std::string menuEntry = MenuGroup() + "/" + kGame + ".desktop";
    const std::string uninstallEntry = MenuGroup() + "/卸载" + kGame + ".desktop";
    const std::string manualEntry = MenuGroup() + "/游戏说明.desktop";
    const std::string desktopEntry = desktop->Desktop() + "/" + kGame + ".desktop";
    EXPECT_EQ(FilesEndingWith(desktop->Home(), ".desktop"),
              (std::vector<std::string>{desktopEntry, uninstallEntry, menuEntry, manualEntry}));
    std::vector<std::string> checked = FilesEndingWith(desktop->Home(), ".directory");
    EXPECT_EQ(checked.size(), 2u); // the site's group and the game's folder
    checked.insert(checked.end(), {menuEntry, uninstallEntry, desktopEntry, manualEntry});
    for (const std::string& file : checked)
        EXPECT_EQ(DesktopFileProblems(file), "");

    const std::string launcher = "C:\\Games\\" + std::string(kGame) + "\\双击运行.exe";
    for (const std::string& entry : {menuEntry, desktopEntry}) {
        const std::optional<std::vector<std::string>> argv =
            ParseDesktopExec(DesktopEntryValue(ReadHostFile(entry), "Exec").value_or(""));
        ASSERT_TRUE(argv && !argv->empty()) << entry;
        std::string command;
        for (const std::string& word : *argv)
            command += ShellQuote(word) + " ";
        ASSERT_EQ(RunHostCommand(command + "</dev/null").status, 0) << command;
        EXPECT_EQ(ReadHostFile(wine + ".ran"), Root() + "\n" + launcher + "\n") << entry;
        EXPECT_EQ(DesktopEntryValue(ReadHostFile(entry), "Path"), DriveC() + "/Games/" + kGame);
    }
    const std::optional<std::vector<std::string>> uninstall =
        ParseDesktopExec(DesktopEntryValue(ReadHostFile(uninstallEntry), "Exec").value_or(""));
    ASSERT_TRUE(uninstall && uninstall->size() == 4);
    EXPECT_EQ((*uninstall)[1], "PATHMERE_PREFIX=" + Root());
    EXPECT_EQ((*uninstall)[3], kGame);
    // The manual is a document: the desktop's own program for it opens it.
    EXPECT_EQ(ParseDesktopExec(DesktopEntryValue(ReadHostFile(manualEntry), "Exec").value_or("")),
              (std::vector<std::string>{"xdg-open", DriveC() + "/Games/" + kGame + "/说明.txt"}));

    // The game's own 40-pixel icon, in the theme under a name of this prefix.
    const std::string icon = DesktopEntryValue(ReadHostFile(menuEntry), "Icon").value_or("");
    EXPECT_EQ(DesktopEntryValue(ReadHostFile(desktopEntry), "Icon"), icon);
    EXPECT_EQ(icon.rfind("pathmere-" + platform::PrefixId(Root()) + "-", 0), 0u) << icon;
    const std::string iconFile = desktop->DataHome() + "/icons/hicolor/40x40/apps/" + icon + ".png";
    EXPECT_TRUE(HostPathExists(iconFile));

    // The desktop shortcut deleted through the layer takes its launcher along; the icon
    // stays for the menu entry.
    platform::EnableDesktopBridge();
    const std::wstring desktopLink = L"C:\\users\\" +
                                     platform::Utf8ToWide(platform::CurrentPrefix().UserName()) +
                                     L"\\Desktop\\" + platform::Utf8ToWide(kGame) + L".lnk";
    ASSERT_TRUE(DeleteFileW(desktopLink.c_str()));
    EXPECT_FALSE(HostPathExists(desktopEntry));
    EXPECT_TRUE(HostPathExists(menuEntry));
    EXPECT_TRUE(HostPathExists(iconFile));
}

TEST_F(DesktopEntriesTest, SwitchedOffTheInstallLeavesTheDesktopAlone) {
    ScopedEnv off("PATHMERE_DESKTOP", "0");
    Install();
    // The script's registry journal is the uninstaller's record, not a part of the desktop.
    EXPECT_EQ(FilesEndingWith(desktop->Home(), ""),
              std::vector<std::string>{
                  pathmere::RegistryJournalPath(platform::Utf8ToWide(kGame)).value_or("")});
}

} // namespace
