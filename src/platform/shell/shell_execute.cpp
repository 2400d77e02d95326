/*
 * Carries out the shell's "open" on a Linux host. PlanLaunch turns a SHELLEXECUTEINFOW into a
 * Launch, which holds an argument vector, an optional Wine prefix and a starting folder, and Spawn
 * starts that Launch with posix_spawn. Each start gets a ProcessState, which two parties share: a
 * detached reaper thread that waits for the process, records its exit code and, for Wine programs,
 * waits out the Wine server; and the ProcessObject handle that ShellExecuteExW may hand back. Wait
 * and GetExitCodeProcess read that state under its mutex, so a handle sees the process end only
 * once the reaper has set `ended`. The switch processStartsAllowed is checked after planning and
 * before spawning.
 */
#include "platform/shell/shell_execute.h"

#include "platform/host/last_error.h"
#include "platform/host/module.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/host/trace.h"
#include "platform/host/wine_server.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

// The process's own environment, which Environment copies for every child.
extern char** environ;

namespace {

// What one started process has come to; shared by its handle and its reaper thread.
struct ProcessState {
    std::mutex mutex;
    std::condition_variable changed;
    // Zero until Spawn has started the process. ReapProcess waits until either this or `abandoned`
    // is set, so its first wait always ends.
    pid_t pid = 0;
    bool abandoned = false; // the process could not be started
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    std::optional<std::string> winePrefix; // host path, for a program started through Wine
};

class ProcessObject : public platform::KernelObject {
public:
    explicit ProcessObject(std::shared_ptr<ProcessState> state) : state(std::move(state)) {}

    // Blocks until the reaper has set `ended`. The predicate guards against spurious wakeups and
    // against a notification sent before the wait began. A timeout of 0 only tests the state.
    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(state->mutex);
        auto ended = [this] { return state->ended; };
        if (milliseconds == INFINITE)
            state->changed.wait(lock, ended);
        else if (!state->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    DWORD ExitCode() {
        std::lock_guard lock(state->mutex);
        return state->exitCode;
    }

private:
    std::shared_ptr<ProcessState> state;
};

// Wine's server outlives the last program of a prefix by a few seconds, then saves its copy
// of the registry over the prefix's hives, and until then no hive may be written. So a
// program started through Wine counts as ended once the server has let go of the prefix
// too; a server kept alive for other reasons is waited for only so long.
void AwaitWineServerEnd(const std::string& prefixRoot) {
    // At 50 ms a poll, the server is asked at most about 1200 times. The 60-second limit then ends
    // the wait, whether or not the server still runs.
    constexpr auto kLongest = std::chrono::seconds(60);
    constexpr auto kPoll = std::chrono::milliseconds(50);
    const auto deadline = std::chrono::steady_clock::now() + kLongest;
    while (platform::RunningWineServer(prefixRoot) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPoll);
}

// Collects the process's status as soon as it ends, whether or not anybody holds a
// handle, so that no started program is left behind as a zombie.
void ReapProcess(std::shared_ptr<ProcessState> state) {
    pid_t pid;
    {
        std::unique_lock lock(state->mutex);
        // Spawn creates this thread before it starts the process, so the thread must first learn
        // whether there is a pid to wait for. With `abandoned` set there is none, and nothing is
        // recorded.
        state->changed.wait(lock, [&] { return state->pid != 0 || state->abandoned; });
        if (state->abandoned)
            return;
        pid = state->pid;
    }
    int status = 0;
    pid_t reaped;
    // waitpid is retried when a signal interrupts it. Any other failure, such as ECHILD when the
    // status went elsewhere, leaves `reaped` negative and the code 0.
    do
        reaped = waitpid(pid, &status, 0);
    while (reaped < 0 && errno == EINTR);
    DWORD code = 0; // also when somebody else has reaped it (SIGCHLD ignored)
    if (reaped == pid && WIFEXITED(status))
        code = static_cast<DWORD>(WEXITSTATUS(status));
    else if (reaped == pid && WIFSIGNALED(status))
        code = 128 + static_cast<DWORD>(WTERMSIG(status));
    // The Wine wait comes before `ended` is set. Until the server has gone or 60 seconds have
    // passed, waiters and GetExitCodeProcess still see the process running.
    if (state->winePrefix)
        AwaitWineServerEnd(*state->winePrefix);
    std::lock_guard lock(state->mutex);
    state->ended = true;
    state->exitCode = code;
    state->changed.notify_all();
}

// posix_spawn's two option sets, released on every way out.
class SpawnOptions {
public:
    SpawnOptions() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
        // Nothing of ours leaks into the child: no descriptors beyond the standard three,
        // no blocked signals, no handlers or ignored signals.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        sigset_t signals;
        sigemptyset(&signals);
        // The empty mask unblocks every signal in the child, and the full default set resets every
        // signal to its default action. Both take effect only through the flags set below.
        posix_spawnattr_setsigmask(&attributes, &signals);
        sigfillset(&signals);
        posix_spawnattr_setsigdefault(&attributes, &signals);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnOptions() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // Copying is deleted because the destructor releases the option objects, which a copy would
    // release a second time.
    SpawnOptions(const SpawnOptions&) = delete;
    SpawnOptions& operator=(const SpawnOptions&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// A program to start: its argument vector (argv[0] is the host path run) and its
// environment changes.
struct Launch {
    std::vector<std::string> argv;
    std::optional<std::string> winePrefix;
    std::optional<std::string> folder; // host folder to start in; else ours
};

// The pointers point into `texts`, which must stay alive and unchanged until posix_spawn has used
// them. The final null ends the vector as exec expects.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Copies the inherited environment. For a Wine launch, any WINEPREFIX entry is dropped and one for
// the given prefix is appended, so the child sees exactly one. Without a prefix the environment
// passes unchanged.
std::vector<std::string> Environment(const std::optional<std::string>& winePrefix) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry; ++entry) {
        if (!winePrefix || std::strncmp(*entry, "WINEPREFIX=", 11) != 0)
            entries.emplace_back(*entry);
    }
    if (winePrefix)
        entries.push_back("WINEPREFIX=" + *winePrefix);
    return entries;
}

// Starts the program, or gives the Win32 error that kept it from starting.
DWORD Spawn(Launch launch, std::shared_ptr<ProcessState>& started) {
    auto state = std::make_shared<ProcessState>();
    state->winePrefix = launch.winePrefix;
    try {
        // The reaper is started before the process, so a failure to create it returns before
        // anything has started. Started afterwards, such a failure would leave a child that nobody
        // reaps.
        std::thread(ReapProcess, state).detach();
    } catch (const std::system_error&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    SpawnOptions options;
    if (launch.folder)
        posix_spawn_file_actions_addchdir_np(&options.actions, launch.folder->c_str());
    std::vector<std::string> environment = Environment(launch.winePrefix);
    // argv[0] is both the path that posix_spawn runs, with no PATH search, and the child's first
    // argument.
    std::vector<char*> argv = Pointers(launch.argv);
    std::vector<char*> envp = Pointers(environment);
    pid_t pid = 0;
    int error =
        posix_spawn(&pid, argv[0], &options.actions, &options.attributes, argv.data(), envp.data());
    // The lock is held while `pid` or `abandoned` is published, and the notify wakes the reaper
    // from its first wait.
    std::lock_guard lock(state->mutex);
    if (error != 0) {
        platform::Trace(platform::TraceArea::Shell,
                        launch.argv[0] + " does not start: " + std::strerror(error));
        state->abandoned = true;
        state->changed.notify_all();
        return platform::Win32ErrorFromErrno(error);
    }
    state->pid = pid;
    state->changed.notify_all();
    // `started` is set only on success, so a caller gets a state only for a process that was
    // started.
    started = state;
    return ERROR_SUCCESS;
}

// True only for an existing regular file that this process may execute; a folder with its execute
// bit does not count.
bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// An ELF image or a "#!" script that the host can run itself.
bool IsHostExecutable(const std::string& path) {
    if (!IsExecutableFile(path))
        return false;
    // A file shorter than four bytes leaves the rest of `magic` zero, so it can match only "#!".
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    return std::memcmp(magic,
                       "\x7f"
                       "ELF",
                       4) == 0 ||
           std::memcmp(magic, "#!", 2) == 0;
}

// Tries each PATH entry in order and returns the first executable match; an empty entry stands for
// the current folder. For PATH "/usr/bin::/bin" the candidates are "/usr/bin/name", "./name" and
// "/bin/name". The `<=` bound lets a trailing colon give a last, empty entry.
std::optional<std::string> FindOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (IsExecutableFile(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

// For "C:\G\game.exe" the last separator is at 4, so the name starts at 5. Without a separator,
// the whole text is the name.
std::size_t NameStart(std::wstring_view file) {
    std::size_t separator = file.find_last_of(L"\\/");
    return separator == std::wstring_view::npos ? 0 : separator + 1;
}

// The shell's own "explorer.exe", named bare or in the Windows folder.
bool IsExplorer(std::wstring_view file) {
    std::size_t start = NameStart(file);
    if (!platform::EqualsNoCase(file.substr(start), L"explorer.exe"))
        return false;
    // For "C:\windows\explorer.exe" the name starts at 11, and the folder is the ten characters
    // before the separator, "C:\windows". A bare name leaves the folder empty. Both comparisons
    // ignore case.
    std::wstring_view folder = file.substr(0, start == 0 ? 0 : start - 1);
    return folder.empty() || platform::EqualsNoCase(folder, L"C:\\windows");
}

// Succeeds only with exactly one argument that maps to an existing host folder, and with xdg-open
// on the PATH. Every other case, including explorer with no arguments, reports no association.
DWORD OpenFolderWithDesktop(const std::vector<std::wstring>& arguments, Launch& launch) {
    std::optional<std::string> opener = FindOnPath("xdg-open");
    if (arguments.size() != 1 || !opener)
        return ERROR_NO_ASSOCIATION;
    std::optional<std::string> folder = platform::WindowsToHostPath(arguments[0]);
    struct stat info;
    if (!folder || stat(folder->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return ERROR_NO_ASSOCIATION;
    launch.argv = {*opener, *folder};
    return ERROR_SUCCESS;
}

// The Windows path of the file to open: a relative name is looked for in the given working
// folder first, then in the current folder.
std::wstring FilePath(std::wstring_view file, std::wstring_view directory) {
    // A path counts as relative unless it starts with a drive letter and colon. A rooted one such
    // as "\G\game.exe" is still not joined to `directory`.
    bool relative = file.size() < 2 || file[1] != L':';
    if (relative && !directory.empty() && file.front() != L'\\' && file.front() != L'/') {
        std::wstring inFolder = std::wstring(directory) + L"\\" + std::wstring(file);
        if (std::optional<std::string> host = platform::WindowsToHostPath(inFolder)) {
            struct stat info;
            // The joined path is kept only when it exists on the host; otherwise the name is
            // resolved on its own.
            if (stat(host->c_str(), &info) == 0)
                return platform::FullWindowsPath(inFolder);
        }
    }
    return platform::FullWindowsPath(std::wstring(file));
}

// Decides how the file is opened; ERROR_SUCCESS with `launch` filled, or why it cannot be.
DWORD PlanLaunch(const SHELLEXECUTEINFOW& info, Launch& launch) {
    // A null or empty verb means "open"; any other verb has no association.
    std::wstring_view verb = info.lpVerb ? info.lpVerb : L"";
    if (!verb.empty() && !platform::EqualsNoCase(verb, L"open"))
        return ERROR_NO_ASSOCIATION;
    std::wstring_view file = info.lpFile ? info.lpFile : L"";
    if (file.empty())
        return ERROR_FILE_NOT_FOUND;
    std::wstring_view directory = info.lpDirectory ? info.lpDirectory : L"";
    // A given working folder must exist as a host folder before anything else is looked at. It
    // then becomes the child's starting folder for every kind of launch.
    if (!directory.empty()) {
        std::optional<std::string> folder = platform::WindowsToHostPath(std::wstring(directory));
        struct stat status;
        if (!folder || stat(folder->c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            return ERROR_DIRECTORY;
        launch.folder = *folder;
    }
    const std::vector<std::wstring> arguments =
        platform::SplitCommandLineArguments(info.lpParameters ? info.lpParameters : L"");
    // explorer.exe is recognised by name before any file lookup, since no such file need exist on
    // the host.
    if (IsExplorer(file))
        return OpenFolderWithDesktop(arguments, launch);

    const std::wstring path = FilePath(file, directory);
    std::optional<std::string> host = platform::WindowsToHostPath(path);
    struct stat status;
    // A program found this way need not exist on the host, so a missing host file gives
    // ERROR_FILE_NOT_FOUND only when there is none.
    std::optional<std::vector<std::string>> self = platform::PlacedModuleLaunch(path);
    if (!self && (!host || stat(host->c_str(), &status) != 0))
        return ERROR_FILE_NOT_FOUND;

    if (self) {
        // The program's placed copy exists only in name: this executable stands in for it.
        launch.argv = std::move(*self);
    } else if (IsHostExecutable(*host)) {
        launch.argv = {*host};
    } else {
        // The extension counts only when its dot lies in the last component. "C:\a.b\setup" has
        // none, so it has no association.
        std::size_t dot = path.rfind(L'.');
        std::wstring_view extension;
        if (dot != std::wstring::npos && dot >= NameStart(path))
            extension = std::wstring_view(path).substr(dot);
        auto is = [&](std::wstring_view known) { return platform::EqualsNoCase(extension, known); };
        if (!is(L".exe") && !is(L".msi") && !is(L".bat"))
            return ERROR_NO_ASSOCIATION;
        std::optional<std::string> wine = platform::FindWineLauncher();
        // `status` is valid here, because with no `self` the stat above succeeded. A folder named
        // like a program is refused.
        if (!wine || !S_ISREG(status.st_mode))
            return ERROR_NO_ASSOCIATION;
        launch.argv = {*wine};
        // For "C:\setup.msi" with parameters "/q", the vector becomes wine, "msiexec", "/i",
        // "C:\setup.msi", "/q": the file's Windows path comes first, then the split parameters.
        if (is(L".msi"))
            launch.argv.insert(launch.argv.end(), {"msiexec", "/i"});
        else if (is(L".bat"))
            launch.argv.insert(launch.argv.end(), {"cmd", "/c"});
        // Wine sees the prefix's drives as we do, so the Windows path names the same file.
        launch.argv.push_back(platform::WideToUtf8(path));
        launch.winePrefix = platform::CurrentPrefix().Root();
    }
    // Parameters are appended last in every kind of launch, one vector element each, so they need
    // no quoting again.
    for (const std::wstring& argument : arguments)
        launch.argv.push_back(platform::WideToUtf8(argument));
    return ERROR_SUCCESS;
}

// Maps a Win32 error onto the small values of hInstApp. Every error not listed, including
// ERROR_NO_ASSOCIATION and any other spawn failure, becomes SE_ERR_NOASSOC.
UINT_PTR ShellErrorValue(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
        return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
        return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
        return SE_ERR_OOM;
    default:
        return SE_ERR_NOASSOC;
    }
}

constexpr UINT_PTR kStarted = 42; // any value above 32 means success

// Atomic, because SetProcessStartsAllowed may run on another thread than the one starting
// programs.
std::atomic<bool> processStartsAllowed{true};

} // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW))
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    // Cleared first, so every failure after the size check leaves no handle.
    info->hProcess = nullptr;
    Launch launch;
    std::shared_ptr<ProcessState> started;
    DWORD error = PlanLaunch(*info, launch);
    // With starts off, PlanLaunch still runs first, so its lookup errors come back ahead of
    // ERROR_ACCESS_DENIED.
    if (error == ERROR_SUCCESS && !processStartsAllowed) {
        platform::Trace(platform::TraceArea::Shell,
                        launch.argv[0] + " not started: starts are off");
        error = ERROR_ACCESS_DENIED;
    }
    if (error == ERROR_SUCCESS)
        error = Spawn(std::move(launch), started);
    if (error != ERROR_SUCCESS) {
        // hInstApp gets the small error value and the last error gets the Win32 code; the return
        // is FALSE either way.
        info->hInstApp = reinterpret_cast<HINSTANCE>(ShellErrorValue(error));
        return platform::FailWith(error);
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(kStarted);
    // Without the flag no handle is made, though the reaper still collects the process.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS)
        info->hProcess = platform::InsertHandle(std::make_shared<ProcessObject>(started));
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

HINSTANCE ShellExecuteW(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                        LPCWSTR directory, INT showCommand) {
    // Uses no mask, so no process handle is made. The outcome comes back only through hInstApp,
    // which ShellExecuteExW sets on every path once cbSize is right.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_DEFAULT;
    info.hwnd = owner;
    info.lpVerb = operation;
    info.lpFile = file;
    info.lpParameters = parameters;
    info.lpDirectory = directory;
    info.nShow = showCommand;
    ShellExecuteExW(&info);
    return info.hInstApp;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    // A handle that names no process and a null output pointer both fail with
    // ERROR_INVALID_HANDLE.
    auto object = platform::LookupHandleAs<ProcessObject>(process);
    if (!object || !exitCode)
        return platform::FailWith(ERROR_INVALID_HANDLE);
    *exitCode = object->ExitCode();
    return TRUE;
}

namespace platform {

std::optional<std::string> FindWineLauncher(const std::string& loaderFolder) {
    const char* configured = std::getenv("PATHMERE_WINE");
    // A configured value without '/' is searched on the PATH only; one with '/' must itself be an
    // executable file. Only when the variable is unset or empty do "wine" on the PATH and the
    // loader folder get a turn.
    if (!configured || !*configured) {
        if (std::optional<std::string> onPath = FindOnPath("wine"))
            return onPath;
        for (const char* loader : {"/wine64", "/wine"}) {
            if (IsExecutableFile(loaderFolder + loader))
                return loaderFolder + loader;
        }
        return std::nullopt;
    }
    std::string launcher = configured;
    if (launcher.find('/') == std::string::npos)
        return FindOnPath(launcher);
    if (IsExecutableFile(launcher))
        return launcher;
    return std::nullopt;
}

void SetProcessStartsAllowed(bool allowed) {
    processStartsAllowed = allowed;
}

std::vector<std::wstring> SplitCommandLineArguments(std::wstring_view line) {
    std::vector<std::wstring> arguments;
    std::size_t i = 0;
    auto blank = [&](std::size_t at) { return line[at] == L' ' || line[at] == L'\t'; };
    // Each pass skips blanks, then reads one argument up to an unquoted blank. An empty or
    // all-blank line gives no arguments, while a lone pair of quotes still yields one empty
    // argument.
    for (;;) {
        while (i < line.size() && blank(i))
            ++i;
        if (i == line.size())
            return arguments;
        std::wstring argument;
        bool quoted = false;
        while (i < line.size() && (quoted || !blank(i))) {
            if (line[i] == L'\\') {
                std::size_t count = 0;
                // For `x\\"y z"`, the two backslashes before the quote give one, the quote opens
                // quoting, the blank stays inside, and the closing quote ends it, giving `x\y z`.
                // Three backslashes before a quote give one backslash and a literal quote.
                for (; i < line.size() && line[i] == L'\\'; ++i)
                    ++count;
                bool beforeQuote = i < line.size() && line[i] == L'"';
                argument.append(beforeQuote ? count / 2 : count, L'\\');
                if (beforeQuote && count % 2 == 1) {
                    argument += L'"';
                    ++i;
                }
            } else if (line[i] == L'"') {
                // Inside quotes, `"a""b"` gives a"b: the doubled quote becomes one literal quote
                // and quoting stays on.
                if (quoted && i + 1 < line.size() && line[i + 1] == L'"') {
                    argument += L'"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += line[i++];
            }
        }
        arguments.push_back(std::move(argument));
    }
}

} // namespace platform
