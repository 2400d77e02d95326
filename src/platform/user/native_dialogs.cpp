// The folder picker, the item lists it hands out, task memory and the message box. What
// needs a display comes from the installed NativeDialogs; without it the calls still
// answer, as a user who cannot see them would.
#include "platform/host/last_error.h"
#include "platform/host/text_encoding.h"
#include "platform/user/native_controls.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::atomic<platform::NativeDialogs*> installedDialogs{nullptr};

std::mutex answerMutex;
bool hasTestAnswer = false;
std::optional<std::wstring> testAnswer;

// An item list here is one item holding a path (wide characters, terminated), then the
// zero-sized item that ends every list.
constexpr std::size_t headerSize = sizeof(USHORT);

std::wstring PathInList(PCIDLIST_ABSOLUTE list) {
    USHORT size = 0;
    std::memcpy(&size, list, sizeof size);
    if (size <= headerSize)
        return {};
    std::size_t characters = (size - headerSize) / sizeof(wchar_t);
    std::wstring path(characters, L'\0');
    std::memcpy(path.data(), reinterpret_cast<const BYTE*>(list) + headerSize,
                characters * sizeof(wchar_t));
    path.resize(std::wcslen(path.c_str()));
    return path;
}

// The name the picker shows for a folder: its last component, or the whole root.
std::wstring DisplayName(const std::wstring& path) {
    auto slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

} // namespace

LPVOID CoTaskMemAlloc(std::size_t size) {
    return std::malloc(size ? size : 1);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

void ILFree(PIDLIST_ABSOLUTE list) {
    CoTaskMemFree(list);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path) {
    if (!path)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    path[0] = L'\0';
    if (!list)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    std::wstring found = PathInList(list);
    if (found.empty() || found.size() >= MAX_PATH)
        return FALSE;
    std::wmemcpy(path, found.c_str(), found.size() + 1);
    return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info)
        return nullptr;
    std::optional<std::wstring> chosen;
    bool answered = false;
    {
        std::lock_guard lock(answerMutex);
        if (hasTestAnswer) {
            chosen = testAnswer;
            answered = true;
        }
    }
    if (!answered) {
        if (platform::NativeDialogs* dialogs = installedDialogs.load())
            dialogs->PickFolder(*info, &chosen);
    }
    if (!chosen)
        return nullptr;
    if (info->pszDisplayName) {
        std::wstring name = DisplayName(*chosen).substr(0, MAX_PATH - 1);
        std::wmemcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
    }
    return platform::ItemListFromPath(*chosen);
}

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

PIDLIST_ABSOLUTE ItemListFromPath(const std::wstring& windowsPath) {
    std::size_t itemSize = headerSize + (windowsPath.size() + 1) * sizeof(wchar_t);
    if (itemSize > 0xFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* bytes = static_cast<BYTE*>(CoTaskMemAlloc(itemSize + sizeof(USHORT)));
    if (!bytes) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto size = static_cast<USHORT>(itemSize);
    const USHORT end = 0;
    std::memcpy(bytes, &size, sizeof size);
    std::memcpy(bytes + headerSize, windowsPath.c_str(),
                (windowsPath.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes + itemSize, &end, sizeof end);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

void SetNativeDialogs(NativeDialogs* dialogs) {
    installedDialogs.store(dialogs);
}

void SetFolderPickerAnswerForTesting(std::optional<std::wstring> answer) {
    std::lock_guard lock(answerMutex);
    hasTestAnswer = true;
    testAnswer = std::move(answer);
}

void ClearFolderPickerAnswerForTesting() {
    std::lock_guard lock(answerMutex);
    hasTestAnswer = false;
    testAnswer.reset();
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
