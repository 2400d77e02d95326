// The shell, registry and system helpers on a real prefix: links read back by lnkinfo,
// version strings of PE files built by the MinGW-w64 tools, registry values read back
// through the registry calls.
#include "buildpackage/pathmere/system_helpers.h"

#include "platform/host/path_mapping.h"
#include "platform/host/prefix.h"
#include "platform/host/text_encoding.h"
#include "platform/shell/special_folders.h"
#include "support/host_command.h"
#include "support/lnkinfo_reader.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

using namespace pathmere;
using namespace testing_support;

namespace {

// Adds nothing to TempPrefixTest, so every fixture below gets the same temporary prefix setup,
// with folder, UsePrefix and DriveC.
class SystemHelpersTest : public TempPrefixTest {};

TEST_F(SystemHelpersTest, SpecialFolderPathIsTheShellsPathAndEmptyWhenUnknown) {
    WCHAR shell[MAX_PATH];
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, shell, CSIDL_APPDATA, FALSE));
    // Since 26 is compared against CSIDL_APPDATA, the helper must return exactly the shell's path
    // for that id, with no trailing backslash. Ids 5 and -1 must both give an empty string.
    EXPECT_EQ(GetSpecialFolderPath(26), shell);
    EXPECT_NE(GetSpecialFolderPath(26).back(), L'\\');
    EXPECT_EQ(GetSpecialFolderPath(5), L"");
    EXPECT_EQ(GetSpecialFolderPath(-1), L"");
}

TEST_F(SystemHelpersTest, Is64BitWindowsFollowsThePrefixArchitecture) {
    // UsePrefix moves to a fresh directory for each architecture, so Is64BitWindows has to follow
    // the current prefix; a value kept from the win32 pass would fail the win64 pass.
    for (const char* arch : {"win32", "win64"}) {
        UsePrefix(folder.Path() + "/" + arch, arch);
        EXPECT_EQ(Is64BitWindows(), std::string(arch) == "win64") << arch;
    }
}

// ---- Shell links

class ShellLinkHelpersTest : public SystemHelpersTest {
protected:
    // game.exe holds only "MZ" and old.lnk is plain text, so the first case overwrites a file that
    // is not a link. later.exe and none.ico are never written, so those cases cover a missing
    // target and a missing icon.
    void SetUp() override {
        SystemHelpersTest::SetUp();
        WriteHostFile(DriveC() + "/G/game.exe", "MZ");
        WriteHostFile(DriveC() + "/G/game.ico", "icon");
        WriteHostFile(DriveC() + "/Links/old.lnk", "not a link");
    }
};

// Stands in for a label that lnkinfo did not print, so absent fields sit in the same expected map
// as present ones.
constexpr const char* kAbsent = "<absent>";

TEST_F(ShellLinkHelpersTest, LinksReadBackWithTargetFolderArgumentsAndIcon) {
    struct Case {
        const char* name;
        std::function<bool(const std::wstring& link)> make;
        std::map<std::string, std::string> expected;
    };
    // The expected fields show the working directory as the target up to its last backslash:
    // C:\G\game.exe gives C:\G, and game.exe gives no working directory. Each case checks only the
    // labels in its own map.
    const Case cases[] = {
        {"everything",
         [](auto& link) {
             // Arguments are CreateShellLink(target, link, icon, arguments); with an icon given,
             // the expected icon index is 0.
             return CreateShellLink(L"C:\\G\\game.exe", link, L"C:\\G\\game.ico", L"-w 1");
         },
         {{"Local path", "C:\\G\\game.exe"},
          {"Working directory", "C:\\G"},
          {"Command line arguments", "-w 1"},
          {"Icon location", "C:\\G\\game.ico"},
          {"Icon index", "0"}}},
        {"no icon, empty arguments, missing target",
         [](auto& link) { return CreateShellLink(L"C:\\G\\later.exe", link, nullptr, L""); },
         {{"Local path", "C:\\G\\later.exe"},
          {"Working directory", "C:\\G"},
          {"Command line arguments", kAbsent},
          {"Icon location", kAbsent}}},
        {"target without a backslash",
         [](auto& link) { return CreateShellLink(L"game.exe", link, nullptr, L""); },
         {{"Working directory", kAbsent}}},
        {"short icon with its index, no arguments",
         [](auto& link) {
             // The short-icon variant takes the link as a raw pointer, so c_str is passed. Its
             // icon index is given explicitly (2 here), and null arguments must leave the
             // arguments field absent.
             return CreateShellLinkShortIcon(L"C:\\G\\game.exe", link.c_str(), L"C:\\G\\game.ico",
                                             2, nullptr);
         },
         {{"Local path", "C:\\G\\game.exe"},
          {"Working directory", "C:\\G"},
          {"Command line arguments", kAbsent},
          {"Icon location", "C:\\G\\game.ico"},
          {"Icon index", "2"}}},
        {"short icon of a missing file is left empty",
         [](auto& link) {
             // none.ico does not exist, so the icon location must be absent while the arguments
             // "/s" are still written.
             return CreateShellLinkShortIcon(L"C:\\G\\game.exe", link.c_str(), L"C:\\G\\none.ico",
                                             1, L"/s");
         },
         {{"Command line arguments", "/s"}, {"Icon location", kAbsent}}},
    };
    // With a post-increment, the first case tests 0 and uses old.lnk; later cases read number
    // after it is bumped, giving 2.lnk, 3.lnk, 4.lnk and 5.lnk.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first link replaces a file that is there already.
        const std::wstring link = number++ == 0
                                      ? L"C:\\Links\\old.lnk"
                                      : L"C:\\Links\\" + std::to_wstring(number) + L".lnk";
        ASSERT_TRUE(c.make(link));
        // Host maps the Windows link path to the host file that lnkinfo reads. An empty map means
        // lnkinfo could not parse the link at all.
        std::map<std::string, std::string> fields = ReadLinkFields(Host(link));
        ASSERT_FALSE(fields.empty()) << "lnkinfo cannot read the link";
        for (const auto& [label, value] : c.expected) {
            auto found = fields.find(label);
            // A label missing from lnkinfo's output compares as kAbsent, so one EXPECT checks both
            // present and absent fields.
            EXPECT_EQ(found == fields.end() ? kAbsent : found->second, value) << label;
        }
    }
}

TEST_F(ShellLinkHelpersTest, FailuresAnswerFalseAndLeaveNoFile) {
    EXPECT_FALSE(CreateShellLink(L"C:\\G\\game.exe", L"C:\\NoSuch\\a.lnk", nullptr, L""));
    EXPECT_FALSE(
        CreateShellLinkShortIcon(L"C:\\G\\game.exe", L"C:\\NoSuch\\a.lnk", nullptr, 0, nullptr));
    // A link into a missing folder must fail without creating that folder.
    EXPECT_FALSE(HostPathExists(DriveC() + "/NoSuch"));
    // A null target or a null link path must also fail, and no b.lnk may appear.
    EXPECT_FALSE(CreateShellLinkShortIcon(nullptr, L"C:\\Links\\b.lnk", nullptr, 0, nullptr));
    EXPECT_FALSE(CreateShellLinkShortIcon(L"C:\\G\\game.exe", nullptr, nullptr, 0, nullptr));
    EXPECT_FALSE(HostPathExists(DriveC() + "/Links/b.lnk"));
}

// ---- Version strings

// PE files built once for the suite with the MinGW-w64 tools.
class VersionStringTest : public SystemHelpersTest {
protected:
    // Builds once for the whole suite. The && chain stops at the first failed build and leaves
    // built false, which each test asserts. The builds give x86_64-english, i686-chinese,
    // x86_64-mismatch and x86_64-plain; notes.exe starts with MZ but is not a PE file.
    static void SetUpTestSuite() {
        tools = std::make_unique<TempDir>();
        const std::string dir = tools->Path();
        WriteHostFile(dir + "/main.c", "int main(void) { return 0; }\n");
        WriteHostFile(dir + "/english.rc",
                      VersionResource("040904b0", "0x409, 1200", "1.2.3.4", "Demo"));
        WriteHostFile(dir + "/chinese.rc",
                      VersionResource("080403a8", "0x804, 936", "5.6.7.8", "演示游戏"));
        // Strings for a language that the translation table does not name first.
        WriteHostFile(dir + "/mismatch.rc",
                      VersionResource("040904e4", "0x409, 1200", "9.9.9.9", "Other"));
        built = Build("x86_64", "english") && Build("i686", "chinese") &&
                Build("x86_64", "mismatch") && Build("x86_64", "");
        WriteHostFile(dir + "/notes.exe", "MZ but no more");
    }
    // Releases the TempDir made in SetUpTestSuite.
    static void TearDownTestSuite() { tools.reset(); }

    static std::string VersionResource(const std::string& block, const std::string& translation,
                                       const std::string& version, const std::string& product) {
        // The block name is language then code page in hex, and the translation lists them in
        // decimal. For example, 040904b0 pairs with 0x409, 1200 because 0x04b0 is 1200, and
        // 080403a8 pairs with 0x804, 936 because 0x03a8 is 936. The mismatch file uses 040904e4
        // against 1200, so its strings sit under a block the translation does not name.
        return "1 VERSIONINFO\nFILEVERSION 1,0,0,0\nBEGIN\n"
               "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"" +
               block +
               "\"\n    BEGIN\n"
               "      VALUE \"FileVersion\", \"" +
               version +
               "\"\n"
               "      VALUE \"ProductName\", \"" +
               product +
               "\"\n"
               "    END\n  END\n"
               "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", " +
               translation + "\n  END\nEND\n";
    }

    // <arch>-<resource>.exe, or <arch>-plain.exe without a resource.
    static bool Build(const std::string& arch, const std::string& resource) {
        const std::string dir = tools->Path() + "/";
        const std::string tool = arch + "-w64-mingw32-";
        std::string objects;
        if (!resource.empty()) {
            // -c 65001 makes windres read the .rc as UTF-8, which the Chinese product name needs.
            CommandResult rc = RunHostCommand(tool + "windres -c 65001 -O coff " +
                                              ShellQuote(dir + resource + ".rc") + " -o " +
                                              ShellQuote(dir + resource + ".o"));
            if (rc.status != 0) {
                ADD_FAILURE() << rc.output;
                return false;
            }
            objects = ShellQuote(dir + resource + ".o");
        }
        // For example, Build("i686", "chinese") gives i686-chinese.exe, and Build("x86_64", "")
        // gives x86_64-plain.exe from main.c alone, since objects stays empty.
        const std::string exe = dir + arch + "-" + (resource.empty() ? "plain" : resource) + ".exe";
        CommandResult cc = RunHostCommand(tool + "gcc -o " + ShellQuote(exe) + " " +
                                          ShellQuote(dir + "main.c") + " " + objects);
        // Records the compiler output as a test failure; the false return then stops the && chain
        // in SetUpTestSuite.
        if (cc.status != 0)
            ADD_FAILURE() << cc.output;
        return cc.status == 0;
    }

    static std::wstring Windows(const std::string& name) {
        // Converts the host path into the Windows form that GetFileVersionString takes.
        return platform::HostToWindowsPath(tools->Path() + "/" + name);
    }

    // Static inline, so the directory and the build result are shared by every test in the suite.
    static inline std::unique_ptr<TempDir> tools;
    static inline bool built = false;
};

TEST_F(VersionStringTest, StringsOfTheFirstTranslationOf32And64BitFiles) {
    ASSERT_TRUE(built);
    struct Case {
        const char* file;
        const wchar_t* value;
        std::wstring expected;
    };
    // Only strings under the first listed translation count. An unset value (Comments), mismatched
    // strings, no resource, a non-PE file and a missing file must all give an empty string. The
    // Chinese case also checks a 32-bit file.
    const Case cases[] = {
        {"x86_64-english.exe", L"FileVersion", L"1.2.3.4"},
        {"x86_64-english.exe", L"ProductName", L"Demo"},
        {"x86_64-english.exe", L"Comments", L""},
        {"i686-chinese.exe", L"FileVersion", L"5.6.7.8"},
        {"i686-chinese.exe", L"ProductName", L"演示游戏"},
        {"x86_64-mismatch.exe", L"FileVersion", L""},
        {"x86_64-plain.exe", L"FileVersion", L""},
        {"notes.exe", L"FileVersion", L""},
        {"missing.exe", L"FileVersion", L""},
    };
    for (const Case& c : cases) {
        // The wide value name is converted to UTF-8 because SCOPED_TRACE takes narrow text.
        SCOPED_TRACE(std::string(c.file) + " " + platform::WideToUtf8(c.value));
        EXPECT_EQ(GetFileVersionString(Windows(c.file), c.value), c.expected);
    }
}

// ---- Registry strings

TEST_F(SystemHelpersTest, RegistryStringIsWrittenOnlyWhereNoValueExists) {
    const std::wstring longText(300, L'L'); // 602 bytes: more than the 520 read back
    // Both values are seeded before the cases run, so the first two cases check that an existing
    // value is left as it is.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Kept", L"Short", REG_SZ, L"old"),
              ERROR_SUCCESS);
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Kept", L"Long", REG_SZ, longText),
              ERROR_SUCCESS);
    struct Case {
        const char* name;
        std::wstring key;
        const wchar_t* value;
        std::wstring expected;
    };
    const Case cases[] = {
        {"existing value kept", L"Software\\Kept", L"Short", L"old"},
        {"existing long value kept", L"Software\\Kept", L"Long", longText},
        {"missing value in an existing key", L"Software\\Kept", L"Added", L"新的 value"},
        {"missing key created", L"Software\\tarvel\\New Key", L"Path", L"新的 value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The return is 1 whether the value was kept or written, so only reading the value back
        // shows which one happened.
        EXPECT_EQ(WriteRegistryStringIfAbsent(HKEY_CURRENT_USER, c.key, c.value, L"新的 value"), 1);
        EXPECT_EQ(ReadString(HKEY_CURRENT_USER, c.key, c.value), Sz(c.expected));
    }
    // A root that cannot be opened or written reports nothing.
    EXPECT_EQ(WriteRegistryStringIfAbsent(HKEY_DYN_DATA, L"X", L"Y", L"z"), 1);
    // Although the call still returns 1, nothing can be read back under that root.
    EXPECT_EQ(ReadString(HKEY_DYN_DATA, L"X", L"Y"), std::nullopt);
}

} // namespace
