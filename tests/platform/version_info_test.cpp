/*
 * Checks GetFileVersionInfoSizeW, GetFileVersionInfoW and VerQueryValueW against real PE files
 * built once for each MinGW-w64 architecture. PeFiles builds, into a shared temporary folder, a
 * program with a version resource, one with only other resources and one with no resources.
 * Built() hands every test that single instance. The parameterised tests read the versioned file's
 * block and query its fixed info, translations and strings, and also feed the reader damaged and
 * truncated copies. The fixture test checks the errors returned for files that carry no version
 * resource.
 */
#include "platform/host/last_error.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/version_info.h"
#include "support/host_command.h"
#include "support/mingw_program.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace testing_support;

namespace {

// Resource script for the versioned programs. It has two string tables whose block names join a
// language and a code page in hex, and a Translation list naming the same pairs (1200 decimal is
// 0x04B0).
const char kVersionScript[] = R"(1 VERSIONINFO
FILEVERSION 1,2,3,4
PRODUCTVERSION 5,6,0,0
FILEOS 0x40004
FILETYPE 1
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "FileVersion", "1.2.3.4"
      VALUE "ProductName", "Pathmere Demo"
      VALUE "Name", "双击运行 Demo"
    END
    BLOCK "080404b0"
    BEGIN
      VALUE "FileVersion", "1.2.3.4 中文版"
      VALUE "ProductName", "演示游戏"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200, 0x804, 1200
  END
END
)";
// A resource script with data but no version resource, for the type-not-found case.
const char kDataOnlyScript[] = "7 RCDATA\nBEGIN\n  \"no version here\"\nEND\n";

const auto& kArchitectures = kMingwToolchains;

// Real PE files, built once with the MinGW-w64 tools for both architectures: one with a
// version resource, one with other resources only, one with no resources at all.
class PeFiles {
public:
    // Build runs in the constructor body, after folder has been constructed. An empty error means
    // every program was built.
    PeFiles() { error = Build(); }

    std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
    const std::string& Error() const { return error; }

private:
    // Builds all three files for every toolchain in kArchitectures. It stops at the first build
    // that returns a non-empty message and returns that message.
    std::string Build() const {
        for (std::string tools : kArchitectures) {
            for (std::string failed :
                 {BuildMingwProgram(folder.Path(), "versioned", kVersionScript, tools),
                  BuildMingwProgram(folder.Path(), "data", kDataOnlyScript, tools),
                  BuildMingwProgram(folder.Path(), "plain", "", tools)})
                if (!failed.empty())
                    return failed;
        }
        return {};
    }

    TempDir folder;
    std::string error;
};

// A function-local static, so the programs are built once on first use and shared by every test in
// the run. C++ guarantees this first initialisation happens only once, even across threads.
const PeFiles& Built() {
    static const PeFiles files;
    return files;
}

class VersionInfoTest : public TempPrefixTest {
protected:
    void SetUp() override {
        TempPrefixTest::SetUp();
        // Each test stops here if building failed, so the set-up error is reported directly rather
        // than as missing files.
        ASSERT_EQ(Built().Error(), "") << "the MinGW-w64 tools are part of the set-up";
    }
    static std::wstring PeFile(const std::string& name, const std::string& tools) {
        // Looks the file up as <name>-<tools>.exe in the build folder and turns the host path into
        // the Windows path the calls take.
        return platform::HostToWindowsPath(Built().Path(name + "-" + tools + ".exe"));
    }
};

class VersionResourceTest : public VersionInfoTest,
                            public testing::WithParamInterface<std::string> {};

TEST_P(VersionResourceTest, AnswersFixedInfoTranslationsAndStrings) {
    std::wstring file = PeFile("versioned", GetParam());
    // The handle starts at 7 so the check below shows the call wrote 0 into it.
    DWORD handle = 7;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(handle, 0u);

    // The caller's buffer is bigger than the size, as the installer allocates it: nothing
    // past the length it passes is written.
    std::vector<unsigned char> block(2 * size, 0xCC);
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));
    EXPECT_TRUE(std::all_of(block.begin() + size, block.end(), [](auto b) { return b == 0xCC; }));
    // A version block starts with three 16-bit words (length, value length, type). Its UTF-16 key
    // therefore begins at byte 6, and the 15 characters of VS_VERSION_INFO take 30 bytes.
    std::string_view key(reinterpret_cast<const char*>(block.data()) + 6, 30);
    EXPECT_EQ(platform::Utf16LeToWide(key), L"VS_VERSION_INFO"); // the resource as it is

    void* value = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
    // FILEVERSION 1,2,3,4 packs two 16-bit parts per DWORD: 1 and 2 give 0x00010002, and 3 and 4
    // give 0x00030004.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);

    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length));
    // Two pairs of 16-bit words, each a language then a code page, make 8 bytes.
    ASSERT_EQ(length, 8u);
    std::vector<WORD> translations(4);
    std::memcpy(translations.data(), value, 8);
    EXPECT_EQ(translations, (std::vector<WORD>{0x0409, 0x04B0, 0x0804, 0x04B0}));

    struct Query {
        const wchar_t* path;
        std::wstring text;
    };
    // The third path changes the case of every part, so the lookup must compare keys without
    // regard to case.
    for (const Query& query : {
             Query{L"\\StringFileInfo\\040904b0\\FileVersion", L"1.2.3.4"},
             Query{L"\\StringFileInfo\\040904b0\\Name", L"双击运行 Demo"},
             Query{L"\\stringfileinfo\\040904B0\\PRODUCTNAME", L"Pathmere Demo"},
             Query{L"\\StringFileInfo\\080404b0\\FileVersion", L"1.2.3.4 中文版"},
             Query{L"\\StringFileInfo\\080404b0\\ProductName", L"演示游戏"},
         }) {
        SCOPED_TRACE(platform::WideToUtf8(query.path));
        ASSERT_TRUE(VerQueryValueW(block.data(), query.path, &value, &length));
        EXPECT_EQ(static_cast<const wchar_t*>(value), query.text);
        EXPECT_EQ(length, query.text.size() + 1); // the NUL, as the resource counts it
    }
    // Each path misses in a different way: an unknown string, a language block that is not in the
    // file, and a step below the Translation value, which has no children.
    for (const wchar_t* missing :
         {L"\\StringFileInfo\\040904b0\\Missing", L"\\StringFileInfo\\041104b0\\FileVersion",
          L"\\VarFileInfo\\Translation\\More"}) {
        // Pointer and length are set to sentinels first, so the checks below show that a failed
        // query clears both.
        value = &value;
        length = 99;
        EXPECT_FALSE(VerQueryValueW(block.data(), missing, &value, &length))
            << platform::WideToUtf8(missing);
        EXPECT_EQ(value, nullptr);
        EXPECT_EQ(length, 0u);
    }

    // A block filled with less than it needs: the copy stops at the length given.
    std::vector<unsigned char> shortBlock(size, 0xCC);
    // A quarter of the size is passed. GetFileVersionInfoW still succeeds, and the bytes from size
    // / 4 onward keep their fill.
    ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size / 4, shortBlock.data()));
    EXPECT_TRUE(std::all_of(shortBlock.begin() + size / 4, shortBlock.end(),
                            [](auto b) { return b == 0xCC; }));
}

// Damaged files: every byte around the resource tree and the version block spoiled in
// turn, and the file cut short at each part. The reader never reads astray (the
// sanitizers watch) and answers either nothing or a block that can be queried.
TEST_P(VersionResourceTest, DamagedFilesNeverLeadTheReaderAstray) {
    std::string original = ReadHostFile(Built().Path("versioned-" + GetParam() + ".exe"));
    std::string marker = platform::WideToUtf16Le(L"VS_VERSION_INFO");
    // The key's UTF-16 bytes locate the version block inside the file, which is the centre of the
    // damage below.
    std::size_t version = original.find(marker);
    ASSERT_NE(version, std::string::npos);
    const std::string damaged = DriveC() + "/damaged.exe";

    // Writes the bytes to C:\damaged.exe and reads its version info. A size of 0 must come with a
    // resource error from the data-not-found through name-not-found range. Otherwise the block
    // must load, and any query that answers a non-empty value must return a non-null pointer.
    auto query = [&](const std::string& bytes) {
        WriteHostFile(damaged, bytes);
        DWORD size = GetFileVersionInfoSizeW(L"C:\\damaged.exe", nullptr);
        if (size == 0) {
            EXPECT_TRUE(GetLastError() >= ERROR_RESOURCE_DATA_NOT_FOUND &&
                        GetLastError() <= ERROR_RESOURCE_NAME_NOT_FOUND)
                << GetLastError();
            return;
        }
        std::vector<unsigned char> block(size);
        ASSERT_TRUE(GetFileVersionInfoW(L"C:\\damaged.exe", 0, size, block.data()));
        void* value = nullptr;
        UINT length = 0;
        for (const wchar_t* path :
             {L"\\", L"\\VarFileInfo\\Translation", L"\\StringFileInfo\\040904b0\\Name"})
            if (VerQueryValueW(block.data(), path, &value, &length) && length > 0) {
                EXPECT_NE(value, nullptr);
            }
    };
    // Flips each byte with 0xA5, from 0x80 before the key to 0x180 after it. The min keeps the
    // start at 0 when the key lies near the start of the file: a key at 0x50 starts the loop at 0
    // instead of wrapping around.
    for (std::size_t at = version - std::min<std::size_t>(version, 0x80);
         at < std::min(original.size(), version + 0x180); ++at) {
        std::string bytes = original;
        bytes[at] = static_cast<char>(bytes[at] ^ 0xA5);
        query(bytes);
    }
    // Cut points run from an empty file, through the headers, to just before and just inside the
    // version block.
    for (std::size_t length : {std::size_t{0}, std::size_t{2}, std::size_t{0x40},
                               std::size_t{0x100}, std::size_t{0x200}, version, version + 0x40})
        query(original.substr(0, length));
}

INSTANTIATE_TEST_SUITE_P(Architectures, VersionResourceTest,
                         testing::Values(kArchitectures[0], kArchitectures[1]),
                         [](const testing::TestParamInfo<std::string>& info) {
                             // gtest parameter names may hold only letters, digits and
                             // underscores, so only the part before the first '-' is used.
                             return info.param.substr(0, info.param.find('-')); // x86_64, i686
                         });

TEST_F(VersionInfoTest, FilesWithoutAVersionResourceAnswerNothing) {
    // The text starts with the two letters of an executable header but is not a PE file.
    WriteHostFile(DriveC() + "/readme.txt", "MZ is how this text starts, and nothing more.\n");
    struct Case {
        std::wstring file;
        DWORD error;
    };
    // Each kind of file gives its own error: text, the running test program itself, PE files with
    // no resources, PE files whose resources lack the version type, and a missing file.
    for (const Case& test : {
             Case{L"C:\\readme.txt", ERROR_RESOURCE_DATA_NOT_FOUND},
             Case{platform::HostToWindowsPath("/proc/self/exe"), ERROR_RESOURCE_DATA_NOT_FOUND},
             Case{PeFile("plain", kArchitectures[0]), ERROR_RESOURCE_DATA_NOT_FOUND},
             Case{PeFile("plain", kArchitectures[1]), ERROR_RESOURCE_DATA_NOT_FOUND},
             Case{PeFile("data", kArchitectures[0]), ERROR_RESOURCE_TYPE_NOT_FOUND},
             Case{PeFile("data", kArchitectures[1]), ERROR_RESOURCE_TYPE_NOT_FOUND},
             Case{L"C:\\missing.exe", ERROR_FILE_NOT_FOUND},
         }) {
        SCOPED_TRACE(platform::WideToUtf8(test.file));
        // As above, the handle starts nonzero to show it is zeroed on failure.
        DWORD handle = 7;
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeW(test.file.c_str(), &handle), 0u);
        EXPECT_EQ(GetLastError(), test.error);
        EXPECT_EQ(handle, 0u);
        // The 0xCC fill must survive, because a failed GetFileVersionInfoW writes nothing.
        std::vector<unsigned char> block(64, 0xCC);
        EXPECT_FALSE(GetFileVersionInfoW(test.file.c_str(), 0, 64, block.data()));
        EXPECT_EQ(block, std::vector<unsigned char>(64, 0xCC));
    }
}

} // namespace
