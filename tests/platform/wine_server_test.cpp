// A wineserver running on the prefix keeps the registry in memory and saves it over the
// hive files later: while it runs, the registry refuses to write, and says why.
#include "platform/host/wine_server.h"
#include "platform/registry/registry.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"
#include "support/wine_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace testing_support;

namespace {

class WineServerTest : public TempPrefixTest {
protected:
    void SetUp() override {
        // $TMPDIR names this folder from the start, and the prefix's own temporary folders
        // are made there.
        std::filesystem::create_directory(folder.Path() + "/tmp");
        TempPrefixTest::SetUp();
        if (!WineServerInstalled())
            GTEST_SKIP() << "Wine is not installed (" << kWineServer
                         << "); install the Debian package wine64";
    }
    ScopedEnv tmpdir{"TMPDIR", folder.Path() + "/tmp"};
};

std::string CommandLineOf(pid_t process) {
    std::string line = ReadHostFile("/proc/" + std::to_string(process) + "/cmdline");
    return line.substr(0, line.find('\0'));
}

TEST_F(WineServerTest, ARunningServerIsFoundAndRefusesRegistryWritesUntilItEnds) {
    const std::string hive = Root() + "/user.reg";
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Kept", L"v", REG_SZ, L"before"),
              ERROR_SUCCESS);
    EXPECT_FALSE(platform::RunningWineServer(Root()));
    {
        ScopedWineServer server(Root());
        const std::optional<pid_t> found = platform::RunningWineServer(Root());
        ASSERT_TRUE(found) << "wineserver did not start";
        EXPECT_NE(CommandLineOf(*found).find("wineserver"), std::string::npos);

        const std::string before = ReadHostFile(hive);
        EXPECT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Kept", L"v", REG_SZ, L"lost"),
                  ERROR_SHARING_VIOLATION);
        EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, L"Software\\New"), ERROR_SHARING_VIOLATION);
        EXPECT_EQ(ReadHostFile(hive), before);
        // What is there reads as ever, and what was refused is not seen either.
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Kept", L"v"), L"before");

        const CommandResult reg = RunHostCommand(
            "PATHMERE_PREFIX=" + ShellQuote(Root()) + " " + ShellQuote(PATHMERE_REG_EXE) +
            " add 'HKCU\\Software\\Kept' /v v /d fromshell /f 2>&1");
        EXPECT_EQ(reg.status, 1) << reg.output;
        EXPECT_NE(reg.output.find("Wine is running on this prefix"), std::string::npos)
            << reg.output;
        EXPECT_EQ(ReadHostFile(hive).find("fromshell"), std::string::npos);

        server.Stop();
        EXPECT_FALSE(platform::RunningWineServer(Root()));
    }
    EXPECT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Kept", L"v", REG_SZ, L"after"),
              ERROR_SUCCESS);
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Kept", L"v"), L"after");
}

// Upstream Wine's own place for the server folder, /tmp/.wine-<uid>/server-<dev>-<ino>:
// a lock held there by another process is a running server; the lock file alone is not.
TEST_F(WineServerTest, TheUpstreamServerFolderIsLookedAtToo) {
    struct stat info {};
    ASSERT_EQ(stat(Root().c_str(), &info), 0);
    const std::string parent = "/tmp/.wine-" + std::to_string(getuid());
    const bool madeParent = mkdir(parent.c_str(), 0700) == 0;
    char name[64];
    std::snprintf(name, sizeof name, "/server-%llx-%llx",
                  static_cast<unsigned long long>(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    const std::string server = parent + name;
    ASSERT_EQ(mkdir(server.c_str(), 0700), 0) << server;
    WriteHostFile(server + "/lock", "");
    EXPECT_FALSE(platform::RunningWineServer(Root()));

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open((server + "/lock").c_str(), O_WRONLY);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        if (fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0)
            (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char signal = 0;
    EXPECT_EQ(read(ready[0], &signal, 1), 1);
    close(ready[0]);
    EXPECT_EQ(platform::RunningWineServer(Root()), holder);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_FALSE(platform::RunningWineServer(Root()));
    std::filesystem::remove_all(server);
    if (madeParent)
        rmdir(parent.c_str());
}

} // namespace
