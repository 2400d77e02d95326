#include "confirm_dialog.h"

#include "buildpackage/pathmere/message_dialog.h"
#include "platform/backend/gtk/gtk_backend.h"

namespace uninstall {

std::optional<bool> ConfirmOnDisplay(const std::wstring& gameName) {
    if (!platform::InstallGtkBackendIfDisplay())
        return std::nullopt;
    pathmere::CMessage question(nullptr);
    // Built by concatenation: a game name is text, never a format.
    question.SetQuestionText(L"你确定要卸载《" + gameName + L"》吗？\n点击确定开始卸载");
    question.DoModal();
    return question.GetChoice() == pathmere::CMessage::kConfirm;
}

} // namespace uninstall
