/*
 * Exercises the kernel layer's file calls against a temporary prefix's drive C, checking each
 * result through the calls and on the host files directly. ScopedHandle closes handles at scope
 * end, so sharing and access checks see only live handles. The cases cover seeking and truncation,
 * access and sharing checks, create dispositions and their error codes, and how attributes map to
 * host mode bits. They also cover copying, cleanup of temporaries left by dead writers, file
 * times, path containment and short names.
 */
#include "platform/host/last_error.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

// Owns one handle and cannot be copied, so the handle is closed once. Calling Reset early releases
// a share lock in the middle of a test.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle) : handle(handle) {}
    ~ScopedHandle() { Reset(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    // The implicit conversion lets a ScopedHandle be passed straight to the API calls.
    operator HANDLE() const { return handle; }
    bool Valid() const { return handle != INVALID_HANDLE_VALUE; }
    // A second call does nothing, because the first leaves INVALID_HANDLE_VALUE.
    void Reset() {
        if (Valid())
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle;
};

// Fills in the null security and template arguments of CreateFileW.
HANDLE Open(const std::wstring& path, DWORD access, DWORD share, DWORD disposition,
            DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    return CreateFileW(path.c_str(), access, share, nullptr, disposition, attributes, nullptr);
}

// Keeps the permission, set-id and sticky bits. If stat fails, the zeroed struct gives 0.
mode_t HostMode(const std::string& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// The names are sorted so a listing compares the same whatever the directory order.
std::vector<std::string> HostNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileApiTest : public TempPrefixTest {
protected:
    // Maps a path relative to drive C onto the host. For example, "dir/file.txt" becomes "<drive
    // C>/dir/file.txt".
    std::string Host(const std::string& relative) const { return DriveC() + "/" + relative; }
};

TEST_F(FileApiTest, WriteSeekReadAndTruncateRoundTrip) {
    ScopedHandle file(Open(L"C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
    ASSERT_TRUE(file.Valid()) << GetLastError();
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "hello world", 11, &done, nullptr));
    EXPECT_EQ(done, 11u);

    char buffer[16] = {};
    // Offset 6 skips "hello ", so the read returns the remaining 5 bytes.
    EXPECT_EQ(SetFilePointer(file, 6, nullptr, FILE_BEGIN), 6u);
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(std::string(buffer, done), "world");
    // At the end of the file, a read succeeds with zero bytes instead of failing.
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr)) << "reading at the end";
    EXPECT_EQ(done, 0u);

    // From the end of 11 bytes, -5 gives 6. Moving -1 from there gives 5, where SetEndOfFile cuts
    // the file to "hello".
    EXPECT_EQ(SetFilePointer(file, -5, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT), 5u);
    ASSERT_TRUE(SetEndOfFile(file));
    // high is preset to 7 so the test sees GetFileSize write the upper half.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 5u);
    EXPECT_EQ(high, 0u);

    // 5 - 6 would be negative, so the seek fails and the position must stay at 5.
    EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 5u) << "a failed seek moves nothing";

    // A high part of 1 with a low part of 2 asks for 2^32 + 2. The high part comes back unchanged,
    // and a zero move with SetFilePointerEx reads the full 64-bit position.
    LONG highPart = 1;
    EXPECT_EQ(SetFilePointer(file, 2, &highPart, FILE_BEGIN), 2u);
    EXPECT_EQ(highPart, 1);
    LARGE_INTEGER zero{};
    LARGE_INTEGER position{};
    ASSERT_TRUE(SetFilePointerEx(file, zero, &position, FILE_CURRENT));
    EXPECT_EQ(position.QuadPart, (1LL << 32) + 2);
    LARGE_INTEGER size{};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, 5) << "seeking alone does not grow the file";

    // The handle is closed before the host file is read.
    file.Reset();
    EXPECT_EQ(ReadHostFile(Host("data.bin")), "hello");
}

TEST_F(FileApiTest, CallsAreCheckedAgainstTheHandlesAccess) {
    WriteHostFile(Host("f.txt"), "abc");
    ScopedHandle writeOnly(Open(L"C:\\f.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
    ScopedHandle readOnly(Open(L"C:\\f.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(writeOnly.Valid() && readOnly.Valid());
    char buffer[4];
    // done starts at 99 to show that a denied read resets it to 0.
    DWORD done = 99;
    FILETIME time = platform::FileTimeFromUnix(1000000000, 0);

    EXPECT_FALSE(ReadFile(writeOnly, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(done, 0u);
    EXPECT_FALSE(WriteFile(readOnly, "x", 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetEndOfFile(readOnly));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(SetFileTime(readOnly, nullptr, nullptr, &time));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile(Host("f.txt")), "abc");

    // An arbitrary handle value that was never opened is refused with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(ReadFile(reinterpret_cast<HANDLE>(0x7FFFFFF0), buffer, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // HostDescriptor gives a descriptor of 0 or more for an open handle and -1 for
    // INVALID_HANDLE_VALUE.
    EXPECT_GE(platform::HostDescriptor(readOnly), 0);
    EXPECT_EQ(platform::HostDescriptor(INVALID_HANDLE_VALUE), -1);
}

TEST_F(FileApiTest, DispositionsCreateTruncateAndReportAsWindowsDoes) {
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        const char* content; // afterwards; nullptr when no file
    };
    const Case cases[] = {
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "disposition " << c.disposition << " exists " << c.exists);
        std::filesystem::remove(Host("d.txt"));
        if (c.exists)
            WriteHostFile(Host("d.txt"), "old");
        // The code is preset to 12345, so the check below proves every call sets it, ERROR_SUCCESS
        // included.
        SetLastError(12345);
        // The file is opened as D.TXT. An existing d.txt is found regardless of case, while a
        // newly created file keeps the spelling D.TXT.
        ScopedHandle file(Open(L"C:\\D.TXT", GENERIC_READ | GENERIC_WRITE, 0, c.disposition));
        EXPECT_EQ(file.Valid(), c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        file.Reset();
        if (c.content)
            EXPECT_EQ(ReadHostFile(Host(c.exists ? "d.txt" : "D.TXT")), c.content);
        else
            EXPECT_FALSE(HostPathExists(Host("D.TXT")));
        // This removes a file created as D.TXT, so the next case starts with no file.
        std::filesystem::remove(Host("D.TXT"));
    }
}

TEST_F(FileApiTest, CreateFileRefusesFoldersAndMissingPaths) {
    WriteHostFile(Host("dir/file.txt"), "x");
    struct Case {
        const wchar_t* path;
        DWORD disposition;
        DWORD error;
    };
    // A missing parent, or a file used as a folder, gives path-not-found. A folder opened as a
    // file gives access-denied, with or without a trailing backslash. A trailing backslash after a
    // file name is an invalid name. Disposition 0 is an invalid parameter.
    const Case cases[] = {
        {L"C:\\nodir\\new.txt", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
        {L"C:\\dir\\file.txt\\new.txt", CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {L"C:\\dir", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {L"C:\\dir", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {L"C:\\dir\\", OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {L"C:\\dir\\file.txt\\", OPEN_EXISTING, ERROR_INVALID_NAME},
        {L"C:\\dir\\file.txt", 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        ScopedHandle file(Open(c.path, GENERIC_READ, FILE_SHARE_READ, c.disposition));
        EXPECT_FALSE(file.Valid());
        EXPECT_EQ(GetLastError(), c.error);
    }
    // None of the failures created anything in dir.
    EXPECT_EQ(HostNames(Host("dir")), std::vector<std::string>{"file.txt"});
}

TEST_F(FileApiTest, HandleWithoutSharingBlocksOthersAndKeepsItsContent) {
    ScopedHandle owner(Open(L"C:\\locked.txt", GENERIC_WRITE, 0, CREATE_ALWAYS));
    ASSERT_TRUE(owner.Valid());
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(owner, "kept", 4, &done, nullptr));

    // The owner shares nothing, so each other open fails with a sharing violation, including those
    // that would truncate.
    for (DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING, OPEN_EXISTING}) {
        ScopedHandle other(Open(L"C:\\locked.txt", GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, disposition));
        EXPECT_FALSE(other.Valid()) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION) << disposition;
    }
    EXPECT_EQ(ReadHostFile(Host("locked.txt")), "kept");
    EXPECT_FALSE(CopyFileW(L"C:\\locked.txt", L"C:\\copy.txt", FALSE));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(HostPathExists(Host("copy.txt")));

    owner.Reset();
    // Once the owner is closed, two read handles that share reading coexist. A third that allows
    // no sharing fails because others are open.
    ScopedHandle first(Open(L"C:\\locked.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ScopedHandle second(Open(L"C:\\locked.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    EXPECT_TRUE(first.Valid() && second.Valid()) << "shared handles coexist";
    ScopedHandle exclusive(Open(L"C:\\locked.txt", GENERIC_READ, 0, OPEN_EXISTING));
    EXPECT_FALSE(exclusive.Valid());
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
}

TEST_F(FileApiTest, ReadOnlyAttributeDeniesWritingEvenToRoot) {
    ScopedHandle created(
        Open(L"C:\\ro.txt", GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(created.Valid());
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(created, "data", 4, &done, nullptr)) << "the creating handle writes";
    created.Reset();
    // Read-only maps to clearing every write bit on the host file.
    EXPECT_EQ(HostMode(Host("ro.txt")) & 0222, 0u);
    // A regular file reports ARCHIVE alongside READONLY.
    EXPECT_EQ(GetFileAttributesW(L"C:\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY);

    for (DWORD disposition : {OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
        ScopedHandle writer(Open(L"C:\\ro.txt", GENERIC_WRITE, FILE_SHARE_READ, disposition));
        EXPECT_FALSE(writer.Valid()) << disposition;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << disposition;
    }
    EXPECT_FALSE(DeleteFileW(L"C:\\ro.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile(Host("ro.txt")), "data");
    EXPECT_TRUE(
        ScopedHandle(Open(L"C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING)).Valid());

    ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetFileAttributesW(L"C:\\ro.txt"), FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_TRUE(ScopedHandle(Open(L"C:\\ro.txt", GENERIC_WRITE, 0, OPEN_EXISTING)).Valid());

    // The host mode is reset to 0664. READONLY|HIDDEN then clears the write bits, leaving 0444, so
    // HIDDEN changes no mode bit.
    chmod(Host("ro.txt").c_str(), 0664);
    ASSERT_TRUE(SetFileAttributesW(L"C:\\ro.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(HostMode(Host("ro.txt")), 0444u) << "every write bit goes";
    EXPECT_FALSE(SetFileAttributesW(L"C:\\missing.txt", FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileApiTest, GetFileAttributesReportsKindHiddenAndErrors) {
    WriteHostFile(Host("Dir/File.txt"), "x");
    WriteHostFile(Host("Dir/.hidden"), "x");
    std::filesystem::create_directory(Host("Dir/.cache"));
    std::filesystem::create_symlink(Host("Dir/File.txt"), Host("Dir/link"));
    struct Case {
        const wchar_t* path;
        DWORD attributes;
        DWORD error;
    };
    // Names match regardless of case. A leading dot makes files and folders hidden. A symlink
    // reports its target's kind. A missing last part gives file-not-found; a missing parent, or a
    // file used as a folder, gives path-not-found.
    const Case cases[] = {
        {L"C:\\dir", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"C:\\dir\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {L"C:\\DIR\\file.TXT", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"C:\\Dir\\.hidden", FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN, 0},
        {L"C:\\Dir\\.cache", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN, 0},
        {L"C:\\Dir\\link", FILE_ATTRIBUTE_ARCHIVE, 0},
        {L"C:\\Dir\\File.txt\\", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
        {L"C:\\Dir\\missing", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {L"C:\\missing\\file", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {L"C:\\Dir\\File.txt\\x", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        // The code is cleared so each success is checked to leave it at 0.
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(FileApiTest, CreateDirectoryAndDeleteFileErrors) {
    WriteHostFile(Host("dir/file.txt"), "x");
    ASSERT_TRUE(CreateDirectoryW(L"C:\\dir\\sub", nullptr));
    EXPECT_TRUE(std::filesystem::is_directory(Host("dir/sub")));

    struct Case {
        BOOL (*call)(LPCWSTR);
        const wchar_t* path;
        DWORD error;
    };
    // Wraps CreateDirectoryW to fit the one-argument pointer, so both calls share one table.
    auto create = [](LPCWSTR path) { return CreateDirectoryW(path, nullptr); };
    const Case cases[] = {
        {create, L"C:\\DIR\\SUB", ERROR_ALREADY_EXISTS},
        {create, L"C:\\dir\\file.txt", ERROR_ALREADY_EXISTS},
        {create, L"C:\\missing\\sub", ERROR_PATH_NOT_FOUND},
        {DeleteFileW, L"C:\\dir\\sub", ERROR_ACCESS_DENIED},
        {DeleteFileW, L"C:\\dir\\missing.txt", ERROR_FILE_NOT_FOUND},
        {DeleteFileW, L"C:\\missing\\file.txt", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path);
        EXPECT_FALSE(c.call(c.path));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // Deleting with a different case works, and leaves only the subfolder.
    EXPECT_TRUE(DeleteFileW(L"C:\\Dir\\FILE.txt"));
    EXPECT_EQ(HostNames(Host("dir")), std::vector<std::string>{"sub"});
}

TEST_F(FileApiTest, CopyFileCopiesContentModeAndTimeAtomically) {
    WriteHostFile(Host("src.txt"), "payload");
    chmod(Host("src.txt").c_str(), 0750);
    // times[0] is the access time and times[1] the modification time. The copy must carry the
    // modification time to the nanosecond.
    const timespec times[2] = {{1000, 0}, {1234567890, 500000000}};
    utimensat(AT_FDCWD, Host("src.txt").c_str(), times, 0);
    WriteHostFile(Host("out/existing.txt"), "before");

    // With TRUE, the copy fails if the target exists. A new target gets the source's content, mode
    // 0750 and modification time.
    ASSERT_TRUE(CopyFileW(L"C:\\SRC.TXT", L"C:\\out\\new.txt", TRUE));
    EXPECT_EQ(ReadHostFile(Host("out/new.txt")), "payload");
    EXPECT_EQ(HostMode(Host("out/new.txt")), 0750u);
    struct stat info {};
    stat(Host("out/new.txt").c_str(), &info);
    EXPECT_EQ(info.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(info.st_mtim.tv_nsec, 500000000);

    EXPECT_FALSE(CopyFileW(L"C:\\src.txt", L"C:\\out\\existing.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(ReadHostFile(Host("out/existing.txt")), "before");
    ASSERT_TRUE(CopyFileW(L"C:\\src.txt", L"C:\\out\\existing.txt", FALSE));
    EXPECT_EQ(ReadHostFile(Host("out/existing.txt")), "payload");

    // Making the target read-only on the host turns the first overwrite below into access-denied.
    chmod(Host("out/existing.txt").c_str(), 0444);
    WriteHostFile(Host("other.txt"), "other");
    struct Case {
        const wchar_t* from;
        const wchar_t* to;
        DWORD error;
    };
    const Case failures[] = {
        {L"C:\\other.txt", L"C:\\out\\existing.txt", ERROR_ACCESS_DENIED}, // read-only target
        {L"C:\\missing.txt", L"C:\\out\\x.txt", ERROR_FILE_NOT_FOUND},
        {L"C:\\src.txt", L"C:\\nodir\\x.txt", ERROR_PATH_NOT_FOUND},
        {L"C:\\out", L"C:\\out\\x.txt", ERROR_ACCESS_DENIED},
        {L"C:\\src.txt", L"C:\\out", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        EXPECT_FALSE(CopyFileW(c.from, c.to, FALSE));
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(ReadHostFile(Host("out/existing.txt")), "payload");
    // Every success and failure above must leave the folder with only the two real files.
    EXPECT_EQ(HostNames(Host("out")), (std::vector<std::string>{"existing.txt", "new.txt"}))
        << "no temporary file is left behind";
}

// A writer that is killed leaves its temporary file beside the file it wrote. The next
// writer of that file removes the temporaries of processes that are gone; a live
// process's stay, as do names of any other form.
TEST_F(FileApiTest, WritersRemoveTheTemporariesOfDeadProcesses) {
    // The child exits at once and is reaped, so its pid names a finished process and the parent's
    // own pid names a live one.
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string live = std::to_string(getpid());
    struct Case {
        const char* folder; // below drive C
        std::vector<std::string> deadOnes;
        std::vector<std::string> kept; // after the write, with the files it wrote
        std::function<bool()> write;
    };
    // For hives, only user.reg.tmp-<dead pid>, with or without -<n>, is removed. A live pid, a
    // .bak suffix or another base name keeps the file. For copies, only .pathmere-copy-<dead
    // pid>-<suffix> goes; a live pid's copy and one with no pid stay.
    const Case cases[] = {
        {"hives",
         {"user.reg.tmp-" + dead + "-0", "user.reg.tmp-" + dead + "-12", "user.reg.tmp-" + dead},
         {"user.reg", "user.reg.tmp-" + live + "-0", "user.reg.tmp-" + dead + "-0.bak",
          "userdef.reg.tmp-" + dead + "-0"},
         [this] {
             return platform::ReplaceHostFile(Host("hives/user.reg"), "WINE REGISTRY") != 0;
         }},
        {"copies",
         {".pathmere-copy-" + dead + "-aB3dE9"},
         {".pathmere-copy-" + live + "-Zz9yY8", ".pathmere-copy-Q1w2E3", "game.dat", "src.bin"},
         [] { return CopyFileW(L"C:\\copies\\src.bin", L"C:\\copies\\game.dat", FALSE) != 0; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.folder);
        const std::string folder = Host(test.folder);
        // kept is sorted to match HostNames. It also lists the files the write itself touches,
        // which are created first, so src.bin exists to be copied.
        std::vector<std::string> kept = test.kept;
        std::sort(kept.begin(), kept.end());
        for (const std::string& name : test.deadOnes)
            WriteHostFile(folder + "/" + name, "left by a killed writer");
        for (const std::string& name : kept)
            WriteHostFile(folder + "/" + name, "kept");

        EXPECT_TRUE(test.write());
        EXPECT_EQ(HostNames(folder), kept);
    }
}

TEST_F(FileApiTest, FileTimesConvertAndReachTheHost) {
    FILETIME epoch = platform::FileTimeFromUnix(0, 0);
    // FILETIME counts 100-nanosecond ticks from 1601, so the Unix epoch maps to this fixed nonzero
    // value.
    EXPECT_EQ(epoch.dwHighDateTime, 0x019DB1DEu);
    EXPECT_EQ(epoch.dwLowDateTime, 0xD53E8000u);
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    // 123456700 ns is a whole number of 100-ns ticks, so it converts back exactly.
    platform::UnixFromFileTime(platform::FileTimeFromUnix(1700000000, 123456700), seconds,
                               nanoseconds);
    EXPECT_EQ(seconds, 1700000000);
    EXPECT_EQ(nanoseconds, 123456700);

    ScopedHandle file(Open(L"C:\\t.txt", GENERIC_WRITE, 0, CREATE_NEW));
    ASSERT_TRUE(file.Valid());
    FILETIME access = platform::FileTimeFromUnix(1000000000, 0);
    FILETIME write = platform::FileTimeFromUnix(1100000000, 200000000);
    ASSERT_TRUE(SetFileTime(file, nullptr, &access, &write));
    FILETIME later = platform::FileTimeFromUnix(1200000000, 0);
    // The access pointer is null, so access keeps its first value while the write time moves to
    // the later one.
    ASSERT_TRUE(SetFileTime(file, &later, nullptr, &later)) << "a null access time stays";
    file.Reset();
    struct stat info {};
    stat(Host("t.txt").c_str(), &info);
    EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
}

// What an extraction sets on a file it is still writing: through the handle, with no
// path looked up again.
TEST_F(FileApiTest, BasicInfoAndUnixModeAreSetThroughTheHandle) {
    ScopedHandle file(Open(L"C:\\h.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW));
    ASSERT_TRUE(file.Valid());
    FILETIME written = platform::FileTimeFromUnix(1100000000, 0);
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));

    FILE_BASIC_INFO info{};
    info.FileAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
    // Setting READONLY through the handle clears the host write bits, yet the open handle can
    // still write.
    ASSERT_TRUE(SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info));
    EXPECT_EQ(HostMode(Host("h.txt")) & 0222, 0u);
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(file, "data", 4, &done, nullptr)) << "the handle still writes";
    struct stat status {};
    stat(Host("h.txt").c_str(), &status);
    // A write after the time was set moves the modification time again.
    EXPECT_NE(status.st_mtim.tv_sec, 1100000000) << "the write came after the time";

    info.FileAttributes = 0; // leaves the attributes
    FILETIME later = platform::FileTimeFromUnix(1200000000, 0);
    // LastWriteTime takes the FILETIME's two halves joined into one 64-bit count.
    info.LastWriteTime.QuadPart =
        static_cast<LONGLONG>((std::uint64_t{later.dwHighDateTime} << 32) | later.dwLowDateTime);
    ASSERT_TRUE(SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info));
    stat(Host("h.txt").c_str(), &status);
    EXPECT_EQ(status.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(HostMode(Host("h.txt")) & 0222, 0u);

    info = {};
    info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    ASSERT_TRUE(SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info));
    // NORMAL gives the owner's write bit back.
    EXPECT_NE(HostMode(Host("h.txt")) & S_IWUSR, 0u);
    ASSERT_TRUE(platform::SetUnixPermissions(file, 0750 | S_ISUID));
    EXPECT_EQ(HostMode(Host("h.txt")), 0750u) << "set-id bits are dropped";

    // A size one short of the structure is refused.
    EXPECT_FALSE(SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info - 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ScopedHandle reader(Open(L"C:\\h.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
    ASSERT_TRUE(reader.Valid());
    // Setting basic info needs write access, so a handle opened only for reading is denied.
    EXPECT_FALSE(SetFileInformationByHandle(reader, FileBasicInfo, &info, sizeof info));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileApiTest, PathsStayInTheirFolderOnlyWithoutLinksBelowIt) {
    std::filesystem::create_directories(Host("out/sub"));
    std::filesystem::create_directories(Host("elsewhere"));
    std::filesystem::create_directory_symlink(Host("elsewhere"), Host("out/link"));
    std::filesystem::create_directory_symlink(Host("out"), Host("viaLink"));
    const struct {
        const wchar_t* folder;
        const wchar_t* path;
        bool stays;
    } cases[] = {
        {L"C:\\out\\", L"C:\\out\\sub\\new\\file.txt", true},
        {L"C:\\out", L"C:\\OUT\\Sub\\file.txt", true}, // spelled in another case
        {L"C:\\out\\", L"C:\\out\\link\\file.txt", false},
        {L"C:\\out\\", L"C:\\out\\link", false},
        {L"C:\\out\\", L"C:\\elsewhere\\file.txt", false},
        {L"C:\\viaLink\\", L"C:\\viaLink\\sub\\file.txt", true}, // the folder's own link
        {L"Q:\\out\\", L"Q:\\out\\file.txt", false},             // no such drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.path));
        EXPECT_EQ(platform::PathStaysInFolder(c.folder, c.path), c.stays);
    }
}

TEST_F(FileApiTest, ShortPathNameIsTheLongNameOfAnExistingFile) {
    WriteHostFile(Host("Long Folder Name/file.txt"), "x");
    const std::wstring path = L"C:\\Long Folder Name\\file.txt";
    wchar_t buffer[MAX_PATH] = {};
    // The short name equals the path itself. Its length without the null is returned.
    EXPECT_EQ(GetShortPathNameW(path.c_str(), buffer, MAX_PATH), path.size());
    EXPECT_EQ(std::wstring(buffer), path);
    // A 5-character buffer is too small, so the needed size, counting the null, comes back.
    EXPECT_EQ(GetShortPathNameW(path.c_str(), buffer, 5), path.size() + 1);
    // A missing file gives 0 and sets file-not-found.
    EXPECT_EQ(GetShortPathNameW(L"C:\\Long Folder Name\\none.txt", buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
