// The edit control, fonts, the folder picker's item lists and the message box, without a
// display: what the installer's wizard relies on in a silent install and in its tests.
#include "platform/gdi/fonts.h"
#include "platform/shell/folder_picker.h"
#include "platform/user/edit_control.h"
#include "platform/user/native_dialogs.h"
#include "support/fake_dialogs.h"
#include "support/recording_window.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using platform::DefaultHeadlessBackend;
using testing_support::RecordingWindow;

namespace {

// The control id; WM_COMMAND carries it in the low word of wParam, which Changes checks.
constexpr int editId = 200;

// GetWindowTextW cuts text longer than MAX_PATH - 1 characters; the zeroed buffer yields an empty
// string if nothing is copied.
std::wstring TextOf(HWND window) {
    wchar_t buffer[MAX_PATH] = {};
    GetWindowTextW(window, buffer, MAX_PATH);
    return buffer;
}

// A hidden window with the install-folder edit box in it, as the wizard makes it.
class EditControlTest : public testing_support::WindowLayerTest {
protected:
    // The EDIT class must be registered before CreateWindowExW can make one. The edit is a child
    // of parent, so parent's recorder logs its notifications.
    void SetUp() override {
        WindowLayerTest::SetUp();
        ASSERT_TRUE(platform::RegisterNativeControlClasses());
        // The style lacks WS_VISIBLE, so the edit starts hidden, as TellsTheBackendWhatToShow
        // expects.
        edit = CreateWindowExW(0, L"EDIT", L"C:\\Game\\", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL,
                               170, 122, 335, 20, parent.hwnd,
                               reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(editId)),
                               nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
    }

    // The EN_CHANGE notifications the parent got, as the edit handles they named.
    std::vector<HWND> Changes() const {
        // Every WM_COMMAND the parent logged must be EN_CHANGE from editId; a different one fails
        // the expectation but its lParam is still collected.
        std::vector<HWND> changes;
        for (const auto& command : parent.Of(WM_COMMAND)) {
            EXPECT_EQ(command.wParam, MAKEWPARAM(editId, EN_CHANGE));
            changes.push_back(reinterpret_cast<HWND>(command.lParam));
        }
        return changes;
    }

    RecordingWindow parent;
    HWND edit = nullptr;
};

// Globals, because CountingSubclass is a plain window procedure; the test that installs it resets
// the counter.
int setTextSeen = 0;
WNDPROC editProcedure = nullptr;

// Counts WM_SETTEXT and forwards every message to the edit's earlier procedure, so the edit keeps
// working.
LRESULT CountingSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT)
        ++setTextSeen;
    return CallWindowProcW(editProcedure, window, message, wParam, lParam);
}

TEST_F(EditControlTest, EveryTextChangeNotifiesTheParentButCreationDoesNot) {
    EXPECT_EQ(TextOf(edit), L"C:\\Game\\");
    // Creating the edit with its initial text sends no EN_CHANGE.
    EXPECT_TRUE(Changes().empty());

    ASSERT_TRUE(SetWindowTextW(edit, L"D:\\Game\\游戏"));
    EXPECT_EQ(TextOf(edit), L"D:\\Game\\游戏");
    // Setting the same text again still counts as a change, as for a Windows edit.
    ASSERT_TRUE(SetWindowTextW(edit, L"D:\\Game\\游戏"));
    EXPECT_EQ(Changes(), (std::vector<HWND>{edit, edit}));
}

TEST_F(EditControlTest, TypedTextNotifiesWithoutPassingWmSetTextThroughTheProcedure) {
    // A subclass (as the framework installs one) sees a program's WM_SETTEXT only.
    setTextSeen = 0;
    // SetWindowLongPtrW returns the previous procedure, which is saved for CountingSubclass to
    // chain to.
    editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(edit, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingSubclass)));

    platform::EditTextTyped(edit, L"E:\\Games");
    EXPECT_EQ(TextOf(edit), L"E:\\Games");
    EXPECT_EQ(setTextSeen, 0);
    SetWindowTextW(edit, L"F:\\");
    EXPECT_EQ(setTextSeen, 1);
    // One notification for the typing and one for SetWindowTextW, even though the subclass saw
    // only the second.
    EXPECT_EQ(Changes(), (std::vector<HWND>{edit, edit}));
}

TEST_F(EditControlTest, KeepsItsFontAndIsKnownAsAnEditUntilDestroyed) {
    const auto& backend = DefaultHeadlessBackend();
    // RecordOf has an edit part only for edit windows; the plain parent has none.
    ASSERT_TRUE(backend.RecordOf(edit).edit);
    EXPECT_FALSE(backend.RecordOf(parent.hwnd).edit);
    // A new edit has no font, so WM_GETFONT answers 0.
    EXPECT_EQ(SendMessageW(edit, WM_GETFONT, 0, 0), 0);

    HFONT font = CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, L"微软雅黑");
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0)), font);
    EXPECT_EQ(backend.RecordOf(edit).edit->font, font);

    // The edit's record goes with its parent. The font is not freed along with it, so deleting it
    // afterwards still succeeds.
    DestroyWindow(parent.hwnd); // takes its children along
    EXPECT_FALSE(backend.RecordOf(edit).edit);
    EXPECT_TRUE(DeleteObject(font));
}

// What the backend hears is what a display needs to show the box as a widget of its own:
// the text the program sets (not the text typed into that widget), the place on screen,
// the box's own visibility and its font.
TEST_F(EditControlTest, TellsTheBackendWhatToShow) {
    const auto& backend = DefaultHeadlessBackend();
    // Copies the backend's record on each call, so every check reads the latest state.
    auto told = [&] { return *backend.RecordOf(edit).edit; };
    auto screenRect = [&] {
        RECT rect{};
        GetWindowRect(edit, &rect);
        return rect;
    };
    auto sameRect = [](const RECT& a, const RECT& b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
    };
    ASSERT_TRUE(backend.RecordOf(edit).edit);
    EXPECT_EQ(told().text, L"C:\\Game\\");
    EXPECT_TRUE(sameRect(told().rect, screenRect()));
    // Hidden, because the edit was created without WS_VISIBLE.
    EXPECT_FALSE(told().shown);
    EXPECT_EQ(told().font, nullptr);

    SetWindowTextW(edit, L"D:\\游戏");
    EXPECT_EQ(told().text, L"D:\\游戏");
    platform::EditTextTyped(edit, L"D:\\游戏\\typed");
    // Typed text is not passed on; the backend keeps the text the program last set.
    EXPECT_EQ(told().text, L"D:\\游戏");

    const RECT before = told().rect;
    MoveWindow(edit, 10, 20, 100, 22, TRUE);
    // After a move, the record changes and still matches GetWindowRect's screen rectangle.
    EXPECT_FALSE(sameRect(told().rect, before));
    EXPECT_TRUE(sameRect(told().rect, screenRect()));
    SetWindowPos(edit, nullptr, 0, 0, 200, 24, SWP_NOMOVE | SWP_NOZORDER);
    // SWP_NOMOVE keeps the position while the width becomes 200.
    EXPECT_EQ(told().rect.right - told().rect.left, 200);

    ShowWindow(edit, SW_SHOW);
    EXPECT_TRUE(told().shown);
    ShowWindow(edit, SW_HIDE);
    EXPECT_FALSE(told().shown);

    HFONT font = CreateFontW(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH, L"宋体");
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    EXPECT_EQ(told().font, font);
    // A null handle clears the recorded font.
    SendMessageW(edit, WM_SETFONT, 0, FALSE);
    EXPECT_EQ(told().font, nullptr);
    EXPECT_TRUE(DeleteObject(font));
}

TEST(FontTest, DescribesTheFontAndIsFreedOnce) {
    struct Case {
        int height;
        int weight;
        DWORD italic;
        const wchar_t* face;
        platform::FontInfo expected;
    };
    // A negative height and a positive one both read back as a positive pixel height. FW_DONTCARE
    // reads back as FW_NORMAL and a null face as an empty family. The 36-letter face is cut to its
    // first 31 characters.
    const Case cases[] = {
        {-13, FW_NORMAL, FALSE, L"微软雅黑", {L"微软雅黑", 13, FW_NORMAL, false}},
        {16, FW_BOLD, TRUE, L"宋体", {L"宋体", 16, FW_BOLD, true}},
        {0, FW_DONTCARE, FALSE, nullptr, {L"", 0, FW_NORMAL, false}},
        // Longer than a face name may be: cut to 31 characters.
        {-12,
         FW_NORMAL,
         FALSE,
         L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghij",
         {L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde", 12, FW_NORMAL, false}},
    };
    for (const Case& c : cases) {
        HFONT font = CreateFontW(c.height, 0, 0, 0, c.weight, c.italic, FALSE, FALSE,
                                 DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                 DEFAULT_QUALITY, DEFAULT_PITCH, c.face);
        platform::FontInfo info;
        ASSERT_TRUE(platform::FontInfoOf(font, &info));
        EXPECT_EQ(info.family, c.expected.family);
        EXPECT_EQ(info.pixelHeight, c.expected.pixelHeight);
        EXPECT_EQ(info.weight, c.expected.weight);
        EXPECT_EQ(info.italic, c.expected.italic);
        // Once deleted, the handle is no longer a font: FontInfoOf fails even without an output,
        // and a second DeleteObject fails.
        EXPECT_TRUE(DeleteObject(font));
        EXPECT_FALSE(platform::FontInfoOf(font, nullptr));
        EXPECT_FALSE(DeleteObject(font));
    }
}

class FolderPickerTest : public ::testing::Test {
protected:
    // The installer's call: owner, no root, a title, flags 5.
    static BROWSEINFOW Info(LPWSTR displayName) {
        // Fields in BROWSEINFOW order: owner, root, display-name buffer, title, flags, callback,
        // its lParam and image index. BIF_RETURNONLYFSDIRS (1) | BIF_STATUSTEXT (4) makes the 5.
        return {nullptr,
                nullptr,
                displayName,
                L"请选择文件夹",
                BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT,
                nullptr,
                0,
                0};
    }
};

TEST_F(FolderPickerTest, HandsBackThePickedFolderAsAnItemList) {
    struct Case {
        std::optional<std::wstring> answer;
        bool listed;  // SHBrowseForFolderW returned a list
        BOOL hasPath; // SHGetPathFromIDListW found a path in it
        std::wstring path;
        std::wstring displayName;
    };
    const std::wstring tooLong = L"D:\\" + std::wstring(MAX_PATH, L'x');
    testing_support::FakeDialogs dialogs;
    // displayName receives the last path component, or the whole path for a drive root. The path
    // of MAX_PATH + 3 characters yields a list but no path, and its display name is cut to
    // MAX_PATH - 1 characters, leaving room for the terminator.
    const Case cases[] = {
        {L"E:\\", true, TRUE, L"E:\\", L"E:\\"},
        {L"D:\\Games\\游戏", true, TRUE, L"D:\\Games\\游戏", L"游戏"},
        {std::nullopt, false, FALSE, L"", L"untouched"}, // cancelled
        {L"", true, FALSE, L"", L""},                    // a folder with no file-system path
        {tooLong, true, FALSE, L"", std::wstring(MAX_PATH - 1, L'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer ? *c.answer : L"(cancel)");
        // The picker's answer comes from the fake; nullopt makes SHBrowseForFolderW return null
        // and leaves displayName as it was.
        dialogs.pickedFolder = c.answer;
        wchar_t displayName[MAX_PATH] = L"untouched";
        BROWSEINFOW info = Info(displayName);
        PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
        ASSERT_EQ(list != nullptr, c.listed);
        EXPECT_EQ(std::wstring(displayName), c.displayName);
        wchar_t path[MAX_PATH] = L"stale";
        // Even when the call fails, including for the null list of a cancel, the buffer is
        // overwritten with an empty string rather than keeping "stale".
        EXPECT_EQ(SHGetPathFromIDListW(list, path), c.hasPath);
        EXPECT_EQ(std::wstring(path), c.path);
        // CoTaskMemFree accepts null, so the cancelled case needs no check.
        CoTaskMemFree(list);
    }
}

// Without a FakeDialogs in scope nothing answers the picker, so it returns null, as it also does
// for a null BROWSEINFOW.
TEST_F(FolderPickerTest, IsCancelledWhenNothingCanShowIt) {
    BROWSEINFOW info = Info(nullptr);
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_EQ(SHBrowseForFolderW(nullptr), nullptr);
}

TEST(MessageBoxTest, WithoutADisplayWritesToStandardErrorAndAnswersTheDefaultButton) {
    // With no display, the box prints the caption, a colon and the text to standard error, then
    // returns at once.
    testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxW(nullptr, L"安装目录不能为空的！", L"pathmere", MB_OK), IDOK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pathmere: 安装目录不能为空的！\n");

    struct Case {
        UINT type;
        int answer;
    };
    // The answer is the default button: MB_DEFBUTTON2 picks the second and MB_DEFBUTTON3 the
    // third, and a default past the last button falls back to the first. A null caption prints
    // "Error".
    const Case cases[] = {
        {MB_OKCANCEL, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDYES},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
        {MB_YESNO | MB_DEFBUTTON3, IDYES}, // no third button: the first one
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxW(nullptr, L"text", nullptr, c.type), c.answer) << c.type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: text\n");
    }
}

} // namespace
