// Finding the package marker file in real folder trees under the executable's folder, and
// reading the marker file and "gametarvel.dat" into the window's package record.
#include "buildpackage/pathmere/package_info.h"
#include "buildpackage/pathmere/pathmere_wnd.h"

#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"
#include "platform/user/window.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using namespace pathmere;
using testing_support::WriteHostFile;

namespace {

constexpr char kMarker[] = "[info]\r\nmark=1\r\n";

// A UTF-16LE file with its byte-order mark.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

std::wstring Wide(std::string_view ascii) {
    return {ascii.begin(), ascii.end()};
}

// "Pkg/data/x" -> C:\Pkg\data\x
std::wstring WindowsPath(std::string_view relative) {
    std::wstring path = L"C:\\" + Wide(relative);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Entry names of a folder in the order FindFirstFileW lists them, which is the order the
// walk meets them.
std::vector<std::wstring> Listing(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do
        names.emplace_back(found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

// A field of /proc/self/status in KiB, such as "VmRSS:"; -1 when it cannot be read.
long StatusKiB(std::string_view field) {
    char text[4096];
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ssize_t size = fd < 0 ? -1 : read(fd, text, sizeof(text) - 1);
    if (fd >= 0)
        close(fd);
    if (size <= 0)
        return -1;
    std::string_view status(text, static_cast<size_t>(size));
    size_t at = status.find(field);
    return at == std::string_view::npos ? -1 : std::atol(text + at + field.size());
}

// How much the search may add to what the process holds when it starts.
constexpr long kSearchMemoryKiB = 64 * 1024;

struct SearchReport {
    bool found = false;      // the search ended on the expected marker file
    long peakGrowthKiB = -1; // how far the resident size rose above its start
};

// Exit statuses of the searching child besides 0, which has sent its report.
enum ChildExit { kCannotMeasure = 2, kCannotLimit, kCannotReport, kOutOfMemory };

std::string DescribeChildEnd(int status) {
    if (WIFSIGNALED(status))
        return std::string("the child died of ") + strsignal(WTERMSIG(status));
    switch (WEXITSTATUS(status)) {
    case 1:
        return "the child ended with status 1, AddressSanitizer's when it runs out of memory";
    case kCannotMeasure:
        return "the child could not reset its peak resident size";
    case kCannotLimit:
        return "the child could not limit its address space";
    case kOutOfMemory:
        return "the search threw, as it does when it reaches the memory limit";
    default:
        return "the child sent no report, exit status " + std::to_string(WEXITSTATUS(status));
    }
}

[[noreturn]] void RunSearch(CPathmereWnd& window, const std::wstring& marker, int reportFd) {
    alarm(60);
    // Writing 5 sets the peak resident size back to the present one.
    int clear = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (clear < 0 || write(clear, "5", 1) != 1)
        _exit(kCannotMeasure);
    close(clear);
    long startKiB = StatusKiB("VmRSS:");
    rlim_t limit = static_cast<rlim_t>(StatusKiB("VmSize:") + kSearchMemoryKiB) * 1024;
    rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_AS, &bound) != 0)
        _exit(kCannotLimit);
    try {
        FindPackageFolder(window, window.exeFolder);
    } catch (...) { // std::bad_alloc
        _exit(kOutOfMemory);
    }
    SearchReport report{window.GetMarkerFile() == marker, StatusKiB("VmHWM:") - startKiB};
    bool sent = write(reportFd, &report, sizeof(report)) == sizeof(report);
    _exit(sent ? 0 : kCannotReport);
}

// Runs the package search in a child process, so that a search that exhausts memory or
// blocks takes down the child and not the test run. The child's address space may grow
// by kSearchMemoryKiB at most; under AddressSanitizer, whose allocator carves small
// blocks out of space it reserved at start, this holds only for large blocks, and the
// peak resident size is what tells. The alarm only turns a blocked search into a failure.
// Returns nothing, with the reason in `failure`, when the child ended without a report.
std::optional<SearchReport> SearchInChild(CPathmereWnd& window, const std::wstring& marker,
                                          std::string& failure) {
    int channel[2];
    if (pipe(channel) != 0) {
        failure = "no pipe";
        return std::nullopt;
    }
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        RunSearch(window, marker, channel[1]);
    }
    close(channel[1]);
    SearchReport report;
    ssize_t received = child < 0 ? -1 : read(channel[0], &report, sizeof(report));
    close(channel[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        failure = "no child process";
        return std::nullopt;
    }
    if (WIFSIGNALED(status) || WEXITSTATUS(status) != 0 || received != sizeof(report)) {
        failure = DescribeChildEnd(status);
        return std::nullopt;
    }
    return report;
}

bool ListedBefore(const std::vector<std::wstring>& names, const std::wstring& first,
                  const std::wstring& second) {
    return std::find(names.begin(), names.end(), first) <
           std::find(names.begin(), names.end(), second);
}

// A real window whose executable's folder is C:\Pkg\. An install folder is given so that
// creation starts no loader thread of its own.
class PackageInfoTest : public testing_support::TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        window = std::make_unique<CPathmereWnd>(L"C:\\Games\\");
        window->exeFolder = L"C:\\Pkg\\";
        ClearPackage();
    }
    void TearDown() override {
        window.reset();
        TempPrefixTest::TearDown();
    }

    // An empty executable's folder and a window that has found nothing yet.
    void ClearPackage() {
        fs::remove_all(Host("Pkg"));
        fs::create_directories(Host("Pkg"));
        window->StorePackageLocation(L"", L"");
    }

    std::string Host(std::string_view relative) const {
        return DriveC() + "/" + std::string(relative);
    }
    void Write(std::string_view relative, const std::string& bytes) const {
        fs::create_directories(fs::path(Host(relative)).parent_path());
        WriteHostFile(Host(relative), bytes);
    }

    void ExpectFound(const std::wstring& markerFile, const std::wstring& packageFolder) {
        FindPackageFolder(*window, window->exeFolder);
        EXPECT_EQ(window->GetMarkerFile(), markerFile);
        EXPECT_EQ(window->GetPackageFolder(), packageFolder);
    }

    std::unique_ptr<CPathmereWnd> window;
};

TEST_F(PackageInfoTest, MarkerIsFoundDownToThreeFolderLevelsBelowTheExecutable) {
    struct Case {
        const char* marker;
        const wchar_t* packageFolder; // empty when the walk must not reach it
    } const cases[] = {
        {"Pkg/m.dat", L"C:\\Pkg\\"},
        {"Pkg/a/m.dat", L"C:\\Pkg\\a\\"},
        {"Pkg/a/b/m.dat", L"C:\\Pkg\\a\\b\\"},
        {"Pkg/a/b/c/m.dat", L"C:\\Pkg\\a\\b\\c\\"},
        {"Pkg/a/b/c/d/m.dat", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.marker);
        ClearPackage();
        Write(c.marker, kMarker);
        std::wstring packageFolder = c.packageFolder;
        ExpectFound(packageFolder.empty() ? L"" : WindowsPath(c.marker), packageFolder);
    }
}

TEST_F(PackageInfoTest, CandidatesAreFilesWhosePathHoldsLowerCaseDatAndAMark) {
    struct Case {
        const char* file;
        std::string content;
        bool found;
    } const cases[] = {
        {"Pkg/game.dat", kMarker, true},
        {"Pkg/GAME.DAT", kMarker, false},
        {"Pkg/data/anything.txt", kMarker, true}, // "dat" in a folder name counts
        {"Pkg/Data/anything.txt", kMarker, false},
        {"Pkg/update.ini", kMarker, true},
        {"Pkg/game.dat", "[info]\r\nmark=\r\nname=x\r\n", false},
        {"Pkg/game.dat", "[other]\r\nmark=1\r\n", false},
        {"Pkg/game.dat", Utf16Le(u"[INFO]\r\nMARK=是\r\n"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.file << ", row " << &c - cases);
        ClearPackage();
        Write(c.file, c.content);
        std::wstring marker = WindowsPath(c.file);
        ExpectFound(c.found ? marker : L"",
                    c.found ? marker.substr(0, marker.rfind(L'\\') + 1) : L"");
    }
}

TEST_F(PackageInfoTest, NoEntryNameLeadsTheSearchOutOfTheExecutablesFolder) {
    // Host names may hold backslashes: joined to "C:\Pkg\" this file would name
    // C:\x.dat and this folder C:\.
    WriteHostFile(DriveC() + "/x.dat", kMarker);
    Write("Pkg/..\\x.dat", kMarker);
    Write("Pkg/..\\../keep", "");
    ASSERT_TRUE(fs::exists(Host("Pkg/..\\x.dat")));
    ExpectFound(L"", L"");
}

TEST_F(PackageInfoTest, WhatLiesBesideTheMarkerNeitherExhaustsMemoryNorBlocks) {
    constexpr auto kHuge = std::uintmax_t{4} << 30;
    auto sparse = [&](std::string_view relative) {
        Write(relative, "");
        fs::resize_file(Host(relative), kHuge);
    };
    struct Case {
        const char* description;
        std::function<void()> plant;
    } const cases[] = {
        {"4 GiB archive and x.dat",
         [&] {
             sparse("Pkg/data/#MORLAN#");
             sparse("Pkg/data/x.dat");
             sparse("Pkg/data/game/#MORLAN#");
         }},
        {"FIFO named data.dat",
         [&] { ASSERT_EQ(mkfifo(Host("Pkg/data/data.dat").c_str(), 0600), 0); }},
        {"device", [&] { fs::create_symlink("/dev/zero", Host("Pkg/data/zero.dat")); }},
        {"link loops",
         [&] {
             // In the marker's own folder: a marker met through the link is then
             // replaced by the one beside it, whatever the listing order.
             fs::create_symlink(".", Host("Pkg/data/game/loop"));
             fs::create_symlink("self.dat", Host("Pkg/data/self.dat"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ClearPackage();
        // The marker lies one folder down, so that every entry of "data" is met before or
        // after it whatever order the host lists them in.
        Write("Pkg/data/game/m.dat", kMarker);
        c.plant();

        std::string failure;
        std::optional<SearchReport> report =
            SearchInChild(*window, L"C:\\Pkg\\data\\game\\m.dat", failure);
        if (!report) {
            ADD_FAILURE() << failure;
            continue;
        }
        EXPECT_TRUE(report->found);
        EXPECT_LT(report->peakGrowthKiB, kSearchMemoryKiB);
    }
}

TEST_F(PackageInfoTest, FirstMarkerFileInAFolderEndsItsScan) {
    Write("Pkg/a.dat", kMarker);
    Write("Pkg/b.dat", kMarker);
    bool aFirst = ListedBefore(Listing(L"C:\\Pkg"), L"a.dat", L"b.dat");
    ExpectFound(aFirst ? L"C:\\Pkg\\a.dat" : L"C:\\Pkg\\b.dat", L"C:\\Pkg\\");
}

TEST_F(PackageInfoTest, LaterSubfolderReplacesAnEarlierOne) {
    Write("Pkg/one/m.dat", kMarker);
    Write("Pkg/two/m.dat", kMarker);
    bool oneFirst = ListedBefore(Listing(L"C:\\Pkg"), L"one", L"two");
    std::wstring last = oneFirst ? L"C:\\Pkg\\two\\" : L"C:\\Pkg\\one\\";
    ExpectFound(last + L"m.dat", last);
}

TEST_F(PackageInfoTest, ExecutablesFolderWinsOverASubfolderInEitherOrder) {
    // The host decides the listing order (by creation or by a hash of the name), so pairs
    // with fresh names, made in alternating order, are tried until it is the wanted one.
    // Returns the marker file made in the executable's folder.
    auto arrange = [&](bool subfolderFirst) -> std::string {
        for (int attempt = 0; attempt < 32; ++attempt) {
            std::string subfolder = "sub" + std::to_string(attempt);
            std::string file = "pkg" + std::to_string(attempt) + ".dat";
            for (int step = 0; step < 2; ++step) {
                if ((step + attempt) % 2 == 0)
                    Write("Pkg/" + subfolder + "/inner.dat", kMarker);
                else
                    Write("Pkg/" + file, kMarker);
            }
            bool listedFirst = ListedBefore(Listing(L"C:\\Pkg"), Wide(subfolder), Wide(file));
            if (listedFirst == subfolderFirst)
                return file;
            ClearPackage();
        }
        return {};
    };
    for (bool subfolderFirst : {true, false}) {
        SCOPED_TRACE(subfolderFirst ? "subfolder listed first" : "file listed first");
        ClearPackage();
        std::string file = arrange(subfolderFirst);
        ASSERT_FALSE(file.empty()) << "the host never listed the two in this order";
        ExpectFound(WindowsPath("Pkg/" + file), L"C:\\Pkg\\");
    }
}

TEST_F(PackageInfoTest, LoadReadsBothFilesIntoAFreshRecord) {
    const std::u16string longName(300, u'名');
    Write("Pkg/data/game.dat", Utf16Le(u"[info]\r\nmark=1\r\nname=测试游戏包\r\n"));
    Write("Pkg/data/gametarvel.dat",
          Utf16Le(u"[main]\r\nFileName=游戏\\启动.exe\r\nGameName=" + longName +
                  u"\r\nCanShu=-window\r\nGameId=4711\r\nico=图标.ico\r\nchannel=qz\r\n"));
    window->StorePackageInfo({L"old", L"old", L"old", L"old", L"old", L"old", L"", L"", L""});

    LoadPackageInfo(*window);

    EXPECT_EQ(window->GetMarkerFile(), L"C:\\Pkg\\data\\game.dat");
    EXPECT_EQ(window->GetPackageFolder(), L"C:\\Pkg\\data\\");
    PackageInfo info = window->GetPackageInfo();
    EXPECT_EQ(info.name, L"测试游戏包");
    EXPECT_EQ(info.GameName, std::wstring(259, L'名'));
    EXPECT_EQ(info.FileName, L"游戏\\启动.exe");
    EXPECT_EQ(info.GameId, L"4711");
    EXPECT_EQ(info.ico, L"图标.ico");
    EXPECT_EQ(info.CanShu, L"-window");
    EXPECT_EQ(info.sizeText, L"未知");
    EXPECT_EQ(info.popularityText, L"未知");
    EXPECT_EQ(info.languageText, L"简体中文");
}

TEST_F(PackageInfoTest, WhatIsMissingComesOutEmpty) {
    using Fields = std::array<std::wstring, 6>; // name, GameName, FileName, GameId, ico, CanShu
    struct Case {
        const char* description;
        const char* marker;      // null: no marker file at all
        const char* information; // null: no "gametarvel.dat"
        Fields expected;
    } const cases[] = {
        {"no marker file", nullptr, "[main]\r\nFileName=a.exe\r\n", {}},
        {"no information file", "[info]\r\nmark=1\r\nname=Demo\r\n", nullptr, {L"Demo"}},
        {"no FileName",
         "[info]\r\nmark=1\r\n",
         "[main]\r\nGameName=Demo\r\nGameId=7\r\n",
         {L"", L"Demo", L"", L"7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        ClearPackage();
        if (c.marker)
            Write("Pkg/pkg.dat", c.marker);
        if (c.information)
            Write("Pkg/gametarvel.dat", c.information);
        // A stale record must not show through: the record is replaced, not merged.
        window->StorePackageInfo({L"x", L"x", L"x", L"x", L"x", L"x", L"x", L"x", L"x"});

        LoadPackageInfo(*window);

        EXPECT_EQ(window->GetMarkerFile(), c.marker ? L"C:\\Pkg\\pkg.dat" : L"");
        EXPECT_EQ(window->GetPackageFolder(), c.marker ? L"C:\\Pkg\\" : L"");
        PackageInfo info = window->GetPackageInfo();
        EXPECT_EQ(
            Fields({info.name, info.GameName, info.FileName, info.GameId, info.ico, info.CanShu}),
            c.expected);
        EXPECT_EQ(info.sizeText + L"," + info.popularityText + L"," + info.languageText,
                  L"未知,未知,简体中文");
    }
}

TEST_F(PackageInfoTest, LoaderThreadPostsPackageInformationReadOnceTheRecordIsStored) {
    Write("Pkg/pkg.dat", kMarker);
    Write("Pkg/gametarvel.dat", "[main]\r\nGameName=Demo\r\n");

    auto thread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &PackageInfoThreadProc, window.get(), 0, nullptr));
    ASSERT_NE(thread, nullptr);
    std::unique_ptr<void, decltype(&CloseHandle)> closer(thread, &CloseHandle);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);

    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, window->GetSafeHwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(message.hwnd, window->GetSafeHwnd());
    EXPECT_EQ(message.message, 2031u);
    EXPECT_EQ(message.wParam, 0u);
    EXPECT_EQ(message.lParam, 0);
    EXPECT_EQ(window->GetPackageInfo().GameName, L"Demo");
    EXPECT_FALSE(PeekMessageW(&message, window->GetSafeHwnd(), 0, 0, PM_REMOVE));
}

} // namespace
