// SHBrowseForFolderW: the installed dialogs ask the user, this call turns the answer into
// an item list and the display name.
#include "platform/shell/folder_picker.h"

#include "platform/user/native_dialogs.h"

#include <cwchar>
#include <optional>
#include <string>

namespace {

// The name the picker shows for a folder: its last component, or the whole root.
std::wstring DisplayName(const std::wstring& path) {
    auto slash = path.find_last_of(L'\\');
    if (slash == std::wstring::npos || slash + 1 == path.size())
        return path;
    return path.substr(slash + 1);
}

} // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info) {
    if (!info)
        return nullptr;
    std::optional<std::wstring> chosen;
    if (platform::NativeDialogs* dialogs = platform::InstalledNativeDialogs())
        dialogs->PickFolder(*info, &chosen);
    if (!chosen)
        return nullptr;
    if (info->pszDisplayName) {
        std::wstring name = DisplayName(*chosen).substr(0, MAX_PATH - 1);
        std::wmemcpy(info->pszDisplayName, name.c_str(), name.size() + 1);
    }
    return platform::ItemListFromPath(*chosen);
}
