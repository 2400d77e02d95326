#include "buildpackage/pathmere/pathmere_app.h"

#include "buildpackage/pathmere/app_mode.h"
#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/install_worker.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/host/crash_dump.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"

#include <fstream>
#include <iterator>

namespace pathmere {
namespace {

// The process's arguments after the program's own path, as the system passed them.
std::vector<std::wstring> ProcessArguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    std::vector<std::wstring> arguments;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
        arguments.push_back(platform::Utf8ToWide(bytes.substr(start, end - start)));
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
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
    InstallCrashDumpFilter();
    const CommandLine commandLine = ParseCommandLine(ProcessArguments());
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
