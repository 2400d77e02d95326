// The application framework: window objects bound to their windows, modal and modeless
// dialogs, and the application's message loop.
#include "support/recording_window.h"

#include "platform/user/framework.h"

using namespace testing_support;

namespace {

class FrameworkTest : public WindowLayerTest {};

// Records every message its WindowProc sees, in order, before the framework handles it. The guard
// timer posts a quit with -1, so a loop that never ends fails the test instead of hanging.
class LoggingWnd : public CWnd {
public:
    std::vector<UINT> messages;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(message);
        if (message == WM_TIMER && wParam == guardTimer) {
            ADD_FAILURE() << "the loop did not end in time";
            PostQuitMessage(-1);
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

WNDPROC managerPrevious = nullptr;
std::vector<UINT> managerSaw;
// Stands in for the toolkit's manager: subclasses the window and keeps GWL_USERDATA.
LRESULT ManagerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    managerSaw.push_back(message);
    return CallWindowProcW(managerPrevious, window, message, wParam, lParam);
}

TEST_F(FrameworkTest, ObjectSeesEveryMessageFromCreateOnEvenUnderAnotherSubclass) {
    managerSaw.clear();
    {
        LoggingWnd wnd;
        ASSERT_TRUE(wnd.CreateEx(0, nullptr, L"main", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
        // The object is bound to its window from WM_CREATE on, so that message must already be the
        // first one logged when CreateEx returns.
        ASSERT_FALSE(wnd.messages.empty());
        EXPECT_EQ(wnd.messages.front(), WM_CREATE);
        EXPECT_EQ(CWnd::FromHandle(wnd.GetSafeHwnd()), &wnd);
        EXPECT_EQ(GetWindowLongPtrW(wnd.GetSafeHwnd(), GWL_USERDATA), 0) << "left to others";

        int manager = 0;
        SetWindowLongPtrW(wnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&manager));
        // Installs the manager over the framework's procedure; WM_APP must then pass through both,
        // with the object still the last to see it.
        managerPrevious = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(wnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ManagerProcedure)));
        SendMessageW(wnd, WM_APP, 0, 0);
        EXPECT_EQ(wnd.messages.back(), WM_APP);
        EXPECT_EQ(managerSaw, std::vector<UINT>{WM_APP});
    }
    // The object's end destroyed the window without running the subclass of a dead owner.
    EXPECT_EQ(managerSaw, std::vector<UINT>{WM_APP});
}

// Ends itself: OnInitDialog starts a guard timer and delivers the key, and Record notes during
// OnOK or OnCancel whether the owner was disabled while the dialog ran. If neither handler runs in
// time, the timer ends the dialog with -2.
class KeyedDialog : public CDialog {
public:
    KeyedDialog(UINT key, CWnd* owner) : CDialog(146, owner, {374, 153}), key(key) {}
    bool ownerWasDisabled = false;

protected:
    BOOL OnInitDialog() override {
        SetTimer(guardTimer, guardMilliseconds);
        platform::DeliverKey(GetSafeHwnd(), key, true);
        return TRUE;
    }
    void OnOK() override {
        Record();
        CDialog::OnOK();
    }
    void OnCancel() override {
        Record();
        CDialog::OnCancel();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == guardTimer) {
            ADD_FAILURE() << "the dialog did not end";
            EndDialog(-2);
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }

private:
    // Runs before CDialog's handler ends the dialog, so it sees the owner as the modal loop left
    // it.
    void Record() { ownerWasDisabled = !IsWindowEnabled(GetParent(GetSafeHwnd())); }
    UINT key;
};

TEST_F(FrameworkTest, ModalDialogEndsOnEscapeAndEnterWithTheirResults) {
    LoggingWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, L"owner", WS_POPUP, 0, 0, 635, 440, nullptr, nullptr));
    struct Case {
        UINT key;
        INT_PTR result;
    } cases[] = {{VK_ESCAPE, IDCANCEL}, {VK_RETURN, IDOK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        KeyedDialog dialog(c.key, &owner);
        EXPECT_EQ(dialog.DoModal(), c.result);
        EXPECT_EQ(dialog.GetSafeHwnd(), nullptr) << "the window is gone after the loop";
        EXPECT_TRUE(dialog.ownerWasDisabled);
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

// Posts a quit at once from OnInitDialog, before the modal loop reads any message.
class QuittingDialog : public CDialog {
protected:
    BOOL OnInitDialog() override {
        PostQuitMessage(5);
        return TRUE;
    }
};

TEST_F(FrameworkTest, QuitDuringAModalLoopEndsItAndReachesTheOuterLoop) {
    QuittingDialog dialog;
    // The modal loop ends with -1 on the quit, and the quit with exit code 5 must still reach the
    // outer GetMessageW, which returns FALSE for it.
    EXPECT_EQ(dialog.DoModal(), -1);
    MSG msg;
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 5u);
}

// Counts OnCancel calls and logs each message its WindowProc sees.
class ModelessDialog : public CDialog {
public:
    std::vector<UINT> messages;
    int cancels = 0;

protected:
    void OnCancel() override {
        ++cancels;
        CDialog::OnCancel();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back(message);
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

TEST_F(FrameworkTest, ModelessDialogReturnsAtOnceAndStaysUntilDestroyed) {
    ModelessDialog dialog;
    // Create returns at once with the dialog made but hidden, after exactly one WM_INITDIALOG.
    ASSERT_TRUE(dialog.Create(152));
    HWND window = dialog.GetSafeHwnd();
    EXPECT_EQ(std::count(dialog.messages.begin(), dialog.messages.end(), WM_INITDIALOG), 1);
    EXPECT_FALSE(IsWindowVisible(window)) << "shown by its owner";
    dialog.ShowWindow(SW_SHOW);

    dialog.PostMessage(WM_APP);
    // Escape must call OnCancel, which for a modeless dialog hides it without destroying it, as
    // IsWindow and IsWindowVisible check below.
    platform::DeliverKey(window, VK_ESCAPE, true);
    PumpPending(); // the ordinary loop serves it
    EXPECT_NE(std::find(dialog.messages.begin(), dialog.messages.end(), WM_APP),
              dialog.messages.end());
    EXPECT_EQ(dialog.cancels, 1);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(IsWindowVisible(window));
}

// With start false, InitInstance fails and makes no window. Otherwise it makes a main window that
// closes itself through a posted WM_CLOSE, with a guard timer in case it does not.
class TestApp : public CWinApp {
public:
    explicit TestApp(bool start) : start(start) {}
    bool exited = false;

    BOOL InitInstance() override {
        if (!start)
            return FALSE;
        auto wnd = std::make_unique<LoggingWnd>();
        wnd->CreateEx(0, nullptr, L"main", WS_POPUP, 0, 0, 635, 440, nullptr, nullptr);
        wnd->SetTimer(guardTimer, guardMilliseconds);
        wnd->PostMessage(WM_CLOSE); // the window closes itself, as in a silent install
        // The application takes the window object, so the test can still read its log after the
        // window is gone.
        SetMainWnd(std::move(wnd));
        return TRUE;
    }
    int ExitInstance() override {
        exited = true;
        return 7;
    }

private:
    bool start;
};

TEST_F(FrameworkTest, ApplicationRunsUntilItsMainWindowIsDestroyed) {
    for (bool start : {true, false}) {
        SCOPED_TRACE(start);
        TestApp app(start);
        EXPECT_EQ(CWinApp::Current(), &app);
        // RunApplication must return ExitInstance's 7 whether or not InitInstance succeeded, and
        // ExitInstance runs in both cases.
        EXPECT_EQ(platform::RunApplication(app), 7);
        EXPECT_TRUE(app.exited);
        if (start) {
            auto* main = static_cast<LoggingWnd*>(app.GetMainWnd());
            EXPECT_EQ(main->GetSafeHwnd(), nullptr);
            // WM_NCDESTROY as the last message shows the loop ended only once the main window was
            // fully destroyed.
            EXPECT_EQ(main->messages.back(), WM_NCDESTROY);
        }
    }
}

} // namespace
