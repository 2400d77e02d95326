// pathmere installed once and pointed at a package: the host options that the program takes
// before its Windows-style command line, run as the real executable from outside the package.
#include "pathmere/version.h"
#include "support/host_command.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

constexpr char kGameFolder[] = "/drive_c/Games/星际矿工";

class HostOptionsTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        // Both "/S" and a site's folder name in the path: neither may count as a switch.
        package = folder.Path() + "/Spiele/qrn_Sterne";
        MakePackage(package);
    }

    void MakePackage(const std::string& at, const std::string& withProgram = "") {
        const CommandResult made = RunHostCommand(
            ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " + ShellQuote(at) +
            (withProgram.empty() ? "" : " " + ShellQuote(withProgram)) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // Runs `program` with `arguments` in the folder `in`, on the prefix `prefix`, without a
    // display, with a cache folder of the test's own.
    CommandResult Run(const std::string& program, const std::string& arguments,
                      const std::string& in, const std::string& prefix) const {
        return RunHostCommand("cd " + ShellQuote(in) + " && env -u DISPLAY -u WAYLAND_DISPLAY " +
                              "PATHMERE_PREFIX=" + ShellQuote(prefix) +
                              " XDG_CACHE_HOME=" + ShellQuote(Cache()) + " timeout 120 " + program +
                              " " + arguments + " 2>&1");
    }
    CommandResult RunInstalled(const std::string& arguments, const std::string& in) const {
        return Run(ShellQuote(PATHMERE_EXE), arguments, in, Root());
    }

    std::string Cache() const { return folder.Path() + "/cache"; }

    std::string package;
};

std::vector<std::string> SortedLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Every file under the prefix with its content; registry files and links without the times
// they hold (links as lnkinfo reads them).
std::map<std::string, std::string> PrefixSnapshot(const std::string& root) {
    const std::regex keyTime(R"(^(\[.*\]) \d+$|^#time=.*$)", std::regex::multiline);
    const std::regex linkTime(R"(^.*[Tt]ime.*$)", std::regex::multiline);
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().string().substr(root.size());
        if (entry.is_symlink())
            files[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            files[name] = "folder";
        else if (entry.path().extension() == ".lnk")
            files[name] = std::regex_replace(
                RunHostCommand("lnkinfo " + ShellQuote(entry.path())).output, linkTime, "");
        else if (entry.path().extension() == ".reg")
            files[name] = std::regex_replace(ReadHostFile(entry.path()), keyTime, "$1");
        else
            files[name] = ReadHostFile(entry.path());
    }
    return files;
}

// The program, placed nowhere near the package, installs exactly what a copy of it inside
// the package installs: the same files, links, records and registry values.
TEST_F(HostOptionsTest, APackageNamedFromOutsideInstallsWhatACopyInsideInstalls) {
    const std::string copy = package + "/pathmere";
    std::filesystem::copy_file(PATHMERE_EXE, copy);
    const std::string inside = folder.Path() + "/inside";
    const CommandResult copied = Run("./pathmere", "/S '/LJ=C:\\Games'", package, inside);
    ASSERT_EQ(copied.status, 0) << copied.output;

    std::filesystem::remove(copy);
    std::filesystem::remove(package + "/7z.dll");
    const std::string outside = folder.Path() + "/outside";
    const CommandResult placed =
        Run(ShellQuote(PATHMERE_EXE), "--package " + ShellQuote(package) + " /S '/LJ=C:\\Games'",
            folder.Path(), outside);
    ASSERT_EQ(placed.status, 0) << placed.output;
    // The same lines; the window's and the worker's may interleave either way.
    EXPECT_EQ(SortedLines(placed.output), SortedLines(copied.output)) << placed.output;
    EXPECT_TRUE(HostPathExists(outside + kGameFolder + "/Unist.xml"));
    EXPECT_TRUE(HostPathExists(package + "/7z.dll"));

    const auto expected = PrefixSnapshot(inside);
    const auto seen = PrefixSnapshot(outside);
    for (const auto& [name, content] : expected) {
        auto found = seen.find(name);
        if (found == seen.end())
            ADD_FAILURE() << name << " is missing";
        else
            EXPECT_TRUE(found->second == content) << name << " differs:\n" << found->second;
    }
    for (const auto& [name, content] : seen)
        EXPECT_TRUE(expected.count(name)) << name << " is extra";
}

// The package folder's path is never read as a switch: without "/S" of its own the install
// wants its window, and with no display it gets none and installs nothing.
TEST_F(HostOptionsTest, APackagePathHoldingSlashSDoesNotMakeTheInstallSilent) {
    for (const char* form : {"--package ", "--package="}) {
        SCOPED_TRACE(form);
        const CommandResult run =
            RunInstalled(form + ShellQuote(package) + " '/LJ=C:\\Games'", folder.Path());
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("pathmere: cannot open display"), std::string::npos)
            << run.output;
        EXPECT_FALSE(HostPathExists(DriveC() + "/Games"));
    }
}

// A package on read-only media gets the library from our cache instead; a cached library
// that is not ours is replaced.
TEST_F(HostOptionsTest, AReadOnlyPackageFolderTakesTheLibraryFromTheCache) {
    const std::string cached = Cache() + "/pathmere/7z.dll";
    std::filesystem::permissions(package,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    // Root writes anywhere unless it gives up overriding permissions.
    const std::string program =
        (geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search " : "") +
        ShellQuote(PATHMERE_EXE);
    for (const char* cacheBefore : {"", "damaged"}) {
        SCOPED_TRACE(cacheBefore);
        if (*cacheBefore)
            WriteHostFile(cached, cacheBefore);
        std::filesystem::remove_all(DriveC() + "/Games");
        const CommandResult run =
            Run(program, "--package " + ShellQuote(package) + " /S '/LJ=C:\\Games'", folder.Path(),
                Root());
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_TRUE(HostPathExists(Root() + kGameFolder + "/双击运行.exe"));
        EXPECT_FALSE(HostPathExists(package + "/7z.dll"));
        EXPECT_TRUE(ReadHostFile(cached) == ReadHostFile("/usr/lib/p7zip/7z.so"));
    }
    std::filesystem::permissions(package, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// Started in a package's folder with no package beside it, the program installs that one;
// a package beside the program still comes first.
TEST_F(HostOptionsTest, WithoutAPackageBesideTheProgramTheCurrentFolderIsInstalled) {
    CommandResult run = RunInstalled("/S '/LJ=C:\\Games'", package);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(HostPathExists(Root() + kGameFolder + "/双击运行.exe"));
    EXPECT_TRUE(HostPathExists(package + "/7z.dll"));

    // The current folder's package cannot be installed: it lacks its game archive.
    const std::string beside = folder.Path() + "/beside";
    MakePackage(beside, PATHMERE_EXE);
    std::filesystem::remove(package + "/#MORLAN#");
    std::filesystem::remove_all(DriveC() + "/Games");
    run = Run("../../beside/pathmere", "/S '/LJ=C:\\Games'", package, Root());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(HostPathExists(Root() + kGameFolder + "/双击运行.exe"));
}

// The options that end the program at once, and what they print. None of them touches the
// prefix.
TEST_F(HostOptionsTest, HelpVersionAndUsageErrors) {
    const struct {
        const char* arguments;
        int status;
        const char* output; // how the output starts
    } cases[] = {
        {"--help", 0, "Usage: pathmere [--package DIR] [/S] [/LJ=FOLDER]\n"},
        {"/S --version", 0, "pathmere " PATHMERE_VERSION "\n"},
        {"/S --bogus", 2, "pathmere: unknown option '--bogus'\nUsage: pathmere"},
        {"/S --package", 2, "pathmere: option '--package' needs a folder\nUsage: pathmere"},
        {"/S --package /no/such/folder", 2,
         "pathmere: --package: /no/such/folder: No such file or directory\n"},
        {"/S --package /etc/passwd", 2, "pathmere: --package: /etc/passwd: Not a directory\n"},
    };
    const std::string prefix = folder.Path() + "/untouched";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.arguments);
        const CommandResult run =
            Run(ShellQuote(PATHMERE_EXE), each.arguments, folder.Path(), prefix);
        EXPECT_EQ(run.status, each.status);
        EXPECT_TRUE(run.output.starts_with(each.output)) << run.output;
        EXPECT_FALSE(HostPathExists(prefix));
    }
    // After "--" every argument is the installer's, even one that looks like an option: here
    // the wizard's, which finds no display.
    const CommandResult ended = Run(ShellQuote(PATHMERE_EXE), "-- --bogus", folder.Path(), prefix);
    EXPECT_EQ(ended.status, 1);
    EXPECT_TRUE(ended.output.starts_with("pathmere: cannot open display")) << ended.output;
    // Usage errors go to standard error alone; help and version to standard output.
    EXPECT_EQ(RunHostCommand(ShellQuote(PATHMERE_EXE) + " --bogus 2>/dev/null").output, "");
    EXPECT_NE(RunHostCommand(ShellQuote(PATHMERE_EXE) + " --help 2>/dev/null")
                  .output.find("Exit status:"),
              std::string::npos);
}

} // namespace
