/*
 * Checks that the running program reports itself as its own module. GetModuleFileNameW, given
 * either the null handle or GetModuleHandleW(nullptr), returns the host path of /proc/self/exe
 * translated by HostToWindowsPath. It cuts that path to fit a short buffer, and GetModuleHandleW
 * finds no other named module.
 */
#include "platform/host/last_error.h"
#include "platform/host/module.h"
#include "platform/host/path_mapping.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

using namespace testing_support;

namespace {

class ModuleTest : public TempPrefixTest {};

TEST_F(ModuleTest, FileNameIsTheExecutableAsAWindowsPath) {
    char host[PATH_MAX];
    // readlink does not terminate the buffer, so the expected string is built from the returned
    // length.
    ssize_t length = readlink("/proc/self/exe", host, sizeof host);
    ASSERT_GT(length, 0);
    const std::wstring expected = platform::HostToWindowsPath(std::string(host, length));
    ASSERT_FALSE(expected.empty());

    wchar_t buffer[MAX_PATH];
    EXPECT_EQ(GetModuleFileNameW(nullptr, buffer, MAX_PATH), expected.size());
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), buffer, MAX_PATH), expected.size());

    // A buffer that is too small gets the path cut and terminated, and its size back.
    wchar_t small[6];
    // Six slots hold five characters plus the terminator, and the call returns the buffer size
    // rather than the path length.
    EXPECT_EQ(GetModuleFileNameW(nullptr, small, 6), 6u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::wstring(small), expected.substr(0, 5));

    EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
}

} // namespace
