// Starting programs the way the shell's "open" does, on a Linux host:
// - a host executable (an ELF file, or a script beginning with "#!", with its execute bit)
//   runs directly, its parameters split into arguments as Windows splits a command line;
// - a ".exe", ".msi" or ".bat" file that is no host executable runs through Wine when a
//   launcher is there (see FindWineLauncher), with WINEPREFIX set to the prefix: ".msi"
//   through "msiexec /i", ".bat" through "cmd /c";
// - "explorer.exe" with a folder argument opens the folder with xdg-open when present;
// - anything else has no associated program and fails at once.
// A started process inherits the environment and, unless a working folder is given, the
// current folder. Arguments always reach the program as a vector: no shell ever sees them.
#pragma once

#include "platform/registry/registry.h"
#include "platform/user/window.h"
#include "platform/win_types.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;

// The small error values ShellExecuteW returns (anything above 32 is success), also left in
// SHELLEXECUTEINFOW::hInstApp.
constexpr UINT_PTR SE_ERR_FNF = 2;
constexpr UINT_PTR SE_ERR_PNF = 3;
constexpr UINT_PTR SE_ERR_ACCESSDENIED = 5;
constexpr UINT_PTR SE_ERR_OOM = 8;
constexpr UINT_PTR SE_ERR_NOASSOC = 31;
constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

struct SHELLEXECUTEINFOW {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCWSTR lpVerb;
    LPCWSTR lpFile;
    LPCWSTR lpParameters;
    LPCWSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCWSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon; // with hMonitor, a union on Windows
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOW = SHELLEXECUTEINFOW*;

// Starts the file without waiting; a value above 32 on success, else an SE_ERR_ value.
HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand);
// cbSize must be sizeof(SHELLEXECUTEINFOW). With SEE_MASK_NOCLOSEPROCESS, hProcess receives
// a handle to the started process (null when none was started), which WaitForSingleObject
// waits on and CloseHandle closes.
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info);
// STILL_ACTIVE while the process runs; afterwards its exit status, or 128 plus the number
// of the signal that ended it.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

namespace platform {

// Where Debian's Wine keeps its loaders; its wine64 package puts none of them on the PATH.
inline constexpr char kDebianWineFolder[] = "/usr/lib/wine";

// The host path of the program that starts Windows programs: $PATHMERE_WINE when it is set
// and not empty (a path, or a name looked up on the PATH; nothing else is tried, so one that
// is not there means no Wine at all), else "wine" on the PATH, else "wine64" and then "wine"
// in `loaderFolder`. Nothing when none of them is an executable file.
std::optional<std::string> FindWineLauncher(const std::string& loaderFolder = kDebianWineFolder);

// The arguments of a command line's parameter part, as CommandLineToArgvW reads the text
// after the program name: space and tab separate outside quotes; 2n backslashes before a
// quote give n backslashes and the quote opens or closes quoting, 2n+1 give n backslashes
// and a literal quote; a doubled quote inside quotes is a literal quote; other backslashes
// are literal.
std::vector<std::wstring> SplitCommandLineArguments(std::wstring_view parameters);

// Whether ShellExecuteW and ShellExecuteExW may start programs; they may unless turned off.
// Off, a launch is planned as usual and then fails with ERROR_ACCESS_DENIED: for a process
// that feeds the installer hostile input (a fuzzer) and must never start what it names.
void SetProcessStartsAllowed(bool allowed);

} // namespace platform
