/*
 * Tests the mapping between Windows paths and host paths under a temporary prefix.
 * WindowsToHostPath matches each component without regard to case, prefers an exact spelling and
 * keeps the asked spelling for components that do not exist. FullWindowsPath normalises dots,
 * separators and relative forms against the current folder. HostToWindowsPath goes through the
 * drive whose target is the longest prefix, with Z: for the root. The later tests count folder
 * reads with DirectoryScanCount, showing that the file calls keep known folder names current,
 * across threads as well, while changes made on the host outside the file calls are still seen.
 */
#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/profile_api.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace testing_support;

namespace {

// Changes the process's current folder for one scope.
class ScopedCurrentFolder {
public:
    // Falls back to "/" if the current folder cannot be read, so the destructor always has a place
    // to return to.
    explicit ScopedCurrentFolder(const std::string& folder) {
        char buffer[PATH_MAX];
        saved = getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    // A destructor cannot report failure, so chdir's result is discarded explicitly.
    ~ScopedCurrentFolder() { std::ignore = chdir(saved.c_str()); }

private:
    std::string saved;
};

class PathMappingTest : public TempPrefixTest {};

TEST_F(PathMappingTest, ExistingComponentsAreFoundWithoutRegardToCase) {
    WriteHostFile(DriveC() + "/Game/Data/A.TXT", "a");
    // Two folders that differ only in case, for the cases where the exact spelling must win.
    mkdir((DriveC() + "/x").c_str(), 0755);
    mkdir((DriveC() + "/X").c_str(), 0755);

    struct Case {
        const wchar_t* windows;
        std::string host;
    } cases[] = {
        {L"C:\\game\\data\\a.txt", "/Game/Data/A.TXT"},
        {L"c:/GAME/data/A.txt", "/Game/Data/A.TXT"},
        // Missing levels keep their spelling, so new files are created as spelled.
        {L"C:\\game\\New\\File.txt", "/Game/New/File.txt"},
        // The exact spelling wins where several case variants exist.
        {L"C:\\x", "/x"},
        {L"C:\\X", "/X"},
        {L"C:\\game\\data\\", "/Game/Data/"},
        {L"C:\\", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::WindowsToHostPath(c.windows), DriveC() + c.host) << c.host;
}

TEST_F(PathMappingTest, FullPathsAreNormalised) {
    mkdir((DriveC() + "/users/work").c_str(), 0755);
    ScopedCurrentFolder inside(DriveC() + "/users/work");
    struct Case {
        const wchar_t* path;
        const wchar_t* full;
    } cases[] = {
        {L"c:/a/./b/../c", L"C:\\a\\c"},
        {L"C:\\a\\\\b\\", L"C:\\a\\b\\"},
        {L"C:\\..\\..", L"C:\\"},
        {L"C:\\a..\\b ", L"C:\\a\\b"},
        {L"\\\\?\\C:\\x", L"C:\\x"},
        {L"sub\\f.txt", L"C:\\users\\work\\sub\\f.txt"},
        {L"..\\f.txt", L"C:\\users\\f.txt"},
        {L"\\top", L"C:\\top"},
        {L"C:rel", L"C:\\users\\work\\rel"},
        {L"D:rel", L"D:\\rel"},
        {L"", L""},
        {L"\\\\server\\share\\f", L""},
        {L"1:\\x", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::FullWindowsPath(c.path), c.full)
            << platform::FullWindowsPath(c.path).size();
}

TEST_F(PathMappingTest, RelativeAndMissingDrivePaths) {
    ScopedCurrentFolder inside(DriveC() + "/users");
    // A relative Windows path resolves through the host's current folder.
    EXPECT_EQ(platform::WindowsToHostPath(L"sub\\f.txt"), DriveC() + "/users/sub/f.txt");

    SetLastError(0);
    // Q: has no drive link, so the lookup reports ERROR_PATH_NOT_FOUND, while a UNC name gives
    // ERROR_INVALID_NAME.
    EXPECT_EQ(platform::WindowsToHostPath(L"Q:\\x"), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::WindowsToHostPath(L"\\\\server\\share"), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(PathMappingTest, HostPathsGoThroughTheLongestDriveTarget) {
    const std::string games = folder.Path() + "/games";
    mkdir(games.c_str(), 0755);
    // D: now targets a folder that Z:, the drive for "/", also reaches; the longer target, D:,
    // must win.
    ASSERT_EQ(symlink(games.c_str(), (Root() + "/dosdevices/d:").c_str()), 0);

    const std::wstring tempFolder = platform::HostToWindowsPath(folder.Path());
    // The temp folder itself maps only through Z:.
    ASSERT_EQ(tempFolder.substr(0, 3), L"Z:\\");

    EXPECT_EQ(platform::HostToWindowsPath(DriveC() + "/users"), L"C:\\users");
    EXPECT_EQ(platform::HostToWindowsPath(DriveC()), L"C:\\");
    // A path through the drive link maps to C: as well, and the trailing slash is dropped.
    EXPECT_EQ(platform::HostToWindowsPath(Root() + "/dosdevices/c:/windows/"), L"C:\\windows");
    EXPECT_EQ(platform::HostToWindowsPath(games + "/new/游戏"), L"D:\\new\\游戏");
    // "gamesX" begins with the text "games" but is not inside that folder, so it stays on Z:.
    EXPECT_EQ(platform::HostToWindowsPath(folder.Path() + "/gamesX"), tempFolder + L"\\gamesX");
    EXPECT_EQ(platform::HostToWindowsPath("/"), L"Z:\\");

    // Both directions agree on a file that is not there yet.
    EXPECT_EQ(platform::WindowsToHostPath(L"D:\\new\\游戏"), games + "/new/游戏");

    ScopedCurrentFolder inside(DriveC() + "/windows");
    // The relative host path resolves against the current folder, C:\windows.
    EXPECT_EQ(platform::HostToWindowsPath("../users/x"), L"C:\\users\\x");
}

// CREATE_NEW fails if the file already exists. The handle is closed at once, and the result is
// true only if both creation and closing succeed.
bool CreateNewFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE && CloseHandle(file);
}

// Fills a new folder with `count` files, folders and copies through the file calls, and
// removes every other file again, each name checked first as an installer does; then
// looks every name up in another case. The folder reads that cost.
std::uint64_t ScansToFillFolder(const std::wstring& folder, const std::string& hostFolder,
                                int count) {
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // Read after the folder is created, so only the reads caused by the two loops are counted.
    std::uint64_t before = platform::DirectoryScanCount();
    for (int i = 0; i < count; ++i) {
        std::wstring file = folder + L"\\File" + std::to_wstring(i) + L".dat";
        std::wstring copy = folder + L"\\Copy" + std::to_wstring(i) + L".dat";
        std::wstring subfolder = folder + L"\\Dir" + std::to_wstring(i);
        EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
        EXPECT_TRUE(CreateNewFile(file));
        EXPECT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
        EXPECT_TRUE(CopyFileW(file.c_str(), copy.c_str(), TRUE));
        // Every odd-numbered file is deleted again after being copied.
        if (i % 2 == 1) {
            EXPECT_TRUE(DeleteFileW(file.c_str()));
        }
    }
    for (int i = 0; i < count; ++i) {
        std::string number = std::to_string(i);
        std::wstring wide = std::to_wstring(i);
        // A removed file is not found in another case, and keeps the spelling asked for.
        std::string file = i % 2 == 1 ? "/file" + number + ".DAT" : "/File" + number + ".dat";
        EXPECT_EQ(platform::WindowsToHostPath(folder + L"\\file" + wide + L".DAT"),
                  hostFolder + file);
        EXPECT_EQ(platform::WindowsToHostPath(folder + L"\\COPY" + wide + L".dat"),
                  hostFolder + "/Copy" + number + ".dat");
        EXPECT_EQ(platform::WindowsToHostPath(folder + L"\\dir" + wide),
                  hostFolder + "/Dir" + number);
    }
    return platform::DirectoryScanCount() - before;
}

TEST_F(PathMappingTest, FolderReadsDoNotGrowWithTheFilesMadeInIt) {
    std::uint64_t small = ScansToFillFolder(L"C:\\small", DriveC() + "/small", 100);
    std::uint64_t large = ScansToFillFolder(L"C:\\large", DriveC() + "/large", 1000);
    // 100 and 1000 rounds must cost the same number of reads, at most one, so the cost does not
    // grow with the files made.
    EXPECT_EQ(small, large);
    EXPECT_LE(large, 1u);
}

TEST_F(PathMappingTest, ThreadsFillingOneFolderDoNotMakeItReadAgain) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\shared", nullptr));
    // Looking up a missing name makes the folder be read once before counting starts.
    platform::WindowsToHostPath(L"C:\\shared\\NOT-THERE"); // reads the folder
    std::uint64_t before = platform::DirectoryScanCount();
    constexpr int kThreads = 4;
    constexpr int kFilesEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kFilesEach; ++i) {
                std::wstring name =
                    L"C:\\shared\\T" + std::to_wstring(t) + L"-" + std::to_wstring(i);
                // Four threads check and create names at once; the count must stay unchanged
                // afterwards.
                EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
                EXPECT_TRUE(CreateNewFile(name));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(platform::DirectoryScanCount(), before);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kFilesEach; ++i) {
            std::string name = std::to_string(t) + "-" + std::to_string(i);
            // A lower-case "t" must find the upper-case "T" files, and finding them causes no
            // read.
            EXPECT_EQ(platform::WindowsToHostPath(L"C:\\shared\\t" + platform::Utf8ToWide(name)),
                      DriveC() + "/shared/T" + name);
        }
    }
}

TEST_F(PathMappingTest, EachChangeOfOursKeepsTheFolderNamesCurrent) {
    WriteHostFile(DriveC() + "/game/Old.txt", "old");
    struct Case {
        const char* what;
        std::function<bool()> change;
        const wchar_t* lookup;
        std::string host; // under drive C
    } cases[] = {
        {"new file", [] { return CreateNewFile(L"C:\\game\\Made.txt"); }, L"C:\\game\\MADE.TXT",
         "/game/Made.txt"},
        {"new folder", [] { return CreateDirectoryW(L"C:\\game\\Sub", nullptr) != FALSE; },
         L"C:\\game\\SUB", "/game/Sub"},
        {"copy", [] { return CopyFileW(L"C:\\game\\old.txt", L"C:\\game\\Copied.txt", TRUE) != 0; },
         L"C:\\game\\copied.TXT", "/game/Copied.txt"},
        {"profile",
         [] { return WritePrivateProfileStringW(L"s", L"k", L"v", L"C:\\game\\Prof.ini") != 0; },
         L"C:\\game\\PROF.INI", "/game/Prof.ini"},
        {"removal", [] { return DeleteFileW(L"C:\\game\\OLD.txt") != FALSE; }, L"C:\\game\\old.TXT",
         "/game/old.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A lookup in another case reads the folder, if its names are not known yet.
        platform::WindowsToHostPath(L"C:\\game\\NOT-THERE");
        std::uint64_t before = platform::DirectoryScanCount();
        // After each change, the other-case lookup must find its name without a further read. For
        // the removal, the asked spelling "old.TXT" comes back because Old.txt is gone.
        ASSERT_TRUE(c.change());
        EXPECT_EQ(platform::WindowsToHostPath(c.lookup), DriveC() + c.host);
        EXPECT_EQ(platform::DirectoryScanCount(), before);
    }
}

TEST_F(PathMappingTest, ChangesMadeOutsideTheLayerAreSeen) {
    const std::string game = DriveC() + "/game";
    mkdir(game.c_str(), 0755);
    auto lookup = [](const wchar_t* path) { return platform::WindowsToHostPath(path); };
    // late.txt does not exist yet, so the asked spelling comes back.
    EXPECT_EQ(lookup(L"C:\\game\\late.txt"), game + "/late.txt"); // reads the folder

    WriteHostFile(game + "/Late.TXT", "late");
    // A file written directly on the host, not through the file calls, is found with its real
    // case.
    EXPECT_EQ(lookup(L"C:\\game\\late.txt"), game + "/Late.TXT");

    // Right after a change of ours, which is known without reading the folder.
    ASSERT_TRUE(CreateNewFile(L"C:\\game\\ours.txt"));
    WriteHostFile(game + "/Theirs.TXT", "theirs");
    // A file the host adds right after one of ours is still found.
    EXPECT_EQ(lookup(L"C:\\game\\THEIRS.txt"), game + "/Theirs.TXT");

    // Another process's file, and one it removes.
    ASSERT_EQ(std::system(("touch '" + game + "/Proc.TXT' && rm '" + game + "/Late.TXT'").c_str()),
              0);
    EXPECT_EQ(lookup(L"C:\\game\\proc.txt"), game + "/Proc.TXT");
    // With Late.TXT removed, the asked spelling comes back.
    EXPECT_EQ(lookup(L"C:\\game\\late.txt"), game + "/late.txt");

    // The folder replaced by another of the same name.
    ASSERT_EQ(rename(game.c_str(), (DriveC() + "/gone").c_str()), 0);
    WriteHostFile(game + "/Fresh.TXT", "fresh");
    EXPECT_EQ(lookup(L"C:\\game\\proc.txt"), game + "/proc.txt");
    EXPECT_EQ(lookup(L"C:\\game\\fresh.txt"), game + "/Fresh.TXT");
}

TEST_F(PathMappingTest, OfSeveralCaseVariantsTheSameOneAnswersWhateverTheirOrder) {
    const char* variants[] = {"fOo", "Foo", "FOO", "foO"};
    for (const char* folder : {"/one", "/two"}) {
        for (const char* name : variants)
            WriteHostFile(DriveC() + folder + "/" + name, name);
        // Reversing between the two folders writes the variants in opposite orders, so the answer
        // cannot depend on creation order.
        std::reverse(std::begin(variants), std::end(variants));
    }
    // Byte order puts upper case first.
    EXPECT_EQ(platform::WindowsToHostPath(L"C:\\one\\foo"), DriveC() + "/one/FOO");
    EXPECT_EQ(platform::WindowsToHostPath(L"C:\\two\\foo"), DriveC() + "/two/FOO");
    // The exact spelling still wins.
    EXPECT_EQ(platform::WindowsToHostPath(L"C:\\two\\Foo"), DriveC() + "/two/Foo");
    ASSERT_TRUE(DeleteFileW(L"C:\\one\\FOO"));
    // In byte order the variants sort "FOO" < "Foo" < "fOo" < "foO", so once FOO is gone, "Foo"
    // answers.
    EXPECT_EQ(platform::WindowsToHostPath(L"C:\\one\\foo"), DriveC() + "/one/Foo");
}

} // namespace
