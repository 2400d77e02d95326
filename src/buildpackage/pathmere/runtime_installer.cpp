/*
 * Runs one runtime installer from the install script after checking that the file exists, that the
 * platform condition holds and, when asked, that the runtime is not detected already. It then has
 * the window refresh its progress text and blocks the calling thread in LaunchAndWait until the
 * installer's process ends.
 */
#include "buildpackage/pathmere/runtime_installer.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/plugin/runtime_detection.h"
#include "buildpackage/pathmere/system_helpers.h"
#include "platform/windows.h"

#include <memory>

namespace pathmere {
namespace {

struct ProcessCloser {
    void operator()(HANDLE process) const { CloseHandle(process); }
};

} // namespace

void RunRuntimeInstaller(CPathmereWnd& window, const std::wstring& condition,
                         const std::wstring& program, const std::wstring& parameters,
                         const std::wstring& /*unused*/, const std::wstring& checkFlag) {
    if (!FileExists(program))
        return;
    // The words are the scripts' own, misspelling included; other spellings are no condition.
    if (condition == L"RunningX64" && !Is64BitWindows())
        return;
    if (condition == L"RuningX32" && Is64BitWindows())
        return;
    // Detection runs only when checkFlag is set; what it holds beyond being non-empty is not
    // looked at.
    if (!checkFlag.empty() && IsRuntimeInstalled(program))
        return;
    // PostMessageW queues the message and returns, so the installer starts without waiting for the
    // window.
    PostMessageW(window.GetSafeHwnd(), WM_PROGRESS_TEXT_CHANGED, 0, 0);
    LaunchAndWait(program, parameters);
}

void LaunchAndWait(const std::wstring& program, const std::wstring& parameters) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_SHOW;
    if (!ShellExecuteExW(&info) || !info.hProcess)
        return;
    // The process handle is closed when leaving, after the wait.
    std::unique_ptr<void, ProcessCloser> process(info.hProcess);
    WaitForSingleObject(process.get(), INFINITE);
}

} // namespace pathmere
