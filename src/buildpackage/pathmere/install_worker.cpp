#include "buildpackage/pathmere/install_worker.h"

#include "buildpackage/pathmere/extract_archive.h"
#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/install_script.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/shortcuts.h"
#include "buildpackage/pathmere/system_helpers.h"
#include "buildpackage/pathmere/uninstall_registration.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/host/xdg_dirs.h"
#include "platform/windows.h"

#include <cstdio>
#include <cstdlib>

namespace pathmere {
namespace {

constexpr int kCsidlProgramFiles = 38;
constexpr unsigned short kLibraryResource = 147;
constexpr int kProgressPage = 1;
constexpr UINT_PTR kPrepareTimer = 1000;
constexpr UINT kPreparePeriod = 500;

// The executable's file name without its extension: the caption of its message boxes.
std::wstring ApplicationName() {
    std::wstring path;
    GetModuleFilePath(path);
    std::wstring name = path.substr(path.find_last_of(L'\\') + 1);
    return name.substr(0, name.find_last_of(L'.'));
}

// The 7-Zip library beside the package, where every copy of the installer keeps it. A
// package folder that cannot be written (read-only media, another user's download) gets
// the library from our own cache folder instead; empty when neither place can have it.
std::wstring ProvideLibrary(const std::wstring& package) {
    const std::wstring library = package + L"7z.dll";
    // An installer killed after the library was in place may have left its copy.
    platform::RemoveTemporariesOfDeadProcesses(package, L"7z.dll.tmp-");
    if (FileExists(library) || WriteResourceToFile(library, L"DLL", kLibraryResource))
        return library;
    const std::wstring cache =
        platform::HostToWindowsPath(platform::XdgCacheHome() + "/pathmere") + L"\\";
    CreateDirectoryTree(cache);
    // Unlike the package's copy, the cache's is ours to keep right: one left damaged, or
    // by another version, is replaced.
    const std::wstring cached = cache + L"7z.dll";
    if (FileHoldsResource(cached, L"DLL", kLibraryResource) ||
        WriteResourceToFile(cached, L"DLL", kLibraryResource))
        return cached;
    return {};
}

std::wstring EditText(HWND edit) {
    if (!edit)
        return {};
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(edit)) + 1, L'\0');
    text.resize(GetWindowTextW(edit, text.data(), static_cast<int>(text.size())));
    return text;
}

// A line for whoever runs the installer from a terminal or a script.
void ReportUnusableFolder(const std::wstring& folder) {
    std::fputs(
        platform::WideToUtf8(L"ERROR: Can not create the install folder " + folder + L"\n").c_str(),
        stdout);
    std::fflush(stdout);
}

} // namespace

int CPathmereWnd::StartInstall() {
    if (folderEdit) {
        std::wstring typed = EditText(folderEdit);
        if (typed != installFolder)
            installFolder = typed;
    }
    if (installFolder.empty()) {
        MessageBoxW(*this, L"安装目录不能为空的！", ApplicationName().c_str(), MB_OK);
        return 0;
    }
    SetScriptVariable(*this, L"$INSTDIR", installFolder);
    CreateDirectoryTree(installFolder);
    // A folder on a drive that does not exist, or one that cannot be made, would fail
    // every item; it fails the install before anything is written in its name.
    const DWORD attributes = GetFileAttributesW(installFolder.c_str());
    const bool folderReady =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    if (installFolder.back() != L'\\')
        installFolder += L'\\';

    if (closeButton)
        closeButton->SetEnabled(FALSE);
    if (progressBar)
        progressBar->SetPos(0);
    ShowPage(kProgressPage, true);
    SetTimer(kPrepareTimer, kPreparePeriod);

    if (worker) {
        worker->Wait();
        worker.reset();
    }
    if (!folderReady) {
        ReportUnusableFolder(installFolder);
        PostMessage(WM_INSTALL_FAILED);
        return 1;
    }
    worker = std::make_unique<CThread>(InstallWorkerProc, this);
    worker->Start();
    return 1;
}

void InstallWorkerProc(void* parameter) {
    CPathmereWnd& window = *static_cast<CPathmereWnd*>(parameter);
    const HWND target = window.GetSafeHwnd();
    const std::wstring package = window.GetPackageFolder();
    const std::wstring folder = window.installFolder;
    const PackageInfo info = window.GetPackageInfo();
    auto post = [target](UINT message) { PostMessageW(target, message, 0, 0); };

    const std::wstring library = ProvideLibrary(package);
    if (library.empty()) {
        post(WM_INSTALL_FAILED);
        return;
    }
    post(WM_EXTRACTION_STARTS);
    int result =
        ExtractArchive(library, package + L"#MORLAN#", folder, new MyCArchiveExtractCallback);
    post(WM_GAME_ARCHIVE_DONE);
    // The second archive goes in even after a failed game archive: it may hold what a
    // retry needs. It lands in the game's folder too, so its damage is the game's.
    if (FileExists(package + L"setup"))
        result |=
            ExtractArchive(library, package + L"setup", folder, new MyCArchiveExtractCallback);
    if (result != 0) {
        post(WM_INSTALL_FAILED);
        return;
    }

    // From here on a failing step costs only its own piece of the install; but an install
    // whose records could not be written is not one that the uninstaller, Windows or the
    // site know of, and it ends as failed.
    CreateGameShortcuts(window, folder, info.GameName, info.ico);
    bool recorded =
        WriteGameRecord(window, folder + info.ico, info.GameName, folder + info.FileName);
    RunInstallScript(window, package + L"install.qz");
    window.AddUninstallItem(info.GameName, 5);
    recorded = WriteUninstallFile(window) && recorded;
    recorded =
        WriteUninstallEntry(window, info.GameName, folder, folder + info.FileName) && recorded;
    CreateSiteLink(folder);
    WritePrivateProfileStringW(L"main", L"channel", L"qz_pathmere",
                               (folder + L"gametarvel.dat").c_str());
    post(recorded ? WM_INSTALL_FINISHED : WM_INSTALL_FAILED);
}

void EndProcessIfWorkerRuns(CPathmereWnd& window, int status) {
    if (!window.worker || !window.worker->IsRunning())
        return;
    // Everything the worker has written is in place already; only stdio buffers are ours.
    std::fflush(nullptr);
    std::_Exit(status);
}

void CreateSiteLink(const std::wstring& installFolder) {
    const std::wstring browser =
        GetSpecialFolderPath(kCsidlProgramFiles) + L"\\Internet Explorer\\iexplore.exe";
    if (!FileExists(browser))
        return;
    const std::wstring link = installFolder + L"Morlan网.lnk";
    const std::wstring icon = installFolder + L"双击运行.exe";
    const std::wstring arguments = std::wstring(kSiteHomePage) + L"?qz";
    CreateShellLinkShortIcon(browser.c_str(), link.c_str(), icon.c_str(), 0, arguments.c_str());
}

} // namespace pathmere
