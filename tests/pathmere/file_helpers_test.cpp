/*
 * Checks pathmere's file and path helpers against a temporary prefix, reaching drive C through
 * DriveC() on the host side. The tests cover the module's own path, existence checks, building
 * folder trees, writing an embedded resource out to a file, measuring path depth and turning
 * package names into one safe path component. Each test looks at both sides: the Windows path goes
 * into the helper, and the host filesystem is read back to see what it did.
 */
#include "buildpackage/pathmere/file_helpers.h"

#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/resources.h"
#include "support/resident_memory.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pathmere;
using testing_support::HostPathExists;
using testing_support::ReadHostFile;
using testing_support::WriteHostFile;

namespace {

// Adds nothing to TempPrefixTest; each test gets DriveC() and Root() from it.
class FileHelpersTest : public testing_support::TempPrefixTest {};

// Makes a folder the current one for a scope, for relative paths.
class CurrentFolder {
public:
    // The old folder is saved before the change so the destructor can restore it. The folder is
    // made first because fs::current_path throws on a missing one.
    explicit CurrentFolder(const std::string& folder) : previous(fs::current_path()) {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    // Runs even when an ASSERT leaves the test early, so later tests do not start inside a removed
    // folder.
    ~CurrentFolder() { fs::current_path(previous); }

private:
    fs::path previous;
};

TEST_F(FileHelpersTest, ModulePathLiesInTheModuleDirectory) {
    std::wstring path, directory;
    GetModuleFilePath(path);
    GetModuleDirectory(directory);

    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), L'\\');
    EXPECT_EQ(path.substr(0, directory.size()), directory);
    // With no backslash after the directory's length, the rest of the path is a bare file name
    // directly in that directory.
    EXPECT_EQ(path.find(L'\\', directory.size()), std::wstring::npos);
    EXPECT_TRUE(path.starts_with(L"Z:\\") || path.starts_with(L"C:\\"));

    auto host = platform::WindowsToHostPath(path);
    ASSERT_TRUE(host);
    // Mapping the path back to the host must reach the running executable itself.
    EXPECT_TRUE(fs::equivalent(*host, "/proc/self/exe"));
}

TEST_F(FileHelpersTest, ExistenceChecksTellFilesFromFolders) {
    WriteHostFile(DriveC() + "/file.txt", "x");
    fs::create_directory(DriveC() + "/Folder");
    // FileExists is true for a folder too, as the Folder rows show, so only DirectoryExists tells
    // the two apart. An empty path is false for both.
    struct Case {
        const wchar_t* path;
        bool file;
        bool directory;
    } cases[] = {
        {L"C:\\file.txt", true, false}, {L"C:\\Folder", true, true},
        {L"C:\\folder", true, true}, // found as Windows finds it, without regard to case
        {L"C:\\missing", false, false}, {L"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path '" << c.path << "'");
        EXPECT_EQ(FileExists(c.path), c.file);
        EXPECT_EQ(DirectoryExists(c.path), c.directory);
    }
}

TEST_F(FileHelpersTest, CreateDirectoryTreeMakesEveryMissingLevel) {
    struct Case {
        const wchar_t* path;
        const char* deepest; // host path under drive_c that must now exist
    } cases[] = {
        {L"C:\\A\\B\\C", "/A/B/C"},
        {L"C:\\D\\E\\", "/D/E"},
        {L"C:\\A\\B\\F", "/A/B/F"}, // existing levels are passed over
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path '" << c.path << "'");
        // The rows share one prefix and run in order, so the third finds C:\A\B already made by
        // the first.
        EXPECT_TRUE(CreateDirectoryTree(c.path));
        EXPECT_TRUE(fs::is_directory(DriveC() + c.deepest));
    }
}

TEST_F(FileHelpersTest, CreateDirectoryTreeOnAMissingDriveMakesNothing) {
    CurrentFolder inside(DriveC() + "/work");
    // The call succeeds even though nothing is made: no q: drive link appears, and nothing lands
    // in the current folder.
    EXPECT_TRUE(CreateDirectoryTree(L"Q:\\A\\B"));
    EXPECT_FALSE(HostPathExists(Root() + "/dosdevices/q:"));
    EXPECT_TRUE(fs::is_empty(DriveC() + "/work")); // not taken as a relative path
}

TEST_F(FileHelpersTest, CreateDirectoryTreeNeverMakesTheFirstComponent) {
    CurrentFolder inside(DriveC() + "/work");
    // Both calls report success while work/A is missing, because the first component is only used,
    // never made.
    EXPECT_TRUE(CreateDirectoryTree(L"A\\B"));
    EXPECT_TRUE(CreateDirectoryTree(L"A\\B\\C"));
    EXPECT_FALSE(HostPathExists(DriveC() + "/work/A"));

    // With the first component present, the rest is made below it.
    fs::create_directory(DriveC() + "/work/A");
    EXPECT_TRUE(CreateDirectoryTree(L"A\\B\\C"));
    EXPECT_TRUE(fs::is_directory(DriveC() + "/work/A/B/C"));
}

TEST_F(FileHelpersTest, WriteResourceToFileReplacesAnExistingFile) {
    const std::string target = DriveC() + "/Pkg/7z.dll";
    // Five million bytes is more than the library's size, so a write that failed to truncate would
    // leave trailing 'x' bytes and the comparison would fail.
    WriteHostFile(target, std::string(5'000'000, 'x')); // longer than the library
    EXPECT_TRUE(WriteResourceToFile(L"C:\\Pkg\\7z.dll", L"DLL", 147));
    EXPECT_EQ(ReadHostFile(target), ReadHostFile("/usr/lib/p7zip/7z.so"));
}

// A first install writes the library from the executable's own pages; they do not stay
// resident through the extraction that follows.
TEST_F(FileHelpersTest, WriteResourceToFileLeavesTheLibraryOutOfMemory) {
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(147), L"DLL");
    const void* bytes = LockResource(LoadResource(nullptr, resource));
    const auto library = static_cast<long long>(SizeofResource(nullptr, resource));
    fs::create_directories(DriveC() + "/Pkg");
    // Measures the resident bytes of the mapping that holds the resource, before the write. The
    // growth afterwards must stay under half the library's size.
    const long long before = testing_support::ResidentBytesOfMappingAt(bytes);
    ASSERT_TRUE(WriteResourceToFile(L"C:\\Pkg\\7z.dll", L"DLL", 147));
    EXPECT_LT(testing_support::ResidentBytesOfMappingAt(bytes) - before, library / 2);
}

TEST_F(FileHelpersTest, WriteResourceToFileFailsOnAFileOpenWithoutSharing) {
    const std::string target = DriveC() + "/held.bin";
    WriteHostFile(target, "held contents");
    // A share mode of 0 denies every other open, including the helper's.
    HANDLE held = CreateFileW(L"C:\\held.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_FALSE(WriteResourceToFile(L"C:\\held.bin", L"FILE", 153));
    // The failed write must leave the held file's bytes untouched.
    EXPECT_EQ(ReadHostFile(target), "held contents");
    CloseHandle(held);

    // The helper does not make a missing parent folder, so this write fails.
    EXPECT_FALSE(WriteResourceToFile(L"C:\\no such folder\\x.bin", L"FILE", 153));
}

// Every row fits counting the backslashes after the root's length, less one, never below zero. For
// example, root "D:\Games" has 8 characters, which leaves "\Sub\Inner\Deep": 3 backslashes, so
// depth 2.
TEST(GetPathDepth, CountsLevelsBelowTheFirstUnderTheRoot) {
    struct Case {
        const wchar_t* path;
        const wchar_t* root;
        int depth;
    } cases[] = {
        {L"D:\\Games", L"D:\\Games", 0},
        {L"D:\\Games\\Sub", L"D:\\Games", 0},
        {L"D:\\Games\\Sub\\Inner", L"D:\\Games", 1},
        {L"D:\\Games\\Sub\\Inner\\Deep", L"D:\\Games", 2},
        {L"D:\\Games\\", L"D:\\Games\\", 0},
        {L"D:\\Games\\Sub", L"D:\\Games\\", 0},
        {L"D:\\Games\\Sub\\Inner", L"D:\\Games\\", 0},
        {L"D:\\Games\\Sub\\Inner\\Deep", L"D:\\Games\\", 1},
        // Only the root's length is used; the texts are not compared.
        {L"E:\\Other\\Sub\\Inner", L"D:\\Games", 1},
        {L"D:\\Games/Sub/Inner", L"D:\\Games", 0}, // a slash is no separator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "path '" << c.path << "' root '" << c.root << "'");
        EXPECT_EQ(GetPathDepth(c.path, c.root), c.depth);
    }
}

} // namespace

// Separators, colons and control characters each become '_'. Dots survive when other text follows
// them, but a name made only of dots and spaces becomes empty.
TEST(AsPathComponent, PackageNamesBecomeOneComponent) {
    struct Case {
        const wchar_t* name;
        const wchar_t* component;
    } cases[] = {
        {L"星际矿工", L"星际矿工"},
        {L"Game v1.2 (Final)", L"Game v1.2 (Final)"},
        {L"..\\..\\..\\escaped", L".._.._.._escaped"},
        {L"a/b", L"a_b"},
        {L"C:evil", L"C_evil"},
        {L"\\", L"_"},
        {L"tab\there\nline", L"tab_here_line"},
        // Names Windows would trim to the folder itself or to its parent.
        {L"..", L""},
        {L" . ", L""},
        {L"", L""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AsPathComponent(c.name), c.component) << platform::WideToUtf8(c.name);
}
