/*
 * Checks the drive calls against a prefix's dosdevices links. It tests the logical drive string
 * list, drive types by root, and free space read from the host file system. Making a d: link makes
 * D: appear, listed in letter order.
 */
#include "platform/host/last_error.h"
#include "platform/kernel/drives.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace testing_support;

namespace {

class DrivesTest : public TempPrefixTest {};

TEST_F(DrivesTest, DriveStringsListEveryLinkInOrder) {
    wchar_t buffer[64];
    // Each root plus its null takes four characters. Two drives give 8, and a final null follows
    // but is not counted.
    EXPECT_EQ(GetLogicalDriveStringsW(64, buffer), 8u);
    EXPECT_EQ(std::wstring(buffer, 9), std::wstring(L"C:\\\0Z:\\\0\0", 9));

    mkdir((folder.Path() + "/games").c_str(), 0755);
    ASSERT_EQ(symlink((folder.Path() + "/games").c_str(), (Root() + "/dosdevices/d:").c_str()), 0);
    EXPECT_EQ(GetLogicalDriveStringsW(64, buffer), 12u);
    EXPECT_EQ(std::wstring(buffer, 13), std::wstring(L"C:\\\0D:\\\0Z:\\\0\0", 13));

    // Too small a buffer is left alone and the size needed comes back.
    buffer[0] = L'#';
    // Three drives need 12 characters plus the final null. A buffer of 12 is left untouched, and
    // 13 is returned.
    EXPECT_EQ(GetLogicalDriveStringsW(12, buffer), 13u);
    EXPECT_EQ(buffer[0], L'#');
}

// Z: is remote. A bare "c:" is accepted. A path below a root, an unused letter and an empty string
// have no root.
TEST_F(DrivesTest, DriveTypes) {
    struct Case {
        const wchar_t* root;
        UINT type;
    } cases[] = {
        {L"C:\\", DRIVE_FIXED},
        {L"c:", DRIVE_FIXED},
        {L"Z:\\", DRIVE_REMOTE},
        {L"Q:\\", DRIVE_NO_ROOT_DIR},
        {L"C:\\windows", DRIVE_NO_ROOT_DIR},
        {L"", DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetDriveTypeW(c.root), c.type) << c.root;
}

TEST_F(DrivesTest, FreeSpaceComesFromTheFileSystem) {
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\windows\\", &available, &total, &free));
    struct statvfs space;
    ASSERT_EQ(statvfs(DriveC().c_str(), &space), 0);
    // The total must match statvfs on drive C's host folder: fragment size times block count.
    EXPECT_EQ(total.QuadPart, ULONGLONG(space.f_frsize) * space.f_blocks);
    EXPECT_GT(free.QuadPart, 0u);
    EXPECT_LE(available.QuadPart, free.QuadPart);

    EXPECT_FALSE(GetDiskFreeSpaceExW(L"C:\\missing", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    WriteHostFile(DriveC() + "/file.txt", "x");
    EXPECT_FALSE(GetDiskFreeSpaceExW(L"C:\\file.txt", &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

} // namespace
