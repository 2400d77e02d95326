// The dialogs the installer takes from Windows instead of drawing them: the message box
// here and the shell's folder picker (shell/folder_picker.h). A display backend shows them
// through NativeDialogs; without one, the picker is cancelled and the message box writes
// to standard error.
#pragma once

#include "platform/user/window.h"

#include <optional>
#include <string>
#include <vector>

struct BROWSEINFOW; // the folder picker's request, in shell/folder_picker.h

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal: the owner is disabled and the thread's messages keep flowing until the user
// answers. Without a display the text goes to standard error and the default button is
// the answer.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace platform {

// The part of the folder picker and the message box that needs a display.
class NativeDialogs {
public:
    virtual ~NativeDialogs() = default;
    // False when no dialog can be shown; otherwise `chosen` is the picked folder's Windows
    // path (empty for one without a file-system path), or nothing when cancelled.
    virtual bool PickFolder(const BROWSEINFOW& info, std::optional<std::wstring>* chosen) = 0;
    // False when no dialog can be shown; otherwise `answer` is the button's id.
    virtual bool ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                                UINT type, int* answer) = 0;
};
// Not owned; null removes it.
void SetNativeDialogs(NativeDialogs* dialogs);
// The dialogs installed now, or null.
NativeDialogs* InstalledNativeDialogs();

// A message box's buttons, left to right, by the ids they answer with, and the one that
// Enter presses (MB_DEFBUTTONn, the first when that button does not exist).
std::vector<int> MessageBoxButtons(UINT type);
int MessageBoxDefaultAnswer(UINT type);

} // namespace platform
