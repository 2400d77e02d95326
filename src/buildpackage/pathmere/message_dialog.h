// The installer's own small windows: the question box that asks before leaving an install
// (CMessage) and the box that counts while the package information is read (CLoading).
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/user/framework.h"
#include "ui/uimanager.h"

#include <functional>
#include <string>

namespace pathmere {

// Paints a window through an off-screen bitmap of its client size, so that nothing
// flickers; `draw` gets the memory context and the client size.
void PaintBuffered(HWND window, const std::function<void(HDC, int, int)>& draw);

class CMessage : public CDialog, public IUIControl {
public:
    static constexpr UINT kTemplateId = 146;
    // The dialog's answers (GetChoice).
    static constexpr int kNoChoice = 0;
    static constexpr int kGiveUp = 1;
    static constexpr int kConfirm = 2;

    explicit CMessage(CWnd* parent);

    // The question names the game; set before the dialog is shown.
    void SetQuestion(const std::wstring& gameName);
    int GetChoice() const { return choice; }

    void OnControlClick(CUIControl* control) override;
    void OnControlCheck(CUIControl*) override {}

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void BuildControls();
    void LayoutControls();

    CUIManager uiManager;
    CUIControl* background = nullptr;
    CUIButton* closeButton = nullptr;
    CUIButton* confirmButton = nullptr;
    CUIButton* giveUpButton = nullptr;
    CUIControl* captionLabel = nullptr;
    CUIControl* questionLabel = nullptr;
    std::wstring question;
    int choice = kNoChoice;
};

} // namespace pathmere
