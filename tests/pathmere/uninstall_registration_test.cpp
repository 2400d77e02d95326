// What an install leaves for its uninstaller, in a real prefix: "Unist.xml" read back
// byte for byte and through an XML parser, the registry values read back through the
// registry calls and by Wine itself, and the already-installed check.
#include "buildpackage/pathmere/uninstall_registration.h"

#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"
#include "support/host_command.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <vector>

using namespace pathmere;
using namespace testing_support;

namespace {

const std::wstring kInstall = L"C:\\Games\\My Game\\";
const std::wstring kUninstallList = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

class UninstallRegistrationTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        // The install folder is filled before the window is built: this two-byte file is the
        // uninstaller that UninstallString is expected to name, at "C:\Games\My
        // Game\qzunists.exe".
        WriteHostFile(DriveC() + "/Games/My Game/qzunists.exe", "MZ");
        window = std::make_unique<CPathmereWnd>(kInstall);
        // The package name "Demo" is what the registry tests expect as the last key name, as in
        // "SOFTWARE\tarvel\Demo" and "...\Uninstall\Demo".
        SetPackageName(L"Demo");
    }
    void TearDown() override {
        // The window is destroyed before the base teardown, so it never outlives the prefix it was
        // built in.
        window.reset();
        TempPrefixTest::TearDown();
    }

    void SetPackageName(const std::wstring& name) {
        // Only the name and the fixed Chinese game name are set; every other PackageInfo field
        // keeps its default.
        PackageInfo info;
        info.name = name;
        info.GameName = L"演示游戏";
        window->StorePackageInfo(info);
    }
    // Reads the file back through the host path of drive C, as raw bytes with no decoding.
    std::string UnistXml() { return ReadHostFile(DriveC() + "/Games/My Game/Unist.xml"); }

    std::unique_ptr<CPathmereWnd> window;
};

// ---- "Unist.xml"

TEST_F(UninstallRegistrationTest, UninstallFileIsOneLineOfElementsWithoutDeclaration) {
    struct Case {
        const char* name;
        std::vector<__UNISTINFO> items;
        std::string expected;
    };
    // The empty list must come out as the self-closing root "<unist/>", not as an open and a close
    // tag.
    const Case cases[] = {
        {"three items",
         {{L"Game", 2}, {L"readme.txt", 1}, {L"Demo", 5}},
         "<unist><Node><Name>Game</Name><Type>2</Type></Node><Node><Name>readme.txt</Name>"
         "<Type>1</Type></Node><Node><Name>Demo</Name><Type>5</Type></Node></unist>"},
        {"no items", {}, "<unist/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An older file is replaced.
        WriteHostFile(DriveC() + "/Games/My Game/Unist.xml", "<unist><Node>old</Node></unist>");
        // The list is assigned directly, so the expected order is exactly the order of the case's
        // items.
        window->uninstallItems = c.items;
        WriteUninstallFile(*window);
        // Compared byte for byte: no XML declaration, no indentation and no newline anywhere.
        EXPECT_EQ(UnistXml(), c.expected);
    }
}

TEST_F(UninstallRegistrationTest, NamesWithMarkupAndChineseTextReadBackUnchanged) {
    // The name holds all five XML markup characters, Chinese text, spaces and backslashes at once.
    const std::wstring name = L"C:\\游戏 & <测试> \"引号\" 'x' >\\a.lnk";
    window->AddUninstallItem(name, 3);
    window->AddUninstallItem(L"SOFTWARE\\tarvel\\Demo", 6);
    WriteUninstallFile(*window);

    const std::string bytes = UnistXml();
    // In the raw bytes, " & <" from the name must appear as entities; an unescaped '&' would make
    // the parse below fail.
    EXPECT_NE(bytes.find("&amp; &lt;"), std::string::npos);
    // Chinese is kept as UTF-8 bytes rather than character references, so this substring search
    // finds it.
    EXPECT_NE(bytes.find(platform::WideToUtf8(L"游戏")), std::string::npos); // UTF-8, not &#...;

    pugi::xml_document document;
    // encoding_auto lets pugixml detect the encoding from the bytes, since the file has no
    // declaration that names one.
    ASSERT_TRUE(
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto));
    std::vector<std::pair<std::string, std::string>> read;
    for (pugi::xml_node node : document.child("unist").children("Node"))
        read.emplace_back(node.child_value("Name"), node.child_value("Type"));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {platform::WideToUtf8(name), "3"}, {"SOFTWARE\\tarvel\\Demo", "6"}};
    EXPECT_EQ(read, expected);
}

TEST_F(UninstallRegistrationTest, AFileThatCannotBeWrittenLeavesTheOlderOne) {
    window->AddUninstallItem(L"Game", 2);
    const std::string older = DriveC() + "/Games/My Game/Unist.xml";
    WriteHostFile(older, "older");
    // The file is made read-only, so the write must fail and leave the old content unchanged.
    chmod(older.c_str(), 0444); // read-only, as Windows sees it
    WriteUninstallFile(*window);
    EXPECT_EQ(UnistXml(), "older");

    // The install folder is moved to one that does not exist: writing the file there must not
    // create the folder.
    window->installFolder = L"C:\\Missing\\";
    WriteUninstallFile(*window);
    EXPECT_FALSE(HostPathExists(DriveC() + "/Missing"));
}

// ---- Registry values

TEST_F(UninstallRegistrationTest, GameRecordAndUninstallEntryHoldTheirStrings) {
    // The game record goes under HKEY_LOCAL_MACHINE in "SOFTWARE\tarvel\" plus the package name;
    // the uninstall entry goes under the user's Uninstall list.
    WriteGameRecord(*window, kInstall + L"demo.ico", L"演示游戏", kInstall + L"bin\\demo.exe");
    WriteUninstallEntry(*window, L"演示游戏", kInstall, kInstall + L"bin\\demo.exe");

    struct Case {
        HKEY root;
        std::wstring key;
        const wchar_t* value;
        std::wstring text;
    };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\Demo", L"ICO", kInstall + L"demo.ico"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\Demo", L"YouXiMing", L"演示游戏"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\Demo", L"ZhuChengXu", kInstall + L"bin\\demo.exe"},
        {HKEY_CURRENT_USER, kUninstallList + L"\\Demo", L"DisplayName", L"演示游戏"},
        {HKEY_CURRENT_USER, kUninstallList + L"\\Demo", L"UninstallString",
         L"C:\\Games\\My Game\\qzunists.exe"},
        {HKEY_CURRENT_USER, kUninstallList + L"\\Demo", L"DisplayIcon",
         kInstall + L"bin\\demo.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.value));
        // ReadString gives std::nullopt for a missing value, so a value that was never written
        // fails here rather than matching.
        EXPECT_EQ(ReadString(c.root, c.key, c.value), Sz(c.text));
    }
    // Of the two calls, only the game record adds an uninstall item: its key, with type 6. The
    // uninstall entry adds none.
    ASSERT_EQ(window->uninstallItems.size(), 1u);
    EXPECT_EQ(window->uninstallItems[0].Name, L"SOFTWARE\\tarvel\\Demo");
    EXPECT_EQ(window->uninstallItems[0].Type, 6);
}

TEST_F(UninstallRegistrationTest, GameRecordIsRecordedEvenWhenItsKeyCannotBeWritten) {
    // With system.reg read-only the HKEY_LOCAL_MACHINE write cannot be saved, yet the key must
    // still be listed for removal.
    chmod((Root() + "/system.reg").c_str(), 0444);
    WriteGameRecord(*window, L"icon", L"game", L"main");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel\\Demo", L"ICO"), std::nullopt);
    ASSERT_EQ(window->uninstallItems.size(), 1u);
    EXPECT_EQ(window->uninstallItems[0].Name, L"SOFTWARE\\tarvel\\Demo");
}

TEST_F(UninstallRegistrationTest, AnEmptyPackageNameWritesIntoNoSharedKey) {
    // With an empty name, the keys would be "SOFTWARE\tarvel" itself and the Uninstall list
    // itself; both must stay untouched, and nothing is recorded.
    SetPackageName(L"");
    WriteGameRecord(*window, L"icon", L"game", L"main");
    WriteUninstallEntry(*window, L"game", kInstall, L"main");
    EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel", L"YouXiMing"), std::nullopt);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUninstallList, L"DisplayName"), std::nullopt);
    EXPECT_TRUE(window->uninstallItems.empty());
}

// ---- The already-installed check

TEST_F(UninstallRegistrationTest, AlreadyInstalledLooksOnlyAtTheUsersUninstallList) {
    struct Case {
        const char* name;
        std::vector<std::wstring> userSubkeys;
        std::vector<std::wstring> machineSubkeys;
        bool expected;
    };
    // The match ignores case ("DEMO" finds "Demo"), a name with a suffix ("Demo2") does not match,
    // the machine-wide list is never consulted, and a 255-character subkey does not stop
    // enumeration before "demo".
    const Case cases[] = {
        {"no Uninstall key", {}, {}, false},
        {"other games only", {L"Other", L"Demo2"}, {}, false},
        {"same name in other case", {L"Other", L"DEMO"}, {}, true},
        {"machine list only", {}, {L"Demo"}, false},
        {"after a name too long to read", {std::wstring(255, L'x'), L"demo"}, {}, true},
    };
    // Each case gets its own prefix folder, case1 to case5, so keys made for one case cannot leak
    // into the next.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePrefix(folder.Path() + "/case" + std::to_string(++number), nullptr);
        for (const std::wstring& subkey : c.userSubkeys)
            ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, kUninstallList + L"\\" + subkey), ERROR_SUCCESS);
        for (const std::wstring& subkey : c.machineSubkeys)
            ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, kUninstallList + L"\\" + subkey),
                      ERROR_SUCCESS);
        EXPECT_EQ(IsAlreadyInstalled(*window), c.expected);
    }
}

// ---- Wine reads our entry

TEST_F(UninstallRegistrationTest, WineExportsOurUninstallEntry) {
    WriteUninstallEntry(*window, L"演示游戏", kInstall, kInstall + L"bin\\demo.exe");
    const std::string out = folder.Path() + "/out.reg";
    // The command clears both display variables and silences Wine's debug output. The empty DLL
    // override disables mscoree and mshtml, and timeout stops a hung Wine after 600 seconds.
    // Wine's own reg tool then exports the user's Demo key to out.reg.
    CommandResult wine = RunHostCommand(
        "cd " + ShellQuote(folder.Path()) +
        " && env -u DISPLAY -u WAYLAND_DISPLAY WINEPREFIX=" + ShellQuote(Root()) +
        " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' timeout 600 /usr/lib/wine/wine64 reg "
        "export 'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo' out.reg /y");
    // On failure, Wine's output is printed with the status.
    ASSERT_EQ(wine.status, 0) << wine.output;

    // reg export writes UTF-16 with a byte-order mark, backslashes doubled in strings.
    std::string bytes = ReadHostFile(out);
    // At least the two bytes of the byte-order mark must be there before substr(2) drops them.
    ASSERT_GE(bytes.size(), 2u);
    const std::string text = platform::WideToUtf8(platform::Utf16LeToWide(bytes.substr(2)));
    // Each "\\\\" in these C++ literals is two backslashes in the text, matching the doubled
    // backslashes that reg export writes.
    for (const char* line : {"\"DisplayName\"=\"演示游戏\"",
                             "\"UninstallString\"=\"C:\\\\Games\\\\My Game\\\\qzunists.exe\"",
                             "\"DisplayIcon\"=\"C:\\\\Games\\\\My Game\\\\bin\\\\demo.exe\""})
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
    // Wine's server may still be running against the prefix; it ends before the folder goes.
    RunHostCommand("WINEPREFIX=" + ShellQuote(Root()) + " /usr/lib/wine/wineserver -k");
}

} // namespace
