// The install script on a real prefix: real "install.qz" files saved in GBK, their
// variables, their first section, and the folders, links, registry strings and uninstall
// items that come of them.
#include "buildpackage/pathmere/install_script.h"

#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/system_helpers.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"
#include "platform/shell/special_folders.h"
#include "support/lnkinfo_reader.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace pathmere;
using namespace testing_support;

namespace {

// Each run writes its script bytes to this one path before the script is read back from it, so
// every run replaces the last script.
const std::wstring kScript = L"C:\\Package\\install.qz";

// Every test gets a fresh prefix and a window whose variable list holds two entries, which the
// variable test counts on.
class InstallScriptTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        window = std::make_unique<CPathmereWnd>(L"C:\\Games\\X");
        // $INSTDIR matches the folder given to the window, so paths built from it land under
        // C:\Games\X.
        SetScriptVariable(*window, L"$INSTDIR", L"C:\\Games\\X");
        SetScriptVariable(*window, L"${PRODUCT_ID}", L"1234");
    }
    void TearDown() override {
        // SetSilentMode takes no window, so its setting outlives the window; it is switched off
        // here so a test that turned it on cannot change the next one.
        SetSilentMode(false);
        window.reset();
        TempPrefixTest::TearDown();
    }

    // Script paths are Windows paths; Host maps them into the prefix before the host file system
    // is asked.
    bool Exists(const std::wstring& path) { return HostPathExists(Host(path)); }
    // Saves the script as the system's ANSI code page would, and runs it.
    void Run(const std::wstring& text) { RunBytes(platform::EncodeCodePage(text, 936)); }
    // Raw bytes let a test plant a byte-order mark or a Ctrl-Z that no code-page encoding of text
    // would produce.
    void RunBytes(const std::string& bytes) {
        WriteHostFile(Host(kScript), bytes);
        RunInstallScript(*window, kScript);
    }
    // Size is asserted first so the indexing below stays in range; only Name and Type are
    // compared, in the order the script recorded them.
    void ExpectItems(const std::vector<__UNISTINFO>& expected) {
        ASSERT_EQ(window->uninstallItems.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(window->uninstallItems[i].Name, expected[i].Name) << i;
            EXPECT_EQ(window->uninstallItems[i].Type, expected[i].Type) << i;
        }
    }

    std::unique_ptr<CPathmereWnd> window;
};

TEST_F(InstallScriptTest, VariablesAreExpandedWhereTheyStandInThePath) {
    SetScriptVariable(*window, L"$INSTDIR", L"D:\\Games\\X"); // replaces, does not append
    SetScriptVariable(*window, L"$LOOP", L"<$LOOP>");
    // Three entries means setting $INSTDIR again replaced its value while $LOOP was added next to
    // ${PRODUCT_ID}.
    ASSERT_EQ(window->scriptVariables.size(), 3u);
    const std::wstring desktop = GetSpecialFolderPath(CSIDL_DESKTOP);
    const std::wstring startMenu = GetSpecialFolderPath(CSIDL_COMMON_STARTMENU);
    // An empty special folder would make the expected strings collapse to bare suffixes and prove
    // nothing.
    ASSERT_FALSE(desktop.empty());
    ASSERT_FALSE(startMenu.empty());

    struct Case {
        std::wstring text;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"$INSTDIR\\bin\\game.exe", L"D:\\Games\\X\\bin\\game.exe"},
        {L"$SMPROGRAMS\\${PRODUCT_ID}\\Play.lnk", startMenu + L"\\程序\\1234\\Play.lnk"},
        {L"$DESKTOP\\$QUICKLAUNCH.lnk", desktop + L"\\$QUICKLAUNCH.lnk"},
        {L"$QUICKLAUNCH\\a.lnk", GetSpecialFolderPath(CSIDL_APPDATA) +
                                     L"\\Microsoft\\Internet Explorer\\Quick Launch\\a.lnk"},
        // In a middle component only the first variable of the list counts...
        {L"C:\\$INSTDIR${PRODUCT_ID}\\x", L"C:\\D:\\Games\\X${PRODUCT_ID}\\x"},
        // ...while the first and last components take two.
        {L"${PRODUCT_ID}$INSTDIR$LOOP", L"1234D:\\Games\\X$LOOP"},
        // A value holding its own name is put in once.
        {L"$LOOP\\a", L"<$LOOP>\\a"},
        {L"", L""},
    };
    // The trace names the failing input in UTF-8, since the cases hold Chinese text.
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.text));
        std::wstring text = c.text;
        ExpandScriptVariables(*window, text);
        EXPECT_EQ(text, c.expected);
    }
}

TEST_F(InstallScriptTest, OnlyTheFirstSectionRunsLineByLine) {
    // Only lines between the first "inSection" and the next one run; the commented, tab-separated
    // and lower-case lines are the ones expected to do nothing, while the indented line with
    // trailing blanks still runs.
    Run(L"CreateDirectory \"$INSTDIR\\before\"\r\n"
        L"inSection main\r\n"
        L"; CreateDirectory \"$INSTDIR\\comment\"\r\n"
        L"CreateDirectory \"$INSTDIR\\存档\"\n"
        L"CreateDirectory\t\"$INSTDIR\\tab\"\n"
        L"createdirectory \"$INSTDIR\\lower\"\n"
        L"\n"
        L"  \t CreateDirectory \"$INSTDIR\\indented\"  \t\r\n"
        L"CreateDirectory \"Q:\\no drive\\folder\"\n"
        L"CreateShortCut \"Q:\\no drive\\game.lnk\" \"$INSTDIR\\game.exe\" \"\" \"\"\n"
        L"WriteRegStr HKCU \"Software\\HKLM\\X\" \"Name\" \"中文值\"\n"
        L"WriteRegStr \"Software\\NoRoot\" \"Name\" \"text\"\n"
        L"WriteRegStr HKCU \"Software\\Demo\" \"Unclosed\" \"text\n"
        L"Post \"anything\"\n"
        L"inSection second\n"
        L"CreateDirectory \"$INSTDIR\\after\"\n");

    // The GBK-encoded folder name must come out intact, which shows the script was decoded with
    // code page 936.
    for (const wchar_t* made : {L"C:\\Games\\X\\存档", L"C:\\Games\\X\\indented"})
        EXPECT_TRUE(Exists(made)) << platform::WideToUtf8(made);
    for (const wchar_t* skipped : {L"before", L"comment", L"tab", L"lower", L"after"})
        EXPECT_FALSE(Exists(L"C:\\Games\\X\\" + std::wstring(skipped)))
            << platform::WideToUtf8(skipped);
    // The folder and the link that could not be made are recorded all the same.
    ExpectItems({{L"C:\\Games\\X\\存档", 6},
                 {L"C:\\Games\\X\\indented", 6},
                 {L"Q:\\no drive\\folder", 6},
                 {L"Q:\\no drive\\game.lnk", 3}});

    // "HKLM" inside the key path is found before the root word "HKCU".
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, L"Software\\HKLM\\X", L"Name"), L"中文值");
    // The key went under HKLM alone, not under both roots.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\HKLM\\X", L"Name"), std::nullopt);
    // A WriteRegStr line with no root word writes nothing under either root.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, L"Software\\NoRoot", L"Name"), std::nullopt);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\NoRoot", L"Name"), std::nullopt);
    // The quote left open gives one more, empty, argument: the text.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Demo", L"Unclosed"), L"");
}

// The byte 0x1A stops reading even though a complete line follows it.
TEST_F(InstallScriptTest, CtrlZEndsTheFileAndUtf16OrMissingScriptsRunNothing) {
    RunBytes("inSection\r\nCreateDirectory \"C:\\one\"\r\n\x1A"
             "CreateDirectory \"C:\\two\"\r\n");
    EXPECT_TRUE(Exists(L"C:\\one"));
    EXPECT_FALSE(Exists(L"C:\\two"));

    // Clearing here makes the final emptiness check cover both the UTF-16 run and the missing-file
    // run.
    window->uninstallItems.clear();
    RunBytes("\xFF\xFE" +
             platform::WideToUtf16Le(L"inSection\r\nCreateDirectory \"C:\\three\"\r\n"));
    EXPECT_FALSE(Exists(L"C:\\three"));
    RunInstallScript(*window, L"C:\\Package\\missing.qz");
    EXPECT_TRUE(window->uninstallItems.empty());
}

TEST_F(InstallScriptTest, DesktopShortcutIsMadeInANormalInstallAndSkippedInSilentMode) {
    // The shortcut target and icon get real host files so the links point at existing paths.
    WriteHostFile(Host(L"C:\\Games\\X\\game.exe"), "MZ");
    WriteHostFile(Host(L"C:\\Games\\X\\game.ico"), "icon");
    const std::wstring script =
        L"inSection\n"
        L"CreateDirectory \"$SMPROGRAMS\\${PRODUCT_ID}\"\n"
        L"CreateShortCut \"$SMPROGRAMS\\${PRODUCT_ID}\\Play.lnk\" \"$INSTDIR\\game.exe\" "
        L"\"-window\" \"$INSTDIR\\game.ico\"\n"
        L"CreateShortCut \"$DESKTOP\\Game.lnk\" \"$INSTDIR\\game.exe\" \"\" "
        L"\"$INSTDIR\\game.ico\"\n";
    const std::wstring menu = GetSpecialFolderPath(CSIDL_COMMON_STARTMENU) + L"\\程序\\1234";
    const std::wstring menuLink = menu + L"\\Play.lnk";
    const std::wstring desktopLink = GetSpecialFolderPath(CSIDL_DESKTOP) + L"\\Game.lnk";

    // In silent mode the desktop link is neither made nor recorded, while the start-menu folder
    // and link still are.
    SetSilentMode(true);
    Run(script);
    EXPECT_FALSE(Exists(desktopLink));
    EXPECT_TRUE(Exists(menuLink));
    ExpectItems({{menu, 6}, {menuLink, 3}});

    SetSilentMode(false);
    // Without clearing, the second run's items would be appended after the first run's and the
    // count would not match.
    window->uninstallItems.clear();
    Run(script);
    ExpectItems({{menu, 6}, {menuLink, 3}, {desktopLink, 3}});
    struct Case {
        std::wstring link;
        const char* arguments;
    };
    // An empty "" argument in the script must leave the link with no arguments field at all, which
    // the lambda reports as "<absent>".
    for (const Case& c : {Case{menuLink, "-window"}, Case{desktopLink, "<absent>"}}) {
        SCOPED_TRACE(platform::WideToUtf8(c.link));
        auto fields = ReadLinkFields(Host(c.link));
        auto field = [&](const char* label) {
            auto found = fields.find(label);
            return found == fields.end() ? std::string("<absent>") : found->second;
        };
        EXPECT_EQ(field("Local path"), "C:\\Games\\X\\game.exe");
        // The working directory is expected to be the target's folder, although the script names
        // no folder.
        EXPECT_EQ(field("Working directory"), "C:\\Games\\X");
        EXPECT_EQ(field("Command line arguments"), c.arguments);
        EXPECT_EQ(field("Icon location"), "C:\\Games\\X\\game.ico");
    }
}

} // namespace
