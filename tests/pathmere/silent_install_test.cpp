// Silent installs end to end: the real pathmere executable in a real package folder (the
// demo package, or a damaged copy of it) on a temporary prefix, without a display. The
// order of the worker's messages is read from the "pathmere: message N" lines that the
// window writes to standard output as it handles them.
#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/path_mapping.h"
#include "platform/profile_api.h"
#include "platform/window.h"
#include "support/host_command.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace pathmere;
using namespace testing_support;

namespace {

constexpr char kGame[] = "星际矿工";

class SilentInstallTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        package = folder.Path() + "/package";
        MakePackage();
    }
    // (Re)writes the demo package, the installer in it.
    void MakePackage() {
        const CommandResult made =
            RunHostCommand(ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " +
                           ShellQuote(package) + " " + ShellQuote(PATHMERE_EXE) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
    }

    struct Run {
        int status;
        std::vector<int> messages; // 2024 to 2027, in the order the window handled them
        std::string output;
    };
    Run Install(const std::string& arguments) {
        const CommandResult result = RunHostCommand(
            "cd " + ShellQuote(package) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pathmere " + arguments + " 2>&1");
        Run run{result.status, {}, result.output};
        const std::regex line("pathmere: message (\\d+)");
        for (std::sregex_iterator it(result.output.begin(), result.output.end(), line), end;
             it != end; ++it)
            run.messages.push_back(std::stoi((*it)[1]));
        return run;
    }

    std::string package;
};

TEST_F(SilentInstallTest, InstallsUnderTheGivenFolderAndMarksTheChannel) {
    const Run run = Install("/S '/LJ=C:\\Games'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2024}));

    const std::string game = DriveC() + "/Games/" + kGame;
    for (const char* file : {"/双击运行.exe", "/config/settings.ini", "/Unist.xml", "/存档"})
        EXPECT_TRUE(HostPathExists(game + file)) << file;
    EXPECT_TRUE(HostPathExists(package + "/7z.dll"));

    wchar_t channel[64] = {};
    GetPrivateProfileStringW(L"main", L"channel", L"", channel, 64,
                             L"C:\\Games\\星际矿工\\gametarvel.dat");
    EXPECT_STREQ(channel, L"qz_pathmere");
}

TEST_F(SilentInstallTest, WithoutAFolderInstallsOnTheDataDiskOnceThePackageIsRead) {
    const std::string disk = folder.Path() + "/disk";
    std::filesystem::create_directories(disk);
    std::filesystem::create_directory_symlink(disk, Root() + "/dosdevices/d:");

    const Run run = Install("/S");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2024}));
    EXPECT_TRUE(HostPathExists(disk + "/Game/" + kGame + "/双击运行.exe")) << run.output;
}

TEST_F(SilentInstallTest, FailuresReportInOrderAndEndWithStatusOne) {
    const struct {
        const char* name;
        const char* damage; // shell command run in the package folder
    } cases[] = {
        {"no game archive", "rm '#MORLAN#'"},
        {"damaged library", "printf 'not a library' > 7z.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakePackage();
        ASSERT_EQ(RunHostCommand("cd " + ShellQuote(package) + " && " + c.damage).status, 0);
        const std::string library = ReadHostFile(package + "/7z.dll");

        const Run run = Install("/S '/LJ=C:\\Games'");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2025}));
        if (library.empty()) // the second archive goes in all the same
            EXPECT_TRUE(HostPathExists(DriveC() + "/Games/" + kGame + "/config/settings.ini"));
        else // a library that is there is never replaced
            EXPECT_EQ(ReadHostFile(package + "/7z.dll"), library);
    }
}

// The folder as typed is what the script sees; the worker gets it with a backslash.
TEST_F(SilentInstallTest, InstallFolderKeepsTheTypedTextForTheScript) {
    const struct {
        const wchar_t* typed;
        const wchar_t* folder;
        const char* host;
    } cases[] = {{L"C:\\Games\\X", L"C:\\Games\\X\\", "/Games/X"},
                 {L"C:\\Games\\Y\\", L"C:\\Games\\Y\\", "/Games/Y"}};
    SetSilentMode(true);
    for (const auto& c : cases) {
        CPathmereWnd window(L"C:\\Unused");
        window.RefreshWizard();
        window.StorePackageLocation(L"", platform::HostToWindowsPath(package) + L"\\");
        SetWindowTextW(window.folderEdit, c.typed);
        ASSERT_EQ(window.StartInstall(), 1);
        window.worker->Wait();

        EXPECT_EQ(window.installFolder, c.folder);
        const auto instdir =
            std::find_if(window.scriptVariables.begin(), window.scriptVariables.end(),
                         [](const stVartg& variable) { return variable.name == L"$INSTDIR"; });
        ASSERT_NE(instdir, window.scriptVariables.end());
        EXPECT_EQ(instdir->value, c.typed);
        EXPECT_TRUE(HostPathExists(DriveC() + c.host + "/双击运行.exe")) << c.host;
    }
    SetSilentMode(false);
}

} // namespace
