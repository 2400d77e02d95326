/*
 * Tests the Windows-style file search calls over a temporary drive C, where the fixture recreates
 * C:\dir before each test with five five-byte files and an empty folder named sub. Search runs one
 * whole FindFirstFileW, FindNextFileW and FindClose cycle and returns the names in the order they
 * were reported. Sorted puts them in wide-character order, so the matching tests do not depend on
 * listing order. The tests cover case-insensitive wildcards, where the dot entries appear, host
 * names that cannot be listed, the attributes, size and times in a find record, lookups through
 * other letter cases, and the error code of each failed search.
 */
#include "platform/host/last_error.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using Names = std::vector<std::wstring>;

// Every name a search reports, in its order; empty when the search finds nothing.
Names Search(const std::wstring& pattern) {
    // FindFirstFileW already fills data with the first match, so the do-while stores that name
    // before the first FindNextFileW call.
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(pattern.c_str(), &data);
    if (search == INVALID_HANDLE_VALUE)
        return {};
    Names names;
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(search, &data));
    // Checking the last error separates a listing that ran to its end from one cut short by a
    // failure.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(search));
    return names;
}

// Sorting by wide-character value puts upper case before lower case and dots before letters, e.g.
// "." < ".." < ".hidden" < "B.TXT" < "a.txt"; the expected lists below are written in that order.
Names Sorted(Names names) {
    std::sort(names.begin(), names.end());
    return names;
}

class FindFileTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        // Each file holds the five bytes "12345", which FindDataCarriesAttributesSizeAndTimes
        // expects as its size.
        for (const char* name : {"a.txt", "B.TXT", "readme", ".hidden", "x.tar.gz"})
            WriteHostFile(DriveC() + "/dir/" + name, "12345");
        std::filesystem::create_directory(DriveC() + "/dir/sub");
    }
};

TEST_F(FindFileTest, WildcardsMatchWithoutRegardToCase) {
    struct Case {
        const wchar_t* pattern;
        Names names; // sorted
    };
    const Case cases[] = {
        {L"*", {L".", L"..", L".hidden", L"B.TXT", L"a.txt", L"readme", L"sub", L"x.tar.gz"}},
        {L"*.*", {L".", L"..", L".hidden", L"B.TXT", L"a.txt", L"readme", L"sub", L"x.tar.gz"}},
        {L"*.txt", {L"B.TXT", L"a.txt"}},
        {L"?.TxT", {L"B.TXT", L"a.txt"}},
        {L"b.*", {L"B.TXT"}},
        {L"READ*", {L"readme"}},
        {L"readme.*", {L"readme"}},
        {L"*.gz", {L"x.tar.gz"}},
        {L"x*t*z", {L"x.tar.gz"}},
        {L"A.TXT", {L"a.txt"}},
        {L".h*", {L".hidden"}},
        {L"??", {L".."}},
        {L"*.none", {}},
        {L"a.txt?", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern);
        // The folder part is written in upper case, so it too must be matched without regard to
        // case.
        EXPECT_EQ(Sorted(Search(L"C:\\DIR\\" + std::wstring(c.pattern))), c.names);
    }
}

TEST_F(FindFileTest, DotEntriesComeFirstExceptAtADriveRoot) {
    Names names = Search(L"C:\\dir\\*");
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], L".");
    EXPECT_EQ(names[1], L"..");

    // At the drive root the listing holds dir but no "." or ".." entry.
    Names root = Search(L"C:\\*");
    EXPECT_NE(std::find(root.begin(), root.end(), L"dir"), root.end());
    EXPECT_EQ(std::find(root.begin(), root.end(), L"."), root.end());
    EXPECT_EQ(std::find(root.begin(), root.end(), L".."), root.end());
}

// A host name may hold a backslash; put after its folder's path it would name another
// entry ("C:\dir\..\x.dat" is C:\x.dat), so a listing leaves it out.
TEST_F(FindFileTest, HostNamesWithABackslashAreNotListed) {
    for (const char* name : {"..\\x.dat", "sub\\a.txt", "a\\", "\\"})
        WriteHostFile(DriveC() + "/dir/" + name, "hidden");
    // A folder named "..\.." on the host must be left out just like the files.
    std::filesystem::create_directory(DriveC() + "/dir/..\\..");
    EXPECT_EQ(Sorted(Search(L"C:\\dir\\*")), Sorted({L".", L"..", L"a.txt", L"B.TXT", L"readme",
                                                     L".hidden", L"x.tar.gz", L"sub"}));
    // "..\x.dat" exists on the host and is the only .dat name there, so an empty result shows that
    // wildcard matching never reaches it either.
    EXPECT_EQ(Search(L"C:\\dir\\*.dat"), Names{});
}

TEST_F(FindFileTest, FindDataCarriesAttributesSizeAndTimes) {
    struct Case {
        const wchar_t* path;
        const wchar_t* name;
        DWORD attributes;
        DWORD size;
    };
    // The path "C:\dir\A.txt" reports the host's own case "a.txt". The dot name also carries the
    // hidden attribute, and folders report size 0.
    const Case cases[] = {
        {L"C:\\dir\\A.txt", L"a.txt", FILE_ATTRIBUTE_ARCHIVE, 5},
        {L"C:\\dir\\.hidden", L".hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 5},
        {L"C:\\dir\\sub", L"sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"C:\\dir", L"dir", FILE_ATTRIBUTE_DIRECTORY, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        WIN32_FIND_DATAW data;
        // A path without wildcards names one entry, so the following FindNextFileW must fail at
        // once with ERROR_NO_MORE_FILES.
        HANDLE search = FindFirstFileW(c.path, &data);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        EXPECT_EQ(std::wstring(data.cFileName), c.name);
        EXPECT_EQ(data.dwFileAttributes, c.attributes);
        EXPECT_EQ(data.nFileSizeLow, c.size);
        EXPECT_EQ(data.nFileSizeHigh, 0u);
        EXPECT_EQ(data.dwFileAttributes, GetFileAttributesW(c.path));
        EXPECT_FALSE(FindNextFileW(search, &data));
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        EXPECT_TRUE(FindClose(search));
    }

    // For utimensat, times[0] sets the last access (1000 seconds) and times[1] the last write
    // (1234567890 seconds) since the Unix epoch; both are read back below after conversion from
    // FILETIME.
    const timespec times[2] = {{1000, 0}, {1234567890, 0}};
    utimensat(AT_FDCWD, (DriveC() + "/dir/a.txt").c_str(), times, 0);
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(L"C:\\dir\\a.txt", &data);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    platform::UnixFromFileTime(data.ftLastWriteTime, seconds, nanoseconds);
    EXPECT_EQ(seconds, 1234567890);
    platform::UnixFromFileTime(data.ftLastAccessTime, seconds, nanoseconds);
    EXPECT_EQ(seconds, 1000);
    EXPECT_FALSE(CloseHandle(search)) << "search handles close with FindClose";
    EXPECT_TRUE(FindClose(search));
    // A handle that is already closed is rejected the second time with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(FindClose(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FindFileTest, FileCreatedInMixedCaseIsFoundThroughLowerCasePaths) {
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Game", nullptr));
    ASSERT_TRUE(CreateDirectoryW(L"C:\\Game\\Data", nullptr));
    // CREATE_NEW makes the file through the API with the mixed-case name "A.TXT". The lower-case
    // lookups below must find it and report the stored case.
    HANDLE file = CreateFileW(L"C:\\Game\\Data\\A.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    EXPECT_EQ(Search(L"c:\\game\\data\\a.txt"), Names{L"A.TXT"});
    EXPECT_EQ(Search(L"c:\\game\\data\\*.txt"), Names{L"A.TXT"});
    // Without a wildcard the last path part is itself the searched name, so the folder is reported
    // in its stored case as "Data".
    EXPECT_EQ(Search(L"c:\\game\\DATA"), Names{L"Data"});
}

TEST_F(FindFileTest, FailuresReportWhatIsMissing) {
    struct Case {
        const wchar_t* pattern;
        DWORD error;
    };
    // A missing final name gives ERROR_FILE_NOT_FOUND, and so does a trailing backslash with no
    // name after it. A missing folder along the way gives ERROR_PATH_NOT_FOUND.
    const Case cases[] = {
        {L"C:\\dir\\", ERROR_FILE_NOT_FOUND},
        {L"C:\\dir\\*.none", ERROR_FILE_NOT_FOUND},
        {L"C:\\dir\\missing", ERROR_FILE_NOT_FOUND},
        {L"C:\\nodir\\*", ERROR_PATH_NOT_FOUND},
        {L"C:\\nodir\\deeper\\file.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pattern);
        WIN32_FIND_DATAW data;
        EXPECT_EQ(FindFirstFileW(c.pattern, &data), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

} // namespace
