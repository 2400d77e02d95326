// The window's side of the messages and timers that the worker threads drive, on a hidden
// window with its real wizard controls, and the site variant of the executable's folder.
#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/user/window.h"
#include "support/temp_prefix.h"
#include "support/window_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace pathmere;

namespace {

// Drives a hidden CPathmereWnd through the messages and timers its worker threads post, then
// checks the progress bar, the progress label, the wizard page and whether the window was
// destroyed; SiteVariantOf is tested on folder names alone. Open builds the window with silent
// mode on and refreshes the wizard so the bar and label exist. Post queues a message and then
// pumps it, while Tick calls the window procedure at once. SetSilentMode is global, so tests that
// change it set it back, and TearDown clears it after the window is gone. kRuntimeNotice is the
// label text expected once progress reaches 100%.
constexpr wchar_t kRuntimeNotice[] = L"正在安装运行插件，若被拦截请允许或退出杀毒软件后重装。";

// A hidden window given a folder in silent mode (so that no loader thread starts), with
// the wizard filled; each test then picks the mode it needs.
class WindowMessagesTest : public testing_support::TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        Open();
    }
    void Open() {
        // Resetting first destroys any earlier window, so a loop of cases inside one test starts
        // each case from a fresh window and not one left closed or failed.
        window.reset();
        // Silent mode has to be on before the constructor runs; switching it afterwards would be
        // too late.
        SetSilentMode(true);
        window = std::make_unique<CPathmereWnd>(L"C:\\Games\\");
        hwnd = window->GetSafeHwnd();
        // RefreshWizard creates the wizard's controls. The asserts stop the test early if either
        // control is missing, since every test dereferences both.
        window->RefreshWizard();
        ASSERT_NE(window->progressBar, nullptr);
        ASSERT_NE(window->progressLabel, nullptr);
    }
    void TearDown() override {
        // The window is destroyed while silent mode still holds whatever the test left, and only
        // then is the mode cleared.
        window.reset();
        SetSilentMode(false);
        TempPrefixTest::TearDown();
    }

    // Posts the message as the worker would and lets the window's thread handle it.
    void Post(UINT message, WPARAM wParam = 0) {
        // PostMessage only queues the message, and Pump dispatches it on this thread, which owns
        // the window, so the handler has run by the time Post returns.
        PostMessageW(hwnd, message, wParam, 0);
        Pump();
    }
    static void Pump() {
        // Drains every queued message of this thread. Anything the handler posts in turn is
        // therefore also handled before returning.
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    void Tick(UINT_PTR timer, int times) {
        // SendMessage runs the window procedure synchronously, so each tick is handled without
        // pumping; the timer id chooses which creep is exercised.
        for (int i = 0; i < times; ++i)
            SendMessageW(hwnd, WM_TIMER, timer, 0);
    }

    std::unique_ptr<CPathmereWnd> window;
    HWND hwnd = nullptr;
};

// The expected positions follow 5 + percent * 80 / 100 with integer division: 0 gives 5, 50 gives
// 45, 100 gives 85, and 99 gives 84 because 84.2 is truncated. All cases share one window, so each
// post overwrites the previous position.
TEST_F(WindowMessagesTest, ExtractionPercentageMapsIntoTheMiddleOfTheBar) {
    const struct {
        WPARAM percent;
        int position;
    } cases[] = {{0, 5}, {50, 45}, {100, 85}, {99, 84}};
    for (const auto& c : cases) {
        Post(WM_EXTRACTION_PROGRESS, c.percent);
        EXPECT_EQ(window->progressBar->GetPos(), c.position) << c.percent << "%";
    }
}

// Twenty ticks of timer 1000 take the bar from 0 to 4, below the 5 where extraction starts. Twenty
// ticks of 1001 take it from 85 to 93, and from 94 three more ticks leave it unchanged, so the
// creep stays under the 100 that finishing sets.
TEST_F(WindowMessagesTest, TimersCreepButNeverReachWhatRealProgressShows) {
    window->progressBar->SetPos(0);
    Tick(1000, 20);
    EXPECT_EQ(window->progressBar->GetPos(), 4);

    window->progressBar->SetPos(85);
    Tick(1001, 20);
    EXPECT_EQ(window->progressBar->GetPos(), 93);
    window->progressBar->SetPos(94);
    Tick(1001, 3);
    EXPECT_EQ(window->progressBar->GetPos(), 94);
}

// Below 100% the label shows the caption joined to the percentage. At 100% it switches to
// kRuntimeNotice and moves to a fixed 535 by 50 rectangle. In both cases the bar's own text stays
// the bare percentage.
TEST_F(WindowMessagesTest, ProgressTextShowsTheCaptionThenTheRuntimeNoticeAtTheEnd) {
    window->SetProgressText(L"45%");
    Post(WM_PROGRESS_TEXT_CHANGED);
    EXPECT_EQ(window->progressLabel->GetText(), L"游戏资源导出45%");
    EXPECT_EQ(window->progressBar->GetText(), L"45%");

    window->SetProgressText(L"100%");
    Post(WM_PROGRESS_TEXT_CHANGED);
    EXPECT_EQ(window->progressLabel->GetText(), kRuntimeNotice);
    const RECT rect = window->progressLabel->GetRect();
    EXPECT_EQ((std::array{rect.left, rect.top, rect.right, rect.bottom}),
              (std::array<LONG, 4>{25, 295, 560, 345}));
    EXPECT_EQ(window->progressBar->GetText(), L"100%");
}

// Finishing always marks success, shows page 2 and fills the bar to 100. The window closes when
// silent mode is on or closeWhenDone is 1. With neither set, as in the third case, it stays open.
TEST_F(WindowMessagesTest, FinishClosesTheWindowWhenSilentOrAfterContinue) {
    const struct {
        bool silent;
        int closeWhenDone;
        bool closes;
    } cases[] = {{true, 0, true}, {false, 1, true}, {false, 0, false}};
    for (const auto& c : cases) {
        Open();
        SetSilentMode(c.silent);
        window->closeWhenDone = c.closeWhenDone;
        Post(WM_INSTALL_FINISHED);
        EXPECT_EQ(window->installSucceeded, 1);
        EXPECT_EQ(window->currentPage, 2);
        EXPECT_EQ(window->progressBar->GetPos(), 100);
        EXPECT_EQ(window->progressPercent, L"100%");
        // IsWindow on the saved handle shows whether the window was destroyed; the CPathmereWnd
        // object itself lives on in the fixture either way.
        EXPECT_EQ(IsWindow(hwnd) == FALSE, c.closes) << c.silent << " " << c.closeWhenDone;
        EXPECT_FALSE(window->closedOnFailure);
    }
}

TEST_F(WindowMessagesTest, FailuresAreCountedAndOnlyASilentOneCloses) {
    SetSilentMode(false);
    // Two failures count 2, leave installSucceeded at 0, show page 4, and relabel the install
    // button for a retry while keeping the window open.
    Post(WM_INSTALL_FAILED);
    Post(WM_INSTALL_FAILED);
    EXPECT_EQ(window->failureCount, 2);
    EXPECT_EQ(window->installSucceeded, 0);
    EXPECT_EQ(window->currentPage, 4);
    EXPECT_EQ(window->installButton->GetText(), L" 重新安装");
    EXPECT_TRUE(IsWindow(hwnd));

    EXPECT_TRUE(window->installButton->IsVisible()); // the way to try again

    // A retry from the close question runs hidden: its failure shows the failed page.
    window->ShowWindow(SW_HIDE);
    // A hidden window with closeWhenDone set stands for the retry path. The failure handler shows
    // the window again and resets closeWhenDone to 0 instead of closing it.
    window->closeWhenDone = 1;
    Post(WM_INSTALL_FAILED);
    EXPECT_TRUE(IsWindow(hwnd));
    EXPECT_TRUE(window->IsWindowVisible());
    EXPECT_EQ(window->closeWhenDone, 0);
    EXPECT_FALSE(window->closedOnFailure);

    // Only in silent mode does a failure destroy the window and set closedOnFailure. The mode is
    // set back afterwards for the rest of the run.
    SetSilentMode(true);
    Post(WM_INSTALL_FAILED);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_TRUE(window->closedOnFailure);
    SetSilentMode(false);
}

// The failed page offers the retry: its button must read " 重新安装" alone, not carry
// that text over the picture's own words.
TEST_F(WindowMessagesTest, RetryButtonShowsOnlyItsOwnWords) {
    SetSilentMode(false);
    // The rectangle is captured before the failure and reused for both paints, so the two masks
    // cover the same pixels; the assert after the post checks that the button did not move.
    const RECT button = window->installButton->GetRect();
    // Builds one flag per button pixel, row by row, set where both the lowest byte and the next
    // byte of the pixel exceed 0xE0, which picks out the near-white letters.
    auto whiteInk = [&] {
        cairo_surface_t* surface = testing_support::PaintWindow(hwnd);
        std::vector<bool> mask;
        for (int y = button.top; y < button.bottom; ++y)
            for (int x = button.left; x < button.right; ++x) {
                const std::uint32_t pixel = testing_support::SurfacePixel(surface, x, y);
                mask.push_back((pixel & 0xFF) > 0xE0 && (pixel >> 8 & 0xFF) > 0xE0);
            }
        return mask;
    };
    const std::vector<bool> installWords = whiteInk();

    Post(WM_INSTALL_FAILED);
    ASSERT_EQ(window->installButton->GetRect().left, button.left);
    const std::vector<bool> retryWords = whiteInk();
    cairo_surface_t* surface = testing_support::PaintWindow(hwnd);
    // Counts pixels inside a 4-pixel inset that are dark in the same two bytes. Any such pixel
    // means other text is drawn over the button.
    int dark = 0;
    for (int y = button.top + 4; y < button.bottom - 4; ++y)
        for (int x = button.left + 4; x < button.right - 4; ++x) {
            const std::uint32_t pixel = testing_support::SurfacePixel(surface, x, y);
            dark += (pixel & 0xFF) < 0x50 && (pixel >> 8 & 0xFF) < 0x50;
        }
    EXPECT_EQ(dark, 0) << "no dark text over the button";
    const auto inked = std::count(retryWords.begin(), retryWords.end(), true);
    EXPECT_GT(inked, 100) << "the retry words are drawn";
    // More than half as many pixels as are inked must differ from the install snapshot, so the
    // retry label cannot be the install words drawn again.
    int changed = 0;
    for (std::size_t i = 0; i < retryWords.size(); ++i)
        changed += retryWords[i] != installWords[i];
    EXPECT_GT(changed, inked / 2) << "they are other words than the install button's";
}

TEST_F(WindowMessagesTest, ExtractionStartSwitchesProgressReportingOn) {
    EXPECT_EQ(window->progressReporting, 0);
    Post(WM_EXTRACTION_STARTS);
    EXPECT_EQ(window->progressReporting, 1);
}

// A folder name containing "qrn" gives 1 and one containing "plvk" gives 2, and "qrn_plvk_" gives
// 1. Case counts, so "QRN_game" gives 0. Only the last folder is looked at, so "qrn_x\game" gives
// 0, and the bare root gives 0.
TEST(SiteVariant, FollowsTheNameOfTheExecutablesFolder) {
    const struct {
        const wchar_t* folder;
        int variant;
    } cases[] = {
        {L"C:\\Downloads\\x_qrn_y\\", 1},  {L"C:\\Downloads\\qrn_plvk_\\", 1},
        {L"C:\\Downloads\\QRN_game\\", 0}, {L"C:\\Downloads\\a_plvk_b\\", 2},
        {L"C:\\qrn_x\\game\\", 0},         {L"C:\\", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteVariantOf(c.folder), c.variant) << c.folder;
}

} // namespace
