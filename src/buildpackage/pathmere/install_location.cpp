/*
 * Proposes a default install folder on a local drive other than C: with the most free space, under
 * Game and the package's name, and lets the user change it. The browse button opens the shell's
 * folder picker at the folder in the box. A picked folder goes both into the install folder and
 * back into the box.
 */
#include "buildpackage/pathmere/install_location.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/windows.h"

#include <new>

namespace pathmere {

namespace {

constexpr DWORD kDriveListLength = 200;
constexpr int kFolderPathLength = 260;

// The picker opens at the folder in the box, or the nearest folder above it that exists.
int SelectFolderInBox(HWND picker, UINT message, LPARAM, LPARAM folder) {
    if (message == BFFM_INITIALIZED)
        SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, folder);
    return 0;
}

} // namespace

std::optional<std::wstring> PickInstallDrive() {
    try {
        WCHAR list[kDriveListLength] = {};
        GetLogicalDriveStringsW(kDriveListLength, list);
        std::wstring best;
        ULONGLONG bestGiB = 0;
        // The buffer holds roots such as "D:\", each followed by a NUL and ended by an empty
        // string, so each step skips one root and its NUL.
        for (const WCHAR* root = list; *root; root += std::wstring(root).size() + 1) {
            std::wstring drive = root;
            // C: holds the system; it is only the fallback.
            if (drive == L"C:\\")
                continue;
            ULARGE_INTEGER available{}, total{}, free{};
            BOOL gotSpace = GetDiskFreeSpaceExW(root, &available, &total, &free);
            if (GetDriveTypeW(root) == DRIVE_REMOTE || gotSpace != 1)
                continue;
            // Only whole gibibytes count, so a drive with under 1 GiB free never beats the
            // starting 0. The strict comparison keeps the earlier drive on a tie.
            ULONGLONG gib = free.QuadPart / 1024 / 1024 / 1024;
            if (gib > bestGiB) {
                bestGiB = gib;
                best = drive;
            }
        }
        return best.empty() ? L"C:\\" : best;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::wstring CPathmereWnd::GetDefaultInstallFolder() {
    std::optional<std::wstring> drive = PickInstallDrive();
    if (!drive)
        return L"";
    // For example "D:\" gives "D:\Game\" followed by the name. A name of only dots and spaces
    // leaves the folder ending at "Game\".
    return *drive + L"Game\\" + AsPathComponent(GetPackageInfo().name);
}

void CPathmereWnd::SetInstallFolder(const std::wstring& path) {
    installFolder = path;
    SetWindowTextW(folderEdit, installFolder.c_str());
}

void CPathmereWnd::BrowseInstallFolder() {
    BROWSEINFOW info{};
    info.hwndOwner = GetSafeHwnd();
    info.lpszTitle = L"请选择文件夹";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
    // One extra character for the terminator. The text is then cut to the count actually copied.
    std::wstring shown(GetWindowTextLengthW(folderEdit) + 1, L'\0');
    shown.resize(GetWindowTextW(folderEdit, shown.data(), static_cast<int>(shown.size())));
    info.lpfn = SelectFolderInBox;
    info.lParam = reinterpret_cast<LPARAM>(shown.c_str());
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    if (!item)
        return;
    WCHAR path[kFolderPathLength] = {};
    // False for a picked item that has no file system path.
    BOOL isFolder = SHGetPathFromIDListW(item, path);
    CoTaskMemFree(item);
    if (isFolder)
        SetInstallFolder(path);
}

void CPathmereWnd::OnFolderEditChange() {
    // What is typed stays in the box: the install reads it when it starts.
}

} // namespace pathmere
