// Silent installs end to end: the real pathmere executable in a real package folder (the
// demo package, or a damaged copy of it) on a temporary prefix, without a display. The
// order of the worker's messages is read from the "pathmere: message N" lines that the
// window writes to standard output as it handles them.
#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/profile_api.h"
#include "platform/user/window.h"
#include "support/host_command.h"
#include "support/lnkinfo_reader.h"
#include "support/registry_values.h"
#include "support/sanitizer_reports.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace pathmere;
using namespace testing_support;

namespace {

constexpr char kGame[] = "星际矿工";
constexpr wchar_t kUninstallList[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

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
    // Runs the installer of `in` (the package by default); `limits` are shell commands
    // run first, in the installer's own shell.
    Run Install(const std::string& arguments, const std::string& limits = "true",
                const std::string& in = "") {
        const TempDir reportFolder; // of this run alone: installs may run side by side
        const CommandResult result = RunHostCommand(
            "cd " + ShellQuote(in.empty() ? package : in) + " && " + limits + " && " +
            SanitizerReportEnvironment(reportFolder.Path()) +
            "env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pathmere " + arguments + " 2>&1");
        Run run{result.status, {}, result.output};
        const std::regex line("pathmere: message (\\d+)");
        for (std::sregex_iterator it(result.output.begin(), result.output.end(), line), end;
             it != end; ++it)
            run.messages.push_back(std::stoi((*it)[1]));
        // A sanitized installer's report fails the test whatever its exit status said.
        const std::string reports = ReadSanitizerReports(reportFolder.Path());
        if (!reports.empty())
            ADD_FAILURE() << "the installer's sanitizer reported:\n" << reports;
        return run;
    }

    // Replaces a file of the package with ANSI (here plain ASCII) INI text.
    void WritePackageFile(const std::string& name, const std::string& text) {
        WriteHostFile(package + "/" + name, text);
    }

    // The uninstall items of the Unist.xml in the host folder, as (name, kind) pairs.
    static std::vector<std::pair<std::string, std::string>>
    UninstallItems(const std::string& folder) {
        pugi::xml_document document;
        const std::string bytes = ReadHostFile(folder + "/Unist.xml");
        EXPECT_TRUE(document.load_buffer(bytes.data(), bytes.size()));
        std::vector<std::pair<std::string, std::string>> items;
        for (pugi::xml_node node : document.child("unist").children("Node"))
            items.emplace_back(node.child_value("Name"), node.child_value("Type"));
        return items;
    }

    std::string StartMenuGroup() const {
        return DriveC() + "/ProgramData/Microsoft/Windows/Start Menu/程序/Morlan网";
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
        // The loader maps what the file claims to hold: a library cut short must not
        // take the program down with it.
        {"truncated library", "head -c 1000000 /usr/lib/p7zip/7z.so > 7z.dll"},
        // Opens fine; its items fail to decode.
        {"damaged game archive", "perl -0777 -i -pe 'substr($_, 40, 1) ^= \"\\xFF\"' '#MORLAN#'"},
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

namespace {

// A folder that cannot be made fails the install before anything is written in its name,
// so the records of an earlier real install stay as they were.
TEST_F(SilentInstallTest, AnInstallFolderThatCannotBeMadeFailsBeforeAnythingIsWritten) {
    ASSERT_EQ(Install("/S '/LJ=C:\\Games'").status, 0);
    const std::wstring entry = std::wstring(kUninstallList) + L"\\星际矿工";
    const auto uninstaller = ReadString(HKEY_CURRENT_USER, entry, L"UninstallString");
    ASSERT_TRUE(uninstaller);
    const auto record =
        ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\星际矿工", L"ZhuChengXu");
    ASSERT_TRUE(record);
    std::filesystem::remove_all(StartMenuGroup());

    for (const char* folder : {"D:\\Games", "Q:\\x", "\\\\server\\share\\x"}) {
        SCOPED_TRACE(folder);
        const Run run = Install(std::string("/S ") + ShellQuote(std::string("/LJ=") + folder));
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.messages, (std::vector<int>{2025}));
        EXPECT_NE(run.output.find("ERROR: Can not create the install folder " +
                                  std::string(folder) + "\\" + kGame),
                  std::string::npos)
            << run.output;
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, entry, L"UninstallString"), uninstaller);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\星际矿工", L"ZhuChengXu"),
                  record);
        EXPECT_FALSE(HostPathExists(StartMenuGroup()));
    }
}

// PATHMERE_DEBUG names what to trace on standard error; without it, and apart from those
// lines with it, a run says exactly the same.
TEST_F(SilentInstallTest, TheTraceTellsWhatWentWrongOnlyWhenAskedFor) {
    auto traceLines = [](const std::string& output) {
        std::vector<std::string> lines;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);)
            if (line.starts_with("pathmere: path: ") || line.starts_with("pathmere: registry: "))
                lines.push_back(line);
        return lines;
    };
    auto withoutTrace = [](std::string output) {
        return std::regex_replace(output, std::regex("pathmere: (path|registry): [^\n]*\n"), "");
    };
    const std::string noDrive = "/S '/LJ=Q:\\x'";
    const Run quiet = Install(noDrive);
    const Run traced = Install(noDrive, "export PATHMERE_DEBUG=shell,path");
    EXPECT_TRUE(traceLines(quiet.output).empty()) << quiet.output;
    ASSERT_FALSE(traceLines(traced.output).empty()) << traced.output;
    EXPECT_NE(traceLines(traced.output).front().find("no drive Q:"), std::string::npos)
        << traced.output;
    EXPECT_EQ(withoutTrace(traced.output), quiet.output);
    EXPECT_EQ(traced.status, quiet.status);

    ASSERT_EQ(Install("/S '/LJ=C:\\Games'").status, 0);
    const std::string hive = Root() + "/user.reg";
    WriteHostFile(hive, "not a registry at all\n" + ReadHostFile(hive));
    const Run garbled = Install("/S '/LJ=C:\\Games'", "export PATHMERE_DEBUG=all");
    EXPECT_EQ(garbled.status, 0) << garbled.output;
    const std::vector<std::string> lines = traceLines(garbled.output);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line ==
               "pathmere: registry: " + hive + " does not begin as a registry file; read as one";
    })) << garbled.output;
}

TEST_F(SilentInstallTest, ALongFolderIsTakenWhole) {
    std::string windows = "C:";
    std::string host = DriveC();
    for (int level = 0; windows.size() < 2000; ++level) {
        const std::string name = std::to_string(level) + std::string(96, 'x');
        windows += "\\" + name;
        host += "/" + name;
    }
    const Run run = Install("/S " + ShellQuote("/LJ=" + windows));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(HostPathExists(host + "/" + kGame + "/双击运行.exe"));
}

// The package's names become one component of the paths and keys made from them.
TEST_F(SilentInstallTest, PackageNamesStayInsideTheirFolderAndKey) {
    const struct {
        const char* name;
        const char* gameName;
        const char* folder; // where the game goes under C:\Games\A\B
    } cases[] = {
        {"..\\..\\..\\escaped", "..\\..\\evil", "/.._.._.._escaped"},
        {"\\", "a/b:c", "/_"},
        {"..", "..", ""},
    };
    const std::string chosen = DriveC() + "/Games/A/B";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MakePackage();
        WritePackageFile("package.dat", std::string("[info]\r\nmark=1\r\nname=") + c.name + "\r\n");
        WritePackageFile("gametarvel.dat",
                         std::string("[main]\r\nGameName=") + c.gameName +
                             "\r\nFileName=双击运行.exe\r\nico=starminer.png\r\n");
        std::filesystem::remove(package + "/install.qz");
        std::filesystem::remove_all(DriveC() + "/Games");

        const Run run = Install("/S '/LJ=C:\\Games\\A\\B'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(HostPathExists(chosen + c.folder + "/双击运行.exe"));
        for (const char* outside : {"/escaped", "/Games/escaped", "/Games/A/escaped", "/evil.lnk"})
            EXPECT_FALSE(HostPathExists(DriveC() + outside)) << outside;
        // Nothing in the site's shared keys themselves.
        EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel", L"ZhuChengXu"));
        EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, kUninstallList, L"DisplayName"));
        for (const auto& [name, kind] : UninstallItems(chosen + c.folder))
            EXPECT_NE(name, "SOFTWARE\\tarvel\\");
        // Every link lies in the game's own folder of the site's group, or on the desktop.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(DriveC())) {
            if (entry.path().extension() != ".lnk")
                continue;
            const std::string parent = entry.path().parent_path().string();
            EXPECT_TRUE(parent.ends_with("/Desktop") ||
                        entry.path().parent_path().parent_path() == StartMenuGroup())
                << entry.path();
        }
    }
}

TEST_F(SilentInstallTest, WithoutAGameNameNoShortcutIsMadeOrRecorded) {
    WritePackageFile("gametarvel.dat",
                     "[main]\r\nGameName=\r\nFileName=双击运行.exe\r\nico=starminer.png\r\n");
    std::filesystem::remove(package + "/install.qz");
    const Run run = Install("/S '/LJ=C:\\Games'");
    EXPECT_EQ(run.status, 0) << run.output;
    // Links are kind 3; the Start-menu folder would be kind 2 with a full path, unlike
    // the archive's folders, which are named relative to the install folder.
    for (const auto& [name, kind] : UninstallItems(DriveC() + "/Games/" + kGame))
        EXPECT_FALSE(kind == "3" || (kind == "2" && name.find(':') != std::string::npos))
            << name << " of kind " << kind;
    EXPECT_FALSE(HostPathExists(StartMenuGroup()));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(DriveC()))
        EXPECT_NE(entry.path().extension(), ".lnk") << entry.path();
}

// A library write cut short never leaves a library under its name, and the next run
// writes it whole.
TEST_F(SilentInstallTest, ALibraryWriteCutShortLeavesNoLibrary) {
    const std::string library = package + "/7z.dll";
    // dash counts file sizes in 512-byte blocks: 1 MiB, less than the library.
    for (const char* limit : {"trap '' XFSZ && ulimit -f 2048", "ulimit -f 2048"}) {
        SCOPED_TRACE(limit);
        const Run run = Install("/S '/LJ=C:\\Games'", limit);
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_FALSE(HostPathExists(library));
    }
    const Run run = Install("/S '/LJ=C:\\Games'");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(ReadHostFile(library), ReadHostFile("/usr/lib/p7zip/7z.so"));
    // What the killed run left is gone with it.
    for (const auto& entry : std::filesystem::directory_iterator(package))
        EXPECT_FALSE(entry.path().filename().string().starts_with("7z.dll.tmp-")) << entry.path();
}

// Installers of different games in one prefix at once, round after round. Each round
// starts without the games' folders, links and keys, so that a write one installer loses
// for another shows as a missing record.
class ConcurrentInstallTest : public SilentInstallTest {
protected:
    struct Game {
        std::string name;
        std::string package;
        std::vector<std::pair<std::string, std::string>> items; // of an install on its own
    };

    // The demo package under `count` - 1 more names beside its own.
    std::vector<Game> MakeGames(std::size_t count) {
        std::vector<Game> games = {{kGame, package, {}}};
        for (const char* name : {"Other", "第三", "Fourth"}) {
            if (games.size() == count)
                break;
            const std::string copy = folder.Path() + "/" + name;
            EXPECT_EQ(
                RunHostCommand("cp -a " + ShellQuote(package) + " " + ShellQuote(copy)).status, 0);
            // UTF-16 with a byte-order mark, as the demo's own, for the Chinese names.
            auto writeIni = [&](const std::string& file, const std::string& text) {
                WriteHostFile(copy + "/" + file,
                              "\xFF\xFE" + platform::WideToUtf16Le(platform::Utf8ToWide(text)));
            };
            writeIni("package.dat", std::string("[info]\r\nmark=1\r\nname=") + name + "\r\n");
            writeIni("gametarvel.dat", std::string("[main]\r\nGameName=") + name +
                                           "\r\nFileName=双击运行.exe\r\nico=starminer.png\r\n");
            games.push_back({name, copy, {}});
        }
        return games;
    }

    void Forget(const std::vector<Game>& games) {
        std::filesystem::remove_all(DriveC() + "/Games");
        std::filesystem::remove_all(StartMenuGroup());
        for (const Game& game : games) {
            const std::wstring name = platform::Utf8ToWide(game.name);
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, (L"SOFTWARE\\tarvel\\" + name).c_str());
            RegDeleteKeyW(HKEY_CURRENT_USER, (std::wstring(kUninstallList) + L"\\" + name).c_str());
        }
    }

    void ExpectCompleteRecords(const Game& game) {
        SCOPED_TRACE(game.name);
        const std::wstring name = platform::Utf8ToWide(game.name);
        const std::wstring own = L"C:\\Games\\" + name + L"\\";
        const std::wstring record = L"SOFTWARE\\tarvel\\" + name;
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, record, L"ZhuChengXu"), own + L"双击运行.exe");
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, record, L"ICO"), own + L"starminer.png");
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, record, L"YouXiMing"), name);
        const std::wstring entry = std::wstring(kUninstallList) + L"\\" + name;
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, entry, L"DisplayName"), name);
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, entry, L"UninstallString"), own + L"qzunists.exe");
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, entry, L"DisplayIcon"), own + L"双击运行.exe");
        const std::string group = StartMenuGroup() + "/" + game.name;
        const std::string target = platform::WideToUtf8(own);
        EXPECT_EQ(ReadLinkFields(group + "/" + game.name + ".lnk")["Local path"],
                  target + "双击运行.exe");
        EXPECT_EQ(ReadLinkFields(group + "/卸载" + game.name + ".lnk")["Local path"],
                  target + "qzunists.exe");
        EXPECT_EQ(UninstallItems(DriveC() + "/Games/" + game.name), game.items);
    }

    void InstallAtOnce(std::size_t count) {
        std::vector<Game> games = MakeGames(count);
        // A first install makes the prefix that all then share; then each game on its own
        // tells what its uninstall list holds.
        ASSERT_EQ(Install("/S '/LJ=C:\\Games'").status, 0);
        for (Game& game : games) {
            Forget(games);
            ASSERT_EQ(Install("/S '/LJ=C:\\Games'", "true", game.package).status, 0);
            game.items = UninstallItems(DriveC() + "/Games/" + game.name);
            ASSERT_FALSE(game.items.empty());
        }
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(round);
            Forget(games);
            std::vector<Run> runs(games.size());
            std::vector<std::thread> installers;
            for (std::size_t i = 0; i < games.size(); ++i)
                installers.emplace_back(
                    [&, i] { runs[i] = Install("/S '/LJ=C:\\Games'", "true", games[i].package); });
            for (std::thread& installer : installers)
                installer.join();
            for (std::size_t i = 0; i < games.size(); ++i)
                ASSERT_EQ(runs[i].status, 0) << runs[i].output;
            for (const Game& game : games)
                ExpectCompleteRecords(game);
            if (HasFailure())
                return;
        }
    }
};

TEST_F(ConcurrentInstallTest, TwoInstallsAtOnceKeepTheirOwnRecords) {
    InstallAtOnce(2);
}

TEST_F(ConcurrentInstallTest, FourInstallsAtOnceKeepTheirOwnRecords) {
    InstallAtOnce(4);
}

} // namespace

namespace {

// The game archive in blocks of one file each: decoded by two threads, the install is the
// one a single thread makes, file for file, line for line and item for item.
TEST_F(SilentInstallTest, AnArchiveOfSeveralBlocksInstallsAsWithOneThread) {
    const std::string content = folder.Path() + "/content";
    ASSERT_EQ(RunHostCommand("cp -a " + ShellQuote(PATHMERE_SOURCE_DIR "/assets/demo/game") + " " +
                             ShellQuote(content))
                  .status,
              0);
    for (int i = 0; i < 6; ++i)
        WriteHostFile(content + "/data/pack" + std::to_string(i) + ".bin",
                      std::string(200'000 + i, static_cast<char>('a' + i)));
    ASSERT_EQ(RunHostCommand("cd " + ShellQuote(content) +
                             " && LC_ALL=C.UTF-8 7z a -bd -bso0 -ms=1f ../blocks.7z . && mv "
                             "../blocks.7z " +
                             ShellQuote(package + "/#MORLAN#"))
                  .status,
              0);

    std::vector<std::string> lines[2];
    for (int threads : {1, 2}) {
        const Run run = Install("'/S' '/LJ=C:\\T" + std::to_string(threads) + "'",
                                "export PATHMERE_THREADS=" + std::to_string(threads));
        ASSERT_EQ(run.status, 0) << run.output;
        // The window's own lines may fall between an item line's pieces.
        std::istringstream output(
            std::regex_replace(run.output, std::regex("pathmere: message \\d+\n"), ""));
        for (std::string line; std::getline(output, line);)
            if (line.starts_with("Extracting"))
                lines[threads - 1].push_back(line);
    }
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_GT(lines[0].size(), 6u);
    const CommandResult diff =
        RunHostCommand("diff -r -x Unist.xml " + ShellQuote(DriveC() + "/T1") + " " +
                       ShellQuote(DriveC() + "/T2") + " 2>&1");
    EXPECT_EQ(diff.status, 0) << diff.output;
    // The same items in the same order; the script's own name the install folder.
    const std::string game = std::string("/") + kGame + "/Unist.xml";
    EXPECT_EQ(
        std::regex_replace(ReadHostFile(DriveC() + "/T1" + game), std::regex("C:\\\\T1"), "C:\\T2"),
        ReadHostFile(DriveC() + "/T2" + game));
}

} // namespace
