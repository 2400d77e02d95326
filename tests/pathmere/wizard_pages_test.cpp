// The wizard in the installer window: what each page shows, where, and what its buttons
// do; painted off screen and clicked with messages.
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "support/convert_image.h"
#include "support/temp_prefix.h"
#include "support/window_driver.h"
#include "ui/uimanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

using namespace pathmere;
using namespace testing_support;

namespace {

// One pixel of a PNG resource, as ARGB.
std::uint32_t ResourcePixel(WORD id, int x, int y) {
    // A resource that fails to load gives 0, so the comparison fails instead of crashing.
    platform::Image* image = nullptr;
    if (!LoadPngResource(id, image))
        return 0;
    // The loaded image is released when this function returns.
    std::unique_ptr<platform::Image> owned(image);
    return SurfacePixel(owned->Surface(), x, y);
}

// Win32's RECT has no equality operator, so the four edges are compared one by one.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

class WizardPagesTest : public WindowTest {
protected:
    // A package in C:\Pkg, the folder the window takes for its executable's.
    void WritePackage(const std::string& gameName, const std::string& fileName = "game.exe") {
        // The name "X" here is appended to the install folder: "D:\G" becomes "D:\G\X", as the
        // first test checks.
        WriteHostFile(DriveC() + "/Pkg/mark.dat", "[info]\r\nmark=1\r\nname=X\r\n");
        // The "ico" line is written even when icon is empty, so the empty value stands for a
        // package with no icon file.
        WriteHostFile(DriveC() + "/Pkg/gametarvel.dat",
                      "[main]\r\nFileName=" + fileName + "\r\nGameName=" + gameName +
                          "\r\nGameId=42\r\nico=" + icon + "\r\n");
        window->exeFolder = L"C:\\Pkg\\";
    }
    std::string icon; // the package's "ico", none when empty
    // The wizard as a "/LJ=" start makes it: hidden, on the welcome page.
    void Refresh(const std::string& gameName = "Demo", const std::string& fileName = "game.exe") {
        WritePackage(gameName, fileName);
        // The folder has no trailing backslash; the refresh must add one before the package name.
        window->installFolder = L"D:\\G";
        window->RefreshWizard();
    }
    // The controls shown now, by their names.
    std::set<std::string> Shown() const {
        CPathmereWnd& w = *window;
        // Only controls listed here can ever appear in Shown(); a control added to the window must
        // be added here too. The order does not matter, because the result is a set.
        const std::map<std::string, CUIControl*> all = {
            {"welcomeBackground", w.welcomeBackground},
            {"pageBackground", w.pageBackground},
            {"closeButton", w.closeButton},
            {"minimizeButton", w.minimizeButton},
            {"gameIcon", w.gameIcon},
            {"gameTitle", w.gameTitle},
            {"installButton", w.installButton},
            {"welcomeText", w.welcomeText},
            {"browseButton", w.browseButton},
            {"progressBar", w.progressBar},
            {"progressLabel", w.progressLabel},
            {"startGameButton", w.startGameButton},
            {"overwriteNotice", w.overwriteNotice},
            {"openFolderButton", w.openFolderButton},
            {"openFolderLabel", w.openFolderLabel},
            {"failedImage", w.failedImage},
            {"cancelButton", w.cancelButton},
        };
        std::set<std::string> shown;
        for (const auto& [name, control] : all) {
            if (control->IsVisible())
                shown.insert(name);
        }
        // folderEdit is a native window, not a CUIControl, so its visibility comes from the
        // WS_VISIBLE style bit.
        if (GetWindowLongW(w.folderEdit, GWL_STYLE) & WS_VISIBLE)
            shown.insert("folderEdit");
        return shown;
    }
    // Runs the close question and answers it from inside its modal loop.
    void AnswerCloseQuestion(const std::function<void(HWND)>& answer) {
        // Click blocks in the question's modal loop, so the answer is posted beforehand. It runs
        // from inside that loop and takes the focused window as the question.
        Later later;
        later.Post([&] { answer(GetFocus()); });
        // (624, 14) is the window's close button, the same point that the "close without a
        // package" case clicks.
        Click(*window, 624, 14);
    }
};

TEST_F(WizardPagesTest, FolderFromTheCommandLineGetsTheDisplayNameAndTheWindowStaysHidden) {
    Refresh();
    // The folder "D:\G" from the command line plus the package name "X" from mark.dat gives
    // "D:\G\X".
    EXPECT_EQ(window->installFolder, L"D:\\G\\X");
    WCHAR box[300] = {};
    GetWindowTextW(window->folderEdit, box, 300);
    EXPECT_STREQ(box, L"D:\\G\\X");
    EXPECT_FALSE(window->IsWindowVisible());
    EXPECT_EQ(window->currentPage, 0);
    std::map<std::wstring, std::wstring> variables;
    // A variable named twice keeps its last value in this map.
    for (const stVartg& variable : window->scriptVariables)
        variables[variable.name] = variable.value;
    EXPECT_EQ(variables[L"$INSTDIR"], L"D:\\G\\X");
    // "42" comes from GameId in gametarvel.dat.
    EXPECT_EQ(variables[L"${PRODUCT_ID}"], L"42");
}

TEST_F(WizardPagesTest, LongGameNamesAreCut) {
    struct Case {
        std::string name;
        std::wstring title;
    } cases[] = {
        {"ABCDEFGHIJKLMNO", L"ABCDEFGHIJKLMNO"},
        {"ABCDEFGHIJKLMNOP", L"ABCDEFGHIJKLMN..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refresh(c.name);
        EXPECT_EQ(window->gameTitle->GetText(), c.title);
    }
}

TEST_F(WizardPagesTest, EachPageShowsItsOwnControls) {
    Refresh();
    // Every page but the welcome page shares these three; the welcome page has its own background
    // instead of pageBackground.
    const std::set<std::string> frame = {"pageBackground", "closeButton", "minimizeButton"};
    auto with = [&frame](std::set<std::string> more) {
        more.insert(frame.begin(), frame.end());
        return more;
    };
    // On the welcome page pageBackground is hidden, and the folder edit box is shown.
    EXPECT_EQ(Shown(), (std::set<std::string>{"welcomeBackground", "closeButton", "minimizeButton",
                                              "gameIcon", "gameTitle", "installButton",
                                              "welcomeText", "browseButton", "folderEdit"}));
    EXPECT_TRUE(SameRect(window->gameTitle->GetRect(), {135, 25, 635, 55}));

    // A fresh prefix has nothing installed: no overwrite notice.
    window->ShowPage(1, true);
    EXPECT_EQ(Shown(), with({"gameIcon", "gameTitle", "progressBar", "progressLabel"}));
    EXPECT_TRUE(SameRect(window->progressLabel->GetRect(), {300, 285, 700, 305}));
    EXPECT_TRUE(SameRect(window->gameTitle->GetRect(), {125, 200, 525, 230}));
    EXPECT_TRUE(SameRect(window->gameIcon->GetRect(), {300, 130, 340, 170}));
    EXPECT_TRUE(SameRect(window->progressBar->GetRect(), {24, 260, 611, 280}));

    window->ShowPage(2, false);
    EXPECT_EQ(Shown(), with({"gameIcon", "gameTitle", "startGameButton", "openFolderButton",
                             "openFolderLabel"}));
    // The failed page keeps the install button, which tries again.
    window->ShowPage(4, false);
    EXPECT_EQ(Shown(), with({"failedImage", "cancelButton", "installButton"}));
    EXPECT_TRUE(SameRect(window->installButton->GetRect(), {450, 60, 585, 108}));
}

TEST_F(WizardPagesTest, PagesPaintTheirPictures) {
    Refresh();
    // The window is shown first so that it has something to paint.
    window->ShowWindow(SW_SHOW);
    // The welcome background's divider, and the close symbol in its normal cell.
    EXPECT_EQ(PaintedPixel(*window, 300, 325), ResourcePixel(129, 300, 325));
    EXPECT_EQ(PaintedPixel(*window, 3, 3), ResourcePixel(129, 3, 3));
    // No icon file in the package: the default game icon.
    EXPECT_EQ(PaintedPixel(*window, 80, 50), ResourcePixel(162, 20, 19));

    window->ShowPage(4, false);
    EXPECT_EQ(PaintedPixel(*window, 300, 325), ResourcePixel(130, 300, 325));
    // Pixel (176, 20) of resource 150 is expected at window (284, 120), that is, drawn unscaled
    // with its top-left corner at (108, 100).
    EXPECT_EQ(PaintedPixel(*window, 108 + 176, 100 + 20), ResourcePixel(150, 176, 20));
    EXPECT_EQ(PaintedPixel(*window, 480, 340), ResourcePixel(142, 11, 13));
}

// The package's icon file may be in any picture format; one that is no picture shows the
// default icon, as a missing one does.
TEST_F(WizardPagesTest, TheGameIconComesFromAnIconFileOfAnyFormat) {
    const std::string pkg = DriveC() + "/Pkg";
    // The folder must exist before the converter writes pictures into it.
    std::filesystem::create_directories(pkg);
    auto convert = [&](const std::string& arguments, const std::string& name) {
        testing_support::ConvertImage(arguments, pkg + "/" + name);
    };
    // Of the icon's pictures, 32 x 32 and 48 x 48 are as close to the 40 x 40 control; the
    // larger wins.
    convert("-size 16x16 xc:red -size 64x64 xc:yellow -size 48x48 xc:blue -size 32x32 xc:lime "
            "-alpha set",
            "multi.ico");
    convert("-size 40x40 'xc:#336699'", "game.bmp");
    convert("-size 40x40 'xc:#336699' -quality 95", "game.jpg");
    // 300 bytes of 0x55 are no picture at all, so the default icon's pixel is expected.
    WriteHostFile(pkg + "/broken.ico", std::string(300, '\x55'));
    struct Case {
        std::string icon;
        std::uint32_t pixel;
        int tolerance;
    } cases[] = {
        {"multi.ico", 0xFF0000FF, 0},
        {"game.bmp", 0xFF336699, 0},
        {"game.jpg", 0xFF336699, 6},
        {"broken.ico", ResourcePixel(162, 20, 19), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        // A new window for each case, so an icon loaded for the previous case cannot be reused.
        window = std::make_unique<CPathmereWnd>(L"C:\\Games\\");
        // Set before Refresh, because WritePackage writes it into the "ico" line.
        icon = c.icon;
        Refresh();
        window->ShowWindow(SW_SHOW);
        const std::uint32_t painted = PaintedPixel(*window, 80, 50);
        // All four 8-bit channels are checked, alpha included.
        for (int shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(painted >> shift & 0xFF), int(c.pixel >> shift & 0xFF), c.tolerance)
                << "channel at bit " << shift;
    }
}

TEST_F(WizardPagesTest, ButtonsCloseOrMinimiseTheWindowAndTheRestMovesIt) {
    enum Outcome { Closes, Minimises, Moves };
    struct Case {
        const char* name;
        std::string fileName; // empty: no package information
        int page;
        POINT click;
        Outcome outcome;
    } cases[] = {
        {"install without a package", "", 0, {500, 80}, Closes},
        {"close without a package", "", 0, {624, 14}, Closes},
        {"start game", "game.exe", 2, {400, 280}, Closes},
        {"cancel after a failure", "game.exe", 4, {500, 340}, Closes},
        {"minimise", "game.exe", 0, {604, 14}, Minimises},
        {"a label", "game.exe", 0, {100, 190}, Moves},
        {"a picture", "game.exe", 4, {200, 150}, Moves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = std::make_unique<CPathmereWnd>(L"C:\\Games\\");
        Refresh("Demo", c.fileName);
        window->ShowWindow(SW_SHOW);
        window->ShowPage(c.page, false);
        HWND hwnd = *window;
        // The headless backend counts minimise and drag-move requests; only the change across the
        // click counts.
        auto record = [hwnd] { return platform::DefaultHeadlessBackend().RecordOf(hwnd); };
        const platform::HeadlessBackend::Record before = record();
        Click(hwnd, c.click.x, c.click.y);
        // Pending messages are handled first, so a close has finished before IsWindow is checked.
        PumpPending();
        EXPECT_EQ(!IsWindow(hwnd), c.outcome == Closes);
        // The record is read only while the window still exists.
        if (c.outcome != Closes) {
            EXPECT_EQ(record().minimizes - before.minimizes, c.outcome == Minimises ? 1 : 0);
            EXPECT_EQ(record().dragMoves - before.dragMoves, c.outcome == Moves ? 1 : 0);
        }
    }
}

TEST_F(WizardPagesTest, CloseQuestionGivesUpOrStaysAsItWas) {
    Refresh();
    window->ShowWindow(SW_SHOW);
    HWND hwnd = *window;
    // The question's own close control: nothing changes.
    AnswerCloseQuestion([](HWND dialog) { Click(dialog, 359, 11); });
    PumpPending();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(window->IsWindowVisible());
    EXPECT_EQ(window->currentPage, 0);

    // This answer gives up: the window is destroyed.
    AnswerCloseQuestion([](HWND dialog) { Click(dialog, 107, 134); });
    PumpPending();
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(WizardPagesTest, CloseQuestionConfirmedInstallsOutOfSight) {
    Refresh();
    window->ShowWindow(SW_SHOW);
    // The text in the edit box is what the confirmed install will use.
    SetWindowTextW(window->folderEdit, L"C:\\Target");
    // Confirming hides the window and marks it to close when done. It moves to page 1 with the
    // close button disabled and starts the worker.
    AnswerCloseQuestion([](HWND dialog) { Click(dialog, 262, 134); });
    EXPECT_FALSE(window->IsWindowVisible());
    EXPECT_EQ(window->closeWhenDone, 1);
    EXPECT_EQ(window->currentPage, 1);
    EXPECT_FALSE(window->closeButton->IsEnabled());
    ASSERT_NE(window->worker, nullptr);
    // The worker is joined before the test ends, so it never runs on into teardown of the window
    // or the prefix.
    window->worker->Wait();
}

} // namespace
