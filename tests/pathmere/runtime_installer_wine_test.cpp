// A runtime installer through real Wine: a silent install of the demo package by the real
// executable, whose script has an "ExecWait" of a 64-bit Windows program built with
// MinGW-w64. Wine runs it in the prefix that our layer made; its first start there boots the
// prefix, which takes a while. The stand-in writes a marker file and a line on standard
// output, which the installer shares: that line must come before the install's end message.
#include "platform/host/wine_server.h"
#include "platform/shell/shell_execute.h"
#include "support/host_command.h"
#include "support/sanitizer_reports.h"
#include "support/temp_prefix.h"
#include "support/wine_server.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace testing_support;

namespace {

constexpr char kStandInSource[] = R"(#include <stdio.h>
#include <windows.h>

/* Writes the file named by its argument, then says so on standard output. */
int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    FILE* marker = fopen(argv[1], "w");
    if (!marker)
        return 1;
    fprintf(marker, "installed by a %d-bit program\n", (int)(sizeof(void*) * 8));
    fclose(marker);
    const char line[] = "stand-in: marker written\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, sizeof line - 1, &written, NULL);
    return 0;
}
)";

// Every Wine process of the prefix ends with the guard, whatever the test got to.
class WineServerStopper {
public:
    explicit WineServerStopper(std::string environment) : environment(std::move(environment)) {}
    ~WineServerStopper() { Stop(); }
    WineServerStopper(const WineServerStopper&) = delete;
    WineServerStopper& operator=(const WineServerStopper&) = delete;

    void Stop() {
        RunHostCommand(environment + kWineServer + " -k >/dev/null 2>&1; " + environment +
                       kWineServer + " -w >/dev/null 2>&1");
    }

private:
    std::string environment;
};

class RuntimeInstallerWineTest : public TempPrefixTest {
protected:
    RuntimeInstallerWineTest() : TempPrefixTest("win64") {}
};

TEST_F(RuntimeInstallerWineTest, ExecWaitRunsA64BitInstallerThroughWineAndWaitsForIt) {
    if (!WineServerInstalled())
        GTEST_SKIP() << "Wine is not installed; tools/install-deps.sh installs it";
    // Installed Wine is found by the installer's own lookup.
    const std::optional<std::string> launcher = platform::FindWineLauncher();
    ASSERT_TRUE(launcher) << "no Wine launcher found";

    // The stand-in, where the script's line names it.
    const std::string redist = DriveC() + "/Redist";
    WriteHostFile(redist + "/standin.c", kStandInSource);
    const CommandResult built = RunHostCommand("x86_64-w64-mingw32-gcc -O2 -o " +
                                               ShellQuote(redist + "/vc_redist.x64.exe") + " " +
                                               ShellQuote(redist + "/standin.c") + " 2>&1");
    ASSERT_EQ(built.status, 0) << "the MinGW-w64 tools are part of the set-up\n" << built.output;

    // The demo package, its script's section ending with the runtime installer.
    const std::string package = folder.Path() + "/package";
    const CommandResult made =
        RunHostCommand(ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " +
                       ShellQuote(package) + " " + ShellQuote(PATHMERE_EXE) + " 2>&1");
    ASSERT_EQ(made.status, 0) << made.output;
    std::string script = ReadHostFile(package + "/install.qz");
    const std::string sectionEnd = "inSection\r\n";
    ASSERT_TRUE(script.ends_with(sectionEnd)) << "the demo script does not end its section";
    script.resize(script.size() - sectionEnd.size());
    script += "ExecWait \"RunningX64\" \"C:\\Redist\\vc_redist.x64.exe\" "
              "\"C:\\Redist\\marker.txt\" \"\" \"\"\r\n" +
              sectionEnd;
    WriteHostFile(package + "/install.qz", script);

    // Wine's server socket and whatever it writes for the user stay in the test's folder;
    // no Mono or Gecko installer is offered, no menu entry made.
    ScopedEnv temporary("TMPDIR", folder.Path());
    WriteHostFile(folder.Path() + "/home/.keep", "");
    const std::string wineEnvironment = "WINEPREFIX=" + ShellQuote(Root()) +
                                        " HOME=" + ShellQuote(folder.Path() + "/home") +
                                        " WINEDEBUG=-all "
                                        "WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d' ";
    WineServerStopper stopper(wineEnvironment);
    const TempDir reportFolder;
    const std::string output = folder.Path() + "/install.log";
    const CommandResult run = RunHostCommand(
        "cd " + ShellQuote(package) + " && " + SanitizerReportEnvironment(reportFolder.Path()) +
        wineEnvironment +
        "env -u DISPLAY -u WAYLAND_DISPLAY -u PATHMERE_WINE -u XDG_DATA_HOME -u XDG_CONFIG_HOME "
        "timeout 600 ./pathmere /S '/LJ=C:\\Games' </dev/null >" +
        ShellQuote(output) + " 2>&1");
    const std::string log = ReadHostFile(output);
    SCOPED_TRACE("Wine launcher " + *launcher + "; the installer wrote:\n" + log);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadSanitizerReports(reportFolder.Path()), "");

    EXPECT_EQ(ReadHostFile(redist + "/marker.txt"), "installed by a 64-bit program\r\n");
    const std::size_t ran = log.find("stand-in: marker written\n");
    const std::size_t finished = log.find("pathmere: message 2024\n");
    ASSERT_NE(ran, std::string::npos);
    ASSERT_NE(finished, std::string::npos);
    EXPECT_LT(ran, finished);

    stopper.Stop();
    EXPECT_EQ(platform::RunningWineServer(Root()), std::nullopt);
}

} // namespace
