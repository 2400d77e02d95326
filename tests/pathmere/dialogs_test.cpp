// The loading box and the question box, driven by messages on a display-less backend.
#include "buildpackage/pathmere/loading_dialog.h"
#include "buildpackage/pathmere/message_dialog.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "support/temp_prefix.h"
#include "support/window_driver.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pathmere;
using namespace testing_support;

namespace {

class DialogsTest : public WindowTest {
protected:
    // How many "the loading box may go" messages wait in the queue; takes them out.
    int TakeLoadingMayClose() {
        int count = 0;
        MSG message;
        while (
            PeekMessageW(&message, *window, WM_LOADING_MAY_CLOSE, WM_LOADING_MAY_CLOSE, PM_REMOVE))
            ++count;
        return count;
    }
};

TEST_F(DialogsTest, LoadingBoxSitsInTheMiddleOfTheScreenAndPaintsItsText) {
    CLoading loading;
    ASSERT_TRUE(loading.Create(CLoading::kTemplateId));
    RECT rect{};
    GetWindowRect(loading, &rect);
    // The headless screen is 1920 x 1080.
    EXPECT_EQ(rect.left, 897);
    EXPECT_EQ(rect.top, 517);
    EXPECT_EQ(rect.right - rect.left, 125);
    EXPECT_EQ(rect.bottom - rect.top, 45);
    EXPECT_EQ(loading.text, L"加载中。。");

    loading.ShowWindow(SW_SHOW);
    EXPECT_EQ(PaintedPixel(loading, 5, 5), 0xFF59B3DCu);
    // Somewhere in the text's first line there is ink.
    bool ink = false;
    for (int x = 25; x < 60 && !ink; ++x) {
        for (int y = 15; y < 30 && !ink; ++y)
            ink = PaintedPixel(loading, x, y) != 0xFF59B3DCu;
    }
    EXPECT_TRUE(ink);
}

TEST_F(DialogsTest, LoadingBoxCountsUntilTheWizardShowsOrTheCountEnds) {
    struct Case {
        const char* name;
        int showAtTick; // 0: the wizard never shows
        int lastTick;
    } cases[] = {{"wizard shown at tick 23", 23, 23}, {"wizard never shown", 0, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->ShowWindow(SW_HIDE);
        CLoading loading;
        ASSERT_TRUE(loading.Create(CLoading::kTemplateId));
        for (int tick = 1; tick < c.lastTick; ++tick)
            loading.SendMessage(WM_TIMER, CLoading::kTickTimer);
        EXPECT_EQ(TakeLoadingMayClose(), 0);
        if (c.showAtTick)
            window->ShowWindow(SW_SHOW);
        loading.SendMessage(WM_TIMER, CLoading::kTickTimer);
        EXPECT_EQ(loading.text, L"游戏加载" + std::to_wstring(c.lastTick) + L"%");
        EXPECT_EQ(TakeLoadingMayClose(), 1);
        // The tick timer is gone: nothing more will be posted.
        EXPECT_FALSE(KillTimer(loading, CLoading::kTickTimer));
        // Other timers are not the box's to count.
        loading.SendMessage(WM_TIMER, 7);
        EXPECT_EQ(loading.count, c.lastTick);
    }
}

class MessageDialogTest : public DialogsTest {
protected:
    // Shows the question modally and runs `act` on its window from inside the modal loop.
    int Ask(const std::function<void(HWND)>& act) {
        CMessage question(window.get());
        question.SetQuestion(L"Demo");
        later.Post([&] { act(question); });
        question.DoModal();
        return question.GetChoice();
    }

    Later later;
};

TEST_F(MessageDialogTest, AnswersComeFromItsTwoButtonsOnly) {
    struct Case {
        const char* name;
        std::function<void(HWND)> act;
        int choice;
    } cases[] = {
        {"confirm", [](HWND dialog) { Click(dialog, 262, 134); }, CMessage::kConfirm},
        {"give up", [](HWND dialog) { Click(dialog, 107, 134); }, CMessage::kGiveUp},
        {"close control", [](HWND dialog) { Click(dialog, 359, 11); }, CMessage::kNoChoice},
        {"escape", [](HWND dialog) { PressKey(dialog, VK_ESCAPE); }, CMessage::kNoChoice},
        {"enter", [](HWND dialog) { PressKey(dialog, VK_RETURN); }, CMessage::kNoChoice},
        {"pressed on confirm, released outside",
         [](HWND dialog) {
             SendMessageW(dialog, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(262, 134));
             SendMessageW(dialog, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(200, 80));
             SendMessageW(dialog, WM_LBUTTONUP, 0, MAKELPARAM(200, 80));
             EXPECT_TRUE(IsWindowVisible(dialog));
             PressKey(dialog, VK_ESCAPE);
         },
         CMessage::kNoChoice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(c.act), c.choice);
    }
}

TEST_F(MessageDialogTest, CentresOnTheInstallerWindowAndDrawsItsSkin) {
    SetWindowPos(*window, nullptr, 100, 100, 635, 440, SWP_NOZORDER);
    Ask([this](HWND dialog) {
        RECT rect{};
        GetWindowRect(dialog, &rect);
        EXPECT_EQ(rect.left, 230);
        EXPECT_EQ(rect.top, 243);
        EXPECT_EQ(rect.right - rect.left, 374);
        EXPECT_EQ(rect.bottom - rect.top, 153);
        platform::WindowRegion region{};
        ASSERT_TRUE(platform::WindowRegionOf(dialog, &region));
        EXPECT_EQ(region.bounds.right, 375);
        EXPECT_EQ(region.bounds.bottom, 154);
        EXPECT_EQ(region.ellipseWidth, 5);
        // The background fills the client area: white body, grey footer.
        EXPECT_EQ(PaintedPixel(dialog, 300, 45), 0xFFFFFFFFu);
        EXPECT_EQ(PaintedPixel(dialog, 10, 140), 0xFFF5F6F8u);
        // The owner waits while the question is open.
        EXPECT_FALSE(IsWindowEnabled(*window));
        Click(dialog, 107, 134);
    });
    EXPECT_TRUE(IsWindowEnabled(*window));
}

} // namespace
