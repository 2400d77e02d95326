// Special folders and the processor the system reports, both decided by the prefix's
// architecture.
#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/system_info.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handles.h"
#include "platform/shell/special_folders.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// A fresh prefix of each architecture in turn, made current for the test.
class SpecialFoldersTest : public testing_support::TempPrefixTest {
protected:
    // Each architecture gets its own subfolder of the test's temporary folder, named after it, so
    // the win32 and win64 prefixes made within one test never share a drive_c. The base class then
    // makes that prefix current.
    void UsePrefix(const char* arch) {
        TempPrefixTest::UsePrefix(folder.Path() + "/" + arch, arch);
    }
};

// Resolves a folder number through the ID-list route and reports that call's result through the
// out parameter. The two markers tell apart a call that left no list from a list that yields no
// path, and the list is freed before the path is returned.
std::wstring PathFromLocation(int csidl, HRESULT& result) {
    // Seeded non-null so that the null-list marker shows up only when the call itself writes null,
    // which the unknown-number test requires.
    PIDLIST_ABSOLUTE list = reinterpret_cast<PIDLIST_ABSOLUTE>(1); // must be reset
    result = SHGetSpecialFolderLocation(nullptr, csidl, &list);
    if (!list)
        return L"<null list>";
    WCHAR path[MAX_PATH];
    BOOL found = SHGetPathFromIDListW(list, path);
    CoTaskMemFree(list);
    return found ? path : L"<no path>";
}

// Both lookup routes must give the same path for each folder. Only Program Files differs by
// architecture, naming the (x86) folder under win64.
TEST_F(SpecialFoldersTest, FoldersLieInThePrefixWithoutTrailingBackslash) {
    struct Case {
        int csidl;
        std::wstring win32;
        std::wstring win64;
    };
    const std::wstring user = L"C:\\users\\" + platform::Utf8ToWide(platform::CurrentUserName());
    const Case cases[] = {
        {CSIDL_DESKTOP, user + L"\\Desktop", user + L"\\Desktop"},
        {CSIDL_COMMON_STARTMENU, L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu",
         L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu"},
        {CSIDL_APPDATA, user + L"\\AppData\\Roaming", user + L"\\AppData\\Roaming"},
        {CSIDL_LOCAL_APPDATA, user + L"\\AppData\\Local", user + L"\\AppData\\Local"},
        {CSIDL_PROGRAM_FILES, L"C:\\Program Files", L"C:\\Program Files (x86)"},
    };
    for (const char* arch : {"win32", "win64"}) {
        UsePrefix(arch);
        const bool is64 = std::string(arch) == "win64";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(arch) + " CSIDL " + std::to_string(c.csidl));
            const std::wstring& expected = is64 ? c.win64 : c.win32;
            HRESULT result = E_FAIL;
            EXPECT_EQ(PathFromLocation(c.csidl, result), expected);
            EXPECT_EQ(result, S_OK);

            // Seeded so that the comparison below proves the call wrote the path.
            WCHAR path[MAX_PATH] = L"x";
            EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, c.csidl, FALSE));
            EXPECT_EQ(std::wstring(path), expected);

            // The folder is a real one of the new prefix, spelled as the path spells it.
            std::string relative = platform::WideToUtf8(expected.substr(3));
            std::replace(relative.begin(), relative.end(), '\\', '/');
            // On the host the folder sits under that prefix's drive_c, reached by dropping the
            // drive letter and turning the separators around, so C:\ProgramData\... becomes
            // <prefix>/win64/drive_c/ProgramData/....
            EXPECT_TRUE(fs::is_directory(folder.Path() + "/" + arch + "/drive_c/" + relative));
        }
    }
}

TEST_F(SpecialFoldersTest, UnknownFolderNumbersFail) {
    // Numbers with a known meaning but no mapping here fail exactly like out-of-range ones: a null
    // list, E_INVALIDARG, and an emptied buffer even with the create flag set.
    for (int csidl : {5 /* My Documents */, 0x17 /* common programs */, 0x7F, -1}) {
        SCOPED_TRACE(csidl);
        HRESULT result = S_OK;
        EXPECT_EQ(PathFromLocation(csidl, result), L"<null list>");
        EXPECT_EQ(result, E_INVALIDARG);
        WCHAR path[MAX_PATH] = L"x";
        EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, csidl, TRUE));
        EXPECT_EQ(path[0], L'\0');
    }
    // A null out pointer is rejected rather than written through.
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, nullptr), E_INVALIDARG);
}

TEST_F(SpecialFoldersTest, CreateFlagMakesAMissingFolder) {
    UsePrefix("win64");
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE));
    // Dereferenced without a check, so the test relies on the folder's path mapping to a host
    // path.
    std::string host = *platform::WindowsToHostPath(path);
    // Removing AppData takes Local with it, so both levels are missing. A lookup without the
    // create flag still answers the path but leaves the folder absent, and only the flagged lookup
    // rebuilds the chain.
    fs::remove_all(fs::path(host).parent_path()); // AppData, with Local below it

    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, FALSE));
    EXPECT_FALSE(fs::exists(host));
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_LOCAL_APPDATA, TRUE));
    EXPECT_TRUE(fs::is_directory(host));
}

// Scripts put Quick Launch links below the roaming application data, as Windows keeps them.
TEST_F(SpecialFoldersTest, QuickLaunchTakesLinksInAFreshPrefix) {
    UsePrefix("win64");
    WCHAR appData[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, FALSE));
    const std::wstring link =
        std::wstring(appData) + L"\\Microsoft\\Internet Explorer\\Quick Launch\\Demo.lnk";
    // CREATE_NEW makes no folders and fails on an existing file, so this succeeds only if a fresh
    // prefix already holds the Quick Launch folder chain and no Demo.lnk.
    HANDLE file = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    CloseHandle(file);
    EXPECT_TRUE(fs::is_regular_file(*platform::WindowsToHostPath(link)));
}

TEST_F(SpecialFoldersTest, NativeSystemInfoFollowsThePrefixAndTheProgramSeesX86) {
    struct Case {
        const char* arch;
        WORD native;
        DWORD nativeType;
    };
    for (const Case& c : {Case{"win32", PROCESSOR_ARCHITECTURE_INTEL, PROCESSOR_INTEL_PENTIUM},
                          Case{"win64", PROCESSOR_ARCHITECTURE_AMD64, PROCESSOR_AMD_X8664}}) {
        SCOPED_TRACE(c.arch);
        // GetNativeSystemInfo follows the prefix's architecture, while GetSystemInfo answers Intel
        // for the running program under either prefix. The two share the processor count, and the
        // page size is 4096 either way.
        UsePrefix(c.arch);
        SYSTEM_INFO native{};
        GetNativeSystemInfo(&native);
        EXPECT_EQ(native.wProcessorArchitecture, c.native);
        EXPECT_EQ(native.dwProcessorType, c.nativeType);
        EXPECT_GE(native.dwNumberOfProcessors, 1u);
        EXPECT_EQ(native.dwPageSize, 0x1000u);

        SYSTEM_INFO own{};
        GetSystemInfo(&own);
        EXPECT_EQ(own.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
        EXPECT_EQ(own.dwNumberOfProcessors, native.dwNumberOfProcessors);
    }
}

} // namespace
