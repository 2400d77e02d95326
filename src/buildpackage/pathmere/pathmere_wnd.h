// The installer window: the one top-level window, the state of an install, and the
// window's side of the messages that the worker threads post to it.
#pragma once

#include "buildpackage/pathmere/package_info.h"
#include "buildpackage/pathmere/script_variable.h"
#include "buildpackage/pathmere/section_lock.h"
#include "buildpackage/pathmere/thread.h"
#include "buildpackage/pathmere/uninstall_item.h"
#include "platform/framework.h"
#include "platform/native_controls.h"
#include "ui/uimanager.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pathmere {

class CLoading;

// Messages the worker threads post to the window (WM_USER + 1000 onwards).
constexpr UINT WM_INSTALL_FINISHED = 2024;
constexpr UINT WM_INSTALL_FAILED = 2025;
constexpr UINT WM_EXTRACTION_STARTS = 2026;
constexpr UINT WM_GAME_ARCHIVE_DONE = 2027;
constexpr UINT WM_EXTRACTION_PROGRESS = 2028;
constexpr UINT WM_PROGRESS_TEXT_CHANGED = 2029;
constexpr UINT WM_LOADING_MAY_CLOSE = 2030;
constexpr UINT WM_PACKAGE_INFO_READ = 2031;

class CPathmereWnd : public CWnd, public IUIControl {
public:
    // Stores the install folder (the "/LJ=" folder, or empty) and creates the hidden window.
    explicit CPathmereWnd(const std::wstring& installFolder);
    ~CPathmereWnd() override;

    // Worker side of the progress texts; both take progressLock for the copy only.
    void SetProgressText(const std::wstring& percentText);
    std::wstring GetProgressText();

    // Records something the install created, for "Unist.xml". Called on the worker.
    void AddUninstallItem(const std::wstring& name, std::int32_t kind);

    // The package record and where it was found. The loader thread replaces them while
    // the window may already be reading, so both sides go through packageLock and never
    // see a string half replaced.
    PackageInfo GetPackageInfo();
    void StorePackageInfo(const PackageInfo& info);
    std::wstring GetMarkerFile();
    std::wstring GetPackageFolder();
    void StorePackageLocation(const std::wstring& marker, const std::wstring& folder);

    CUIManager uiManager;
    CUIProgress* progressBar = nullptr;
    CUIControl* progressLabel = nullptr;
    HWND folderEdit = nullptr; // the install-folder box, control id 200
    HFONT editFont = nullptr;

    std::wstring progressCaption = L"安装进度"; // guarded by progressLock
    std::wstring progressPercent;               // guarded by progressLock
    std::wstring installFolder;
    std::wstring exeFolder;
    std::wstring markerFile;    // guarded by packageLock
    std::wstring packageFolder; // guarded by packageLock
    int installSucceeded = 0;
    int closeWhenDone = 0;
    std::unique_ptr<CThread> worker;
    PackageInfo packageInfo; // guarded by packageLock
    std::vector<__UNISTINFO> uninstallItems;
    std::vector<stVartg> scriptVariables;
    // Written on the window's thread, read by the extraction callback on the worker.
    std::atomic<int> progressReporting = 0;
    int failureCount = 0;
    CLoading* loadingDialog = nullptr;
    int siteVariant = 0;
    int currentPage = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // WM_CREATE: the window's start-up.
    virtual int OnCreate();

private:
    CSectionLock packageLock;
};

// The one installer window, for the threads that post to it.
extern CPathmereWnd* mainWindow;
// Guards the window's two progress strings.
extern CSectionLock progressLock;

} // namespace pathmere
