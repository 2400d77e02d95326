// The hive files, byte for byte as Wine 8 writes them (the expected lines were taken from
// files Wine wrote), and hives read with everything in them kept.
#include "platform/host/prefix.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_hive.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::KeyBlocks;
using testing_support::Lines;
using testing_support::MaskTimes;
using testing_support::ReadHostFile;
using testing_support::ReadText;
using testing_support::WriteBytes;
using testing_support::WriteHostFile;
using testing_support::WriteText;

// Reads the hive files straight from the prefix root, so tests compare the bytes the registry
// wrote and not what the API reports.
class RegistryFormatTest : public testing_support::TempPrefixTest {
protected:
    std::string MachineHive() const { return ReadHostFile(Root() + "/system.reg"); }
    std::string UserHive() const { return ReadHostFile(Root() + "/user.reg"); }
};

// Writes values of every kind under HKLM in a scrambled order, then compares the machine hive from
// its first key line onward, with times masked, against the expected text.
TEST_F(RegistryFormatTest, KeysAndValuesAreWrittenAsWineWritesThem) {
    const std::wstring formats = L"Software\\tarvel\\Formats";
    struct Entry {
        const wchar_t* name;
        DWORD type;
        std::wstring text; // string types: without the final NUL
        std::string bytes; // other types
    };
    // Not in the written order, which is Wine's sorted one.
    const Entry entries[] = {
        {L"pad_\u00e9a", REG_SZ, L"\u00e9a", {}},
        {L"Name \"q\" \\ b", REG_SZ, L"tab\there", {}},
        {L"Multi", REG_MULTI_SZ, std::wstring(L"one\0\u4e8c\0three\0", 12), {}},
        {nullptr, REG_SZ, L"default value", {}},
        {L"Ctrl",
         REG_SZ,
         L"a\x01"
         L"b\x1f"
         L"7",
         {}},
        {L"Accent", REG_SZ, L"caf\u00e9", {}},
        {L"Bin", REG_BINARY, {}, Bytes({0x00, 0xff, 0x10, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45,
                                        0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67,
                                        0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89,
                                        0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
                                        0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89})},
        {L"Ctrl2", REG_SZ, L"x\tq\nr\rs", {}},
        {L"Emoji", REG_SZ, L"x\U0001F600y", {}},
        {L"Empty", REG_SZ, L"", {}},
        {L"HexFollow", REG_SZ, L"\u6f14a\u6f141\u6f14g", {}},
        {L"Neg", REG_DWORD, {}, Bytes({0xff, 0xff, 0xff, 0xff})},
        {L"None", REG_NONE, {}, Bytes({0, 0})},
        {L"pad_\u00e91", REG_SZ, L"\u00e91", {}},
    };
    // Entries that carry text go through WriteText; REG_NONE and the typed byte entries go through
    // WriteBytes, so REG_NONE is stored as its two zero bytes and not as a string.
    for (const Entry& entry : entries) {
        LSTATUS status = entry.bytes.empty() && entry.type != REG_NONE
                             ? WriteText(HKEY_LOCAL_MACHINE, formats, entry.name, entry.type,
                                         entry.text, KEY_WOW64_64KEY)
                             : WriteBytes(HKEY_LOCAL_MACHINE, formats, entry.name, entry.type,
                                          entry.bytes, KEY_WOW64_64KEY);
        ASSERT_EQ(status, ERROR_SUCCESS);
    }
    const std::wstring demo = L"Software\\tarvel\\Demo";
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, demo, L"InstallPath", REG_SZ, L"C:\\Games\\My Game",
                        KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, demo, L"DataDir", REG_EXPAND_SZ,
                        L"%ProgramFiles%\\tarvel\\\u6570\u636e", KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(WriteBytes(HKEY_LOCAL_MACHINE, demo, L"Version", REG_DWORD, Bytes({2, 1, 0, 0}),
                         KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    // A key name containing brackets, '=' and a non-ASCII character; the expected text shows the
    // brackets escaped as \[br\] and the '=' left as it is.
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, formats + L"\\Sub [br] = \u6f14", L"v", REG_SZ, L"x",
                        KEY_WOW64_64KEY),
              ERROR_SUCCESS);
    // A key created with no values still gets a block of its own, unlike Software\tarvel, which
    // only has subkeys.
    HKEY empty = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\tarvel\\Empty", 0, nullptr, 0,
                              KEY_WRITE | KEY_WOW64_64KEY, nullptr, &empty, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(empty);

    // The expected text shows values sorted by lower case with @ first. REG_EXPAND_SZ and
    // REG_MULTI_SZ appear as str(2) and str(7), with their nulls escaped. A DWORD appears as eight
    // hex digits of its little-endian bytes, so 02 01 00 00 gives 00000102. Long binary data wraps
    // with a backslash and a two-space indent, and a character beyond the BMP appears as its two
    // UTF-16 units.
    std::string machine = MachineHive();
    // A key with subkeys but no values of its own ("Software\\tarvel") has no lines.
    EXPECT_EQ(MaskTimes(machine.substr(machine.find("\n["))), R"(
[Software\\tarvel\\Demo] <time>
#time=<time>
"DataDir"=str(2):"%ProgramFiles%\\tarvel\\\x6570\x636e"
"InstallPath"="C:\\Games\\My Game"
"Version"=dword:00000102

[Software\\tarvel\\Empty] <time>
#time=<time>

[Software\\tarvel\\Formats] <time>
#time=<time>
@="default value"
"Accent"="caf\xe9"
"Bin"=hex:00,ff,10,ab,cd,ef,01,23,45,67,89,ab,cd,ef,01,23,45,67,89,ab,cd,ef,01,\
  23,45,67,89,ab,cd,ef,01,23,45,67,89,ab,cd,ef,01,23,45,67,89
"Ctrl"="a\1b\0377"
"Ctrl2"="x\tq\nr\rs"
"Emoji"="x\xd83d\xde00y"
"Empty"=""
"HexFollow"="\x6f14a\x6f141\x6f14g"
"Multi"=str(7):"one\0\x4e8c\0three\0"
"Name \"q\" \\ b"="tab\there"
"Neg"=dword:ffffffff
"None"=hex(0):00,00
"pad_\x00e91"="\x00e91"
"pad_\x00e9a"="\x00e9a"

[Software\\tarvel\\Formats\\Sub \[br\] = \x6f14] <time>
#time=<time>
"v"="x"
)");
}

// Each case is stored under its own value name v0, v1 and so on, and its line is searched for in
// the user hive. For example, 0x80 before '7' becomes \x00807 because the 7 could extend the
// escape, while before 'g' it stays \x80g. 0x01 before 0x01 stays \1, and 0x7f is written raw.
TEST_F(RegistryFormatTest, StringsEscapeAsWineEscapesThem) {
    struct Case {
        std::wstring text;
        const char* written;
    };
    // Octal takes three digits and \x four exactly where a digit of the escape follows.
    const Case cases[] = {
        {L"\a\b\v\f\x1b", R"(\a\b\v\f\e)"},
        {{0, L'7'}, R"(\0007)"},
        {{0, L'8'}, R"(\08)"},
        {{0, L'A'}, R"(\0A)"},
        {{1, 1}, R"(\1\1)"},
        {{0x7f, L'7'},
         "\x7f"
         "7"},
        {{0x80, L'7'}, R"(\x00807)"},
        {{0x80, L'g'}, R"(\x80g)"},
        {{0x100, L'f'}, R"(\x0100f)"},
        {{0xff, L'F'}, R"(\x00ffF)"},
        {{0xd83d, L'z'}, R"(\xd83dz)"}, // an unpaired surrogate stays what it was
        {L"[x] \"q\" \\", R"([x] \"q\" \\)"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::wstring name = L"v" + std::to_wstring(i);
        ASSERT_EQ(
            WriteText(HKEY_CURRENT_USER, L"Software\\Escapes", name.c_str(), REG_SZ, cases[i].text),
            ERROR_SUCCESS);
    }
    std::vector<std::string> lines = Lines(UserHive());
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string line = "\"v" + std::to_string(i) + "\"=\"" + cases[i].written + "\"";
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    }
}

// Every name is written twice in a shuffled order: as a subkey of Software\Sorted holding one
// value, and as a value of Software\Sorted itself. Key names escape brackets but not quotes, and
// value names escape quotes but not brackets. Sorting is by lower case, so aZb sorts as azb: after
// ab and before a{b (0x7b).
TEST_F(RegistryFormatTest, KeysAndValuesAreSortedAsWineSortsThem) {
    struct Name {
        const wchar_t* name;
        const char* asKey;
        const char* asValue;
    };
    // The order in which Wine wrote these names: by lower case, a name before its
    // extensions.
    const Name sorted[] = {
        {L"A", "A", "A"},
        {L"a b", "a b", "a b"},
        {L"a\"b", "a\"b", "a\\\"b"},
        {L"a@b", "a@b", "a@b"},
        {L"a[b", "a\\[b", "a[b"},
        {L"a]b", "a\\]b", "a]b"},
        {L"a^b", "a^b", "a^b"},
        {L"a_b", "a_b", "a_b"},
        {L"A`b", "A`b", "A`b"},
        {L"aa", "aa", "aa"},
        {L"ab", "ab", "ab"},
        {L"aZb", "aZb", "aZb"},
        {L"a{b", "a{b", "a{b"},
        {L"a~b", "a~b", "a~b"},
        {L"Z", "Z", "Z"},
        {L"\u00df", "\\xdf", "\\xdf"},
        {L"\u00e9", "\\xe9", "\\xe9"},
        {L"\u00ff", "\\xff", "\\xff"},
        {L"\u01c5", "\\x1c5", "\\x1c5"},
        {L"\u4e2d", "\\x4e2d", "\\x4e2d"},
    };
    // A fixed permutation of 0 to 19, so the insertion order differs from the sorted one.
    const size_t order[] = {12, 3, 19, 0, 7, 16, 9, 1, 14, 5, 18, 2, 11, 6, 17, 8, 13, 4, 15, 10};
    for (size_t index : order) {
        ASSERT_EQ(WriteText(HKEY_CURRENT_USER,
                            std::wstring(L"Software\\Sorted\\") + sorted[index].name, L"v", REG_SZ,
                            L"1"),
                  ERROR_SUCCESS);
        ASSERT_EQ(
            WriteText(HKEY_CURRENT_USER, L"Software\\Sorted", sorted[index].name, REG_SZ, L"1"),
            ERROR_SUCCESS);
    }
    // The expected text is the parent's block with its values in sorted order, followed by each
    // child's block in the same order; KeyBlocks is given the escaped key path.
    std::string expected = "[Software\\\\Sorted] <time>\n#time=<time>\n";
    for (const Name& name : sorted)
        expected += std::string("\"") + name.asValue + "\"=\"1\"\n";
    for (const Name& name : sorted)
        expected += std::string("[Software\\\\Sorted\\\\") + name.asKey +
                    "] <time>\n#time=<time>\n\"v\"=\"1\"\n";
    EXPECT_EQ(KeyBlocks(UserHive(), "Software\\\\Sorted"), expected);
}

// A hive as Wine and hand edits leave it: what we cannot read stays as it was.
constexpr const char* kKeptHive = R"(WINE REGISTRY Version 2
;; All keys relative to REGISTRY\\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Software\\Kept] 1700000000
#time=1da1747c66d0000
#class="Class \"A\""
#future-option=1
"Weird"=bogus:1
"Big"=hex(1234abcd):01,02,03
"Q"=hex(b):01,00,00,00,00,00,00,00

[Software\\Kept\\Nested] 1700000000
#time=1da1747c66d0000
"x"="y"

[Software\\Link] 1700000000
#time=1da1747c66d0000
#link
"SymbolicLinkValue"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\
  00,5c,00,55,00,73,00,65,00,72,00,5c,00,53,00,2d,00,31,00,2d,00,35,00,2d,00,\
  32,00,31,00,2d,00,30,00,2d,00,30,00,2d,00,30,00,2d,00,31,00,30,00,30,00,30,\
  00,5c,00,53,00,6f,00,66,00,74,00,77,00,61,00,72,00,65,00,5c,00,52,00,61,00,\
  77,00
)";

// The hand-written Raw block shows that the reader accepts raw UTF-8, escapes that are never
// written (octal \101, and \q as a plain q) and str: without a type number. It also shows that
// value names match regardless of case and that Software\Link reads through to Raw's values.
TEST_F(RegistryFormatTest, ReadingAcceptsRawTextAndKeepsWhatItDoesNotKnow) {
    WriteHostFile(Root() + "/user.reg", std::string(kKeptHive) + R"(
[Software\\Raw] 1700000001
"utf8"="演示 café"
"esc"="\x6f14a\101\a\e\q"
"str"=str:"plain"
)");
    struct Read {
        const wchar_t* key;
        const wchar_t* value;
        std::wstring text;
    };
    const Read reads[] = {
        {L"Software\\Raw", L"UTF8", L"\u6f14\u793a caf\u00e9"},
        {L"Software\\Raw", L"esc", L"\u6f14aA\a\x1bq"},
        {L"Software\\Raw", L"str", L"plain"},
        {L"Software\\Link", L"str", L"plain"}, // through the link, as Wine reads it
        {L"software\\kept\\NESTED", L"X", L"y"},
    };
    for (const Read& read : reads) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, read.key, 0, KEY_READ, &key), ERROR_SUCCESS);
        wchar_t text[64] = {};
        DWORD size = sizeof text / 2;
        EXPECT_EQ(RegQueryValueExW(key, read.value, nullptr, nullptr, reinterpret_cast<BYTE*>(text),
                                   &size),
                  ERROR_SUCCESS);
        // text starts zeroed, so the comparison stops at the value's terminating null.
        EXPECT_EQ(text, read.text);
        RegCloseKey(key);
    }
    HKEY kept = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &kept), ERROR_SUCCESS);
    wchar_t keyClass[32] = {};
    DWORD classLength = 32;
    wchar_t name[32] = {};
    DWORD nameLength = 32;
    // Index 0 is Kept, the first subkey of Software in this hive; its #class line gives the class,
    // with the escaped quotes turned back into plain ones.
    EXPECT_EQ(RegEnumKeyExW(kept, 0, name, &nameLength, nullptr, keyClass, &classLength, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::wstring(name) + L"/" + keyClass, L"Kept/Class \"A\"");
    RegCloseKey(kept);

    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Raw", L"added", REG_SZ, L"1"),
              ERROR_SUCCESS);
    std::string written = UserHive();
    // After one write, the kept part must match exactly: unknown types, #future-option, the class
    // line and the link's hex data all stay as read.
    EXPECT_EQ(written.substr(0, std::string(kKeptHive).size()), kKeptHive);
    // Raw is written out again in the standard form: values sorted, octal \101 read as A, \q as q,
    // and non-ASCII characters as \x escapes.
    EXPECT_EQ(MaskTimes(written.substr(std::string(kKeptHive).size())), R"(
[Software\\Raw] <time>
#time=<time>
"added"="1"
"esc"="\x6f14aA\a\eq"
"str"="plain"
"utf8"="\x6f14\x793a caf\xe9"
)");
}

// Keys nested far deeper than a call stack could follow them.
TEST_F(RegistryFormatTest, DeepKeysAreReadWrittenAndFreed) {
    // The hive as the fixture created it, before any key is added.
    const std::string header = UserHive();
    // Each level adds three characters, the escaped separator plus k, which is what reserve
    // accounts for; for example 100,000 levels add 300,000 characters.
    for (size_t depth : {100'000, 1'000'000}) {
        std::string path = "Software\\\\Deep";
        path.reserve(path.size() + depth * 3);
        for (size_t i = 0; i < depth; ++i)
            path += "\\\\k";
        const std::string deepKey =
            "\n[" + path + "] 1700000000\n#time=1da1747c66d0000\n\"v\"=\"deep\"\n";
        WriteHostFile(Root() + "/user.reg", header + deepKey);
        // The write reads the deep file, adds a key and writes everything back; the deep block
        // must come back unchanged.
        ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Shallow", L"added", REG_SZ, L"1"),
                  ERROR_SUCCESS)
            << depth;
        std::string written = UserHive();
        EXPECT_NE(written.find(deepKey), std::string::npos) << depth;
        EXPECT_NE(written.find("\n\"added\"=\"1\"\n"), std::string::npos) << depth;
        // Reading a new file frees the deep keys.
        WriteHostFile(Root() + "/user.reg", header);
        // Replacing the file with just the header makes the next read drop every key, the deep
        // ones included, so Shallow's added value is gone.
        EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Shallow", L"added"), std::nullopt);
    }
}

// Every number of the file read without overflow, however many digits it has.
TEST_F(RegistryFormatTest, NumbersTooLargeForTheirFieldsAreReadSafely) {
    struct Case {
        const char* read;
        const char* written; // null: as read
    };
    // 99999999999999999999 and 4294967296 both come back as 4294967295, the largest 32-bit value,
    // and a missing #time line is filled in. \xfffff is read as \xffff followed by a literal f,
    // and \777 as 0x1ff, so it is written back as \x1ff.
    const Case cases[] = {
        // Wine reads the seconds of a key line as a 32-bit number.
        {"[Software\\\\N\\\\T1] 99999999999999999999\n\"v\"=\"1\"\n",
         "[Software\\\\N\\\\T1] 4294967295\n#time=236485ed4a5e980\n\"v\"=\"1\"\n"},
        {"[Software\\\\N\\\\T2] 4294967296\n",
         "[Software\\\\N\\\\T2] 4294967295\n#time=236485ed4a5e980\n"},
        {"[Software\\\\N\\\\T3] 1\n#time=ffffffffffffffff\n",
         "[Software\\\\N\\\\T3] 3373865674\n#time=ffffffffffffffff\n"},
        // Escapes end where Wine's end: after four hex digits, after three octal ones.
        {"[Software\\\\N\\\\E] 1700000000\n#time=1da1747c66d0000\n\"e\"=\"\\xfffff\\777\"\n",
         "[Software\\\\N\\\\E] 1700000000\n#time=1da1747c66d0000\n\"e\"=\"\\xfffff\\x1ff\"\n"},
        // Longer than their fields: kept as lines we do not read.
        {R"([Software\\N\\V] 1700000000
#time=1da1747c66d0000
#time=1ffffffffffffffff
"d"=dword:100000000
"h"=hex(100000000):00
"s"=str(fffffffffffffffff):"x"
)",
         nullptr},
    };
    // All cases are appended to one hive, each after a blank line, and the file is read once by
    // the write below.
    std::string hive = UserHive();
    for (const Case& c : cases)
        hive += std::string("\n") + c.read;
    WriteHostFile(Root() + "/user.reg", hive);
    // T1's value is still readable despite its oversized seconds.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\N\\T1", L"v"), L"1");
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\N", L"added", REG_SZ, L"1"), ERROR_SUCCESS);
    std::string written = UserHive();
    // Each expected block is searched for with a leading newline, so it can only match from the
    // start of a line.
    for (const Case& c : cases) {
        const char* expected = c.written ? c.written : c.read;
        EXPECT_NE(written.find(std::string("\n") + expected), std::string::npos)
            << expected << "\nin:\n"
            << written;
    }
}

// After a key line it cannot read, Wine takes no line as any key's up to the next key
// line: such a section stays nobody's and is written back where it was.
TEST_F(RegistryFormatTest, AnUnreadableKeyLineAndWhatFollowsItKeepTheirPlace) {
    // The hive as the fixture created it, before the stray keys are added.
    const std::string header = UserHive();
    const std::string keyA =
        "\n[Software\\\\Stray\\\\A] 1700000000\n#time=1da1747c66d0000\n\"v\"=\"kept\"\n";
    const std::string keyC =
        "\n[Software\\\\Stray\\\\C] 1700000000\n#time=1da1747c66d0000\n\"c\"=\"1\"\n";
    // Three kinds of unreadable key line: one without its closing bracket, one whose only bracket
    // is escaped, and an indented one without a bracket. Each is followed by values that must not
    // be taken as key A's.
    const char* const sections[] = {
        "[Software\\\\Stray\\\\B 1700000000\n#time=1da1747c66d0000\n\"v\"=\"stray\"\n"
        "\"w\"=dword:00000001\n",
        // An escaped bracket ends no name; blank and continued lines stay as they are.
        "[Software\\\\Stray\\\\B\\] 1\n\"w\"=hex:01,02,\\\n  03\n\n;; note\n\"v\"=\"stray\"\n",
        "  [Software\\\\Stray\\\\B\n\"v\"=\"stray\"\n", // blanks before a key line are allowed
    };
    for (const char* section : sections) {
        // Each section is tried both followed by key C and as the last block of the file.
        for (bool last : {false, true}) {
            const std::string keys = keyA + "\n" + section + (last ? "" : keyC);
            WriteHostFile(Root() + "/user.reg", header + keys);
            ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Other", L"added", REG_SZ, L"1"),
                      ERROR_SUCCESS);
            std::string written = UserHive();
            // Everything from key A onward must be written back as read, with the unreadable
            // section in its place; std::min turns a missing key A into an empty tail, so the
            // comparison fails instead of substr throwing.
            EXPECT_EQ(written.substr(std::min(written.find(keyA), written.size())), keys);
            EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Stray\\A", L"v"), L"kept");
            // w from the unreadable section is not taken as A's value either.
            EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Stray\\A", L"w"), std::nullopt);
        }
    }
    // A whole key line after blanks is one, and the values below it are its own.
    WriteHostFile(Root() + "/user.reg",
                  header + keyA + "  [Software\\\\Stray\\\\B] 1700000000\n\"v\"=\"b\"\n");
    // In contrast, a complete key line after blanks opens key B, and the value below it belongs to
    // B.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Stray\\A", L"v"), L"kept");
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\Stray\\B", L"v"), L"b");
}

// A value cut off by the end of the file ends in a continuation mark. The key's values
// are written after the lines that are kept as read, and the mark must not take them.
TEST(RegistryHiveText, AValueCutOffByTheEndOfTheFileTakesNoLineWrittenAfterIt) {
    using namespace platform::registry;
    // Three cut endings: a string ending in a continuation backslash, a hex list whose last line
    // ends in ",\" and a newline, and a string ending in an escaped backslash followed by one
    // more.
    for (const char* cut : {"\"a\"=\"cut\\", "\"a\"=hex:01,02,\\\n", "\"a\"=\"x\\\\\\"}) {
        const std::string text =
            std::string(
                "WINE REGISTRY Version 2\n\n[Software\\\\Cut] 1700000000\n\"b\"=\"kept\"\n") +
            cut;
        // Read, write, then read again: b must still belong to Cut, and writing the second result
        // must give the same text, so the cut line's continuation took none of the lines written
        // after it.
        const std::string written = SerializeHive(ParseHive(text));
        HiveContent again = ParseHive(written);
        // Subkey returns null when the key is absent, so a missing Software falls through to a
        // null key and stops at the ASSERT.
        const Key* software = again.root.Subkey(u"Software");
        const Key* key = software ? software->Subkey(u"Cut") : nullptr;
        ASSERT_NE(key, nullptr) << written;
        EXPECT_NE(key->FindValue(u"b"), nullptr) << written;
        EXPECT_EQ(SerializeHive(again), written);
    }
}

} // namespace
