// The message box and the seam both native dialogs are shown through. What needs a
// display comes from the installed NativeDialogs; without it the message box still
// answers, as a user who cannot see it would.
#include "platform/user/native_dialogs.h"

#include "platform/host/text_encoding.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<platform::NativeDialogs*> installedDialogs{nullptr};

} // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    std::wstring body = text ? text : L"";
    std::wstring title = caption ? caption : L"Error"; // Windows' caption when none is given
    int answer = 0;
    if (platform::NativeDialogs* dialogs = installedDialogs.load()) {
        if (dialogs->ShowMessageBox(owner, body, title, type, &answer))
            return answer;
    }
    std::fprintf(stderr, "%s: %s\n", platform::WideToUtf8(title).c_str(),
                 platform::WideToUtf8(body).c_str());
    std::fflush(stderr);
    return platform::MessageBoxDefaultAnswer(type);
}

namespace platform {

void SetNativeDialogs(NativeDialogs* dialogs) {
    installedDialogs.store(dialogs);
}

NativeDialogs* InstalledNativeDialogs() {
    return installedDialogs.load();
}

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int MessageBoxDefaultAnswer(UINT type) {
    std::vector<int> buttons = MessageBoxButtons(type);
    std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

} // namespace platform
