// Wine (Debian's wine64) and our registry on the same hives: Wine reads a prefix that we
// made and wrote to, writes the same values we write in the same lines, and leaves
// hives that we read, change and write back without disturbing anything else.
//
// Starting Wine in a new prefix takes a while, so the tests share one prefix, set up on
// first use: made by us, our keys written, then Wine's own changes made in it.
#include "platform/host/text_encoding.h"
#include "platform/registry/registry.h"
#include "support/host_command.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using testing_support::Bytes;
using testing_support::KeyBlocks;
using testing_support::Lines;
using testing_support::ReadHostFile;
using testing_support::RunHostCommand;
using testing_support::RunPathmereReg;
using testing_support::ScopedPrefix;
using testing_support::ShellQuote;
using testing_support::WriteBytes;
using testing_support::WriteHostFile;
using testing_support::WriteText;

// These are the fixed Wine paths. Each test skips when wine64 is not executable.
constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";

// Byte i is i*7 reduced to 8 bits, so the values wrap. For example, i = 37 gives 259, which is
// stored as 3.
std::string Counting(size_t count) {
    std::string bytes;
    for (size_t i = 0; i < count; ++i)
        bytes += static_cast<char>(i * 7);
    return bytes;
}

// Values that Wine imports and we write, each below HKCU\Software\fmt.
struct FormatCase {
    // This is the key path below HKCU\Software\fmt. A backslash inside it makes a subkey.
    const wchar_t* key;
    const wchar_t* name; // null: the unnamed value
    DWORD type;
    std::wstring text; // string types, without the final NUL
    std::string bytes; // the others
};

// The table is built once on first call. The rows cover control characters, embedded NULs, a lone
// high surrogate, an empty string, and a non-ASCII character directly before a hex-looking
// character. They also cover names with quotes, backslashes and brackets, and subkey names near
// letters in ASCII order. Some literals are split so that a following "7" is not read as part of a
// \x escape.
const std::vector<FormatCase>& FormatCases() {
    static const std::vector<FormatCase> cases = {
        {L"Formats", nullptr, REG_SZ, L"default value", {}},
        {L"Formats", L"Accent", REG_SZ, L"caf\u00e9", {}},
        {L"Formats",
         L"Bell",
         REG_SZ,
         L"\a\b\v\f\x1b\x7f"
         L"7",
         {}},
        {L"Formats",
         L"Ctrl",
         REG_SZ,
         {L'a', 1, L'b', 0x1f, L'7', 0, L'7', 0, L'8', 0x0e, L'9'},
         {}},
        {L"Formats", L"Ctrl2", REG_SZ, L"x\tq\nr\rs", {}},
        {L"Formats", L"Emoji", REG_SZ, L"x\U0001F600y", {}},
        {L"Formats", L"Lone", REG_SZ, {0xd83d, L'z'}, {}},
        {L"Formats", L"Empty", REG_SZ, L"", {}},
        {L"Formats",
         L"HexFollow",
         REG_SZ,
         L"\u6f14a\u6f141\u6f14g\u6f14F\x80"
         L"7\u0100f",
         {}},
        {L"Formats", L"Multi", REG_MULTI_SZ, std::wstring(L"one\0\u4e8c\0three\0", 12), {}},
        {L"Formats", L"Expand", REG_EXPAND_SZ, L"%ProgramFiles%\\tarvel\\\u6570\u636e", {}},
        {L"Formats", L"Name \"q\" \\ b [x]", REG_SZ, L"tab\there", {}},
        {L"Formats", L"Neg", REG_DWORD, {}, Bytes({0xff, 0xff, 0xff, 0xff})},
        {L"Formats", L"None", REG_NONE, {}, Bytes({0, 0})},
        {L"Formats", L"Qword", REG_QWORD, {}, Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {L"Formats", L"Bin", REG_BINARY, {}, Counting(45)},
        {L"Formats", L"\u6f14\u793a long binary name", REG_BINARY, {}, Counting(60)},
        {L"Formats", L"pad_\u00e91", REG_SZ, L"\u00e91", {}},
        {L"Formats\\Sub [br] = \u6f14", L"v", REG_SZ, L"x", {}},
        {L"\u6f14\u793a Demo", L"DisplayName", REG_SZ, L"\u6f14\u793a\u6e38\u620f & \"quote\"", {}},
        {L"Sorted\\a_b", L"v", REG_SZ, L"1", {}},
        {L"Sorted\\aZb", L"v", REG_SZ, L"1", {}},
        {L"Sorted\\a[b", L"v", REG_SZ, L"1", {}},
        {L"Sorted\\A`b", L"v", REG_SZ, L"1", {}},
        {L"Sorted\\\u00ff", L"v", REG_SZ, L"1", {}},
        {L"Sorted\\\u4e2d", L"v", REG_SZ, L"1", {}},
    };
    return cases;
}

bool IsString(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// The data as Windows keeps it: UTF-16 with the NUL for strings (a lone surrogate too).
std::string StoredBytes(const FormatCase& c) {
    // Non-string types are stored as their bytes unchanged.
    if (!IsString(c.type))
        return c.bytes;
    std::string bytes;
    // Each UTF-16 unit is appended little-endian, low byte first.
    auto unit = [&](unsigned value) { bytes += Bytes({value & 0xff, value >> 8}); };
    // Appending L'\0' adds the terminator. For Multi, whose text already ends in a NUL, this
    // produces the final double NUL.
    for (wchar_t ch : c.text + L'\0') {
        auto code = static_cast<unsigned>(ch);
        // This branch runs only when a wchar_t holds a whole code point. Traced for U+1F600:
        // 0x1F600 - 0x10000 = 0xF600, whose top bits give 0xD83D and whose low 10 bits give
        // 0xDE00. A lone 0xD83D is at most 0xFFFF, so it is written as it is.
        if (code > 0xffff) {
            unit(0xd800 + ((code - 0x10000) >> 10));
            unit(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            unit(code);
        }
    }
    return bytes;
}

// The same values as a .reg file for "reg import" (UTF-16 with a byte-order mark).
std::string FormatRegFile() {
    // This is the header line that "reg import" expects. All lines end in CRLF.
    std::wstring text = L"Windows Registry Editor Version 5.00\r\n";
    for (const FormatCase& c : FormatCases()) {
        // Each row opens its key's section again. Rows for the same key repeat the header, and the
        // import merges them.
        text += L"\r\n[HKEY_CURRENT_USER\\Software\\fmt\\" + std::wstring(c.key) + L"]\r\n";
        // "@" names the unnamed value. Other names are quoted, with backslash and quote escaped by
        // a backslash.
        std::wstring name = L"@";
        if (c.name) {
            name = L"\"";
            for (wchar_t ch : std::wstring(c.name))
                name += (ch == L'\\' || ch == L'"') ? std::wstring{L'\\', ch} : std::wstring{ch};
            name += L"\"";
        }
        wchar_t number[16];
        // REG_BINARY is written as "hex:", and every other type as "hex(N):" with N in hex. For
        // example, REG_SZ becomes hex(1) and REG_QWORD becomes hex(b).
        std::swprintf(number, 16, c.type == REG_BINARY ? L"hex:" : L"hex(%x):", c.type);
        text += name + L"=" + number;
        std::string bytes = StoredBytes(c);
        for (size_t i = 0; i < bytes.size(); ++i) {
            // The bytes are written as two-digit hex separated by commas, all on one line. The
            // unsigned char cast keeps bytes above 0x7f from sign-extending.
            std::swprintf(number, 16, i ? L",%02x" : L"%02x", static_cast<unsigned char>(bytes[i]));
            text += number;
        }
        text += L"\r\n";
    }
    // The text gets the FF FE byte-order mark and is then written as UTF-16LE.
    return "\xff\xfe" + platform::WideToUtf16Le(text);
}

std::string ExportedText(const std::string& file) {
    std::string bytes = ReadHostFile(file);
    // The first two bytes, the byte-order mark of an export, are dropped before the UTF-16LE text
    // is converted to UTF-8.
    return platform::WideToUtf8(platform::Utf16LeToWide(bytes.substr(bytes.size() >= 2 ? 2 : 0)));
}

bool WineMissing() {
    return access(kWine, X_OK) != 0;
}

// Each Wine program is capped at 300 seconds, so a hung Wine cannot stall the suite forever.
std::string WineProgram(const std::string& arguments) {
    return "timeout 300 " + std::string(kWine) + " " + arguments;
}

// Runs the shell commands in the prefix folder with Wine set to that prefix, up to the
// first that fails; how it failed, or nothing. Wine reads the hives as its server starts
// and saves them as it ends, so the last step waits for the server's end.
std::string RunWineSteps(const std::string& root, std::vector<std::string> steps) {
    // Each step changes into the prefix and sets WINEPREFIX to it. It turns off debug output and
    // both displays, and gives mscoree and mshtml an empty override so Wine does not load them.
    std::string wine = "cd " + ShellQuote(root) + " && export WINEPREFIX=" + ShellQuote(root) +
                       " WINEDEBUG=-all DISPLAY= WAYLAND_DISPLAY= "
                       "WINEDLLOVERRIDES='mscoree,mshtml=' && ";
    // The wineserver wait is always the last step and is capped at 120 seconds.
    steps.push_back("timeout 120 " + std::string(kWineServer) + " -w");
    for (const std::string& step : steps) {
        // Each step runs in its own shell with stdin from /dev/null, so nothing waits for input.
        auto result = RunHostCommand(wine + step + " </dev/null");
        if (result.status != 0)
            return step + " failed (" + std::to_string(result.status) + "):\n" + result.output;
    }
    return {};
}

// The shared prefix: ours first, then Wine's.
struct WinePrefix {
    // `folder` is declared before `root`, and that order matters because `root`'s initializer
    // calls folder.Path().
    testing_support::TempDir folder;
    std::string root = folder.Path() + "/prefix";
    std::string failure; // empty when everything was set up
    std::string exportedUninstall;
    std::string exportedGame;

    // The order is fixed: our keys first, then the two exports, which show Wine reading them.
    // Wine's own changes come after that.
    WinePrefix() {
        WriteOurKeys();
        // format.reg is placed in the prefix folder because the Wine steps change into it and
        // import it by relative name.
        WriteHostFile(root + "/format.reg", FormatRegFile());
        failure = RunWineSteps(
            root,
            {
                WineProgram("reg export "
                            "'HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo' "
                            "uninstall.reg /y"),
                WineProgram("reg export 'HKLM\\Software\\tarvel\\Demo' game.reg /reg:32 /y"),
                WineProgram("reg import format.reg"),
                WineProgram("reg add 'HKLM\\Software\\X32view' /v a /d view32 /reg:32 /f"),
                WineProgram("reg add 'HKLM\\Software\\X64only' /v a /d native64 /reg:64 /f"),
                WineProgram("reg add 'HKLM\\Software\\tarvel\\FromWine' /v Version /t REG_DWORD "
                            "/d 258 /reg:32 /f"),
            });
        if (!failure.empty())
            return;
        exportedUninstall = ExportedText(root + "/uninstall.reg");
        exportedGame = ExportedText(root + "/game.reg");
    }

    // What the installer writes, written by our registry calls into a new win64 prefix.
    void WriteOurKeys() {
        // For as long as `current` lives, our registry calls work on `root` as a win64 prefix.
        // This is why the HKLM values below land in the 32-bit view.
        ScopedPrefix current(root, "win64");
        const std::wstring uninstall =
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo";
        const std::wstring game = L"Software\\tarvel\\Demo";
        struct Value {
            HKEY root;
            // `key` refers to the local `uninstall` or `game`, both of which outlive the loop.
            const std::wstring& key;
            const wchar_t* name;
            const wchar_t* text;
        };
        for (const Value& value : {
                 Value{HKEY_CURRENT_USER, uninstall, L"DisplayName", L"\u6f14\u793a"},
                 Value{HKEY_CURRENT_USER, uninstall, L"UninstallString",
                       L"C:\\Games\\My Game\\qzunists.exe"},
                 Value{HKEY_CURRENT_USER, uninstall, L"DisplayIcon",
                       L"C:\\Games\\My Game\\game.exe"},
                 Value{HKEY_LOCAL_MACHINE, game, L"ICO", L"C:\\Games\\My Game\\game.ico"},
                 Value{HKEY_LOCAL_MACHINE, game, L"YouXiMing", L"\u6f14\u793a\u6e38\u620f"},
             }) {
            if (WriteText(value.root, value.key, value.name, REG_SZ, value.text) != ERROR_SUCCESS)
                failure = "our registry calls failed";
        }
    }
};

// The prefix is built once, on the first call from any test, and that call bears the cost of
// starting Wine.
const WinePrefix& SharedPrefix() {
    static const WinePrefix prefix;
    return prefix;
}

// GTEST_SKIP returns from SetUp, so a machine without wine64 never builds the shared prefix.
#define SKIP_WITHOUT_WINE()                                                                        \
    if (WineMissing())                                                                             \
    GTEST_SKIP() << "Wine is not installed (" << kWine << "); install the Debian package wine64"

class RegistryWineTest : public testing_support::TempPrefixTest {
protected:
    // The skip comes before TempPrefixTest::SetUp. A failed shared setup then stops every test in
    // the fixture at the assertion below.
    void SetUp() override {
        SKIP_WITHOUT_WINE();
        TempPrefixTest::SetUp();
        ASSERT_EQ(SharedPrefix().failure, "");
    }
};

bool Contains(const std::string& text, const std::string& line) {
    return text.find(line) != std::string::npos;
}

TEST_F(RegistryWineTest, WineReadsWhatWeWrote) {
    const std::string& uninstall = SharedPrefix().exportedUninstall;
    // Wine's export writes CRLF lines and quotes string data with backslashes doubled, which is
    // why the expected paths have "\\\\".
    EXPECT_TRUE(Contains(
        uninstall,
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo]\r\n"))
        << uninstall;
    for (const char* line : {"\"DisplayName\"=\"演示\"\r\n",
                             "\"UninstallString\"=\"C:\\\\Games\\\\My Game\\\\qzunists.exe\"\r\n",
                             "\"DisplayIcon\"=\"C:\\\\Games\\\\My Game\\\\game.exe\"\r\n"})
        EXPECT_TRUE(Contains(uninstall, line)) << line << "\nin:\n" << uninstall;
    // The 32-bit view of a win64 prefix, where the installer's HKLM keys are.
    const std::string& game = SharedPrefix().exportedGame;
    for (const char* line :
         {"\"ICO\"=\"C:\\\\Games\\\\My Game\\\\game.ico\"\r\n", "\"YouXiMing\"=\"演示游戏\"\r\n"})
        EXPECT_TRUE(Contains(game, line)) << line << "\nin:\n" << game;
}

TEST_F(RegistryWineTest, WeWriteTheLinesWineWrites) {
    // Each format case is written by our calls into this test's own prefix. Strings go through
    // WriteText, which adds the NUL, and other types go through WriteBytes unchanged.
    for (const FormatCase& c : FormatCases()) {
        std::wstring key = L"Software\\fmt\\" + std::wstring(c.key);
        LSTATUS status = IsString(c.type)
                             ? WriteText(HKEY_CURRENT_USER, key, c.name, c.type, c.text)
                             : WriteBytes(HKEY_CURRENT_USER, key, c.name, c.type, c.bytes);
        ASSERT_EQ(status, ERROR_SUCCESS);
    }
    std::string wine =
        KeyBlocks(ReadHostFile(SharedPrefix().root + "/user.reg"), "Software\\\\fmt");
    // A non-empty block from Wine's import rules out an empty-equals-empty pass.
    ASSERT_NE(wine, "");
    // Both sides have their key times masked by KeyBlocks, so only the key lines, value lines and
    // their order have to match.
    EXPECT_EQ(KeyBlocks(ReadHostFile(Root() + "/user.reg"), "Software\\\\fmt"), wine);
}

TEST_F(RegistryWineTest, AHiveWineWroteChangesOnlyWhereWeChangeIt) {
    struct Case {
        const char* hive;
        HKEY root;
        const wchar_t* key;
        REGSAM view;
        const wchar_t* value;
        const char* keyLine;
        const char* valueLine; // the start of the changed value's line
    };
    // One row rewrites a value in Wine's system.reg through the 64-bit view, and the other
    // rewrites one in Wine's user.reg.
    const Case cases[] = {
        {"system.reg", HKEY_LOCAL_MACHINE, L"Software\\X64only", KEY_WOW64_64KEY, L"a",
         "[Software\\\\X64only]", "\"a\"="},
        {"user.reg", HKEY_CURRENT_USER, L"Software\\fmt\\Formats", 0, L"Accent",
         "[Software\\\\fmt\\\\Formats]", "\"Accent\"="},
    };
    for (const Case& c : cases) {
        std::string original = ReadHostFile(SharedPrefix().root + "/" + c.hive);
        // Wine's hive is copied into this test's prefix, so our write works on a file that Wine
        // wrote.
        WriteHostFile(Root() + "/" + c.hive, original);
        ASSERT_EQ(WriteText(c.root, c.key, c.value, REG_SZ, L"changed", c.view), ERROR_SUCCESS);
        std::vector<std::string> before = Lines(original);
        std::vector<std::string> after = Lines(ReadHostFile(Root() + "/" + c.hive));
        // Only one value's data changes in place, so the line count must stay the same.
        ASSERT_EQ(after.size(), before.size()) << c.hive;
        size_t key = 0;
        // The key line is its path followed by a space and the time. The value search starts
        // there, so it finds the first matching value line inside that key.
        while (key < before.size() && before[key].rfind(std::string(c.keyLine) + " ", 0) != 0)
            ++key;
        ASSERT_LT(key, before.size()) << c.keyLine;
        size_t value = key;
        while (value < before.size() && before[value].rfind(c.valueLine, 0) != 0)
            ++value;
        for (size_t i = 0; i < before.size(); ++i) {
            if (i == key) // its seconds may change
                EXPECT_EQ(after[i].rfind(std::string(c.keyLine) + " ", 0), 0u) << after[i];
            else if (i == key + 1)
                EXPECT_EQ(after[i].rfind("#time=", 0), 0u) << after[i];
            else if (i == value)
                EXPECT_EQ(after[i], std::string(c.valueLine) + "\"changed\"");
            else if (after[i] != before[i])
                ADD_FAILURE() << c.hive << ":" << i + 1 << ": " << before[i] << " became "
                              << after[i];
        }
    }
}

// Wine takes the values after a key line it cannot read as nobody's; after our write of
// the hive it still does.
TEST_F(RegistryWineTest, AnUnreadableKeyLineMeansTheSameToWineAfterOurWrite) {
    // The copy keeps the shared prefix intact for other tests while Wine reads modified hives
    // here.
    testing_support::TempDir copy; // of the shared prefix, for Wine to read hives of ours
    const std::string wineRoot = copy.Path() + "/prefix";
    ASSERT_EQ(
        RunHostCommand("cp -a " + ShellQuote(SharedPrefix().root) + " " + ShellQuote(wineRoot))
            .status,
        0);
    // Three keys are appended, and B's line lacks its closing bracket.
    const std::string hive = ReadHostFile(wineRoot + "/user.reg") + R"(
[Software\\Stray\\A] 1700000000
#time=1da1747c66d0000
"v"="kept"

[Software\\Stray\\B 1700000000
#time=1da1747c66d0000
"v"="stray"
"w"="stray"

[Software\\Stray\\C] 1700000000
#time=1da1747c66d0000
"c"="1"
)";
    // The lambda writes the given text as the copy's user.reg, has Wine export Software\Stray, and
    // returns the export as UTF-8.
    auto wineExport = [&](const std::string& userHive) {
        WriteHostFile(wineRoot + "/user.reg", userHive);
        std::string failure = RunWineSteps(
            wineRoot, {WineProgram("reg export 'HKCU\\Software\\Stray' stray.reg /y")});
        EXPECT_EQ(failure, "");
        return ExportedText(wineRoot + "/stray.reg");
    };
    const std::string before = wineExport(hive);
    // A's value is kept, and neither of B's values appears under any key.
    EXPECT_TRUE(Contains(before, "\"v\"=\"kept\"")) << before;
    EXPECT_FALSE(Contains(before, "\"stray\"")) << before;

    // The same text is loaded into our prefix, and an unrelated write makes us rewrite the whole
    // hive. Wine's export of that result must match the first export exactly.
    WriteHostFile(Root() + "/user.reg", hive);
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Other", L"added", REG_SZ, L"1"),
              ERROR_SUCCESS);
    EXPECT_EQ(wineExport(ReadHostFile(Root() + "/user.reg")), before);
}

// On this prefix, pathmere-reg queries without /reg use the 32-bit view. That is why X32view and
// FromWine show up without a flag, while X64only needs /reg:64.
TEST_F(RegistryWineTest, PathmereRegReadsWhatWineWrote) {
    struct Case {
        const char* arguments;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {"query 'HKLM\\Software\\X32view' /v a", 0,
         "\nHKEY_LOCAL_MACHINE\\Software\\X32view\n    a    REG_SZ    view32\n\n"},
        {"query 'HKLM\\Software\\X32view' /v a /reg:64", 1, ""},
        {"query 'HKLM\\Software\\X64only' /v a /reg:64", 0,
         "\nHKEY_LOCAL_MACHINE\\Software\\X64only\n    a    REG_SZ    native64\n\n"},
        {"query 'HKLM\\Software\\X64only' /v a /reg:32", 1, ""},
        {"query 'HKLM\\Software\\tarvel\\FromWine'", 0,
         "\nHKEY_LOCAL_MACHINE\\Software\\tarvel\\FromWine\n    Version    REG_DWORD    0x102\n\n"},
        {"query 'HKCU\\Software\\fmt\\演示 Demo'", 0,
         "\nHKEY_CURRENT_USER\\Software\\fmt\\演示 Demo\n"
         "    DisplayName    REG_SZ    演示游戏 & \"quote\"\n\n"},
    };
    // Every row's output is compared, including the empty output of rows that exit with status 1.
    for (const Case& c : cases) {
        auto result = RunPathmereReg(SharedPrefix().root, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_EQ(result.output, c.output) << c.arguments;
    }
}

} // namespace
