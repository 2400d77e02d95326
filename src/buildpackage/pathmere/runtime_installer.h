// Runtime installers that the install script names with "ExecWait": each runs under its
// platform condition, is skipped when asked to and its runtime is present already, and
// the install worker waits for it to end.
#pragma once

#include <string>

namespace pathmere {

class CPathmereWnd;

// condition: "RunningX64" runs only on 64-bit Windows, "RuningX32" only on 32-bit Windows
// (both exactly so spelt); anything else is no condition. A non-empty checkFlag skips the
// program when its runtime is installed. Before the program starts, the window gets
// WM_PROGRESS_TEXT_CHANGED (2029). `unused` is read from the script and ignored.
void RunRuntimeInstaller(CPathmereWnd& window, const std::wstring& condition,
                         const std::wstring& program, const std::wstring& parameters,
                         const std::wstring& unused, const std::wstring& checkFlag);

// Starts the program with its default action and returns when its process has ended, with
// no time limit; returns at once when it cannot be started or no process came of it.
void LaunchAndWait(const std::wstring& program, const std::wstring& parameters);

} // namespace pathmere
