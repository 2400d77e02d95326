/*
 * Runs the leave-the-install question box. OnInitDialog centres it over the main window, rounds
 * its corners and builds the toolkit controls, then lays them out. WindowProc hands painting to
 * the toolkit and repeats the layout on every resize. Button clicks come back through
 * OnControlClick, which records the answer and ends the dialog.
 */
#include "buildpackage/pathmere/message_dialog.h"

#include "buildpackage/pathmere/pathmere_wnd.h"
#include "ui/uiutils.h"

namespace pathmere {

namespace {

constexpr int kWidth = 374;
constexpr int kHeight = 153;
constexpr int kCloseId = 1000;
constexpr int kConfirmId = 1001;
constexpr int kGiveUpId = 1002;
// The template's 271 x 114 dialog units in the template font; the dialog resizes itself.
constexpr SIZE kTemplateSize = {407, 185};

} // namespace

CMessage::CMessage(CWnd* parent) : CDialog(kTemplateId, parent, kTemplateSize) {}

void CMessage::SetQuestion(const std::wstring& gameName) {
    // Built by concatenation: a game name is text, never a format.
    question = L"你确定要退出《" + gameName + L"》的安装？\n点击确定继续程序安装操作";
}

BOOL CMessage::OnInitDialog() {
    CDialog::OnInitDialog();
    SetWindowTextW(GetSafeHwnd(), L"卸载提示");
    uiManager.Attach(GetSafeHwnd());
    uiManager.SetDragMove(true);

    RECT owner{};
    HWND ownerWindow = mainWindow ? mainWindow->GetSafeHwnd() : nullptr;
    // With no main window, or an unreadable rectangle, the box centres on the screen. For an owner
    // at (100,100)-(900,700) it goes to (313, 323).
    if (!ownerWindow || !GetWindowRect(ownerWindow, &owner)) {
        owner = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    SetWindowPos(GetSafeHwnd(), nullptr, owner.left + (owner.right - owner.left - kWidth) / 2,
                 owner.top + (owner.bottom - owner.top - kHeight) / 2, kWidth, kHeight,
                 SWP_NOZORDER);
    // Right and bottom are exclusive, hence the +1 to cover the whole box. The system owns the
    // region after this call, so it is not deleted here.
    SetWindowRgn(GetSafeHwnd(), CreateRoundRectRgn(0, 0, kWidth + 1, kHeight + 1, 5, 5), FALSE);

    // The controls must exist before the layout, which does nothing while background is null.
    BuildControls();
    LayoutControls();
    return TRUE;
}

void CMessage::BuildControls() {
    auto picture = [](CUIControl* control, WORD id) {
        platform::Image* image = nullptr;
        if (LoadPngResource(id, image))
            control->SetImage(image);
    };
    auto label = [](CUIControl* control, const std::wstring& text, int size) {
        control->SetText(text);
        control->SetTextColor(0xFF000000);
        control->SetFontSize(size);
    };
    // The two rectangles are stacked frames of one picture: for text buttons, 55 x 26 at y 0 and
    // at y 26.
    auto button = [this, &picture](int id, WORD png, const RECT& normal, const RECT& hover) {
        auto* made = new CUIButton;
        picture(made, png);
        made->SetNormalRect(normal);
        made->SetHoverRect(hover);
        made->SetId(id);
        made->SetNotify(this);
        return made;
    };
    auto textButton = [&button](int id, const wchar_t* text, std::uint32_t color) {
        CUIButton* made = button(id, 139, {0, 0, 55, 26}, {0, 26, 55, 52});
        made->SetText(text);
        made->SetTextColor(color);
        made->SetFontSize(12);
        made->SetTextPadding({10, 5, 0, 0});
        return made;
    };

    background = new CUIControl;
    picture(background, 138);
    captionLabel = new CUIControl;
    label(captionLabel, L"提示", 13);
    questionLabel = new CUIControl;
    // The question is read only here, so it must be set before the dialog is created.
    label(questionLabel, question, 15);
    questionLabel->SetTextFormat(UITEXT_CENTER);
    closeButton = button(kCloseId, 167, {0, 0, 20, 20}, {0, 20, 20, 40});
    confirmButton = textButton(kConfirmId, L"确 定", 0xFF2D7ECF);
    giveUpButton = textButton(kGiveUpId, L"放 弃", 0xFF000000);
    for (CUIControl* control :
         {background, captionLabel, questionLabel, static_cast<CUIControl*>(closeButton),
          static_cast<CUIControl*>(confirmButton), static_cast<CUIControl*>(giveUpButton)}) {
        uiManager.AddControl(control);
        control->SetVisible(TRUE);
    }
}

void CMessage::LayoutControls() {
    if (!background)
        return;
    RECT q{};
    GetClientRect(GetSafeHwnd(), &q);
    background->SetRect(q);
    // Anchored to the right: 20 x 20 with a 5-pixel margin, so on a 374-wide client it spans x 349
    // to 369.
    closeButton->SetRect({q.right - 25, q.top + 1, q.right - 5, q.top + 21});
    captionLabel->SetRect({q.left + 8, q.top + 5, q.left + 108, q.top + 25});
    questionLabel->SetRect({q.left, q.top + 60, q.right, q.top + 100});
    giveUpButton->SetRect({q.left + 80, q.top + 121, q.left + 135, q.top + 147});
    confirmButton->SetRect({q.left + 235, q.top + 121, q.left + 290, q.top + 147});
    Invalidate(TRUE);
}

// Close leaves choice at kNoChoice and returns IDCANCEL. Both other buttons return IDOK, so
// callers tell them apart only through GetChoice.
void CMessage::OnControlClick(CUIControl* control) {
    switch (control->GetId()) {
    case kCloseId:
        EndDialog(IDCANCEL);
        break;
    case kConfirmId:
        choice = kConfirm;
        EndDialog(IDOK);
        break;
    case kGiveUpId:
        choice = kGiveUp;
        EndDialog(IDOK);
        break;
    default:
        break;
    }
}

LRESULT CMessage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        PaintBuffered(GetSafeHwnd(), [this](HDC dc, int, int) { uiManager.Paint(dc); });
        return 0;
    // The layout follows every resize, including the one from SetWindowPos in OnInitDialog.
    case WM_SIZE: {
        LRESULT result = CDialog::WindowProc(message, wParam, lParam);
        LayoutControls();
        return result;
    }
    default:
        return CDialog::WindowProc(message, wParam, lParam);
    }
}

} // namespace pathmere
