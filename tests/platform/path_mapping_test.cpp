#include "platform/last_error.h"
#include "platform/path_mapping.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

using namespace testing_support;

namespace {

// Changes the process's current folder for one scope.
class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::string& folder) {
        char buffer[PATH_MAX];
        saved = getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~ScopedCurrentFolder() { (void)chdir(saved.c_str()); }

private:
    std::string saved;
};

class PathMappingTest : public TempPrefixTest {};

TEST_F(PathMappingTest, ExistingComponentsAreFoundWithoutRegardToCase) {
    WriteHostFile(DriveC() + "/Game/Data/A.TXT", "a");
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
    EXPECT_EQ(platform::WindowsToHostPath(L"sub\\f.txt"), DriveC() + "/users/sub/f.txt");

    SetLastError(0);
    EXPECT_EQ(platform::WindowsToHostPath(L"Q:\\x"), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(platform::WindowsToHostPath(L"\\\\server\\share"), std::nullopt);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(PathMappingTest, HostPathsGoThroughTheLongestDriveTarget) {
    const std::string games = folder.Path() + "/games";
    mkdir(games.c_str(), 0755);
    ASSERT_EQ(symlink(games.c_str(), (Root() + "/dosdevices/d:").c_str()), 0);

    const std::wstring tempFolder = platform::HostToWindowsPath(folder.Path());
    ASSERT_EQ(tempFolder.substr(0, 3), L"Z:\\");

    EXPECT_EQ(platform::HostToWindowsPath(DriveC() + "/users"), L"C:\\users");
    EXPECT_EQ(platform::HostToWindowsPath(DriveC()), L"C:\\");
    EXPECT_EQ(platform::HostToWindowsPath(Root() + "/dosdevices/c:/windows/"), L"C:\\windows");
    EXPECT_EQ(platform::HostToWindowsPath(games + "/new/游戏"), L"D:\\new\\游戏");
    EXPECT_EQ(platform::HostToWindowsPath(folder.Path() + "/gamesX"), tempFolder + L"\\gamesX");
    EXPECT_EQ(platform::HostToWindowsPath("/"), L"Z:\\");

    // Both directions agree on a file that is not there yet.
    EXPECT_EQ(platform::WindowsToHostPath(L"D:\\new\\游戏"), games + "/new/游戏");

    ScopedCurrentFolder inside(DriveC() + "/windows");
    EXPECT_EQ(platform::HostToWindowsPath("../users/x"), L"C:\\users\\x");
}

} // namespace
