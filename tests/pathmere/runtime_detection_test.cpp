// Runtime detection against a registry seeded in a real prefix, on 32- and 64-bit Windows:
// which test an installer name selects, and the edge cases of the tests themselves.
#include "buildpackage/pathmere/plugin/runtime_detection.h"

#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "support/host_command.h"
#include "support/runtime_prefix.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace pathmere;
using namespace testing_support;

namespace {

// Seeds registry keys and values into a real prefix, then checks IsRuntimeInstalled,
// DetectVcRuntimes, DetectDotNet, DetectXna and ParseVersionString against them. Each test starts
// as 32-bit Windows. After UseArch("win64"), values seeded earlier no longer appear in this 32-bit
// program's view, and only keys under Wow6432Node do. IsRuntimeInstalled picks a test from the
// installer path, so most cases vary the path as much as the registry. XnaDetectionTest builds a
// real DLL once per suite with the MinGW-w64 cross tools and copies it into the prefix.
const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
// Root of the .NET setup keys; each case appends a version such as v3.5 or v4\Full.
const std::wstring kNdp = L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\";

class RuntimeDetectionTest : public RuntimePrefixTest {
protected:
    static void DeleteKey(const std::wstring& key) {
        // The deletion must succeed, so a case that seeded the wrong key fails here. RegDeleteKeyW
        // removes only a key without subkeys, which is why each .NET case deletes exactly the
        // version key it seeded.
        EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()), ERROR_SUCCESS);
    }
};

// A name matches only with exact case, and the test that runs is the one for the first name found,
// not the one for the file name alone. Lowercase "vc2008x86" matches nothing, and a folder named
// VC2005x86.exe selects the VC 2005 test, which finds no key.
TEST_F(RuntimeDetectionTest, TheFirstNameFoundCaseSensitivelyChoosesTheTest) {
    SeedKey(kUninstall + L"{9A25302D-30C0-39D9-BD6F-21E6EC160475}"); // VC 2008 x86 level 1
    SeedKey(kUninstall + L"{DA5E371C-6333-3D8A-93A4-6FD5B20BCC6E}"); // VC 2010 x64 level 0
    // Products of the 32-bit view on 64-bit Windows are found as well.
    SeedKey(L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
            L"{ce085a78-074e-4823-8dc1-8a721b94b76d}"); // VC 2013 x86
    // With Install and SP both set as the DWORD 1, the 3.5 test passes, but only for an installer
    // inside a dotNET35 folder. The same file name elsewhere selects no test.
    SeedNumber(kNdp + L"v3.5", L"Install", 1);
    SeedNumber(kNdp + L"v3.5", L"SP", 1);

    struct Case {
        const wchar_t* path;
        bool installed;
    };
    const Case cases[] = {
        {L"D:\\Game\\Redist\\VC2008x86.exe", true},
        {L"D:\\Game\\Redist\\vc2008x86.exe", false},
        {L"D:\\VC2005x86.exe\\VC2008x86.exe", false}, // row 1 comes first and finds nothing
        {L"D:\\Game\\Redist\\VC2013x86.exe", true},
        {L"D:\\Game\\Redist\\VC2010x64.exe", false}, // x64 rows are not tested on win32
        {L"D:\\Game\\dotNetFx35setup.exe", false},
        {L"D:\\Game\\dotNET35\\dotNetFx35setup.exe", true},
        {L"D:\\Game\\setup.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsRuntimeInstalled(c.path), c.installed) << platform::WideToUtf8(c.path);
    // 0x200 comes from the 2008 x86 key and 0x100000 from the 2013 x86 key under Wow6432Node. The
    // 2010 x64 key adds nothing on win32, as the checks after the switch confirm.
    EXPECT_EQ(DetectVcRuntimes(), 0x200u | 0x100000u);

    // On 64-bit Windows this 32-bit program sees the 32-bit view only: the keys above now
    // stand in the 64-bit view, all but the one written under Wow6432Node.
    UseArch("win64");
    // Only the key under Wow6432Node is still in view, which leaves 0x100000 alone.
    EXPECT_EQ(DetectVcRuntimes(), 0x100000u);
    // The 2010 x64 key seeded after the switch is visible to detection. It makes its installer
    // count as present and adds 0x2000.
    SeedKey(kUninstall + L"{DA5E371C-6333-3D8A-93A4-6FD5B20BCC6E}");
    EXPECT_TRUE(IsRuntimeInstalled(L"D:\\Game\\Redist\\VC2010x64.exe"));
    EXPECT_EQ(DetectVcRuntimes(), 0x2000u | 0x100000u);
}

// Each case seeds one version key, reads the flags, checks that case's installer against a nonzero
// result, and then deletes the key so the next case starts empty. Install counts only as a DWORD.
// SP is compared per version: 2.0 gives 0x4 with SP 2 but 0 with SP 3, 3.0 gives 0x8 with no SP,
// and 3.5 with SP 2 gives 0.
TEST_F(RuntimeDetectionTest, DotNetFlagsComeFromInstallAndTheServicePackColumns) {
    struct Case {
        const char* name;
        const wchar_t* version;
        std::optional<DWORD> servicePack;
        bool installAsText;
        DWORD flags;
        const wchar_t* installer;
    };
    const Case cases[] = {
        {"2.0 SP2", L"v2.0.50727", 2, false, 0x4, L"C:\\r\\dotNET20.exe"},
        {"2.0 SP3", L"v2.0.50727", 3, false, 0, L"C:\\r\\dotNET20.exe"},
        {"2.0 Install as text", L"v2.0.50727", 0, true, 0, L"C:\\r\\dotNET20.exe"},
        {"3.0 no SP", L"v3.0", std::nullopt, false, 0x8, nullptr},
        {"3.5 SP2", L"v3.5", 2, false, 0, L"C:\\r\\dotNET35\\dotNetFx35setup.exe"},
        {"4 Full SP7", L"v4\\Full", 7, false, 0x100, L"C:\\r\\dotNET40.exe"},
        {"4 Client", L"v4\\Client", std::nullopt, false, 0x200, L"C:\\r\\dotNET40.exe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring key = kNdp + c.version;
        if (c.installAsText)
            SeedString(key, L"Install", L"1");
        else
            SeedNumber(key, L"Install", 1);
        if (c.servicePack)
            SeedNumber(key, L"SP", *c.servicePack);
        EXPECT_EQ(DetectDotNet(), c.flags);
        if (c.installer) {
            EXPECT_EQ(IsRuntimeInstalled(c.installer), c.flags != 0);
        }
        DeleteKey(key);
    }
    // A zero Install value counts as absent even though the key exists.
    SeedNumber(kNdp + L"v3.0", L"Install", 0);
    EXPECT_EQ(DetectDotNet(), 0u);
}

// XnaNative.dll with a real version resource, built once with the MinGW-w64 tools.
class XnaDetectionTest : public RuntimeDetectionTest {
protected:
    // Runs once for the whole suite. It writes a one-function C source and a version resource with
    // FILEVERSION 4,0,20823,0, then builds XnaNative.dll from them. A failed build is only
    // recorded, so each test can report buildOutput through its own assert.
    static void SetUpTestSuite() {
        tools = std::make_unique<TempDir>();
        const std::string dir = tools->Path() + "/";
        WriteHostFile(dir + "native.c", "int XnaNativeVersion(void) { return 4; }\n");
        WriteHostFile(dir + "version.rc",
                      "1 VERSIONINFO\nFILEVERSION 4,0,20823,0\nBEGIN\n"
                      "  BLOCK \"StringFileInfo\"\n  BEGIN\n    BLOCK \"040904b0\"\n    BEGIN\n"
                      "      VALUE \"FileVersion\", \"4.0.20823.0\"\n    END\n  END\n"
                      "  BLOCK \"VarFileInfo\"\n  BEGIN\n    VALUE \"Translation\", 0x409, 1200\n"
                      "  END\nEND\n");
        const std::string tool = "x86_64-w64-mingw32-";
        // windres reads the resource as UTF-8 (code page 65001) and emits a COFF object that gcc
        // links into the shared library; the && skips the link if windres fails.
        CommandResult result =
            RunHostCommand(tool + "windres -c 65001 -O coff " + ShellQuote(dir + "version.rc") +
                           " -o " + ShellQuote(dir + "version.o") + " && " + tool +
                           "gcc -shared -o " + ShellQuote(dir + "XnaNative.dll") + " " +
                           ShellQuote(dir + "native.c") + " " + ShellQuote(dir + "version.o"));
        buildOutput = result.output;
        built = result.status == 0;
    }
    static void TearDownTestSuite() { tools.reset(); }

    void InstallLibrary(const std::wstring& path) {
        // Copies the built DLL to the host file behind the given Windows path inside the prefix.
        WriteHostFile(Host(path), ReadHostFile(tools->Path() + "/XnaNative.dll"));
    }

    // Suite-wide state: the folder holding the built DLL stays until TearDownTestSuite, so every
    // test in the suite can copy the DLL.
    static inline std::unique_ptr<TempDir> tools;
    static inline bool built = false;
    static inline std::string buildOutput;
};

// The registry supplies only the folder. With a file there that has no version resource, a
// ProductVersion that parses, such as "4.0", is enough, while ".." parses to nothing and gives 0.
// Once the real DLL is present, its FileVersion 4.0.20823.0 alone yields 0x10, even with
// ProductVersion still "..".
TEST_F(XnaDetectionTest, VersionFourIsFoundThroughItsLibraryAndItsVersionResource) {
    ASSERT_TRUE(built) << buildOutput;
    const std::wstring key = L"SOFTWARE\\Microsoft\\XNA\\Framework\\v4.0";
    SeedString(key, L"NativeLibraryPath", L"C:\\XNA");
    EXPECT_EQ(DetectXna(), 0u); // no library there yet

    WriteHostFile(Host(L"C:\\XNA\\XnaNative.dll"), "MZ without a version");
    EXPECT_EQ(DetectXna(), 0u);
    SeedString(key, L"ProductVersion", L"4.0");
    EXPECT_EQ(DetectXna(), 0x10u); // the registry's version suffices
    SeedString(key, L"ProductVersion", L"..");
    EXPECT_EQ(DetectXna(), 0u);

    InstallLibrary(L"C:\\XNA\\XnaNative.dll");
    EXPECT_EQ(DetectXna(), 0x10u); // the library's own FileVersion
    // The 4.0 result makes an XNAfx40 installer count as installed but not an XNAfx31 one.
    EXPECT_TRUE(IsRuntimeInstalled(L"C:\\Game\\XNAfx40.msi"));
    EXPECT_FALSE(IsRuntimeInstalled(L"C:\\Game\\XNAfx31.msi"));

    // 64-bit Windows keeps it under Wow6432Node, which is where this program's view is.
    UseArch("win64");
    // The v4.0 key seeded before the switch is out of view. A v3.1 key under Wow6432Node then
    // gives 0x8, even though its library path ends with a backslash, unlike the first.
    EXPECT_EQ(DetectXna(), 0u);
    SeedString(L"SOFTWARE\\Wow6432Node\\Microsoft\\XNA\\Framework\\v3.1", L"NativeLibraryPath",
               L"C:\\XNA\\");
    EXPECT_EQ(DetectXna(), 0x8u);
}

// On win32 the Version string decides: "4.09.00.0904" passes, while "4.08.01.0881",
// "4.10.00.0000", "4.09" and "409" fail. Only an installer inside a directx folder selects this
// test; DXSETUP.exe directly under C:\Game does not.
TEST_F(RuntimeDetectionTest, DirectXReadsTheSecondFieldOn32BitAndOnlyTheKeyOn64Bit) {
    const std::wstring key = L"SOFTWARE\\Microsoft\\DirectX";
    const wchar_t* installer = L"C:\\Game\\directx\\DXSETUP.exe";
    EXPECT_FALSE(IsRuntimeInstalled(installer));
    struct Case {
        const wchar_t* version;
        bool installed;
    };
    const Case cases[] = {
        {L"4.09.00.0904", true}, {L"4.08.01.0881", false}, {L"4.10.00.0000", false},
        {L"4.09", false},        {L"409", false},
    };
    for (const Case& c : cases) {
        SeedString(key, L"Version", c.version);
        EXPECT_EQ(IsRuntimeInstalled(installer), c.installed) << platform::WideToUtf8(c.version);
    }
    EXPECT_FALSE(IsRuntimeInstalled(L"C:\\Game\\DXSETUP.exe"));

    // On 64-bit Windows only the Wow6432Node key's existence counts, whatever it holds.
    UseArch("win64");
    // A value written with KEY_WOW64_64KEY lands in the 64-bit view, which this test ignores. The
    // key under Wow6432Node counts even though its version would fail on win32.
    SeedString(key, L"Version", L"4.10.00.0000", KEY_WOW64_64KEY);
    EXPECT_FALSE(IsRuntimeInstalled(installer));
    SeedString(L"SOFTWARE\\Wow6432Node\\Microsoft\\DirectX", L"Version", L"4.08.01.0881");
    EXPECT_TRUE(IsRuntimeInstalled(installer));
}

TEST_F(RuntimeDetectionTest, NumberStringAndFileTests) {
    // "C:\" plus 126 characters makes 129 in all; one more S makes 130, the first length at which
    // the Steam test fails.
    const std::wstring longFolder = L"C:\\" + std::wstring(126, L'S'); // 129 characters
    const std::wstring java = kUninstall + L"{26A24AE4-039D-4CA4-87B4-2F83217017FF}";
    // Steam.exe is written in every candidate folder, so only the length of InstallPath decides
    // the Steam cases.
    for (const std::wstring& steam : {std::wstring(L"C:\\Steam"), longFolder, longFolder + L"S"})
        WriteHostFile(Host(steam + L"\\Steam.exe"), "MZ");
    WriteHostFile(Host(L"C:\\Program Files\\Microsoft Games for Windows - LIVE\\Client\\"
                       L"GFWLive.exe"),
                  "MZ");
    WriteHostFile(Host(L"C:\\Origin\\Origin.exe"), "MZ");

    struct Case {
        const char* name;
        std::function<void()> seed;
        const wchar_t* installer;
        bool installed;
    };
    // Cases run in order in one prefix, so seeds persist. "Java 7.0.170 64" reuses the previous
    // DisplayVersion, and OpenAL fails until its Uninstall key exists under Wow6432Node. PhysX
    // needs a nonzero DWORD, Java's version must match exactly, Origin needs the client file at
    // ClientPath to exist, and LIVE finds the GFWLive.exe written above.
    const Case cases[] = {
        {"PhysX 9100129",
         [] { SeedNumber(L"SOFTWARE\\AGEIA Technologies", L"PhysX Version", 9100129); },
         L"PhysX.exe", true},
        {"PhysX 0", [] { SeedNumber(L"SOFTWARE\\AGEIA Technologies", L"PhysX Version", 0); },
         L"PhysX.exe", false},
        {"PhysX as text",
         [] { SeedString(L"SOFTWARE\\AGEIA Technologies", L"PhysX Version", L"9100129"); },
         L"PhysX.exe", false},
        {"Java 7.0.170", [&] { SeedString(java, L"DisplayVersion", L"7.0.170"); },
         L"javaV7u17-32.exe", true},
        {"Java 7.0.170 64", [] {}, L"javaV7u17-64.exe", true},
        {"Java 7.0.17", [&] { SeedString(java, L"DisplayVersion", L"7.0.17"); },
         L"javaV7u17-64.exe", false},
        {"Java 7.0.1700", [&] { SeedString(java, L"DisplayVersion", L"7.0.1700"); },
         L"javaV7u17-32.exe", false},
        {"Steam", [] { SeedString(L"SOFTWARE\\Valve\\Steam", L"InstallPath", L"C:\\Steam"); },
         L"Steam.msi", true},
        {"Steam 129 characters",
         [&] { SeedString(L"SOFTWARE\\Valve\\Steam", L"InstallPath", longFolder); }, L"Steam.msi",
         true},
        {"Steam 130 characters",
         [&] { SeedString(L"SOFTWARE\\Valve\\Steam", L"InstallPath", longFolder + L"S"); },
         L"Steam.msi", false},
        {"Origin missing client",
         [] { SeedString(L"SOFTWARE\\Origin", L"ClientPath", L"C:\\Origin\\gone.exe"); },
         L"Origin.exe", false},
        {"Origin",
         [] { SeedString(L"SOFTWARE\\Origin", L"ClientPath", L"C:\\Origin\\Origin.exe"); },
         L"Origin.exe", true},
        {"OpenAL", [] {}, L"OpenAL.exe", false},
        {"OpenAL in the 32-bit view",
         [] {
             SeedKey(L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                     L"OpenAL");
         },
         L"OpenAL.exe", true},
        {"Ubisoft", [] { SeedKey(kUninstall + L"{888F1505-C2B3-4FDE-835D-36353EBD4754}"); },
         L"Ubisoft.exe", true},
        {"Games for Windows - LIVE", [] {}, L"GamesForWindowsLive.exe", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.seed();
        // Every installer sits under C:\Game\Redist\, so only the file name selects the test.
        EXPECT_EQ(IsRuntimeInstalled(L"C:\\Game\\Redist\\" + std::wstring(c.installer)),
                  c.installed);
    }
    // 64-bit Windows looks in "Program Files (x86)" for the LIVE client.
    UseArch("win64");
    // GFWLive.exe was written only under "Program Files", so the win64 lookup finds no client.
    EXPECT_FALSE(IsRuntimeInstalled(L"C:\\Game\\GamesForWindowsLive.exe"));
}

// Only the first four dot-separated fields are read, and the empty ones among them are dropped.
// "1..3" gives 1,3 and "1.2.3..9" gives 1,2,3, with zeros after. The number is read from the start
// of a field, so "7b" gives 7 and "x" still takes a slot as 0. With no non-empty field the call
// returns false.
TEST(ParseVersionString, TakesTheNonEmptyAmongTheFirstFourFields) {
    struct Case {
        const wchar_t* text;
        bool parsed;
        RuntimeVersion version;
    };
    const Case cases[] = {
        {L"4.0.20823.0", true, {4, 0, 20823, 0}},
        {L"1.2.3.4.5", true, {1, 2, 3, 4}},
        {L"4.0", true, {4, 0, 0, 0}},
        {L"1..3", true, {1, 3, 0, 0}},
        {L"1.2.3..9", true, {1, 2, 3, 0}},
        {L"7b.x.12", true, {7, 0, 12, 0}},
        {L"...", false, {}},
        {L"", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.text));
        // The 9s show that every field is overwritten on success: a field the text does not fill
        // ends as 0.
        RuntimeVersion version{9, 9, 9, 9};
        ASSERT_EQ(ParseVersionString(c.text, version), c.parsed);
        if (!c.parsed)
            continue;
        EXPECT_EQ(version.major, c.version.major);
        EXPECT_EQ(version.minor, c.version.minor);
        EXPECT_EQ(version.build, c.version.build);
        EXPECT_EQ(version.revision, c.version.revision);
    }
}

} // namespace
