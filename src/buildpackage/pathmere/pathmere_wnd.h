// The installer window: the one top-level window, the state of an install, and the
// window's side of the messages that the worker threads post to it.
#pragma once

#include "buildpackage/pathmere/package_info.h"
#include "buildpackage/pathmere/registry_journal.h"
#include "buildpackage/pathmere/script_variable.h"
#include "buildpackage/pathmere/section_lock.h"
#include "buildpackage/pathmere/thread.h"
#include "buildpackage/pathmere/uninstall_item.h"
#include "platform/user/framework.h"
#include "platform/windows.h"
#include "ui/uimanager.h"

#include <atomic>
#include <memory>
#include <string>
#include <unordered_set>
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

    // The install action of the wizard and of the silent start: checks the folder, shows
    // the progress page and starts the worker. 0 when the folder is empty, otherwise 1.
    int StartInstall();

    // Shows the loading box (unless silent) and starts the thread that reads the package
    // and posts message 2031. Creation does this when no install folder was given.
    void StartPackageLoader();

    // The wizard pages (defined with the page code): fills the wizard from the package
    // information and shows page 0; shows a page, laying the controls out first if asked.
    void RefreshWizard();
    void ShowPage(int page, bool relayout);
    // The install button as a failed install leaves it: " 重新安装", which restarts.
    void ShowRetryButton();
    // Creates and styles the wizard's controls; gives them their rectangles for currentPage.
    void BuildControls();
    void LayoutControls();
    // The wizard's buttons report their clicks here.
    void OnControlClick(CUIControl* control) override;
    // The close button: asks before leaving an install that has not succeeded.
    void ConfirmClose();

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

    // The install folder (install_location.cpp): the proposal on the roomiest drive, the
    // folder box and the folder picker.
    std::wstring GetDefaultInstallFolder();
    void SetInstallFolder(const std::wstring& path);
    void BrowseInstallFolder();
    // EN_CHANGE of folderEdit.
    void OnFolderEditChange();

    CUIManager uiManager;
    // The wizard's controls, made by BuildControls and owned by uiManager.
    CUIButton* installButton = nullptr; // control 1002
    CUIButton* closeButton = nullptr;   // control 1006
    CUIControl* welcomeBackground = nullptr;
    CUIControl* pageBackground = nullptr;
    CUIButton* minimizeButton = nullptr; // control 1007
    CUIControl* gameIcon = nullptr;
    CUIControl* gameTitle = nullptr;
    CUIControl* noVirusBadge = nullptr;
    CUIControl* noAdwareBadge = nullptr;
    CUIControl* sizeLabel = nullptr;
    CUIControl* popularityLabel = nullptr;
    CUIControl* languageLabel = nullptr;
    CUIControl* ratingLabel = nullptr;
    CUIControl* versionLabel = nullptr;
    CUIControl* ratingStars = nullptr;
    CUIControl* securityLabel = nullptr;
    CUIControl* scannerLogos[3] = {};
    CUIControl* scannerNames[3] = {};
    CUIControl* scannerResults[3] = {};
    CUIControl* welcomeText = nullptr;
    CUIControl* folderLabel = nullptr;
    CUIControl* folderFrame = nullptr;
    CUIButton* browseButton = nullptr;    // control 1001
    CUIButton* startGameButton = nullptr; // control 1003
    CUIControl* overwriteNotice = nullptr;
    CUIButton* openFolderButton = nullptr; // control 1004
    CUIControl* openFolderLabel = nullptr;
    CUIControl* failedImage = nullptr;
    CUIButton* cancelButton = nullptr; // control 1005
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
    // The script's registry values that did not exist before, for the journal beside the
    // user's desktop entries.
    std::vector<CreatedRegistryValue> createdRegistryValues;
    std::vector<stVartg> scriptVariables;
    // Written on the window's thread, read by the extraction callback on the worker.
    std::atomic<int> progressReporting = 0;
    int failureCount = 0;
    CLoading* loadingDialog = nullptr;
    int siteVariant = 0;
    int currentPage = 0;

    // True once the window has closed itself at the end of a silent install that failed,
    // or hidden after a retry that failed: the process then reports failure.
    bool closedOnFailure = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // WM_CREATE: the window's start-up.
    virtual int OnCreate();
    // The custom messages 2024 to 2031; false for any other message.
    bool OnWorkerMessage(UINT message, WPARAM wParam);
    void OnTimer(UINT_PTR id);
    void OnPaint();
    void OnSetCursor(LPARAM lParam);
    void OnProgressTextChanged();
    void OnPackageInfoRead();
    // The loading box shown while the package information is read; closing it twice is
    // harmless.
    void OpenLoadingDialog();
    void CloseLoadingDialog();

private:
    CSectionLock packageLock;
    // Every name in uninstallItems, for AddUninstallItem, while the list has indexedItems.
    std::unordered_set<std::wstring> recordedNames;
    std::size_t indexedItems = 0;
    // The package-information thread writes into this object: it is waited for before the
    // object goes (at once in practice, it reads two small files).
    HANDLE loaderThread = nullptr;
};

// Which site the package comes from, by the name of the executable's folder (`exeFolder`
// ends with a backslash): 1 for "qrn_", else 2 for "plvk_", else 0.
int SiteVariantOf(const std::wstring& exeFolder);

// The one installer window, for the threads that post to it.
extern CPathmereWnd* mainWindow;
// Guards the window's two progress strings.
extern CSectionLock progressLock;

} // namespace pathmere
