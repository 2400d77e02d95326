#include "platform/host/last_error.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/profile_api.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <vector>

using namespace testing_support;

namespace {

// How a test file is stored, with bytes that do not decode in that encoding: lines
// holding them must come back untouched from a write.
struct FileEncoding {
    // Used as the suffix of each instantiated test's name.
    const char* name;
    // Bytes written before the text; the code page 936 entry has none.
    std::string bom;
    // Turns wide test text into this encoding's bytes, with no BOM.
    std::function<std::string(std::wstring_view)> encode;
    std::string junk;
};

// The UTF-16 junk is built with an explicit length of 2 because its first byte is zero, and the
// const char* constructor would stop there.
const FileEncoding kEncodings[] = {
    {"Gbk", "", [](std::wstring_view t) { return platform::EncodeCodePage(t, 936); },
     "\x81\x20\xFF"},
    {"Utf8Bom", "\xEF\xBB\xBF", platform::WideToUtf8, "\xC0\xFF"},
    {"Utf16Le", "\xFF\xFE", platform::WideToUtf16Le, std::string("\x00\xD8", 2)},
};

// Adds a FileEncoding parameter to the temporary prefix fixture; every parameterised test uses the
// single file C:\ini\test.ini, which lives under DriveC() on the host.
class ProfileTest : public TempPrefixTest, public testing::WithParamInterface<FileEncoding> {
protected:
    std::string HostFile() const { return DriveC() + "/ini/test.ini"; }
    static constexpr const wchar_t* kFile = L"C:\\ini\\test.ini";

    // Encodes without a BOM, so that several pieces can follow one BOM when an expected file is
    // assembled.
    std::string E(std::wstring_view text) const { return GetParam().encode(text); }

    // Replaces the host file's whole content with the BOM followed by the encoded text.
    void WriteText(std::wstring_view text) const {
        WriteHostFile(HostFile(), GetParam().bom + E(text));
    }
};

// Fills size+1 slots with '#', so slot [size] stays '#' only if the call respected size. The
// result is count characters for a single value, or count+1 for a list (app or key null) so that
// the list's closing null is kept; for example "Main\0info\0" with a count of 10 yields 11
// characters.
std::wstring Read(const wchar_t* app, const wchar_t* key, const wchar_t* defaultValue,
                  const wchar_t* file, DWORD size = 260, DWORD* result = nullptr) {
    std::vector<wchar_t> buffer(size + 1, L'#');
    DWORD count = GetPrivateProfileStringW(app, key, defaultValue, buffer.data(), size, file);
    if (result)
        *result = count;
    EXPECT_EQ(buffer[size], L'#') << "wrote past the buffer";
    // Lists hold nulls: keep everything up to the terminating null.
    return std::wstring(buffer.data(), app && key ? count : count + 1);
}

// 300 characters, more than Read's default size of 260, so the value comes back cut to 259
// characters plus the null.
const std::wstring kLongValue(300, L'\u6E38');

TEST_P(ProfileTest, ReadsValuesAsWindowsDoes) {
    WriteText(L"; leading comment\r\n"
              L"[Main]\n"
              L"  GameName  =  \u7B80\u4F53 game  \r\n"
              L"FileName=\"bin\\game.exe\"\n"
              L"Quoted='  spaced  '\r\n"
              L"Mixed=\"unbalanced'\n"
              L"  ;Hidden=1\n"
              L"dup=first\r\n"
              L"Empty=\r\n"
              L"Long=" +
              kLongValue +
              L"\n"
              L"[\u3000info ] trailing text\n"
              L"mark=1\n"
              L"[main]\r\n"
              L"dup=second\r\n"
              L"Later=from the second section");
    struct Case {
        const wchar_t* app;
        const wchar_t* key;
        const wchar_t* defaultValue;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"main", L"gamename", L"x", L"\u7B80\u4F53 game"},
        {L"MAIN", L" FILENAME ", L"x", L"bin\\game.exe"},
        {L"main", L"Quoted", L"x", L"  spaced  "},
        {L"main", L"Mixed", L"x", L"\"unbalanced'"},
        {L"main", L";Hidden", L"x", L"x"},
        {L"main", L"Hidden", L"x", L"x"},
        {L"main", L"dup", L"x", L"first"},
        {L"main", L"Empty", L"x", L""},
        {L"main", L"Long", L"x", kLongValue.substr(0, 259)},
        {L"info", L"MARK", L"x", L"1"},
        {L"main", L"later", L"x", L"from the second section"},
        {L"main", L"missing", L"def  ", L"def"},
        {L"missing", L"mark", nullptr, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.app << "] " << c.key);
        DWORD result = 0;
        EXPECT_EQ(Read(c.app, c.key, c.defaultValue, kFile, 260, &result), c.expected);
        // The returned count is the number of characters copied without the null, for example 259
        // for Long.
        EXPECT_EQ(result, c.expected.size());
    }
}

// Sections that differ only in case are merged and listed once in the case first seen: [Main] and
// [MAIN] give one Main entry whose keys are b, A and d. B from the second copy counts as a
// duplicate of b, and the ;c comment is skipped.
TEST_P(ProfileTest, ListsSectionsAndKeysAndCutsWhatDoesNotFit) {
    WriteText(L"[Main]\r\nb=1\r\n;c=2\r\nA=3\r\n[info]\nmark\n[MAIN]\nB=4\nd=5");
    DWORD result = 0;
    EXPECT_EQ(Read(nullptr, nullptr, L"x", kFile, 260, &result), std::wstring(L"Main\0info\0", 11));
    EXPECT_EQ(result, 10u);
    EXPECT_EQ(Read(L"main", nullptr, L"x", kFile), std::wstring(L"b\0A\0d\0", 7));
    EXPECT_EQ(Read(L"info", nullptr, L"x", kFile), std::wstring(L"mark\0", 6));
    // A key without '=' is listed but has no value.
    EXPECT_EQ(Read(L"info", L"mark", L"x", kFile), L"x");
    // Cut lists keep two closing nulls and report size - 2.
    EXPECT_EQ(Read(nullptr, nullptr, L"", kFile, 8, &result), std::wstring(L"Main\0i\0", 7));
    // With size 8, "Main\0" takes 5 slots and "i\0\0" the last 3, so the count returned is 6 and
    // Read, adding one, yields 7 characters.
    EXPECT_EQ(result, 6u);
    // A section that does not exist, read as a list, copies the default and its null; the count is
    // 8, and Read's extra character makes "fallback" plus the null.
    EXPECT_EQ(Read(L"nosuch", nullptr, L"fallback", kFile), std::wstring(L"fallback", 9));
}

// Size 0 writes nothing and returns 0, size 1 holds only the null, and size 4 holds three
// characters plus the null; a default is cut in the same way.
TEST_P(ProfileTest, BufferSizeCutsTheValue) {
    WriteText(L"[main]\nname=abcdef\n");
    wchar_t buffer[8] = {L'#', L'#', L'#'};
    EXPECT_EQ(GetPrivateProfileStringW(L"main", L"name", L"", buffer, 0, kFile), 0u);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(GetPrivateProfileStringW(L"main", L"name", L"", buffer, 1, kFile), 0u);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(GetPrivateProfileStringW(L"main", L"name", L"", buffer, 4, kFile), 3u);
    EXPECT_EQ(std::wstring(buffer), L"abc");
    EXPECT_EQ(GetPrivateProfileStringW(L"main", L"none", L"default", buffer, 4, kFile), 3u);
    EXPECT_EQ(std::wstring(buffer), L"def");
}

// Only the matched key's value changes: the blanks before '=' and the key's own case stay, and the
// new value follows '=' directly. The comment with undecodable bytes, the mix of CR LF and LF
// endings, and the same key in [other] are all copied byte for byte.
TEST_P(ProfileTest, ChangesOneValueAndKeepsEveryOtherByte) {
    const std::string junk = GetParam().junk;
    auto file = [&](std::wstring_view gameLine) {
        return GetParam().bom + E(L"; settings \u8BBE\u7F6E\r\n[main]\n") + E(gameLine) +
               E(L"\r\n;") + junk + E(L"\n  FileName = \"game.exe\"   \n\n[other]\r\n") +
               E(L"GameName=untouched");
    };
    WriteHostFile(HostFile(), file(L"  GameName  =  old value  "));

    ASSERT_TRUE(WritePrivateProfileStringW(L"MAIN", L"gamename", L"\u65B0 value", kFile));
    EXPECT_EQ(ReadHostFile(HostFile()), file(L"  GameName  =\u65B0 value"));
    EXPECT_EQ(Read(L"main", L"GameName", L"", kFile), L"\u65B0 value");
    EXPECT_EQ(Read(L"other", L"GameName", L"", kFile), L"untouched");
}

// A new key goes after the section's last non-blank line, here the ;note comment, and before the
// blank lines, ending with CR LF. For [other], which has no final line end, a CR LF is added
// before y=2, and the new section [new] with its key is appended at the end of the file.
TEST_P(ProfileTest, AddsKeysAndSections) {
    const std::string start = GetParam().bom + E(L"[main]\nFileName=game.exe\n;note\n\n\n");
    const std::string other = E(L"[other]\r\nx=1");
    WriteHostFile(HostFile(), start + other);

    ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"channel", L"qz", kFile));
    const std::string withKey =
        GetParam().bom + E(L"[main]\nFileName=game.exe\n;note\nchannel=qz\r\n\n\n") + other;
    EXPECT_EQ(ReadHostFile(HostFile()), withKey);

    ASSERT_TRUE(WritePrivateProfileStringW(L"other", L"y", L"2", kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(L"new", L"k", L"\u503C", kFile));
    EXPECT_EQ(ReadHostFile(HostFile()), withKey + E(L"\r\ny=2\r\n[new]\r\nk=\u503C\r\n"));
    EXPECT_EQ(Read(L"new", L"K", L"", kFile), L"\u503C");
}

// A null value deletes the key's line. A null key and a null value delete the section header and
// every line up to the next section, its comment included, and the section name matches regardless
// of case (b deletes [B]).
TEST_P(ProfileTest, DeletesKeysAndSections) {
    const std::string head = GetParam().bom + E(L"[a]\r\nkeep=1\r\n");
    const std::string tail = E(L"[c]\nz=3\n");
    WriteHostFile(HostFile(), head + E(L"drop=2\r\n") + E(L"[B]\nx=1\n;c\n") + tail);

    ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"DROP", nullptr, kFile));
    EXPECT_EQ(ReadHostFile(HostFile()), head + E(L"[B]\nx=1\n;c\n") + tail);
    ASSERT_TRUE(WritePrivateProfileStringW(L"b", nullptr, nullptr, kFile));
    EXPECT_EQ(ReadHostFile(HostFile()), head + tail);
    // Deleting what is not there succeeds and changes nothing.
    ASSERT_TRUE(WritePrivateProfileStringW(L"a", L"none", nullptr, kFile));
    ASSERT_TRUE(WritePrivateProfileStringW(L"none", nullptr, nullptr, kFile));
    EXPECT_EQ(ReadHostFile(HostFile()), head + tail);
}

// Each instantiation is named after its encoding, for example
// Encodings/ProfileTest.AddsKeysAndSections/Gbk.
INSTANTIATE_TEST_SUITE_P(Encodings, ProfileTest, testing::ValuesIn(kEncodings),
                         [](const auto& info) { return std::string(info.param.name); });

class ProfileFileTest : public TempPrefixTest {};

// A missing file gives the default, with ERROR_FILE_NOT_FOUND as the last error. Read as a list it
// gives an empty list, a single null, and an empty file name with a null default gives an empty
// string.
TEST_F(ProfileFileTest, MissingFileGivesTheDefault) {
    EXPECT_EQ(Read(L"main", L"k", L"def", L"C:\\nowhere\\none.ini"), L"def");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Read(nullptr, nullptr, L"def", L"C:\\nowhere\\none.ini"), std::wstring(1, L'\0'));
    EXPECT_EQ(Read(L"main", L"k", nullptr, L""), L"");
}

// A name with no directory is looked up in C:\windows; a file without a BOM is read in the ANSI
// code page, and the new key is appended after the last line with CR LF.
TEST_F(ProfileFileTest, BareNameLivesInTheWindowsFolder) {
    WriteHostFile(DriveC() + "/windows/gametarvel.dat", "[main]\r\nGameName=\xD3\xCE\xCF\xB7\r\n");
    EXPECT_EQ(Read(L"main", L"GameName", L"", L"gametarvel.dat"), L"\u6E38\u620F");

    ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"channel", L"qz_pathmere", L"gametarvel.dat"));
    EXPECT_EQ(ReadHostFile(DriveC() + "/windows/gametarvel.dat"),
              "[main]\r\nGameName=\xD3\xCE\xCF\xB7\r\nchannel=qz_pathmere\r\n");
}

TEST_F(ProfileFileTest, Utf16LinesSplitOnWholeUnits) {
    // Stored as 3D 3D 00 4E and 0A 0A 00 4E: a byte-wise search would find an '=' and a
    // line end straddling two units.
    const std::wstring key = L"\u3D3D\u4E00";
    const std::wstring value = L"\u0A0A\u4E00";
    auto file = [&](std::wstring_view keyLine) {
        return "\xFF\xFE" +
               platform::WideToUtf16Le(L"[main]\r\n" + std::wstring(keyLine) + L"\r\nnext=1\r\n");
    };
    WriteHostFile(DriveC() + "/u16.ini", file(key + L"=" + value));
    EXPECT_EQ(Read(L"main", key.c_str(), L"", L"C:\\u16.ini"), value);
    EXPECT_EQ(Read(L"main", L"next", L"", L"C:\\u16.ini"), L"1");

    // Rewriting keeps whole units: only the value changes, and next=1 is still read back intact.
    ASSERT_TRUE(WritePrivateProfileStringW(L"main", key.c_str(), L"x", L"C:\\u16.ini"));
    EXPECT_EQ(ReadHostFile(DriveC() + "/u16.ini"), file(key + L"=x"));
}

// A stray trailing byte after little-endian or big-endian (code page 1201) UTF-16 text must not
// shift later writes. The new key, the new section and the existing k=v all read back as written.
TEST_F(ProfileFileTest, LinesWrittenAfterAnOddLastByteStartOnAWholeUnit) {
    const std::string files[] = {"\xFF\xFE" + platform::WideToUtf16Le(L"[main]\r\nk=v"),
                                 "\xFE\xFF" + platform::EncodeCodePage(L"[main]\r\nk=v", 1201)};
    for (const std::string& text : files) {
        WriteHostFile(DriveC() + "/odd.ini", text + "\x41"); // one byte short of a unit
        ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"new", L"1", L"C:\\odd.ini"));
        ASSERT_TRUE(WritePrivateProfileStringW(L"other", L"key", L"2", L"C:\\odd.ini"));
        EXPECT_EQ(Read(L"main", L"k", L"", L"C:\\odd.ini"), L"v");
        EXPECT_EQ(Read(L"main", L"new", L"", L"C:\\odd.ini"), L"1");
        EXPECT_EQ(Read(L"other", L"key", L"", L"C:\\odd.ini"), L"2");
    }
}

// A file that does not exist is created in the ANSI code page, with no BOM and with CR LF endings.
// When its directory is missing, the call fails with ERROR_PATH_NOT_FOUND and creates no
// directory.
TEST_F(ProfileFileTest, CreatesAMissingFileInTheAnsiCodePage) {
    std::filesystem::create_directories(DriveC() + "/game");
    ASSERT_TRUE(
        WritePrivateProfileStringW(L"main", L"name", L"\u6E38\U0001F600", L"C:\\game\\new.ini"));
    // The emoji has no GBK form and becomes '?', as Windows' default character.
    EXPECT_EQ(ReadHostFile(DriveC() + "/game/new.ini"), "[main]\r\nname=\xD3\xCE?\r\n");
    std::vector<std::string> names; // no temporary file is left behind
    for (const auto& entry : std::filesystem::directory_iterator(DriveC() + "/game"))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"new.ini"});

    // Clears the last error first, so the check below sees only the code this call set.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(L"main", L"k", L"v", L"C:\\no\\such\\new.ini"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(HostPathExists(DriveC() + "/no"));
}

// A rewrite keeps the mode bits of the file it replaces, 0640 here. A file at 0444 makes the call
// fail with ERROR_ACCESS_DENIED and leaves its content as it was.
TEST_F(ProfileFileTest, KeepsPermissionsAndRefusesReadOnlyFiles) {
    const std::string path = DriveC() + "/game.ini";
    WriteHostFile(path, "[main]\nk=1\n");
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileStringW(L"main", L"k", L"2", L"C:\\game.ini"));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    chmod(path.c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileStringW(L"main", L"k", L"3", L"C:\\game.ini"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadHostFile(path), "[main]\nk=2\n");
}

// The size limit is inclusive: a file of exactly kMaxProfileFileSize bytes is read normally. One
// byte more makes the file read as missing (the default, or an empty list), and a write then fails
// with ERROR_NOT_ENOUGH_MEMORY instead of replacing the file.
TEST_F(ProfileFileTest, FileLargerThanAnyIniFileReadsAsMissingAndIsNotRewritten) {
    const std::string path = DriveC() + "/big.ini";
    const std::string head = "[main]\r\nk=1\r\n;";
    // Pads with 'x' inside a trailing comment, so the file keeps its one key at any size; size
    // must be at least head's 14 bytes, or the unsigned subtraction wraps around.
    auto fileOfSize = [&](size_t size) { return head + std::string(size - head.size(), 'x'); };

    WriteHostFile(path, fileOfSize(platform::kMaxProfileFileSize));
    EXPECT_EQ(Read(L"main", L"k", L"def", L"C:\\big.ini"), L"1");

    const std::string big = fileOfSize(platform::kMaxProfileFileSize + 1);
    WriteHostFile(path, big);
    EXPECT_EQ(Read(L"main", L"k", L"def", L"C:\\big.ini"), L"def");
    EXPECT_EQ(Read(nullptr, nullptr, L"def", L"C:\\big.ini"), std::wstring(1, L'\0'));
    // Read as missing, it must not be replaced by a new file of one key.
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(L"main", L"k", L"2", L"C:\\big.ini"));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    // Compares with == inside EXPECT_TRUE, so a failure prints only the message and not both large
    // strings.
    EXPECT_TRUE(ReadHostFile(path) == big) << "the file was changed";
}

// A null section name is refused with ERROR_INVALID_PARAMETER, and no file is created.
TEST_F(ProfileFileTest, WriteWithoutSectionNameFails) {
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileStringW(nullptr, L"k", L"v", L"C:\\x.ini"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(HostPathExists(DriveC() + "/x.ini"));
}

} // namespace
