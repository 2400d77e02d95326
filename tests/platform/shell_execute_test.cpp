// Starting programs from a real prefix: host scripts run directly with their arguments as
// Windows splits them, Windows programs go through a Wine launcher, folders open with
// xdg-open, and everything else fails at once without a process to wait for.
#include "platform/host/last_error.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"
#include "platform/shell/shell_execute.h"
#include "support/scoped_env.h"
#include "support/temp_prefix.h"
#include "support/wine_server.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

// Every argument of the recording scripts on its own line, in brackets, so that empty
// arguments and spaces show.
const char kRecordArguments[] = "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done";

// Fixture on a temporary prefix whose drive C holds a tools folder of shell scripts. The scripts
// stand in for programs, and each run leaves a record file that the test reads back.
class ShellExecuteTest : public TempPrefixTest {
protected:
    std::string Tools() const { return DriveC() + "/tools"; }
    std::string Record() const { return Tools() + "/record"; }

    // The mode is set after writing. With 0644 the script exists but cannot run, which the
    // launcher and no-association cases use to check that the execute bit counts.
    void WriteScript(const std::string& name, const std::string& body, mode_t mode = 0755) {
        WriteHostFile(Tools() + "/" + name, "#!/bin/sh\n" + body + "\n");
        chmod((Tools() + "/" + name).c_str(), mode);
    }
    // A script that writes its arguments, and what else `extra` prints, to the record.
    void WriteRecorder(const std::string& name, const std::string& extra = "true") {
        // The whole group is redirected with >, so each run replaces the record, which then holds
        // only the latest run's arguments and extra output.
        WriteScript(name, std::string("{ ") + kRecordArguments + "; " + extra + "; } > '" +
                              Record() + "'");
    }
    // A record that does not exist reads as an empty vector.
    std::vector<std::string> RecordedLines() {
        std::vector<std::string> lines;
        std::ifstream in(Record());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // Runs the file and waits for it; the exit code, or nothing when it did not start.
    std::optional<DWORD> RunAndWait(const std::wstring& file, const wchar_t* parameters,
                                    const wchar_t* directory = nullptr) {
        // SEE_MASK_NOCLOSEPROCESS asks for the process handle. A success that still yields no
        // handle counts as not started. The handle is closed here once the exit code has been
        // read.
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpFile = file.c_str();
        info.lpParameters = parameters;
        info.lpDirectory = directory;
        info.nShow = SW_SHOW;
        if (!ShellExecuteExW(&info) || !info.hProcess)
            return std::nullopt;
        EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
        EXPECT_TRUE(CloseHandle(info.hProcess));
        return code;
    }
};

// Backslashes are literal unless they come before a quote. Before a quote, each pair gives one
// backslash and an odd last one escapes the quote. Inside quotes, a doubled quote gives a literal
// quote, and an unclosed quote runs to the end.
TEST(SplitCommandLineArguments, FollowsTheWindowsRules) {
    struct Case {
        const wchar_t* line;
        std::vector<std::wstring> expected;
    };
    // Worked example: in a\\"b c" the two backslashes become one and the quote opens a span,
    // giving a single argument a\b c. In a\\\"b two backslashes become one and the third escapes
    // the quote, giving a\"b.
    const Case cases[] = {
        {L"", {}},
        {L" \t ", {}},
        {L"/q /norestart", {L"/q", L"/norestart"}},
        {L"  a\tb  ", {L"a", L"b"}},
        {L"\"C:\\Program Files\\x\" y", {L"C:\\Program Files\\x", L"y"}},
        {L"a\"b c\"d", {L"ab cd"}},
        {L"\"\" x", {L"", L"x"}},
        {L"a\\\\b \\x", {L"a\\\\b", L"\\x"}},
        {L"a\\\"b", {L"a\"b"}},
        {L"a\\\\\"b c\"", {L"a\\b c"}},
        {L"a\\\\\\\"b", {L"a\\\"b"}},
        {L"\"C:\\dir\\\\\" next", {L"C:\\dir\\", L"next"}},
        {L"\"a\"\"b\" c", {L"a\"b", L"c"}},
        {L"\"unclosed tail", {L"unclosed tail"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.line));
        EXPECT_EQ(platform::SplitCommandLineArguments(c.line), c.expected);
    }
}

TEST_F(ShellExecuteTest, HostScriptGetsItsArgumentsAsAVectorAndItsWorkingFolder) {
    WriteRecorder("setup.exe", "pwd");
    WriteHostFile(DriveC() + "/work/.keep", "");
    const std::string here = DriveC() + "/work";
    // Without a directory, the program must start in the caller's current folder, so the test
    // changes its own. The old folder is restored before any ASSERT below can return early.
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    ASSERT_EQ(chdir(here.c_str()), 0);

    // Shell syntax in the parameters stays text: nothing is run, nothing is expanded.
    const wchar_t* parameters = L"/S \"C:\\a b\\\\\" $(touch pwned) ; `touch pwned2` '*' \"\"";
    // Words split by Windows rules, never by a shell. So "$(touch" and "pwned)" are separate
    // arguments, "C:\a b\\" loses one trailing backslash, and the final "" becomes an empty
    // argument, recorded as [].
    const std::vector<std::string> arguments = {"[/S]",      "[C:\\a b\\]", "[$(touch]",
                                                "[pwned)]",  "[;]",         "[`touch]",
                                                "[pwned2`]", "['*']",       "[]"};
    // SETUP.exe still finds setup.exe, so the file name matches regardless of case.
    std::optional<DWORD> code = RunAndWait(L"C:\\tools\\SETUP.exe", parameters);
    std::vector<std::string> inCurrentFolder = RecordedLines();
    // A bare name with a directory: the file is looked up in C:\tools and pwd prints that folder.
    std::optional<DWORD> codeInTools = RunAndWait(L"setup.exe", L"", L"C:\\tools");
    std::vector<std::string> inGivenFolder = RecordedLines();
    ASSERT_EQ(chdir(previous), 0);

    ASSERT_EQ(code, 0u);
    std::vector<std::string> expected = arguments;
    expected.push_back(here);
    EXPECT_EQ(inCurrentFolder, expected);
    // Neither file exists, so no shell ever interpreted the parameters.
    EXPECT_FALSE(HostPathExists(here + "/pwned"));
    EXPECT_FALSE(HostPathExists(here + "/pwned2"));
    // A relative name is found in the working folder, and the program starts there.
    ASSERT_EQ(codeInTools, 0u);
    EXPECT_EQ(inGivenFolder, std::vector<std::string>{Tools()});
}

// A named pipe blocks the script at its first line until the test writes to it, so the handle can
// be checked both while the program runs and after it exits.
TEST_F(ShellExecuteTest, ProcessHandleSignalsWhenTheProgramEndsAndKeepsItsExitCode) {
    const std::string gate = Tools() + "/gate";
    WriteScript("wait.exe", "read line < '" + gate + "'\nexit 3");
    ASSERT_EQ(mkfifo(gate.c_str(), 0600), 0);

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = L"C:\\tools\\wait.exe";
    info.nShow = SW_SHOW;
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(info.hProcess, nullptr);
    // As with ShellExecute in the Windows API, an hInstApp above 32 means success.
    EXPECT_GT(reinterpret_cast<UINT_PTR>(info.hInstApp), 32u);

    // The program is blocked on the gate, so it has not ended yet.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // Writing to the pipe lets the script's read finish, and the script then exits with 3.
    std::ofstream(gate) << "go\n";
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // A second zero-timeout wait shows that the handle stays signalled.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 3u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    // Once closed, the value no longer names a handle, so waiting on it fails.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 0), WAIT_FAILED);
}

TEST_F(ShellExecuteTest, ShellExecuteWReturnsWhileTheProgramStillRuns) {
    const std::string in = Tools() + "/in";
    const std::string out = Tools() + "/out";
    WriteScript("later.exe", "read line < '" + in + "'\necho \"$line $1\" > '" + out + "'");
    ASSERT_EQ(mkfifo(in.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(out.c_str(), 0600), 0);

    // ShellExecuteW hands back no handle and must not wait. If it did, this call would never
    // return, because the script blocks on the in pipe that the test writes only afterwards.
    HINSTANCE result =
        ShellExecuteW(nullptr, L"open", L"C:\\tools\\later.exe", L"\"from args\"", L"", SW_SHOW);
    ASSERT_GT(reinterpret_cast<UINT_PTR>(result), 32u);
    // Only now does the program get past its first line.
    std::ofstream(in) << "went\n";
    std::string line;
    // Opening out for reading blocks until the script opens it for writing. The line is then the
    // script's output, with $1 being "from args" with its quotes removed.
    std::getline(std::ifstream(out), line);
    EXPECT_EQ(line, "went from args");
}

TEST_F(ShellExecuteTest, FilesWithoutAnAssociatedProgramFailAtOnce) {
    // No Wine: the configured launcher is not there, and nothing else is tried.
    ScopedEnv noWine("PATHMERE_WINE", Tools() + "/no-wine");
    // A PATH holding only an empty folder keeps any launcher installed on the host from being
    // found.
    ScopedEnv path("PATH", Tools() + "/empty");
    WriteHostFile(Tools() + "/notes.txt", "text");
    // It starts with MZ but no launcher exists. data.bin is executable but has neither a shebang
    // nor MZ. run.exe is an executable script, so it fails only under the edit verb or with a
    // missing directory.
    WriteHostFile(Tools() + "/game.exe", "MZ\x90");
    WriteScript("plain.sh", "exit 0", 0644);
    WriteHostFile(Tools() + "/data.bin", "no magic");
    chmod((Tools() + "/data.bin").c_str(), 0755);
    WriteScript("run.exe", "exit 0");
    WriteHostFile(Tools() + "/folder/.keep", "");

    struct Case {
        const wchar_t* file;
        const wchar_t* verb;
        const wchar_t* directory;
        DWORD error;
        UINT_PTR value;
    };
    // Each case gives the ShellExecuteExW error and the SE_ERR value expected in hInstApp.
    // ShellExecuteW must return the same value. A missing directory gives ERROR_DIRECTORY and
    // SE_ERR_PNF rather than a missing-file error.
    const Case cases[] = {
        {L"C:\\tools\\notes.txt", nullptr, nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {L"C:\\tools\\game.exe", nullptr, nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {L"C:\\tools\\plain.sh", nullptr, nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {L"C:\\tools\\data.bin", nullptr, nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {L"C:\\tools\\folder", nullptr, nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {L"C:\\tools\\run.exe", L"edit", nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {L"C:\\tools\\missing.exe", nullptr, nullptr, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {L"C:\\tools\\run.exe", nullptr, L"C:\\nowhere", ERROR_DIRECTORY, SE_ERR_PNF},
        {L"explorer.exe", nullptr, nullptr, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.file));
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS;
        info.lpVerb = c.verb;
        info.lpFile = c.file;
        info.lpParameters = L"C:\\tools";
        info.lpDirectory = c.directory;
        // A non-null value is stored first, so the test proves that a failure resets hProcess to
        // null.
        info.hProcess = reinterpret_cast<HANDLE>(1);
        EXPECT_FALSE(ShellExecuteExW(&info));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(info.hProcess, nullptr);
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(info.hInstApp), c.value);
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(
                      ShellExecuteW(nullptr, c.verb, c.file, L"C:\\tools", c.directory, SW_SHOW)),
                  c.value);
    }
}

// The setting is process-wide, so it is switched back on before any expectation. A failing check
// cannot leave later tests unable to start programs.
TEST_F(ShellExecuteTest, WithStartsTurnedOffNothingRunsUntilTheyAreBackOn) {
    WriteScript("touch.exe", "touch '" + Tools() + "/ran'");
    platform::SetProcessStartsAllowed(false);
    std::optional<DWORD> whileOff = RunAndWait(L"C:\\tools\\touch.exe", L"");
    // Saved at once, before the ShellExecuteW call can overwrite it.
    DWORD error = GetLastError();
    UINT_PTR value = reinterpret_cast<UINT_PTR>(
        ShellExecuteW(nullptr, L"open", L"C:\\tools\\touch.exe", L"", nullptr, SW_SHOW));
    platform::SetProcessStartsAllowed(true);

    EXPECT_EQ(whileOff, std::nullopt);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(value, SE_ERR_ACCESSDENIED);
    EXPECT_FALSE(HostPathExists(Tools() + "/ran"));
    EXPECT_EQ(RunAndWait(L"C:\\tools\\touch.exe", L""), 0u);
    EXPECT_TRUE(HostPathExists(Tools() + "/ran"));
}

TEST_F(ShellExecuteTest, WindowsProgramsRunThroughWineInThePrefix) {
    // The fake launcher records its arguments plus the WINEPREFIX it was started with.
    WriteRecorder("fake-wine", "printf 'WINEPREFIX=%s\\n' \"$WINEPREFIX\"");
    ScopedEnv wine("PATHMERE_WINE", Tools() + "/fake-wine");
    // The caller's own WINEPREFIX must be replaced by the prefix root.
    ScopedEnv prefixOfCaller("WINEPREFIX", "/somewhere/else");
    // All three files hold the same MZ bytes, so the different command lines come from the
    // extension alone.
    for (const char* name : {"setup.exe", "Runtime.MSI", "install.bat"})
        WriteHostFile(Tools() + "/" + name, "MZ\x90");

    struct Case {
        const wchar_t* file;
        std::vector<std::string> expected;
    };
    const std::string prefixLine = "WINEPREFIX=" + Root();
    // The file and its parameters are passed to the launcher in different forms. .exe is the first
    // argument as written. .msi goes through msiexec /i and .bat through cmd /c, with the
    // extension matched regardless of case. Parameters follow, split by Windows rules.
    const Case cases[] = {
        {L"C:\\tools\\setup.exe", {"[C:\\tools\\setup.exe]", "[/q]", "[a b]", prefixLine}},
        {L"C:\\TOOLS\\runtime.msi",
         {"[msiexec]", "[/i]", "[C:\\TOOLS\\runtime.msi]", "[/q]", "[a b]", prefixLine}},
        {L"C:\\tools\\install.bat",
         {"[cmd]", "[/c]", "[C:\\tools\\install.bat]", "[/q]", "[a b]", prefixLine}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.file));
        EXPECT_EQ(RunAndWait(c.file, L"/q \"a b\""), 0u);
        EXPECT_EQ(RecordedLines(), c.expected);
    }
}

// Uses a real Wine server. The launcher exits with 7 at once, yet the process handle must stay
// unsignalled until the server for this prefix stops.
TEST_F(ShellExecuteTest, AWineProgramEndsOnceWinesServerHasLetGoOfThePrefix) {
    if (!WineServerInstalled())
        GTEST_SKIP() << "Wine's server is not installed; install the Debian package wine64";
    ScopedEnv temporary("TMPDIR", folder.Path()); // the server's socket goes with the test
    // The PID is written to a temporary file and then renamed, so the reader never sees a partly
    // written number.
    WriteScript("fake-wine", "echo $$ > '" + Record() + ".tmp'\nmv '" + Record() + ".tmp' '" +
                                 Record() + "'\nexit 7");
    ScopedEnv wine("PATHMERE_WINE", Tools() + "/fake-wine");
    WriteHostFile(Tools() + "/setup.exe", "MZ\x90");
    ScopedWineServer server(Root());
    ASSERT_TRUE(platform::RunningWineServer(Root()));

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpFile = L"C:\\tools\\setup.exe";
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(info.hProcess, nullptr);
    // The launcher has ended and been reaped once its process is gone from /proc...
    std::string pid;
    // The comma expression yields before each read, and the loop spins until the record holds the
    // launcher's PID.
    while (pid.empty() && (std::this_thread::yield(), true))
        std::getline(std::ifstream(Record()), pid);
    while (HostPathExists("/proc/" + pid))
        std::this_thread::yield();
    // ...but while the server still holds the prefix's registry, the program runs on.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 200), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);

    // Stopping the server lets the handle signal, and it then reports the launcher's exit code 7.
    server.Stop();
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(info.hProcess));
}

// FindWineLauncher gets the loader folder as its argument. The search order is the PATHMERE_WINE
// setting, then wine on PATH, then wine64 and wine in that folder. Files without the execute bit
// are skipped.
TEST_F(ShellExecuteTest, WineLauncherIsTheConfiguredOneElseThePathsElseDebiansLoaders) {
    // Fake launchers: "bin" is the whole PATH, "lib" stands for Debian's loader folder.
    const std::string bin = Tools() + "/bin";
    const std::string lib = Tools() + "/lib";
    ScopedEnv path("PATH", bin);
    // Created without a value, and each case sets or unsets it below.
    ScopedEnv configured("PATHMERE_WINE");
    struct Case {
        const char* what;
        std::optional<std::string> configured;
        std::vector<std::string> executables; // under Tools()
        std::vector<std::string> plainFiles;  // under Tools(), without the execute bit
        std::optional<std::string> expected;  // under Tools()
    };
    const std::vector<std::string> everyLauncher = {"bin/wine", "lib/wine64", "lib/wine"};
    const Case cases[] = {
        {"wine on the PATH comes first", std::nullopt, everyLauncher, {}, "bin/wine"},
        {"an empty setting is no setting", "", {"bin/wine", "lib/wine64"}, {}, "bin/wine"},
        {"then Debian's 64-bit loader", std::nullopt, {"lib/wine64", "lib/wine"}, {}, "lib/wine64"},
        {"then the loader beside it",
         std::nullopt,
         {"lib/wine"},
         {"bin/wine", "lib/wine64"},
         "lib/wine"},
        {"files that cannot run are none", std::nullopt, {}, everyLauncher, std::nullopt},
        {"nothing at all", std::nullopt, {}, {}, std::nullopt},
        {"a configured path wins",
         Tools() + "/own/wine-dev",
         {"own/wine-dev", "bin/wine", "lib/wine64"},
         {},
         "own/wine-dev"},
        {"a configured name is looked up on the PATH",
         "wine-staging",
         {"bin/wine-staging", "bin/wine", "lib/wine64"},
         {},
         "bin/wine-staging"},
        {"a configured path that is not there means no Wine",
         Tools() + "/own/gone",
         {"bin/wine", "lib/wine64"},
         {},
         std::nullopt},
        {"a configured name not on the PATH means no Wine",
         "wine-staging",
         {"bin/wine", "lib/wine64"},
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from empty folders, so files left by the previous case cannot be
        // found.
        std::filesystem::remove_all(bin);
        std::filesystem::remove_all(lib);
        std::filesystem::remove_all(Tools() + "/own");
        for (const std::string& name : c.executables)
            WriteScript(name, "exit 0");
        for (const std::string& name : c.plainFiles)
            WriteScript(name, "exit 0", 0644);
        // A null value unsets the variable.
        configured.Set(c.configured ? c.configured->c_str() : nullptr);

        std::optional<std::string> expected;
        if (c.expected)
            expected = Tools() + "/" + *c.expected;
        EXPECT_EQ(platform::FindWineLauncher(lib), expected);
    }
}

// A folder given as the single argument to explorer.exe, by bare name or under C:\Windows, is
// passed to xdg-open as a host path. C:\games\demo is matched regardless of case and recorded as
// /Games/Demo, the spelling on disk.
TEST_F(ShellExecuteTest, ExplorerOpensAFolderWithXdgOpenAndNothingElse) {
    WriteRecorder("xdg-open");
    ScopedEnv path("PATH", Tools());
    WriteHostFile(DriveC() + "/Games/Demo/readme.txt", "x");

    EXPECT_EQ(RunAndWait(L"explorer.exe", L"\"C:\\games\\demo\""), 0u);
    EXPECT_EQ(RecordedLines(), std::vector<std::string>{"[" + DriveC() + "/Games/Demo]"});
    EXPECT_EQ(RunAndWait(L"C:\\Windows\\explorer.exe", L"C:\\Games"), 0u);
    EXPECT_EQ(RecordedLines(), std::vector<std::string>{"[" + DriveC() + "/Games]"});

    // A file, two arguments or a missing folder is no folder to show.
    for (const wchar_t* parameters :
         {L"C:\\Games\\Demo\\readme.txt", L"C:\\Games C:\\Games", L"C:\\Nowhere", L""}) {
        SCOPED_TRACE(platform::WideToUtf8(parameters));
        // Each rejected call starts no process, so RunAndWait gives no exit code and the error is
        // ERROR_NO_ASSOCIATION.
        EXPECT_EQ(RunAndWait(L"explorer.exe", parameters), std::nullopt);
        EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    }
}

} // namespace
