// The question box that asks before leaving an install (CMessage), drawn with the
// toolkit over picture 138.
#pragma once

#include "platform/user/framework.h"
#include "platform/windows.h"
#include "ui/uimanager.h"

#include <functional>
#include <string>

namespace pathmere {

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
    // Another question in the same box, for a tool that asks the same way.
    void SetQuestionText(const std::wstring& text) { question = text; }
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
