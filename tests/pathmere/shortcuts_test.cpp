// The game's shortcuts in a real prefix: where they land, what lnkinfo reads in them,
// what is kept and replaced by a second install, and what is left behind.
#include "buildpackage/pathmere/shortcuts.h"

#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "support/lnkinfo_reader.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

using namespace pathmere;
using namespace testing_support;

namespace {

// The trailing backslash lets file names be appended directly, as kInstall + L"game.exe" and the
// expected link targets do.
const std::wstring kInstall = L"C:\\Games\\Demo\\";
// The game's own folder inside the Start-menu group. The window must record it as an item of kind
// 2, ahead of the three links of kind 3.
const std::wstring kMenu = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\程序\\Morlan网\\Demo";

// Runs each test on a temporary prefix. Its helpers place files in the install folder and read
// back, through lnkinfo, the fields of the links that were made.
class ShortcutsTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        // Per-user Windows paths built from the current user's name. The desktop link and the
        // temporary tempurl.lnk are looked for under them.
        desktop = L"C:\\users\\" + platform::Utf8ToWide(platform::CurrentUserName()) + L"\\Desktop";
        localAppData = L"C:\\users\\" + platform::Utf8ToWide(platform::CurrentUserName()) +
                       L"\\AppData\\Local";
    }

    // The default two bytes only make the target exist. The links are read for their paths and are
    // never run.
    void Deliver(const std::wstring& name, const std::string& bytes = "MZ") {
        WriteHostFile(Host(kInstall) + "/" + platform::WideToUtf8(name), bytes);
    }
    // A label that lnkinfo does not print becomes "<absent>", so a test can assert that a field is
    // missing, such as the uninstall link's icon.
    std::string Field(const std::wstring& link, const std::string& label) {
        auto fields = ReadLinkFields(Host(link));
        auto found = fields.find(label);
        return found == fields.end() ? "<absent>" : found->second;
    }
    // These are the staging places a link may pass through before it is moved. None of them may be
    // left behind after any call.
    void ExpectNoTemporaryLinks() {
        EXPECT_FALSE(HostPathExists(Host(kInstall + L"game.lnk")));
        EXPECT_FALSE(HostPathExists(Host(localAppData + L"\\tempurl.lnk")));
        EXPECT_FALSE(HostPathExists(Host(L"C:\\Program Files (x86)\\cache\\tempurl.lnk")));
        EXPECT_FALSE(HostPathExists(Host(L"C:\\Program Files\\cache\\tempurl.lnk")));
    }

    std::wstring desktop;
    std::wstring localAppData;
};

TEST_F(ShortcutsTest, ThreeLinksAreMadeAndFourItemsRecorded) {
    Deliver(L"双击运行.exe");
    Deliver(L"qzunists.exe");
    Deliver(L"demo.ico", "icon");
    CPathmereWnd window(kInstall);
    CreateGameShortcuts(window, kInstall, L"Demo", L"demo.ico");

    const std::wstring uninstallLink = kMenu + L"\\卸载Demo.lnk";
    const std::wstring menuLink = kMenu + L"\\Demo.lnk";
    const std::wstring desktopLink = desktop + L"\\Demo.lnk";
    // The order is checked as well as the contents: the menu folder first, then the uninstall
    // link, the menu link and the desktop link.
    const std::vector<__UNISTINFO> expected = {
        {kMenu, 2}, {uninstallLink, 3}, {menuLink, 3}, {desktopLink, 3}};
    ASSERT_EQ(window.uninstallItems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(window.uninstallItems[i].Name, expected[i].Name) << i;
        EXPECT_EQ(window.uninstallItems[i].Type, expected[i].Type) << i;
    }

    struct Case {
        std::wstring link;
        std::string target;
        std::string icon;
    };
    // The uninstall link points at qzunists.exe and carries no icon. The two game links point at
    // the launcher and carry the icon that was passed in.
    const Case cases[] = {
        {uninstallLink, "C:\\Games\\Demo\\qzunists.exe", "<absent>"},
        {menuLink, "C:\\Games\\Demo\\双击运行.exe", "C:\\Games\\Demo\\demo.ico"},
        {desktopLink, "C:\\Games\\Demo\\双击运行.exe", "C:\\Games\\Demo\\demo.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.link));
        EXPECT_EQ(Field(c.link, "Local path"), c.target);
        EXPECT_EQ(Field(c.link, "Working directory"), "C:\\Games\\Demo");
        EXPECT_EQ(Field(c.link, "Command line arguments"), "<absent>");
        EXPECT_EQ(Field(c.link, "Icon location"), c.icon);
    }
    ExpectNoTemporaryLinks();
    // The cache folder itself is expected to remain after its temporary link is gone.
    EXPECT_TRUE(HostPathExists(Host(L"C:\\Program Files (x86)\\cache")));
}

TEST_F(ShortcutsTest, SecondInstallKeepsStartMenuLinksAndReplacesTheDesktopLink) {
    Deliver(L"双击运行.exe");
    Deliver(L"qzunists.exe");
    Deliver(L"first.ico", "icon");
    Deliver(L"second.ico", "icon");
    CPathmereWnd window(kInstall);
    CreateGameShortcuts(window, kInstall, L"Demo", L"first.ico");
    // The raw bytes are kept so the second call is compared byte for byte, not just field by
    // field.
    const std::string menuLink = ReadHostFile(Host(kMenu + L"\\Demo.lnk"));
    const std::string uninstallLink = ReadHostFile(Host(kMenu + L"\\卸载Demo.lnk"));

    // Only the icon differs, so a changed desktop icon shows that link was rewritten, while equal
    // bytes show the menu links were left alone.
    CreateGameShortcuts(window, kInstall, L"Demo", L"second.ico");
    EXPECT_EQ(ReadHostFile(Host(kMenu + L"\\Demo.lnk")), menuLink);
    EXPECT_EQ(ReadHostFile(Host(kMenu + L"\\卸载Demo.lnk")), uninstallLink);
    EXPECT_EQ(Field(desktop + L"\\Demo.lnk", "Icon location"), "C:\\Games\\Demo\\second.ico");
    ExpectNoTemporaryLinks();
}

TEST_F(ShortcutsTest, EveryItemIsRecordedWhenTheLauncherIsMissing) {
    Deliver(L"qzunists.exe");
    CPathmereWnd window(kInstall);
    CreateGameShortcuts(window, kInstall, L"Demo", L"demo.ico");

    // All four items are recorded even though the launcher was never delivered.
    ASSERT_EQ(window.uninstallItems.size(), 4u);
    EXPECT_EQ(window.uninstallItems[2].Name, kMenu + L"\\Demo.lnk");
    EXPECT_EQ(window.uninstallItems[3].Name, desktop + L"\\Demo.lnk");
    EXPECT_TRUE(HostPathExists(Host(kMenu + L"\\卸载Demo.lnk")));
    // The Start-menu link needs its target; the desktop link is made without looking.
    EXPECT_FALSE(HostPathExists(Host(kMenu + L"\\Demo.lnk")));
    EXPECT_EQ(Field(desktop + L"\\Demo.lnk", "Local path"), "C:\\Games\\Demo\\双击运行.exe");
    // Its icon is named as given, even while the file is missing.
    EXPECT_EQ(Field(desktop + L"\\Demo.lnk", "Icon location"), "C:\\Games\\Demo\\demo.ico");
    ExpectNoTemporaryLinks();
}

// CreateLinkViaTemp returns 1 only when it makes a new link. An existing link, a missing target
// and a missing folder each return 0 and leave no new file.
TEST_F(ShortcutsTest, LinkViaTemporaryPlacesNeverReplacesAndLeavesNothingBehind) {
    Deliver(L"game.exe");
    // Plain text rather than a real link, so reading it back at the end proves it was not
    // overwritten.
    WriteHostFile(DriveC() + "/Links/old.lnk", "earlier link");
    struct Case {
        const char* name;
        std::wstring target;
        std::wstring link;
        int result;
        bool linkExists;
    };
    const Case cases[] = {
        {"new link", kInstall + L"game.exe", L"C:\\Links\\new.lnk", 1, true},
        {"existing link", kInstall + L"game.exe", L"C:\\Links\\old.lnk", 0, true},
        {"missing target", kInstall + L"none.exe", L"C:\\Links\\none.lnk", 0, false},
        {"missing folder", kInstall + L"game.exe", L"C:\\NoSuch\\a.lnk", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CreateLinkViaTemp(c.target, c.link, nullptr, 0), c.result);
        EXPECT_EQ(HostPathExists(Host(c.link)), c.linkExists);
        ExpectNoTemporaryLinks();
    }
    // The existing link keeps its bytes even though its case succeeded in reaching the link's
    // folder.
    EXPECT_EQ(ReadHostFile(DriveC() + "/Links/old.lnk"), "earlier link");
    EXPECT_EQ(Field(L"C:\\Links\\new.lnk", "Local path"), "C:\\Games\\Demo\\game.exe");
}

TEST_F(ShortcutsTest, AStaleTemporaryLinkIsNeverPutInPlace) {
    // Another installer's temporary link that cannot be replaced: saving ours fails, and
    // what lies there must not become our link.
    Deliver(L"game.exe");
    const std::string stale = Host(localAppData + L"\\tempurl.lnk");
    WriteHostFile(stale, "someone else's link");
    // Read-only, so the staged link cannot be written over. The call must then fail rather than
    // move this file into place.
    chmod(stale.c_str(), 0444);
    EXPECT_EQ(CreateLinkViaTemp(kInstall + L"game.exe", L"C:\\Links\\a.lnk", nullptr, 0), 0);
    EXPECT_FALSE(HostPathExists(DriveC() + "/Links/a.lnk"));
}

} // namespace
