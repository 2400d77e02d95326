// The desktop bridge: links placed in the prefix's Start menu or desktop, through the
// layer's own calls, and the desktop entries, menu files and launchers that follow them
// on a temporary Linux desktop.
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/host/xdg_dirs.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/desktop_bridge.h"
#include "platform/shell/icon_export.h"
#include "platform/shell/link_format.h"
#include "platform/shell/shell_link.h"
#include "support/desktop_home.h"
#include "support/host_command.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// A Start menu group with names that are not ASCII. The tests place links in it, or in subfolders
// of it, and expect the bridge to mirror the folder names from the group down below MenuFolder().
constexpr wchar_t kGroup[] = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\程序\\Morlan网";

// The fields PlaceLink sets on a shell link. An empty icon leaves the icon location unset rather
// than setting an empty one.
struct Link {
    std::wstring target;
    std::wstring arguments;
    std::wstring workingDirectory;
    std::wstring description;
    std::wstring icon;
};

// Each test gets a fresh prefix and a scoped desktop home under the temporary folder. The XDG
// folders the bridge writes into therefore start empty, and WrittenFiles() sees only what the
// bridge wrote during that test.
class DesktopBridgeTest : public TempPrefixTest {
protected:
    // The order is needed. The prefix must exist before the desktop home is rooted in its folder
    // and before the user name is read from it. COM is initialised before any test creates a shell
    // link.
    void SetUp() override {
        TempPrefixTest::SetUp();
        desktop.emplace(folder.Path());
        CoInitialize(nullptr);
        platform::EnableDesktopBridge();
        // The prefix user's profile folder. Links saved in its Desktop subfolder are expected to
        // become launchers on the XDG desktop.
        user = L"C:\\users\\" + platform::Utf8ToWide(platform::CurrentPrefix().UserName());
        // A stand-in for Wine that records what it was asked to start.
        wine = folder.Path() + "/wine";
        // The script writes WINEPREFIX and then each argument, one per line, to "<script>.ran". A
        // test can then read back exactly which argv a launcher passed.
        WriteHostFile(wine, "#!/bin/sh\nprintf '%s\\n' \"$WINEPREFIX\" \"$@\" > \"$0.ran\"\n");
        chmod(wine.c_str(), 0755);
        // PATHMERE_WINE points the bridge at the recording script. The TryExec key and the Exec
        // argv of wine entries are expected to name this path.
        wineEnv.emplace("PATHMERE_WINE", wine);
    }
    // The setup is undone in reverse order. The environment override and desktop home go first,
    // COM is shut down next, and the prefix is removed last.
    void TearDown() override {
        wineEnv.reset();
        desktop.reset();
        CoUninitialize();
        TempPrefixTest::TearDown();
    }

    // Saves the link under a temporary name and copies it into place, as installers do.
    void PlaceLink(const Link& link, const std::wstring& where) {
        IShellLinkW* shellLink = nullptr;
        // ASSERT_* in a void helper only returns from PlaceLink. A failed creation is recorded,
        // but the calling test goes on with no link placed.
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shellLink)),
                  S_OK);
        shellLink->SetPath(link.target.c_str());
        shellLink->SetArguments(link.arguments.c_str());
        shellLink->SetWorkingDirectory(link.workingDirectory.c_str());
        shellLink->SetDescription(link.description.c_str());
        if (!link.icon.empty())
            shellLink->SetIconLocation(link.icon.c_str(), 0);
        IPersistFile* file = nullptr;
        ASSERT_EQ(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)),
                  S_OK);
        // The link is saved outside the Start menu and the user's Desktop. Any entry therefore
        // comes only from the copy into place, and deleting the temporary afterwards must not
        // remove that entry.
        const std::wstring temporary = L"C:\\users\\Public\\tempurl-1.lnk";
        CreateDirectoryW(L"C:\\users\\Public", nullptr);
        EXPECT_EQ(file->Save(temporary.c_str(), TRUE), S_OK);
        file->Release();
        shellLink->Release();
        // FALSE lets the copy overwrite an existing link. ReplacedLinkReplacesItsEntry relies on
        // this to replace a link in place.
        EXPECT_TRUE(CopyFileW(temporary.c_str(), where.c_str(), FALSE));
        EXPECT_TRUE(DeleteFileW(temporary.c_str()));
    }

    // The per-prefix folder that holds Start menu entries, keyed by PrefixId. For example, a link
    // at kGroup\\Game\\Tool.LNK is expected as Morlan网/Game/Tool.desktop below this folder.
    std::string MenuFolder() const {
        return desktop->DataHome() + "/applications/pathmere/" + platform::PrefixId(Root());
    }
    // The one merged menu file for the prefix, keyed by the same PrefixId as MenuFolder. The tests
    // expect it to be removed once no entry is left.
    std::string MenuFile() const {
        return desktop->ConfigHome() + "/menus/applications-merged/pathmere-" +
               platform::PrefixId(Root()) + ".menu";
    }
    // Every file the bridge wrote on the desktop side.
    std::vector<std::string> WrittenFiles() const { return FilesEndingWith(desktop->Home(), ""); }
    // Every entry and directory file there, each checked by desktop-file-validate.
    void ExpectAllValid() const {
        for (const char* extension : {".desktop", ".directory"})
            for (const std::string& file : FilesEndingWith(desktop->Home(), extension))
                EXPECT_EQ(DesktopFileProblems(file), "");
    }
    // The hicolor theme path of a square icon. For example, size 48 gives
    // ".../icons/hicolor/48x48/apps/<name>.png".
    std::string IconFile(const std::string& name, int size) const {
        const std::string folder = std::to_string(size) + "x" + std::to_string(size);
        return desktop->DataHome() + "/icons/hicolor/" + folder + "/apps/" + name + ".png";
    }
    // Reads the Exec key and splits it as a desktop would. A missing key fails the expectation. An
    // unparsable value yields {"?"}, so the caller's comparison fails instead of reading an empty
    // vector.
    static std::vector<std::string> ExecOf(const std::string& entry) {
        const std::optional<std::string> exec = DesktopEntryValue(ReadHostFile(entry), "Exec");
        EXPECT_TRUE(exec) << entry;
        return ParseDesktopExec(exec.value_or("")).value_or(std::vector<std::string>{"?"});
    }
    // Runs the argv without a shell between (each word quoted for the one that runs it).
    static int Run(const std::vector<std::string>& argv) {
        std::string command;
        for (const std::string& word : argv)
            command += ShellQuote(word) + " ";
        // Stdin comes from /dev/null, so a started program cannot wait on the test's input. Only
        // the exit status is returned.
        return RunHostCommand(command + "</dev/null").status;
    }

    // These are optional so that SetUp can build them after the prefix exists, and TearDown can
    // drop them before the prefix goes.
    std::optional<ScopedDesktopHome> desktop;
    std::optional<ScopedEnv> wineEnv;
    std::wstring user;
    std::string wine;
};

// Each row holds characters that Exec quoting, desktop field codes (%) or a shell would otherwise
// consume. The value must parse back to the very same argv and must also pass
// desktop-file-validate.
TEST_F(DesktopBridgeTest, ExecValuesSurviveTheDesktopsParsing) {
    const std::vector<std::string> table[] = {
        {"env", "WINEPREFIX=/home/a b/prefix", "/usr/bin/wine",
         "C:\\Games\\星际矿工\\双击运行.exe"},
        {"C:\\Program Files\\a\\\\b\\", "\"quoted\"", "'single'", "$HOME", "`date`"},
        {"100%", "%f", "%%", "a;b|c&d", "<in>", "~", "*?#", "(x)", "tab\there"},
        {"", "new\nline", "back\\\\slashes\\", "= sign", "\\s", " lead"},
    };
    std::string entry = folder.Path() + "/exec.desktop";
    for (const std::vector<std::string>& argv : table) {
        const std::string value = platform::DesktopExecValue(argv);
        EXPECT_EQ(ParseDesktopExec(value), argv) << value;
        // The same file is rewritten for each row, so validation only ever sees that row's Exec
        // value.
        WriteHostFile(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=" + value + "\n");
        EXPECT_EQ(DesktopFileProblems(entry), "");
    }
}

TEST_F(DesktopBridgeTest, XdgFoldersFollowTheEnvironmentAndUserDirs) {
    const std::string home = desktop->Home();
    EXPECT_EQ(platform::XdgDataHome(), desktop->DataHome());
    EXPECT_EQ(platform::XdgDesktopFolder(), home + "/Desktop");
    {
        // Relative XDG_DATA_HOME and XDG_CONFIG_HOME values are ignored in favour of the defaults
        // under HOME. With PATHMERE_PREFIX unset, the default prefix root lies under that default
        // data home.
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        ScopedEnv relativeConfig("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(platform::XdgDataHome(), home + "/.local/share");
        EXPECT_EQ(platform::XdgConfigHome(), home + "/.config");
        ScopedEnv noPrefix("PATHMERE_PREFIX", nullptr);
        EXPECT_EQ(platform::DefaultPrefixRoot(), home + "/.local/share/pathmere");
    }
    // These cases cover how user-dirs.dirs is read. $HOME is expanded, and comments, other keys
    // and leading spaces are skipped. An escaped quote is kept. A relative value or an unclosed
    // quote falls back to ~/Desktop.
    const struct {
        const char* dirs;
        std::string desktop;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/桌面\"\n", home + "/桌面"},
        {"# comment\nXDG_DOWNLOAD_DIR=\"$HOME/dl\"\n  XDG_DESKTOP_DIR=\"/srv/desk top\"\n",
         "/srv/desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n", home + "/a\"b"},
        {"XDG_DESKTOP_DIR=\"relative\"\n", home + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", home},
        {"XDG_DESKTOP_DIR=\"$HOME/unclosed\n", home + "/Desktop"},
    };
    for (const auto& one : cases) {
        // The file is rewritten on each pass, so each result must come from the file's current
        // contents.
        WriteHostFile(desktop->ConfigHome() + "/user-dirs.dirs", one.dirs);
        EXPECT_EQ(platform::XdgDesktopFolder(), one.desktop) << one.dirs;
    }
}

TEST_F(DesktopBridgeTest, LinkReaderReadsBackWhatTheShellSaved) {
    CreateDirectoryW(L"C:\\G", nullptr);
    WriteHostFile(Host(L"C:\\G\\游戏 1.exe"), "MZ");
    // The case uses quoted arguments, a target and description that are not ASCII, and an icon.
    // Together they check that each string field survives the shell's save and the reader.
    PlaceLink({L"C:\\G\\游戏 1.exe", L"-w \"a b\"", L"C:\\G", L"说明", L"C:\\G\\i.ico"},
              L"C:\\G\\x.lnk");
    const std::string bytes = ReadHostFile(Host(L"C:\\G\\x.lnk"));
    const std::optional<platform::LinkFields> read = platform::ReadShellLink(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->target, L"C:\\G\\游戏 1.exe");
    EXPECT_EQ(read->arguments, L"-w \"a b\"");
    EXPECT_EQ(read->workingDirectory, L"C:\\G");
    EXPECT_EQ(read->description, L"说明");
    EXPECT_EQ(read->iconLocation, L"C:\\G\\i.ico");

    // A link that names its target only relatively is read against its own folder.
    platform::ShellLinkData relative;
    relative.relativePath = L"..\\G\\游戏 1.exe";
    const std::optional<platform::LinkFields> relativeRead =
        platform::ReadShellLink(platform::WriteShellLink(relative).value());
    ASSERT_TRUE(relativeRead);
    // Resolving against C:\\H, ".." climbs to C:\\, so "..\\G\\..." lands on the same target as
    // the absolute link.
    EXPECT_EQ(platform::ResolvedLinkTarget(*relativeRead, L"C:\\H\\x.lnk"), L"C:\\G\\游戏 1.exe");

    // Every cut into its strings is refused, never read past its end (only the terminal
    // block may be missing).
    for (std::size_t size = 0; size + 4 < bytes.size(); ++size) {
        const std::string cut = bytes.substr(0, size);
        std::optional<platform::LinkFields> partial = platform::ReadShellLink(cut);
        EXPECT_FALSE(partial && partial->iconLocation == read->iconLocation) << size;
    }
}

TEST_F(DesktopBridgeTest, StartMenuLinkBecomesAMenuEntryThatStartsTheTargetThroughWine) {
    // The '$' and '%' in the folder name must survive as literal text in the entry's name, its
    // Path key and its Exec argv.
    const std::wstring game = L"C:\\Games\\星际 $矿工%";
    const std::wstring target = game + L"\\双击运行.exe";
    CreateDirectoryW(L"C:\\Games", nullptr);
    CreateDirectoryW(game.c_str(), nullptr);
    // The file is not a host program, so the expected argv below starts it through the wine
    // script.
    WriteHostFile(Host(target), "MZ not a host program");
    fs::create_directories(Host(kGroup) + "/星际 $矿工%");
    const std::wstring linkFile = std::wstring(kGroup) + L"\\星际 $矿工%\\星际 $矿工%.lnk";
    PlaceLink({target, L"-opt \"a b\" c\\d", game, L"太空 \"采矿\"", L""}, linkFile);

    const std::string entry = MenuFolder() + "/Morlan网/星际 $矿工%/星际 $矿工%.desktop";
    ASSERT_TRUE(HostPathExists(entry));
    // DesktopEntryPathFor maps the host path of the link to the same entry the bridge wrote.
    EXPECT_EQ(platform::DesktopEntryPathFor(Host(linkFile)), entry);
    ExpectAllValid();
    const std::string text = ReadHostFile(entry);
    EXPECT_EQ(DesktopEntryValue(text, "Name"), "星际 $矿工%");
    EXPECT_EQ(DesktopEntryValue(text, "Name[zh_CN]"), "星际 $矿工%");
    EXPECT_EQ(DesktopEntryValue(text, "Comment"), "太空 \"采矿\"");
    EXPECT_EQ(DesktopEntryValue(text, "Path"), Host(game));
    // TryExec names the wine script. Under the desktop entry rules, the entry is hidden when that
    // program cannot be run.
    EXPECT_EQ(DesktopEntryValue(text, "TryExec"), wine);
    // The value is the file name of the link's target.
    EXPECT_EQ(DesktopEntryValue(text, "StartupWMClass"), "双击运行.exe");
    EXPECT_EQ(DesktopEntryValue(text, "Categories"), "Game;");
    // The target holds no icon: the prefix's copy of the generic game icon stands in.
    const std::string genericIcon = "pathmere-" + platform::PrefixId(Root()) + "-game";
    EXPECT_EQ(DesktopEntryValue(text, "Icon"), genericIcon);
    EXPECT_TRUE(HostPathExists(IconFile(genericIcon, 48)));

    const std::vector<std::string> argv = ExecOf(entry);
    // env sets WINEPREFIX for this one command. The link's argument string is split by Windows
    // rules, so "a b" becomes one word and the backslash in c\\d stays, since it precedes no
    // quote.
    const std::vector<std::string> expected = {
        "env", "WINEPREFIX=" + Root(), wine, platform::WideToUtf8(target), "-opt", "a b", "c\\d"};
    EXPECT_EQ(argv, expected);
    // This actually runs the argv, then checks the script's record: the prefix root first, then
    // the target and its three arguments, each on its own line.
    ASSERT_EQ(Run(argv), 0);
    EXPECT_EQ(ReadHostFile(wine + ".ran"),
              Root() + "\n" + platform::WideToUtf8(target) + "\n-opt\na b\nc\\d\n");

    // The group is a submenu of its own: one .directory file a folder, one merged menu.
    const std::string id = platform::PrefixId(Root());
    const std::string menu = ReadHostFile(MenuFile());
    EXPECT_NE(menu.find("<Directory>pathmere-" + id + "-Morlan网.directory</Directory>"),
              std::string::npos)
        << menu;
    EXPECT_NE(menu.find("<Filename>pathmere-" + id + "-Morlan网-星际 $矿工%-星际 $矿工%.desktop"),
              std::string::npos)
        << menu;
    // xmllint with --noout prints nothing for well-formed XML, so any output is an error message.
    EXPECT_EQ(RunHostCommand("xmllint --noout " + ShellQuote(MenuFile()) + " 2>&1").output, "");
    // There are two .directory files: one for the group folder and one for its subfolder.
    EXPECT_EQ(FilesEndingWith(desktop->DataHome() + "/desktop-directories", ".directory").size(),
              2u);

    // Deleting the link takes its entry, its folders' entries and the menu with it.
    ASSERT_TRUE(DeleteFileW(linkFile.c_str()));
    // The bridge is expected to leave no file on the desktop side, including the menu file and
    // icon.
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
}

TEST_F(DesktopBridgeTest, ReplacedLinkReplacesItsEntry) {
    CreateDirectoryW(L"C:\\G", nullptr);
    WriteHostFile(Host(L"C:\\G\\old.exe"), "MZ");
    WriteHostFile(Host(L"C:\\G\\new.exe"), "MZ");
    fs::create_directories(Host(kGroup));
    const std::wstring linkFile = std::wstring(kGroup) + L"\\Game.lnk";
    PlaceLink({L"C:\\G\\old.exe", L"", L"C:\\G", L"", L""}, linkFile);
    // The second PlaceLink copies over the first link.
    PlaceLink({L"C:\\G\\new.exe", L"", L"C:\\G", L"", L""}, linkFile);
    const std::string entry = MenuFolder() + "/Morlan网/Game.desktop";
    // Index 3 follows env, WINEPREFIX=... and the wine script, so it is the target.
    EXPECT_EQ(ExecOf(entry).at(3), "C:\\G\\new.exe");
    EXPECT_EQ(DesktopEntryValue(ReadHostFile(entry), "StartupWMClass"), "new.exe");

    // A file that is no link, copied over it, leaves no entry behind.
    WriteHostFile(Host(L"C:\\G\\junk"), "not a link");
    ASSERT_TRUE(CopyFileW(L"C:\\G\\junk", linkFile.c_str(), FALSE));
    EXPECT_FALSE(HostPathExists(entry));
    // With its only entry gone, the merged menu is removed as well.
    EXPECT_FALSE(HostPathExists(MenuFile()));
}

TEST_F(DesktopBridgeTest, AnIconStaysWhileAnEntryShowsIt) {
    CreateDirectoryW(L"C:\\G", nullptr);
    WriteHostFile(Host(L"C:\\G\\game.exe"), "MZ");
    // A square PNG for the links' icon location.
    const TempDir theme;
    // ExportGenericGameIcon fills a scratch theme. Its 48x48 file is copied into the prefix as the
    // icon both links name.
    ASSERT_FALSE(platform::ExportGenericGameIcon("source", theme.Path()).empty());
    fs::copy_file(theme.Path() + "/icons/hicolor/48x48/apps/source.png", Host(L"C:\\G\\game.png"));
    fs::create_directories(Host(kGroup));
    const Link link{L"C:\\G\\game.exe", L"", L"C:\\G", L"", L"C:\\G\\game.png"};
    // The same link in the Start menu and on the desktop must resolve to one shared icon name.
    PlaceLink(link, std::wstring(kGroup) + L"\\Game.lnk");
    PlaceLink(link, user + L"\\Desktop\\Game.lnk");
    const std::string icon =
        DesktopEntryValue(ReadHostFile(desktop->Desktop() + "/Game.desktop"), "Icon").value_or("");
    EXPECT_EQ(DesktopEntryValue(ReadHostFile(MenuFolder() + "/Morlan网/Game.desktop"), "Icon"),
              icon);
    // rfind(..., 0) == 0 tests for a prefix. The name starts with pathmere-<id>- but differs from
    // the generic game icon, so the link's own icon was exported.
    EXPECT_EQ(icon.rfind("pathmere-" + platform::PrefixId(Root()) + "-", 0), 0u) << icon;
    EXPECT_NE(icon, "pathmere-" + platform::PrefixId(Root()) + "-game");
    ASSERT_TRUE(HostPathExists(IconFile(icon, 48)));

    // Removing one of the two entries keeps the icon. Removing the last one takes the icon with
    // everything else.
    ASSERT_TRUE(DeleteFileW((user + L"\\Desktop\\Game.lnk").c_str()));
    EXPECT_TRUE(HostPathExists(IconFile(icon, 48)));
    ASSERT_TRUE(DeleteFileW((std::wstring(kGroup) + L"\\Game.lnk").c_str()));
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
}

TEST_F(DesktopBridgeTest, DesktopLinkBecomesAnExecutableLauncherOnTheXdgDesktop) {
    // The desktop folder is redirected to a folder name that is not ASCII, and the launcher must
    // follow it.
    WriteHostFile(desktop->ConfigHome() + "/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/桌面\"\n");
    CreateDirectoryW(L"C:\\G", nullptr);
    WriteHostFile(Host(L"C:\\G\\game.exe"), "MZ");
    PlaceLink({L"C:\\G\\game.exe", L"", L"C:\\G", L"", L""}, user + L"\\Desktop\\游戏.lnk");
    const std::string entry = desktop->Home() + "/桌面/游戏.desktop";
    ASSERT_TRUE(HostPathExists(entry));
    struct stat info {};
    ASSERT_EQ(stat(entry.c_str(), &info), 0);
    // Only the permission bits are compared. Launchers on the desktop must be executable.
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    ExpectAllValid();

    // Another program's launcher of the same name is left alone.
    ASSERT_TRUE(DeleteFileW((user + L"\\Desktop\\游戏.lnk").c_str()));
    EXPECT_FALSE(HostPathExists(entry));
    // A launcher the bridge did not write is put at the same path.
    WriteHostFile(entry, "[Desktop Entry]\nType=Application\nName=x\nExec=x\n");
    PlaceLink({L"C:\\G\\game.exe", L"", L"C:\\G", L"", L""}, L"C:\\G\\游戏.lnk");
    // A link saved in C:\\G is copied onto the Desktop. The launcher written in its place must
    // still be there afterwards.
    ASSERT_TRUE(CopyFileW(L"C:\\G\\游戏.lnk", (user + L"\\Desktop\\游戏.lnk").c_str(), FALSE));
    ASSERT_TRUE(HostPathExists(entry));
    // ...and links elsewhere in the prefix have no entry.
    EXPECT_EQ(FilesEndingWith(desktop->Home(), ".desktop").size(), 1u);
}

TEST_F(DesktopBridgeTest, HostProgramsWebLinksAndTheUninstallerStartWithoutWine) {
    fs::create_directories(Host(kGroup) + "/Game");
    const std::string script = folder.Path() + "/tool.sh";
    WriteHostFile(script, "#!/bin/sh\n");
    chmod(script.c_str(), 0755);
    // A host script is given by its Windows path. Its entry must run the host path directly, with
    // no env or wine in front.
    const std::wstring scriptPath = platform::HostToWindowsPath(script);
    // The upper-case .LNK extension is still handled as a link.
    PlaceLink({scriptPath, L"--x \"y z\"", L"", L"", L""},
              std::wstring(kGroup) + L"\\Game\\Tool.LNK");
    EXPECT_EQ(ExecOf(MenuFolder() + "/Morlan网/Game/Tool.desktop"),
              (std::vector<std::string>{script, "--x", "y z"}));

    // A .url file is written straight to the host. Its URL, including the space and the %20, must
    // reach xdg-open unchanged.
    WriteHostFile(Host(std::wstring(kGroup) + L"\\Game\\Site.url"),
                  "[InternetShortcut]\r\nURL=https://example.org/a b?x=1%20\r\n");
    // Copying through the layer gives a second .url file, whose entry the test reads.
    ASSERT_TRUE(CopyFileW((std::wstring(kGroup) + L"\\Game\\Site.url").c_str(),
                          (std::wstring(kGroup) + L"\\Game\\Web.url").c_str(), FALSE));
    EXPECT_EQ(ExecOf(MenuFolder() + "/Morlan网/Game/Web.desktop"),
              (std::vector<std::string>{"xdg-open", "https://example.org/a b?x=1%20"}));

    CreateDirectoryW(L"C:\\G", nullptr);
    WriteHostFile(Host(L"C:\\G\\qzunists.exe"), "MZ");
    // The target is spelled in upper case while the host file is lower case. The entry must start
    // pathmere-uninstall with PATHMERE_PREFIX set, not go through wine.
    PlaceLink({L"C:\\G\\QZUNISTS.EXE", L"", L"C:\\G", L"", L""},
              std::wstring(kGroup) + L"\\Game\\卸载星际矿工.lnk");
    const std::vector<std::string> argv =
        ExecOf(MenuFolder() + "/Morlan网/Game/卸载星际矿工.desktop");
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(argv[1], "PATHMERE_PREFIX=" + Root());
    EXPECT_EQ(fs::path(argv[2]).filename(), "pathmere-uninstall");
    EXPECT_EQ(argv[3], "星际矿工");
    ExpectAllValid();

    // Removing the group's folder drops its entries and submenu.
    for (const wchar_t* name : {L"Tool.lnk", L"Web.url", L"Site.url", L"卸载星际矿工.lnk"})
        fs::remove(Host(std::wstring(kGroup) + L"\\Game\\" + name));
    ASSERT_TRUE(RemoveDirectoryW((std::wstring(kGroup) + L"\\Game").c_str()));
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
}

TEST_F(DesktopBridgeTest, SwitchedOffWritesNothing) {
    // PATHMERE_DESKTOP=0 turns the bridge off for both Start menu and desktop links, even though
    // SetUp enabled it.
    ScopedEnv off("PATHMERE_DESKTOP", "0");
    CreateDirectoryW(L"C:\\G", nullptr);
    WriteHostFile(Host(L"C:\\G\\game.exe"), "MZ");
    fs::create_directories(Host(kGroup));
    PlaceLink({L"C:\\G\\game.exe", L"", L"", L"", L""}, std::wstring(kGroup) + L"\\Game.lnk");
    PlaceLink({L"C:\\G\\game.exe", L"", L"", L"", L""}, user + L"\\Desktop\\Game.lnk");
    EXPECT_EQ(WrittenFiles(), std::vector<std::string>{});
}

} // namespace
