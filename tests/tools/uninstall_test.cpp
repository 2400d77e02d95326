// pathmere-uninstall end to end: the demo installed silently by the real installer into a
// temporary prefix, then removed by the real tool; the prefix's files and its registry
// (read key by key through our registry calls) compared with what they were before.
#include "installed_games.h"

#include "buildpackage/pathmere/registry_journal.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"
#include "support/desktop_home.h"
#include "support/host_command.h"
#include "support/registry_values.h"
#include "support/sanitizer_reports.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr char kGame[] = "星际矿工";
constexpr wchar_t kUninstallList[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Every file, folder and link of the prefix but the hives (compared key by key) and the
// registry's lock, with what each holds.
using Snapshot = std::map<std::string, std::string>;

Snapshot PrefixFiles(const std::string& root) {
    Snapshot files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const std::string path = fs::relative(it->path(), root).string();
        if (path.ends_with(".reg") || path == ".registry.lock")
            continue;
        if (it->is_symlink())
            files[path] = "link to " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            files[path] = "folder";
        else
            files[path] =
                "file " + std::to_string(std::hash<std::string>()(ReadHostFile(it->path())));
    }
    return files;
}

// Each key below `path` with its values, as the registry calls give them; the 64-bit view
// shows the 32-bit keys where they are kept.
void AddKeys(HKEY root, const std::wstring& rootName, const std::wstring& path, Snapshot& keys) {
    HKEY key = Open(root, path.c_str(), KEY_READ | KEY_WOW64_64KEY);
    if (!key)
        return;
    std::string values;
    wchar_t name[512];
    BYTE data[4096];
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = std::size(name);
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS)
            break;
        values += platform::WideToUtf8(std::wstring(name, nameLength)) + "=" +
                  std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), size) +
                  ";";
    }
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = std::size(name);
        if (RegEnumKeyExW(key, index, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        subkeys.emplace_back(name, nameLength);
    }
    RegCloseKey(key);
    keys[platform::WideToUtf8(rootName + L"\\" + path)] = values;
    for (const std::wstring& subkey : subkeys)
        AddKeys(root, rootName, path.empty() ? subkey : path + L"\\" + subkey, keys);
}

Snapshot RegistryKeys() {
    Snapshot keys;
    AddKeys(HKEY_LOCAL_MACHINE, L"HKLM", L"", keys);
    AddKeys(HKEY_CURRENT_USER, L"HKCU", L"", keys);
    return keys;
}

// What differs: "+" for what is there only after, "-" only before, "~" changed.
std::vector<std::string> Differences(const Snapshot& before, const Snapshot& after) {
    std::vector<std::string> changes;
    for (const auto& [path, content] : after) {
        const auto old = before.find(path);
        if (old == before.end())
            changes.push_back("+" + path);
        else if (old->second != content)
            changes.push_back("~" + path);
    }
    for (const auto& [path, content] : before) {
        if (!after.contains(path))
            changes.push_back("-" + path);
    }
    return changes;
}

struct Result {
    int status;
    std::string out;
    std::string err;
};

class UninstallTest : public TempPrefixTest {
protected:
    UninstallTest() : TempPrefixTest("win64") {}

    void SetUp() override {
        TempPrefixTest::SetUp();
        desktopHome.emplace(folder.Path());
        package = folder.Path() + "/package";
        const CommandResult made =
            RunHostCommand(ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " +
                           ShellQuote(package) + " " + ShellQuote(PATHMERE_EXE) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // The demo package's installer run silently from `in` into C:\Games.
    void Install(const std::string& in) {
        const CommandResult run = RunHostCommand(
            "cd " + ShellQuote(in) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 ./pathmere /S '/LJ=C:\\Games' 2>&1");
        ASSERT_EQ(run.status, 0) << run.output;
    }

    Result Uninstall(const std::string& arguments) {
        const TempDir scratch;
        const std::string err = scratch.Path() + "/stderr";
        const CommandResult run = RunHostCommand(SanitizerReportEnvironment(scratch.Path()) +
                                                 "env -u DISPLAY -u WAYLAND_DISPLAY timeout 120 " +
                                                 ShellQuote(PATHMERE_UNINSTALL_EXE) + " " +
                                                 arguments + " 2>" + ShellQuote(err));
        const std::string reports = ReadSanitizerReports(scratch.Path());
        EXPECT_TRUE(reports.find("ERROR") == std::string::npos &&
                    reports.find("runtime error") == std::string::npos)
            << reports;
        return {run.status, run.output, ReadHostFile(err)};
    }

    Snapshot Files() const { return PrefixFiles(Root()); }

    // The desktop entries, menus and icons in the temporary home, without the folders that
    // hold them: the XDG folders are everybody's.
    Snapshot DesktopFiles() const {
        Snapshot files = PrefixFiles(desktopHome->Home());
        std::erase_if(files, [](const auto& entry) { return entry.second == "folder"; });
        return files;
    }

    std::string InstallFolder() const { return DriveC() + "/Games/" + kGame; }

    std::string package;

private:
    std::optional<ScopedDesktopHome> desktopHome; // the installer's and the tool's desktop
};

TEST_F(UninstallTest,
       InstallThenUninstallLeavesThePrefixAsBeforeButForWhatTheGameSharesOrNeverRecords) {
    const Snapshot filesBefore = Files();
    const Snapshot keysBefore = RegistryKeys();
    const Snapshot desktopBefore = DesktopFiles();
    Install(package);
    ASSERT_TRUE(DesktopFiles().contains("Desktop/" + std::string(kGame) + ".desktop"));
    const Result listed = Uninstall("--list");
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find(std::string(kGame) + "\t" + kGame + "\tC:\\Games\\" + kGame + "\\\t"),
              std::string::npos)
        << listed.out;

    const Result removed = Uninstall(ShellQuote(kGame));
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(removed.err, "");

    // The install folder's parent, the link cache and the Start-menu group's parents are
    // made but never recorded; the site's key, the list of installed programs and the keys
    // above them are shared (this fresh prefix had no keys at all). The script's own key
    // goes with its values, and the journal that listed them with it.
    const std::string startMenu = "drive_c/ProgramData/Microsoft/Windows/Start Menu/程序";
    EXPECT_EQ(Differences(filesBefore, Files()),
              (std::vector<std::string>{"+drive_c/Games", "+drive_c/Program Files (x86)/cache",
                                        "+" + startMenu, "+" + startMenu + "/Morlan网"}));
    EXPECT_EQ(
        Differences(keysBefore, RegistryKeys()),
        (std::vector<std::string>{
            "+HKCU\\SOFTWARE", "+HKCU\\SOFTWARE\\Microsoft", "+HKCU\\SOFTWARE\\Microsoft\\Windows",
            "+HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
            "+HKCU\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "+HKLM\\SOFTWARE",
            "+HKLM\\SOFTWARE\\Wow6432Node", "+HKLM\\SOFTWARE\\Wow6432Node\\tarvel"}));
    EXPECT_EQ(Differences(desktopBefore, DesktopFiles()), std::vector<std::string>());

    const Result again = Uninstall(ShellQuote(kGame));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, std::string("pathmere-uninstall: ") + kGame + " is not installed\n");
}

TEST_F(UninstallTest, DryRunListsWhatWouldGoAndChangesNothing) {
    Install(package);
    const Snapshot files = Files();
    const Snapshot keys = RegistryKeys();

    const Result dry = Uninstall("--dry-run " + ShellQuote(kGame));
    EXPECT_EQ(dry.status, 0) << dry.err;
    for (const std::string& line : std::vector<std::string>{
             "would remove shortcut C:\\users\\" + platform::CurrentUserName() + "\\Desktop\\" +
                 kGame + ".lnk\n",
             "would remove file C:\\Games\\" + std::string(kGame) + "\\双击运行.exe\n",
             "would remove registry key HKEY_LOCAL_MACHINE\\SOFTWARE\\tarvel\\" +
                 std::string(kGame) + "\n"})
        EXPECT_NE(dry.out.find(line), std::string::npos) << line << "in\n" << dry.out;
    EXPECT_EQ(Differences(files, Files()), std::vector<std::string>());
    EXPECT_EQ(Differences(keys, RegistryKeys()), std::vector<std::string>());
}

// A second game from a package of another name (its folder's name too), with a script of
// its own, installed after the demo; removing it by its game name leaves the demo as it
// was.
TEST_F(UninstallTest, RemovingOneGameLeavesTheOtherIntact) {
    Install(package);
    const Snapshot files = Files();
    const Snapshot keys = RegistryKeys();
    const Snapshot desktop = DesktopFiles();

    const std::string second = folder.Path() + "/second";
    fs::copy(package, second, fs::copy_options::recursive);
    WriteHostFile(second + "/package.dat", "[info]\r\nmark=1\r\nname=SecondPack\r\n");
    WriteHostFile(second + "/gametarvel.dat",
                  "[main]\r\nGameName=Second\r\nFileName=game.exe\r\nGameId=2\r\nico=x.png\r\n");
    WriteHostFile(second + "/install.qz", "inSection\r\nCreateDirectory \"$INSTDIR\\saves\"\r\n");
    Install(second);
    ASSERT_TRUE(HostPathExists(DriveC() + "/Games/SecondPack/saves"));
    ASSERT_TRUE(DesktopFiles().contains("Desktop/Second.desktop"));

    const Result removed = Uninstall("--yes second");
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(Differences(files, Files()), std::vector<std::string>());
    EXPECT_EQ(Differences(keys, RegistryKeys()), std::vector<std::string>());
    EXPECT_EQ(Differences(desktop, DesktopFiles()), std::vector<std::string>());
}

// An Unist.xml written to do harm: each item names something no game owns, or reaches
// it through a link; only the game's own file goes.
TEST_F(UninstallTest, HostileUninstallListRemovesNothingOutsideTheGame) {
    Install(package);
    const std::string outside = folder.Path() + "/outside";
    WriteHostFile(outside + "/keep.txt", "not the game's");
    WriteHostFile(outside + "/victim.lnk", "not the game's");
    fs::create_directories(outside + "/empty");
    fs::create_directory_symlink(outside, InstallFolder() + "/escape");
    fs::create_directory_symlink(outside, Root() + "/dosdevices/d:");
    WriteHostFile(DriveC() + "/x", "not the game's");
    WriteHostFile(DriveC() + "/victim.lnk", "not the game's");
    WriteHostFile(DriveC() + "/Shared/other.txt", "not the game's");
    fs::create_directories(DriveC() + "/Empty");
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\OtherGame"), ERROR_SUCCESS);
    ASSERT_EQ(
        CreateKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"),
        ERROR_SUCCESS);
    std::wstring outsideViaZ = L"Z:" + platform::Utf8ToWide(outside);
    std::replace(outsideViaZ.begin(), outsideViaZ.end(), L'/', L'\\');
    const std::wstring game = L"C:\\Games\\" + platform::Utf8ToWide(kGame);

    const struct {
        std::wstring name;
        int kind;
    } hostile[] = {
        {L"C:\\windows", 2},
        {L"C:\\windows", 6},
        {L"C:\\windows\\system32\\x.lnk", 3},
        {L"..\\..\\x", 1},
        {L"..\\..\\x", 2},
        {L"..\\..\\x", 6},
        {L"C:\\Empty\\..\\x", 3},
        {L"Z:\\etc", 2},
        {L"Z:\\etc", 6},
        {outsideViaZ + L"\\empty", 6},
        {outsideViaZ + L"\\victim.lnk", 3},
        {L"D:\\empty", 6},
        {L"D:\\victim.lnk", 3},
        {L"SOFTWARE", 6},
        {L"SOFTWARE\\tarvel", 6},
        {L"SOFTWARE\\tarvel\\OtherGame", 6},
        {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 6},
        {L"C:\\", 2},
        {L"C:\\Games", 2},
        {L"C:\\users", 6},
        {L"C:\\x", 3},
        {L"C:\\victim.lnk", 3},
        {L"\\\\server\\share\\x.lnk", 3},
        {L"Empty", 6},
        {L"NUL", 1},
        {game + L"\\escape\\victim.lnk", 3},
        {game + L"\\escape\\empty", 2},
        {L"x", 4},
    };
    pugi::xml_document list;
    pugi::xml_node root = list.append_child("unist");
    auto add = [&](const std::wstring& name, int kind) {
        pugi::xml_node node = root.append_child("Node");
        node.append_child("Name").text().set(platform::WideToUtf8(name).c_str());
        node.append_child("Type").text().set(std::to_string(kind).c_str());
    };
    for (const auto& item : hostile)
        add(item.name, item.kind);
    add(L"C:\\Shared", 2);   // outside, holding other files: kept
    add(L"escape", 1);       // a link in the install folder: the link itself goes
    add(L"双击运行.exe", 1); // the game's own
    ASSERT_TRUE(list.save_file((InstallFolder() + "/Unist.xml").c_str(), "",
                               pugi::format_raw | pugi::format_no_declaration));

    const Result run = Uninstall("--yes " + ShellQuote(kGame));
    EXPECT_EQ(run.status, 1);
    for (const auto& item : hostile) {
        const std::string line = "refused " + platform::WideToUtf8(item.name) + " (kind " +
                                 std::to_string(item.kind) + "): ";
        EXPECT_NE(run.err.find(line), std::string::npos) << line << "in\n" << run.err;
    }
    EXPECT_NE(run.out.find("kept folder C:\\Shared: other files are in it"), std::string::npos)
        << run.out;

    for (const std::string& kept :
         {outside + "/keep.txt", outside + "/victim.lnk", outside + "/empty", DriveC() + "/x",
          DriveC() + "/victim.lnk", DriveC() + "/Shared/other.txt", DriveC() + "/Empty",
          DriveC() + "/windows", DriveC() + "/users", DriveC() + "/Games"})
        EXPECT_TRUE(HostPathExists(kept)) << kept;
    for (const wchar_t* key : {L"SOFTWARE\\tarvel\\OtherGame",
                               L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"}) {
        HKEY opened = Open(HKEY_LOCAL_MACHINE, key, KEY_READ);
        EXPECT_NE(opened, nullptr) << platform::WideToUtf8(key);
        if (opened)
            RegCloseKey(opened);
    }
    EXPECT_FALSE(HostPathExists(InstallFolder() + "/escape"));
    EXPECT_FALSE(HostPathExists(InstallFolder() + "/双击运行.exe"));
    // The rest of the game is what this list never named; its records are gone all the same.
    EXPECT_FALSE(ReadString(HKEY_CURRENT_USER,
                            std::wstring(kUninstallList) + L"\\" + platform::Utf8ToWide(kGame),
                            L"DisplayName"));
}

// The demo's script writes two values into a key of its own; one of them was there before
// the install, which keeps it. A second install creates nothing and must not make the
// uninstall forget what the first one created.
TEST_F(UninstallTest, AValueThatWasThereBeforeTheInstallSurvivesWithItsOldData) {
    const std::wstring key = L"SOFTWARE\\StarMinerDemo";
    ASSERT_EQ(
        WriteText(HKEY_LOCAL_MACHINE, key, L"InstallPath", REG_SZ, L"D:\\Old", KEY_WOW64_32KEY),
        ERROR_SUCCESS);
    const Snapshot keysBefore = RegistryKeys();
    Install(package);
    Install(package);
    ASSERT_TRUE(ReadText(HKEY_LOCAL_MACHINE, key, L"ProductId", KEY_WOW64_32KEY));
    const std::optional<std::string> journal =
        pathmere::RegistryJournalPath(platform::Utf8ToWide(kGame));
    ASSERT_TRUE(journal && HostPathExists(*journal));

    const Result dry = Uninstall("--dry-run " + ShellQuote(kGame));
    EXPECT_NE(dry.out.find("would remove registry value ProductId of "
                           "HKEY_LOCAL_MACHINE\\SOFTWARE\\StarMinerDemo\n"),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(dry.out.find("InstallPath"), std::string::npos) << dry.out;

    const Result removed = Uninstall("--yes " + ShellQuote(kGame));
    EXPECT_EQ(removed.status, 0) << removed.out << removed.err;
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, key, L"InstallPath", KEY_WOW64_32KEY), L"D:\\Old");
    EXPECT_FALSE(ReadText(HKEY_LOCAL_MACHINE, key, L"ProductId", KEY_WOW64_32KEY));
    EXPECT_FALSE(HostPathExists(*journal));
    const std::vector<std::string> changes = Differences(keysBefore, RegistryKeys());
    EXPECT_TRUE(std::none_of(changes.begin(), changes.end(), [](const std::string& change) {
        return change.find("StarMinerDemo") != std::string::npos;
    })) << testing::PrintToString(changes);
}

// A journal written to do harm: each line claims a value in a key that is shared or
// another game's, and that the install created the keys above it.
TEST_F(UninstallTest, HostileRegistryJournalRemovesNothingShared) {
    Install(package);
    const std::wstring uninstallList = std::wstring(kUninstallList);
    const struct {
        HKEY root;
        std::wstring key;
    } kept[] = {
        {HKEY_CURRENT_USER, L"SOFTWARE"},
        {HKEY_CURRENT_USER, uninstallList},
        {HKEY_CURRENT_USER, L"SOFTWARE\\OtherGame"},
        {HKEY_CURRENT_USER, L"SOFTWARE\\tarvel\\OtherGame"},
        {HKEY_CLASSES_ROOT, L"SOFTWARE\\Handler"},
    };
    for (const auto& k : kept)
        ASSERT_EQ(WriteText(k.root, k.key, L"Shared", REG_SZ, L"not the game's"), ERROR_SUCCESS);
    const std::vector<pathmere::CreatedRegistryValue> hostile = {
        {L"HKCU", L"SOFTWARE", L"Shared", 1},
        {L"HKCU", uninstallList, L"Shared", 5},
        {L"HKCU", L"SOFTWARE\\OtherGame", L"Absent", 2}, // claims the key: it holds others
        {L"HKCU", L"SOFTWARE\\tarvel\\OtherGame", L"Shared", 3},
        {L"HKCU", L"SOFTWARE\\x\\..\\..\\SOFTWARE", L"Shared", 4},
        {L"HKCR", L"SOFTWARE\\Handler", L"Shared", 2},
    };
    const std::string journal = *pathmere::RegistryJournalPath(platform::Utf8ToWide(kGame));
    WriteHostFile(journal, pathmere::FormatRegistryJournal(hostile));

    const Result run = Uninstall("--yes " + ShellQuote(kGame));
    EXPECT_EQ(run.status, 1);
    for (const auto& line : hostile) {
        if (line.valueName == L"Absent")
            continue;
        const std::string refused = "refused registry value Shared of " +
                                    platform::WideToUtf8(line.root + L"\\" + line.key);
        EXPECT_NE(run.err.find(refused), std::string::npos) << refused << " in\n" << run.err;
    }
    for (const auto& k : kept)
        EXPECT_EQ(ReadText(k.root, k.key, L"Shared"), L"not the game's")
            << platform::WideToUtf8(k.key);
}

// An install folder that the list of installed programs puts at a shared place: nothing
// of the list in it is trusted.
TEST_F(UninstallTest, AnInstallFolderAtASharedPlaceRemovesNothing) {
    const struct {
        const char* name;
        std::wstring folder;
        std::string host;
    } cases[] = {
        {"windows", L"C:\\windows\\", DriveC() + "/windows"},
        {"drive root", L"C:\\", DriveC()},
        {"host folder", L"Z:" + platform::Utf8ToWide(folder.Path()) + L"\\", folder.Path()},
        {"users", L"C:\\users\\", DriveC() + "/users"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(c.host + "/victim.txt", "not a game's");
        WriteHostFile(c.host + "/Unist.xml",
                      "<unist><Node><Name>victim.txt</Name><Type>1</Type></Node></unist>");
        ASSERT_EQ(WriteText(HKEY_CURRENT_USER, std::wstring(kUninstallList) + L"\\Bad",
                            L"UninstallString", REG_SZ, c.folder + L"qzunists.exe"),
                  ERROR_SUCCESS);
        const Result run = Uninstall("--yes Bad");
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("nothing was removed"), std::string::npos) << run.err;
        EXPECT_TRUE(HostPathExists(c.host + "/victim.txt"));
        EXPECT_TRUE(HostPathExists(c.host + "/Unist.xml"));
        fs::remove(c.host + "/victim.txt");
        fs::remove(c.host + "/Unist.xml");
    }
}

// The journal as the installer writes it and the uninstaller reads it: fields with tabs,
// line ends and backslashes come back whole, a package name with path characters stays
// one file in the prefix's folder, and a second install adds to the first one's lines.
TEST_F(UninstallTest, RegistryJournalKeepsOddTextAndMergesInstalls) {
    using pathmere::CreatedRegistryValue;
    const std::vector<CreatedRegistryValue> first = {
        {L"HKLM", L"SOFTWARE\\Tab\tKey", L"line\nend\\", 2},
        {L"HKCU", L"SOFTWARE\\中文", L"", 0},
    };
    EXPECT_EQ(pathmere::ParseRegistryJournal(pathmere::FormatRegistryJournal(first) +
                                             "damaged\tline\nHKLM\tK\tV\tmany\n"),
              first);

    const std::string journal = *pathmere::RegistryJournalPath(L"x");
    for (const wchar_t* name : {L"../../escape", L"..", L".hidden/\x01"}) {
        const fs::path path = pathmere::RegistryJournalPath(name).value_or("");
        EXPECT_EQ(path.parent_path(), fs::path(journal).parent_path()) << path;
        EXPECT_NE(path.filename().string().front(), '.') << path;
    }
    EXPECT_FALSE(pathmere::RegistryJournalPath(L""));

    ASSERT_TRUE(pathmere::MergeRegistryJournal(journal, first));
    ASSERT_TRUE(pathmere::MergeRegistryJournal(journal,
                                               {{L"HKLM", L"software\\tab\tkey", L"LINE\nEND\\", 0},
                                                {L"HKCU", L"SOFTWARE\\New", L"V", 1}}));
    std::vector<CreatedRegistryValue> merged = first;
    merged.push_back({L"HKCU", L"SOFTWARE\\New", L"V", 1});
    EXPECT_EQ(pathmere::ReadRegistryJournal(journal), merged);
}

// Names as --list shows them: the entry's key name before any game name; a game name
// that several games share names none of them.
TEST(ChooseGameTest, KeyNameFirstThenGameNameAndNeverAGuess) {
    using uninstall::InstalledGame;
    const std::vector<InstalledGame> games = {
        {L"Alpha", L"Shared", L"C:\\A\\"},
        {L"Beta", L"Shared", L"C:\\B\\"},
        {L"Gamma", L"alpha", L"C:\\G\\"},
        {L"Delta", L"Unique", L"C:\\D\\"},
    };
    const struct {
        const wchar_t* name;
        const wchar_t* chosen; // null: none
        size_t candidates;
    } cases[] = {
        {L"ALPHA", L"Alpha", 0},
        {L"unique", L"Delta", 0},
        {L"Shared", nullptr, 2},
        {L"Nothing", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.name));
        const uninstall::GameChoice choice = uninstall::ChooseGame(games, c.name);
        EXPECT_EQ(choice.game ? choice.game->name : L"", c.chosen ? c.chosen : L"");
        EXPECT_EQ(choice.candidates.size(), c.candidates);
    }
}

} // namespace
