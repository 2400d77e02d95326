#include "buildpackage/pathmere/shortcuts.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/system_helpers.h"
#include "platform/windows.h"

namespace pathmere {
namespace {

// The site's program group in the Start menu; the Chinese "Programs" folder name is
// used on every system.
constexpr const wchar_t* kProgramGroup = L"程序\\Morlan网";

// Installers of other games may run beside this one in the same prefix: each saves its
// links under a temporary name of its own before it copies them into place.
constexpr const wchar_t* kTemporaryLinkPrefix = L"tempurl-";
std::wstring TemporaryLinkName() {
    return kTemporaryLinkPrefix + std::to_wstring(GetCurrentProcessId()) + L".lnk";
}

} // namespace

std::wstring GetLinkCacheFolder() {
    std::wstring folder = GetSpecialFolderPath(CSIDL_PROGRAM_FILES) + L"\\cache\\";
    // Only this last level is made; the program-files folder is the system's.
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

int CreateLinkViaTemp(const std::wstring& target, const std::wstring& linkFile, const wchar_t* icon,
                      int iconIndex) {
    int result = 0;
    bool retry = false;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const std::wstring cacheFolder = GetLinkCacheFolder();
        if (!FileExists(target))
            return result;
        // The second place is tried after a copy failed from the first. What installers
        // killed before they removed their links goes first.
        const std::wstring place =
            retry ? cacheFolder : GetSpecialFolderPath(CSIDL_LOCAL_APPDATA) + L"\\";
        platform::RemoveTemporariesOfDeadProcesses(place, kTemporaryLinkPrefix);
        const std::wstring temporary = place + TemporaryLinkName();
        retry = false;
        // Only a link saved by this attempt is copied, never one left under the name.
        result = 0;
        if (CreateShellLinkShortIcon(target.c_str(), temporary.c_str(), icon, iconIndex, nullptr)) {
            if (CopyFileW(temporary.c_str(), linkFile.c_str(), TRUE))
                result = 1;
            else
                retry = true;
        }
        if (FileExists(temporary))
            DeleteFileW(temporary.c_str());
        if (result == 1)
            return result;
    }
    return result;
}

void CreateGameShortcuts(CPathmereWnd& window, const std::wstring& installFolder,
                         const std::wstring& displayName, const std::wstring& icon) {
    // The name is a folder and the links' file names; without one there is nothing to
    // name them by, and the site's shared group must never be recorded for deletion.
    const std::wstring gameName = AsPathComponent(displayName);
    if (gameName.empty())
        return;
    const std::wstring folder =
        GetSpecialFolderPath(CSIDL_COMMON_STARTMENU) + L"\\" + kProgramGroup + L"\\" + gameName;
    CreateDirectoryTree(folder);
    window.AddUninstallItem(folder, 2);

    const std::wstring uninstallLink = folder + L"\\卸载" + gameName + L".lnk";
    CreateLinkViaTemp(installFolder + L"qzunists.exe", uninstallLink, nullptr, 0);
    window.AddUninstallItem(uninstallLink, 3);

    const std::wstring launcher = installFolder + L"双击运行.exe";
    const std::wstring iconPath = installFolder + icon;
    const std::wstring menuLink = folder + L"\\" + gameName + L".lnk";
    CreateLinkViaTemp(launcher, menuLink, iconPath.c_str(), 0);
    window.AddUninstallItem(menuLink, 3);

    // The desktop link replaces one from an earlier install.
    const std::wstring desktopLink =
        GetSpecialFolderPath(CSIDL_DESKTOP) + L"\\" + gameName + L".lnk";
    const std::wstring temporary = installFolder + L"game.lnk";
    CreateShellLink(launcher, temporary, iconPath.c_str(), L"");
    CopyFileW(temporary.c_str(), desktopLink.c_str(), FALSE);
    DeleteFileW(temporary.c_str());
    window.AddUninstallItem(desktopLink, 3);
}

} // namespace pathmere
