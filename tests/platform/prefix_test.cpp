/*
 * Checks how platform::Prefix builds a new prefix directory or reopens an existing one on the
 * host: the drive links in dosdevices, the drive_c folder tree, the three hive files with their
 * header and #arch line, and the choice between 32 and 64 bits. Each test works in a fresh TempDir
 * and sets the variables it depends on through ScopedEnv before it constructs the Prefix, because
 * those variables decide the results checked afterwards. The last test runs the registry tool
 * under strace and kills it while it is creating the prefix. It then reopens the prefix in this
 * process to see that the leftover hive temporaries are removed.
 */
#include "platform/host/prefix.h"
#include "support/host_command.h"
#include "support/scoped_env.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Returns the text a symlink points to, or an empty string when readlink fails, for example when
// the path is missing or is not a link, so a comparison with the expected target fails instead of
// aborting. readlink adds no terminating null, so the string is built from the returned length.
std::string LinkTarget(const std::string& link) {
    char buffer[4096];
    ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length < 0 ? "" : std::string(buffer, static_cast<std::size_t>(length));
}

TEST(Prefix, NewPrefixHasDrivesFoldersAndHives) {
    // Runs the whole check once per architecture, each in its own temporary directory;
    // SCOPED_TRACE tags any failure with the architecture under test.
    for (const char* arch : {"win32", "win64"}) {
        SCOPED_TRACE(arch);
        TempDir dir;
        ScopedEnv winarch("PATHMERE_WINARCH", arch);
        ScopedEnv user("USER", "gamer");
        // The prefix is built at a path that does not exist yet, and USER=gamer decides the
        // users/gamer folders checked below.
        platform::Prefix prefix(dir.Path() + "/p");
        const std::string root = dir.Path() + "/p";
        const bool win64 = std::string(arch) == "win64";

        EXPECT_EQ(prefix.Is64Bit(), win64);
        // c: is a relative link to the sibling drive_c, while z: maps the host's root directory.
        EXPECT_EQ(LinkTarget(root + "/dosdevices/c:"), "../drive_c");
        EXPECT_EQ(LinkTarget(root + "/dosdevices/z:"), "/");
        for (const char* folder :
             {"windows", "Program Files", "ProgramData/Microsoft/Windows/Start Menu",
              "users/gamer/Desktop", "users/gamer/AppData/Roaming", "users/gamer/AppData/Local",
              "users/gamer/AppData/Roaming/Microsoft/Internet Explorer/Quick Launch"})
            EXPECT_TRUE(HostPathExists(root + "/drive_c/" + folder)) << folder;
        // Program Files (x86) exists only for win64, so its presence must equal the win64 flag.
        EXPECT_EQ(HostPathExists(root + "/drive_c/Program Files (x86)"), win64);

        // A fresh hive holds only the header, its root comment and the #arch line, for example
        // "\n\n#arch=win64\n\n" for win64; the doubled backslashes are the hive file's escape for
        // one backslash.
        const std::string archLine = std::string("\n\n#arch=") + arch + "\n\n";
        EXPECT_EQ(ReadHostFile(root + "/system.reg"),
                  "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine" +
                      archLine);
        // user.reg is rooted at a fixed user SID and userdef.reg at .Default, and both carry the
        // same #arch line as system.reg.
        EXPECT_EQ(ReadHostFile(root + "/user.reg"),
                  "WINE REGISTRY Version 2\n;; All keys relative to "
                  "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000" +
                      archLine);
        EXPECT_EQ(ReadHostFile(root + "/userdef.reg"),
                  "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\.Default" +
                      archLine);
    }
}

// An existing prefix is opened, not re-created: a system.reg holding a key and a foreign file in
// dosdevices must survive two openings byte for byte.
TEST(Prefix, ExistingPrefixKeepsItsFilesAndArchitecture) {
    TempDir dir;
    const std::string root = dir.Path() + "/p";
    const std::string hive =
        "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n"
        "\n#arch=win32\n\n[Software\\\\Kept] 1\n#time=1\n\"v\"=\"x\"\n\n";
    WriteHostFile(root + "/system.reg", hive);
    WriteHostFile(root + "/dosdevices/README", "mine");

    {
        // With PATHMERE_WINARCH given as nullptr, the expectation below holds only if the
        // architecture is taken from the #arch=win32 line of the existing hive.
        ScopedEnv winarch("PATHMERE_WINARCH", nullptr);
        ScopedEnv user("USER", "gamer");
        platform::Prefix prefix(root);
        EXPECT_FALSE(prefix.Is64Bit()) << "the recorded #arch= decides";
        // Because the recorded prefix is 32-bit, no x86 program folder is added to the existing
        // drive_c.
        EXPECT_FALSE(HostPathExists(root + "/drive_c/Program Files (x86)"));
        // The user folders an older prefix lacks are completed.
        EXPECT_TRUE(HostPathExists(root + "/drive_c/users/gamer/AppData/Roaming/Microsoft/"
                                          "Internet Explorer/Quick Launch"));
    }
    {
        // A second opening of the same root with win64 requested; the final checks show system.reg
        // is still not rewritten, so its #arch line keeps saying win32.
        ScopedEnv winarch("PATHMERE_WINARCH", "win64");
        platform::Prefix prefix(root);
        EXPECT_TRUE(prefix.Is64Bit()) << "the environment overrides the record";
    }
    EXPECT_EQ(ReadHostFile(root + "/system.reg"), hive);
    EXPECT_EQ(ReadHostFile(root + "/dosdevices/README"), "mine");
}

// DefaultPrefixRoot tries a non-empty PATHMERE_PREFIX first, then an absolute XDG_DATA_HOME plus
// /pathmere, then HOME plus /.local/share/pathmere. The cases show that an empty PATHMERE_PREFIX
// counts as unset, and that a relative XDG_DATA_HOME such as relative/data is passed over in
// favour of HOME.
TEST(Prefix, DefaultLocationFollowsTheEnvironment) {
    struct Case {
        const char* prefix;
        const char* dataHome;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/srv/pfx", "/data", "/home/a", "/srv/pfx"},
        {nullptr, "/data", "/home/a", "/data/pathmere"},
        {"", "/data", "/home/a", "/data/pathmere"},
        {nullptr, nullptr, "/home/a", "/home/a/.local/share/pathmere"},
        {nullptr, "relative/data", "/home/a", "/home/a/.local/share/pathmere"},
    };
    for (const Case& c : cases) {
        ScopedEnv prefix("PATHMERE_PREFIX", c.prefix);
        ScopedEnv dataHome("XDG_DATA_HOME", c.dataHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(platform::DefaultPrefixRoot(), c.expected);
    }
}

// The user name is joined into drive_c/users paths, so a USER holding a slash must not come back
// as it is; the test only requires a result that differs from the input and has no '/'.
TEST(Prefix, UserNameIsOnePathComponent) {
    ScopedEnv user("USER", "../evil");
    EXPECT_NE(platform::CurrentUserName(), "../evil");
    EXPECT_EQ(platform::CurrentUserName().find('/'), std::string::npos);
}

// Names in the prefix's root that are neither a hive nor a folder of the prefix: what a
// hive's creator leaves beside it.
std::vector<std::string> HiveTemporaries(const std::string& root) {
    std::vector<std::string> found;
    std::error_code error;
    // The error_code overload makes a root that does not exist yield an empty list instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        std::string name = entry.path().filename().string();
        // A name counts when ".reg." appears in it, which leaves out the finished hives such as
        // system.reg, where nothing follows .reg.
        if (name.find(".reg.") != std::string::npos)
            found.push_back(name);
    }
    return found;
}

// A creator killed after writing a hive's temporary (at the link() that publishes it, or
// at the unlink() that follows) leaves it; the next process to open the prefix removes it.
// The kill lands on the nth such call, counted up until one falls in the prefix's
// creation: a sanitizer's runtime may make calls of its own first.
TEST(Prefix, WhatAKilledCreatorLeftGoesWithTheNextOpening) {
    // The two call families are killed in turn: first the link that publishes a temporary, then
    // the unlink that follows it.
    for (const char* call : {"link,linkat", "unlink,unlinkat"}) {
        SCOPED_TRACE(call);
        bool stopped = false;
        // Tries the 1st to the 8th matching call; a run that leaves no temporary, because the kill
        // fell outside hive creation, moves on to the next nth.
        for (int nth = 1; nth <= 8 && !stopped; ++nth) {
            TempDir dir;
            const std::string root = dir.Path() + "/p";
            // strace follows child processes with -f and traces only the named calls; inject sends
            // SIGKILL on the nth one, and -E gives the traced tool a PATHMERE_PREFIX that points
            // at root.
            CommandResult killed =
                RunHostCommand("exec strace -f -qq -o /dev/null -e trace=" + std::string(call) +
                               " -e inject=" + call + ":signal=KILL:when=" + std::to_string(nth) +
                               " -E PATHMERE_PREFIX=" + ShellQuote(root) + " " +
                               ShellQuote(PATHMERE_REG_EXE) + " query HKCU 2>&1");
            if (HiveTemporaries(root).empty())
                continue;
            stopped = true;
            EXPECT_NE(killed.status, 0);

            // Opening the prefix again in this process must delete every leftover temporary and
            // leave a system.reg that starts with the hive header.
            platform::Prefix reopened(root);
            EXPECT_EQ(HiveTemporaries(root), std::vector<std::string>{});
            EXPECT_TRUE(
                ReadHostFile(root + "/system.reg").starts_with("WINE REGISTRY Version 2\n"));
        }
        // If no nth from 1 to 8 left a temporary, the case could not be produced here, so the test
        // is skipped rather than failed; GTEST_SKIP also returns from the test, so a skip on the
        // first call family means the second is not tried.
        if (!stopped)
            GTEST_SKIP() << "strace could not stop pathmere-reg at " << call;
    }
}

} // namespace
