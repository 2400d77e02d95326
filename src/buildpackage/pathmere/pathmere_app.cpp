#include "buildpackage/pathmere/pathmere_app.h"

#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/install_worker.h"
#include "buildpackage/pathmere/package_info.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/host/crash_dump.h"
#include "platform/host/host_options.h"
#include "platform/host/module.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace pathmere {
namespace {

// An installed program is not kept beside its packages: with no package beside the
// executable and none named by --package, the package in the current folder is installed,
// as if the program were a copy placed there.
void PlaceInCurrentFolderWithoutPackage() {
    if (!platform::PlacedModuleFolder().empty())
        return;
    std::wstring exeFolder;
    GetModuleDirectory(exeFolder);
    if (HoldsPackage(exeFolder))
        return;
    std::unique_ptr<char, decltype(&std::free)> current(getcwd(nullptr, 0), &std::free);
    if (!current)
        return;
    std::wstring folder = platform::HostToWindowsPath(current.get());
    if (folder.empty() || folder.back() != L'\\')
        folder += L'\\';
    if (HoldsPackage(folder))
        platform::PlaceModuleIn(current.get());
}

// A folder typed as a host path ("/mnt/games") is taken through the drive that maps it.
std::wstring WindowsFolder(const std::wstring& folder) {
    if (folder.empty() || folder.front() != L'/')
        return folder;
    return platform::HostToWindowsPath(platform::WideToUtf8(folder));
}

// A crash on any thread leaves "pathmere.dmp" next to the executable.
void InstallCrashDumpFilter() {
    std::wstring folder;
    GetModuleDirectory(folder);
    platform::InstallCrashDumpHandler(folder + L"pathmere.dmp");
}

} // namespace

CommandLine ParseCommandLine(const std::vector<std::wstring>& arguments) {
    constexpr std::wstring_view folderSwitch = L"/LJ=";
    CommandLine result;
    for (const std::wstring& argument : arguments) {
        if (argument.find(L"/S") != std::wstring::npos) {
            result.silent = 1;
            continue;
        }
        if (std::size_t at = argument.find(folderSwitch); at != std::wstring::npos)
            result.folder = argument.substr(at + folderSwitch.size());
    }
    return result;
}

CPathmere::~CPathmere() = default;

BOOL CPathmere::InitInstance() {
    PlaceInCurrentFolderWithoutPackage();
    InstallCrashDumpFilter();
    const CommandLine commandLine = ParseCommandLine(platform::ProgramArguments());
    silentMode = commandLine.silent;
    SetSilentMode(silentMode == 1);
    const std::wstring folder = WindowsFolder(commandLine.folder);
    // A silent install into a given folder never shows anything and needs no display. One
    // without a folder shows its progress where a display can be opened, and runs unseen
    // where none can.
    if (silentMode == 0)
        platform::InstallGtkBackend();
    else if (folder.empty())
        platform::InstallGtkBackendIfDisplay();

    auto window = std::make_unique<CPathmereWnd>(folder);
    CPathmereWnd& wizard = *window;
    SetMainWnd(std::move(window));

    // Without a folder the silent install starts when the loader has read the package
    // (message 2031), so that the worker never reads a record still being written.
    if (silentMode == 1 && !wizard.installFolder.empty()) {
        wizard.RefreshWizard();
        wizard.StartInstall();
    } else if (silentMode == 0) {
        // A folder given to the wizard is only a proposal: it still waits for the package
        // and shows itself on 2031, as it does without one.
        if (!wizard.installFolder.empty())
            wizard.StartPackageLoader();
        wizard.ShowWindow(SW_HIDE);
        wizard.Invalidate();
    }
    return TRUE;
}

int CPathmere::ExitInstance() {
    CWinApp::ExitInstance();
    auto* window = dynamic_cast<CPathmereWnd*>(GetMainWnd());
    const int status = window && window->closedOnFailure ? 1 : 0;
    if (window)
        EndProcessIfWorkerRuns(*window, status);
    return status;
}

} // namespace pathmere
