// Silent installs of the real pathmere executable where the machine is against it: a full
// disk, an install folder it may not write, paths and names at the limits of Windows and of
// the host, archives of very many files or of one very large file, damaged hives, and Wine's
// own server running on the prefix. Whatever happens, the installer's status tells the
// truth, and every file it writes in one piece is either whole or not there.
#include "platform/host/text_encoding.h"
#include "platform/host/wine_server.h"
#include "platform/kernel/profile_api.h"
#include "support/child_process.h"
#include "support/host_command.h"
#include "support/lnkinfo_reader.h"
#include "support/registry_values.h"
#include "support/sanitizer_reports.h"
#include "support/temp_prefix.h"
#include "support/wine_server.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr char kGame[] = "星际矿工";
const std::wstring kGameRecord = L"SOFTWARE\\tarvel\\星际矿工";
const std::wstring kUninstallEntry =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\星际矿工";
constexpr const char* kHives[] = {"system.reg", "user.reg", "userdef.reg"};

struct InstallRun {
    int status = -1;
    std::vector<int> messages; // 2024 to 2027, in the order the window handled them
    std::string output;
};

// Runs ./pathmere in `package` with `arguments`, without a display, bounded to two
// minutes; files it writes may grow to `fileSizeLimit` bytes, past which a write fails
// (EFBIG) instead of ending the program. A sanitizer report of the run fails the test.
InstallRun RunInstaller(const std::string& package, const std::vector<std::string>& arguments,
                        rlim_t fileSizeLimit = RLIM_INFINITY) {
    std::vector<std::string> words = {"/usr/bin/timeout", "120", "./pathmere"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    const TempDir reportFolder;
    const std::vector<std::string> environment = ChildEnvironment(
        SanitizerReportVariables(reportFolder.Path()), {"DISPLAY", "WAYLAND_DISPLAY"});
    std::vector<char*> argv = ExecList(words);
    std::vector<char*> envp = ExecList(environment);

    InstallRun run;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        signal(SIGXFSZ, SIG_IGN);
        if (chdir(package.c_str()) == 0 && setrlimit(RLIMIT_FSIZE, &limit) == 0 &&
            dup2(output[1], 1) == 1 && dup2(output[1], 2) == 2)
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(output[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    close(output[0]);
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    const std::regex line("pathmere: message (\\d+)");
    for (std::sregex_iterator it(run.output.begin(), run.output.end(), line), end; it != end; ++it)
        run.messages.push_back(std::stoi((*it)[1]));
    // Whatever the status said, and the tests here expect failures too.
    const std::string reports = ReadSanitizerReports(reportFolder.Path());
    if (!reports.empty())
        ADD_FAILURE() << "the installer's sanitizer reported:\n" << reports;
    return run;
}

// The bytes free for files in the file system of `path`.
unsigned long long FreeBytes(const std::string& path) {
    struct statvfs info {};
    return statvfs(path.c_str(), &info) == 0
               ? static_cast<unsigned long long>(info.f_bavail) * info.f_frsize
               : 0;
}

// A tmpfs of `bytes` mounted on an empty folder for one scope, where the test may mount.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& folder, unsigned long long bytes) : folder(folder) {
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        mounted = geteuid() == 0 && mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                                          options.c_str()) == 0;
    }
    ~ScopedTmpfs() {
        if (mounted)
            umount2(folder.c_str(), MNT_DETACH);
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted; }

private:
    std::string folder;
    bool mounted = false;
};

// A folder made read-only for one scope: by a read-only bind mount of it on itself for
// root, whom permissions do not stop, else by its mode.
class ScopedReadOnly {
public:
    explicit ScopedReadOnly(const std::string& folder) : folder(folder) {
        if (geteuid() != 0) {
            done = chmod(folder.c_str(), 0555) == 0;
            return;
        }
        bound = mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0;
        done = bound && mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                              nullptr) == 0;
    }
    ~ScopedReadOnly() {
        if (bound)
            umount2(folder.c_str(), MNT_DETACH);
        else
            chmod(folder.c_str(), 0755);
    }
    ScopedReadOnly(const ScopedReadOnly&) = delete;
    ScopedReadOnly& operator=(const ScopedReadOnly&) = delete;

    bool Done() const { return done; }

private:
    std::string folder;
    bool bound = false;
    bool done = false;
};

class HostileEnvironmentTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        package = folder.Path() + "/package";
        MakePackage(package);
    }

    static void MakePackage(const std::string& where) {
        const CommandResult made =
            RunHostCommand(ShellQuote(PATHMERE_SOURCE_DIR "/tools/make-demo-package.sh") + " " +
                           ShellQuote(where) + " " + ShellQuote(PATHMERE_EXE) + " 2>&1");
        ASSERT_EQ(made.status, 0) << made.output;
    }

    // Makes a 7z archive of the folder `content` the package's game archive.
    void UseGameArchive(const std::string& content, const std::string& options = "") {
        const CommandResult made = RunHostCommand(
            "cd " + ShellQuote(content) + " && LC_ALL=C.UTF-8 7z a -t7z -bd -bso0 -bsp0 " +
            options + " ../game.7z . 2>&1 && mv ../game.7z " + ShellQuote(package + "/#MORLAN#"));
        ASSERT_EQ(made.status, 0) << made.output;
    }

    InstallRun Install(const std::string& windowsFolder, rlim_t fileSizeLimit = RLIM_INFINITY) {
        return RunInstaller(package, {"/S", "/LJ=" + windowsFolder}, fileSizeLimit);
    }

    // The install's records as the uninstaller and Windows read them.
    void ExpectRecorded(const std::string& hostGame) {
        EXPECT_TRUE(ReadString(HKEY_LOCAL_MACHINE, kGameRecord, L"ZhuChengXu"));
        EXPECT_TRUE(ReadString(HKEY_CURRENT_USER, kUninstallEntry, L"UninstallString"));
        EXPECT_TRUE(HostPathExists(hostGame + "/Unist.xml"));
    }

    // Every file that an install writes in one piece is whole or not there, and no
    // temporary file of such a write is left: the hives parse as registry files, the links
    // as links, Unist.xml as XML, the channel mark as INI, the library as the library.
    void ExpectNothingHalfWritten(const std::string& prefixRoot) {
        for (const char* name : kHives) {
            const std::string hive = prefixRoot + "/" + name;
            if (!HostPathExists(hive))
                continue;
            const std::string text = ReadHostFile(hive);
            EXPECT_TRUE(text.starts_with("WINE REGISTRY Version 2\n") && text.ends_with('\n'))
                << hive;
        }
        std::error_code error;
        for (const auto& entry : fs::recursive_directory_iterator(prefixRoot, error)) {
            const std::string path = entry.path().string();
            EXPECT_EQ(path.find(".tmp-"), std::string::npos) << path;
            if (entry.path().extension() == ".lnk") {
                EXPECT_FALSE(ReadLinkFields(path)["Local path"].empty()) << path;
            } else if (entry.path().filename() == "Unist.xml") {
                pugi::xml_document document;
                const std::string bytes = ReadHostFile(path);
                EXPECT_TRUE(document.load_buffer(bytes.data(), bytes.size())) << path;
            } else if (entry.path().filename() == "gametarvel.dat") {
                EXPECT_EQ(ReadHostFile(path), "[main]\r\nchannel=qz_pathmere\r\n") << path;
            }
        }
        const std::string library = package + "/7z.dll";
        if (HostPathExists(library)) {
            EXPECT_EQ(ReadHostFile(library), ReadHostFile("/usr/lib/p7zip/7z.so"));
        }
    }

    std::string package;
};

// --- A full disk -------------------------------------------------------------------

// Files may grow only so far: hives that have grown past the limit cannot be saved, while
// every file of the game still fits. The install must not report success then.
TEST_F(HostileEnvironmentTest, ARecordThatCannotBeSavedFailsTheInstall) {
    constexpr rlim_t kLimit = 16 * 1024; // above every file of the game, below the padding
    ASSERT_EQ(RunHostCommand("cp /usr/lib/p7zip/7z.so " + ShellQuote(package + "/7z.dll")).status,
              0);
    const struct {
        const char* name;
        HKEY grown; // the hive that no longer fits
        const char* hive;
        bool gameRecordWritten;     // HKEY_LOCAL_MACHINE
        bool uninstallEntryWritten; // HKEY_CURRENT_USER
    } cases[] = {
        {"machine hive", HKEY_LOCAL_MACHINE, "system.reg", false, true},
        {"user hive", HKEY_CURRENT_USER, "user.reg", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsePrefix(folder.Path() + "/" + c.hive + "-prefix", nullptr);
        const std::string root = folder.Path() + "/" + c.hive + "-prefix";
        ASSERT_EQ(WriteText(c.grown, L"Software\\Padding", L"bulk", REG_SZ,
                            std::wstring(2 * kLimit, L'p')),
                  ERROR_SUCCESS);
        const std::string hiveBefore = ReadHostFile(root + "/" + c.hive);

        const InstallRun run = Install("C:\\Games", kLimit);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2025})) << run.output;
        EXPECT_NE(run.output.find("ERROR: Can not write the registry key"), std::string::npos)
            << run.output;
        EXPECT_TRUE(HostPathExists(root + "/drive_c/Games/" + kGame + "/双击运行.exe"));
        EXPECT_EQ(ReadHostFile(root + "/" + c.hive), hiveBefore);
        ExpectNothingHalfWritten(root);
        EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, kGameRecord, L"ZhuChengXu").has_value(),
                  c.gameRecordWritten);
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, kUninstallEntry, L"UninstallString").has_value(),
                  c.uninstallEntryWritten);
    }
}

// The prefix on a small tmpfs filled to within a few pages of its end, a few pages more
// each round, so that the disk fills at every step of the install in turn: each run either
// completes or ends in 2025 with status 1, and leaves no file of the prefix half-written.
TEST_F(HostileEnvironmentTest, AFullDiskFailsTheInstallAtEveryStepAndHalfWritesNothing) {
    constexpr unsigned long long kPage = 4096;
    ScopedTmpfs disk(folder.Path() + "/disk", 4 * 1024 * 1024);
    if (!disk.Mounted())
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root); the file size limit test "
                        "covers full disks";
    ASSERT_EQ(RunHostCommand("cp /usr/lib/p7zip/7z.so " + ShellQuote(package + "/7z.dll")).status,
              0);
    const std::string root = folder.Path() + "/disk/prefix";
    int failedAfterExtraction = 0;
    int completed = 0;
    for (unsigned long long pages = 0; pages <= 48; pages += 2) {
        SCOPED_TRACE("free pages: " + std::to_string(pages));
        fs::remove_all(root);
        fs::remove(folder.Path() + "/disk/filler");
        UsePrefix(root, nullptr);
        const int filler =
            open((folder.Path() + "/disk/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(filler, 0);
        const unsigned long long free = FreeBytes(root);
        ASSERT_GT(free, pages * kPage);
        ASSERT_EQ(posix_fallocate(filler, 0, static_cast<off_t>(free - pages * kPage)), 0);
        close(filler);

        const InstallRun run = Install("C:\\Games");
        ExpectNothingHalfWritten(root);
        ASSERT_FALSE(run.messages.empty()) << run.output;
        if (run.status == 0) {
            EXPECT_EQ(run.messages.back(), 2024);
            ExpectRecorded(root + "/drive_c/Games/" + kGame);
            ++completed;
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_EQ(run.messages.back(), 2025) << run.output;
            if (run.messages == std::vector<int>{2026, 2027, 2025} &&
                run.output.find("ERROR: Can not write") != std::string::npos)
                ++failedAfterExtraction;
        }
    }
    // The range covers a disk full while extracting, while recording, and not at all.
    EXPECT_GT(failedAfterExtraction, 0);
    EXPECT_GT(completed, 0);
}

// --- Folders the installer may not write, or can hardly name ----------------------

TEST_F(HostileEnvironmentTest, AReadOnlyInstallFolderFailsTheInstallBeforeAnyRecord) {
    const std::string games = DriveC() + "/Games";
    const struct {
        const char* name;
        std::string readOnly; // host folder made read-only
        std::vector<int> messages;
    } cases[] = {
        // The game's folder cannot be made in it.
        {"parent", games, {2025}},
        // The game's folder is there; nothing can be written in it.
        {"game folder", games + "/" + kGame, {2026, 2027, 2025}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(games);
        fs::create_directories(c.readOnly);
        ScopedReadOnly readOnly(c.readOnly);
        ASSERT_TRUE(readOnly.Done());
        const InstallRun run = Install("C:\\Games");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.messages, c.messages) << run.output;
        EXPECT_FALSE(ReadString(HKEY_LOCAL_MACHINE, kGameRecord, L"ZhuChengXu"));
        EXPECT_FALSE(ReadString(HKEY_CURRENT_USER, kUninstallEntry, L"UninstallString"));
        ExpectNothingHalfWritten(Root());
    }
}

// Windows' old limit is 260 characters and its long paths reach 32,767; the host takes
// 4,096 bytes in one call. An install folder past either installs whole or fails truthfully.
TEST_F(HostileEnvironmentTest, InstallFoldersPastThePathLimits) {
    for (std::size_t length : {300u, 4100u}) {
        SCOPED_TRACE(length);
        std::string windows = "C:";
        std::string host = DriveC();
        for (int level = 0; windows.size() < length; ++level) {
            const std::string name = std::to_string(level) + std::string(60, 'd');
            windows += "\\" + name;
            host += "/" + name;
        }
        const InstallRun run = Install(windows);
        ExpectNothingHalfWritten(Root());
        if (run.status == 0) {
            EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2024}));
            EXPECT_TRUE(HostPathExists(host + "/" + kGame + "/双击运行.exe"));
            ExpectRecorded(host + "/" + kGame);
        } else {
            EXPECT_EQ(run.status, 1) << run.output;
            EXPECT_EQ(run.messages.back(), 2025) << run.output;
        }
        if (length < 4000) {
            EXPECT_EQ(run.status, 0) << run.output;
        }
    }
}

// Names of 255 bytes, the host's limit, and of Chinese and emoji characters, in the archive
// and as the install folder; a name Windows allows and the host cannot hold fails the
// install truthfully.
TEST_F(HostileEnvironmentTest, NamesAtTheHostsLimitAndBeyondPlainLetters) {
    std::string chinese, emoji;
    for (int i = 0; i < 85; ++i)
        chinese += "龙"; // 3 bytes each: 255
    for (int i = 0; i < 63; ++i)
        emoji += "🎮"; // 4 bytes each: 252
    const std::vector<std::string> names = {std::string(251, 'n') + ".txt", chinese, emoji + ".md",
                                            "存档 🐉 说明.txt"};
    const std::string content = folder.Path() + "/content";
    fs::create_directories(content + "/" + emoji);
    for (const std::string& name : names)
        WriteHostFile(content + "/" + name, "content of " + name);
    WriteHostFile(content + "/" + emoji + "/" + chinese, "inside");
    WriteHostFile(content + "/双击运行.exe", "MZ");
    UseGameArchive(content);

    for (const std::string& installFolder :
         {std::string(255, 'f'), std::string("游戏目录"), std::string("🎮 Games 🐉")}) {
        SCOPED_TRACE(installFolder);
        // A prefix of its own: the Start-menu links of an earlier install are kept.
        const std::string root = folder.Path() + "/" + std::to_string(installFolder.size());
        UsePrefix(root, nullptr);
        const InstallRun run = Install("C:\\" + installFolder);
        EXPECT_EQ(run.status, 0) << run.output;
        const std::string game = root + "/drive_c/" + installFolder + "/" + kGame;
        for (const std::string& name : names)
            EXPECT_EQ(ReadHostFile(game + "/" + name), "content of " + name) << name;
        EXPECT_EQ(ReadHostFile(game + "/" + emoji + "/" + chinese), "inside");
        pugi::xml_document document;
        const std::string bytes = ReadHostFile(game + "/Unist.xml");
        ASSERT_TRUE(document.load_buffer(bytes.data(), bytes.size()));
        std::vector<std::string> listed;
        for (pugi::xml_node node : document.child("unist").children("Node"))
            listed.push_back(node.child_value("Name"));
        for (const std::string& name : names)
            EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
        const std::string link =
            root + "/drive_c/ProgramData/Microsoft/Windows/Start Menu/程序/Morlan网/" + kGame +
            "/" + kGame + ".lnk";
        // The link names the game in UTF-16 (lnkinfo's own reader takes emoji apart wrongly).
        const std::string target = "C:\\" + installFolder + "\\" + kGame + "\\双击运行.exe";
        EXPECT_NE(ReadHostFile(link).find(platform::WideToUtf16Le(platform::Utf8ToWide(target))),
                  std::string::npos);
        ExpectNothingHalfWritten(root);
    }

    std::string tooLong; // 86 characters: a name on Windows, 258 bytes on the host
    for (int i = 0; i < 86; ++i)
        tooLong += "龙";
    // 7z names an archive without an extension as a new one with ".7z".
    const std::string archive = ShellQuote(package + "/#MORLAN#");
    const CommandResult renamed = RunHostCommand(
        "mv " + archive + " " + archive + ".7z && LC_ALL=C.UTF-8 7z rn -bso0 " + archive +
        ".7z 双击运行.exe " + ShellQuote(tooLong) + " 2>&1 && mv " + archive + ".7z " + archive);
    ASSERT_EQ(renamed.status, 0) << renamed.output;
    UseArch(nullptr); // the fixture's own prefix again
    const InstallRun run = Install("C:\\Long");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2025})) << run.output;
    EXPECT_FALSE(HostPathExists(DriveC() + "/Long/" + kGame + "/Unist.xml"));
}

// --- Archives of very many files and of a very large one ---------------------------

TEST_F(HostileEnvironmentTest, AnArchiveOfTwentyThousandFilesInstallsWhole) {
    constexpr int kFolders = 100;
    constexpr int kFilesEach = 200;
    const std::string content = folder.Path() + "/content";
    for (int f = 0; f < kFolders; ++f) {
        const std::string sub = content + "/data/" + std::to_string(f);
        fs::create_directories(sub);
        for (int i = 0; i < kFilesEach; ++i)
            WriteHostFile(sub + "/" + std::to_string(i) + ".dat", std::to_string(f * 1000 + i));
    }
    WriteHostFile(content + "/双击运行.exe", "MZ");
    UseGameArchive(content);

    const InstallRun run = Install("C:\\Games");
    ASSERT_EQ(run.status, 0) << run.output.substr(run.output.size() -
                                                  std::min<std::size_t>(run.output.size(), 2000));
    EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2024}));
    const std::string game = DriveC() + "/Games/" + kGame;
    int found = 0;
    for (const auto& entry : fs::recursive_directory_iterator(game + "/data"))
        found += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(found, kFolders * kFilesEach);
    EXPECT_EQ(ReadHostFile(game + "/data/57/123.dat"), "57123");
    pugi::xml_document document;
    const std::string bytes = ReadHostFile(game + "/Unist.xml");
    ASSERT_TRUE(document.load_buffer(bytes.data(), bytes.size()));
    EXPECT_EQ(document.child("unist").first_child().child_value("Name"), std::string("data"));
    ExpectRecorded(game);
}

// A file past 4 GiB in an archive stored without compression: its size and its last bytes
// arrive whole. The source is sparse and the archive's runs of zeros are given back to the
// file system, so the test needs the space of the one installed file.
TEST_F(HostileEnvironmentTest, AFileLargerThanFourGibibytesInstallsWhole) {
    constexpr off_t kSize = (4LL << 30) + 65536;
    constexpr char kTail[] = "the end of the large file";
    constexpr unsigned long long kNeeded = (6ULL << 30);
    if (FreeBytes(folder.Path()) < kNeeded)
        GTEST_SKIP() << "needs 6 GiB free in " << folder.Path() << " for a 4 GiB archive and "
                     << "the file it installs";
    const std::string content = folder.Path() + "/content";
    fs::create_directories(content);
    WriteHostFile(content + "/双击运行.exe", "MZ");
    {
        const int big = open((content + "/big.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(big, 0);
        const off_t tailAt = kSize - static_cast<off_t>(sizeof kTail);
        EXPECT_EQ(pwrite(big, kTail, sizeof kTail, tailAt), static_cast<ssize_t>(sizeof kTail));
        close(big);
    }
    UseGameArchive(content, "-mx0");
    fs::remove_all(content);
    ASSERT_EQ(RunHostCommand("fallocate -d " + ShellQuote(package + "/#MORLAN#") + " 2>&1").status,
              0);

    const InstallRun run = Install("C:\\Games");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2024}));
    const std::string big = DriveC() + "/Games/" + kGame + "/big.bin";
    ASSERT_TRUE(HostPathExists(big));
    EXPECT_EQ(fs::file_size(big), static_cast<std::uintmax_t>(kSize));
    const int fd = open(big.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char tail[sizeof kTail] = {};
    EXPECT_EQ(pread(fd, tail, sizeof tail, kSize - static_cast<off_t>(sizeof kTail)),
              static_cast<ssize_t>(sizeof tail));
    close(fd);
    EXPECT_STREQ(tail, kTail);
    ExpectRecorded(DriveC() + "/Games/" + kGame);
}

// --- Damaged hives and a running Wine ----------------------------------------------

// Hives that are gone, empty or without their first line: the install makes or reads them
// as registry files and writes its records into them; a value already in a headerless
// hive stays.
TEST_F(HostileEnvironmentTest, MissingEmptyAndHeaderlessHivesTakeTheRecords) {
    const struct {
        const char* name;
        const char* damage; // shell command run in the prefix on each hive the install writes
        bool keepsValues;
    } cases[] = {
        {"missing", "rm \"$hive\"", false},
        {"empty", ": > \"$hive\"", false},
        {"headerless", "sed -i 1d \"$hive\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UsePrefix(folder.Path() + "/" + c.name, nullptr);
        const std::string root = folder.Path() + "/" + c.name;
        ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Earlier", L"v", REG_SZ, L"kept"),
                  ERROR_SUCCESS);
        ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, L"Software\\Earlier", L"v", REG_SZ, L"kept"),
                  ERROR_SUCCESS);
        ASSERT_EQ(RunHostCommand("cd " + ShellQuote(root) +
                                 " && for hive in system.reg user.reg; do " + c.damage + "; done")
                      .status,
                  0);
        const InstallRun run = Install("C:\\Games");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2024}));
        ExpectNothingHalfWritten(root);
        ExpectRecorded(root + "/drive_c/Games/" + kGame);
        for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            EXPECT_EQ(ReadText(hive, L"Software\\Earlier", L"v").has_value(), c.keepsValues);
    }
}

// Wine's server saves its copy of the registry over the hives when it ends: while it runs,
// the install does not write records that would be lost, fails, and says why; once it has
// ended, the same install succeeds.
TEST_F(HostileEnvironmentTest, ARunningWineServerFailsTheInstallInsteadOfLosingItsRecords) {
    if (!WineServerInstalled())
        GTEST_SKIP() << "Wine is not installed (" << kWineServer
                     << "); install the Debian package wine64";
    fs::create_directories(folder.Path() + "/tmp");
    ScopedEnv tmpdir("TMPDIR", folder.Path() + "/tmp");
    std::vector<std::string> hivesBefore;
    for (const char* hive : kHives)
        hivesBefore.push_back(ReadHostFile(Root() + "/" + hive));
    {
        ScopedWineServer server(Root());
        ASSERT_TRUE(platform::RunningWineServer(Root())) << "wineserver did not start";
        const InstallRun run = Install("C:\\Games");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.messages, (std::vector<int>{2026, 2027, 2025})) << run.output;
        EXPECT_NE(run.output.find("Wine is running on this prefix"), std::string::npos)
            << run.output;
        for (std::size_t i = 0; i < std::size(kHives); ++i)
            EXPECT_EQ(ReadHostFile(Root() + "/" + kHives[i]), hivesBefore[i]) << kHives[i];
    }
    const InstallRun run = Install("C:\\Games");
    EXPECT_EQ(run.status, 0) << run.output;
    ExpectRecorded(DriveC() + "/Games/" + kGame);
}

} // namespace
