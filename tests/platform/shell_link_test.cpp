#include "platform/host/text_encoding.h"
#include "platform/kernel/file_api.h"
#include "platform/shell/link_format.h"
#include "platform/shell/shell_link.h"
#include "support/host_command.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

using namespace testing_support;
using platform::WideToUtf8;
namespace fs = std::filesystem;

namespace {

// What the installer sets on a shell link before it saves it.
struct LinkRequest {
    std::wstring target;
    std::wstring workingDirectory;
    std::wstring arguments;
    std::wstring icon; // none when empty
    int iconIndex = 0;
};

// COM on the test's thread for one scope, and references dropped at its end, so that a
// failed assertion leaves neither behind for the next test.
class ComScope {
public:
    ComScope() { EXPECT_EQ(CoInitialize(nullptr), S_OK); }
    ~ComScope() { CoUninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
};

struct ReleaseReference {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T> using ComRef = std::unique_ptr<T, ReleaseReference>;

template <class T> ComRef<T> Query(IUnknown* object, REFIID iid) {
    void* face = nullptr;
    EXPECT_EQ(object->QueryInterface(iid, &face), S_OK);
    return ComRef<T>(static_cast<T*>(face));
}

ComRef<IShellLinkW> NewShellLink() {
    void* link = nullptr;
    EXPECT_EQ(
        CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, &link),
        S_OK);
    return ComRef<IShellLinkW>(static_cast<IShellLinkW*>(link));
}

// Makes a link the way the installer does: COM on the thread, the shell link object, its
// setters, IPersistFile's Save. Answers Save's result.
HRESULT SaveLink(const LinkRequest& request, const std::wstring& linkFile) {
    ComScope com;
    ComRef<IShellLinkW> link = NewShellLink();
    if (!link)
        return E_FAIL;
    EXPECT_EQ(link->SetPath(request.target.c_str()), S_OK);
    EXPECT_EQ(link->SetWorkingDirectory(request.workingDirectory.c_str()), S_OK);
    EXPECT_EQ(link->SetArguments(request.arguments.c_str()), S_OK);
    if (!request.icon.empty()) {
        EXPECT_EQ(link->SetIconLocation(request.icon.c_str(), request.iconIndex), S_OK);
    }
    ComRef<IPersistFile> file = Query<IPersistFile>(link.get(), IID_IPersistFile);
    return file ? file->Save(linkFile.c_str(), TRUE) : E_NOINTERFACE;
}

// lnkinfo's "label : value" lines. Labels repeat once per shell item; each keeps all its
// values in order.
using LnkFields = std::map<std::string, std::vector<std::string>>;

LnkFields ReadWithLnkinfo(const std::string& hostPath) {
    // Primary names of shell items are in the emulated system's ANSI code page.
    CommandResult run = RunHostCommand("lnkinfo -c windows-936 " + ShellQuote(hostPath));
    EXPECT_EQ(run.status, 0) << run.output;
    LnkFields fields;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::size_t first = line.find_first_not_of("\t ");
        std::size_t last = line.find_last_not_of("\t ", colon - 1);
        if (first >= colon)
            continue;
        fields[line.substr(first, last + 1 - first)].push_back(
            colon + 2 <= line.size() ? line.substr(colon + 2) : "");
    }
    return fields;
}

// The first value of a label; "" when lnkinfo shows none (the link has no such string).
std::string Field(const LnkFields& fields, const std::string& label) {
    auto found = fields.find(label);
    return found == fields.end() ? "" : found->second.front();
}

std::uint32_t U32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

std::vector<std::string> Components(const std::wstring& path) {
    std::vector<std::string> parts;
    std::wstringstream stream(path.substr(3));
    for (std::wstring part; std::getline(stream, part, L'\\');)
        parts.push_back(WideToUtf8(part));
    return parts;
}

class ShellLinkTest : public TempPrefixTest {
protected:
    // The host path of a Windows path on drive C.
    std::string Host(const std::wstring& windowsPath) const {
        std::string path = DriveC() + "/" + WideToUtf8(windowsPath.substr(3));
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }
    // Makes the folders of a Windows path on drive C, and the file itself when asked.
    void Create(const std::wstring& windowsPath, bool file) const {
        std::string host = Host(windowsPath);
        fs::create_directories(file ? fs::path(host).parent_path() : fs::path(host));
        if (file)
            WriteHostFile(host, "MZ demo");
    }
};

struct LinkCase {
    const char* name;
    LinkRequest request;
    bool targetExists;
    std::wstring relativePath;
};

const std::wstring kStartMenuFolder =
    L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\程序\\Morlan网\\Demo";
const std::wstring kLinkFile = kStartMenuFolder + L"\\演示 Demo.lnk";
const std::wstring kUp = L"..\\..\\..\\..\\..\\..\\..\\";

const LinkCase kLinkCases[] = {
    {"ChineseNamesAndSpaces",
     {L"C:\\Games\\双击 Demo\\双击运行.exe", L"C:\\Games\\双击 Demo", L"-w \"a b\" 中文",
      L"C:\\Games\\双击 Demo\\图标 1.ico", 3},
     true,
     kUp + L"Games\\双击 Demo\\双击运行.exe"},
    {"NamesOutsideTheCodePage",
     {L"C:\\Games\\Ñandú\\ñ.exe", L"C:\\Games\\Ñandú", L"-ñ", L"C:\\Games\\Ñandú\\ñ.exe", 1},
     true,
     kUp + L"Games\\Ñandú\\ñ.exe"},
    {"TargetNotThereYet",
     {L"C:\\Program Files\\新 游戏\\bin\\game.exe", L"C:\\Program Files\\新 游戏\\bin", L"", L"",
      0},
     false,
     kUp + L"Program Files\\新 游戏\\bin\\game.exe"},
    {"TargetBesideTheLink",
     {kStartMenuFolder + L"\\卸载Demo.exe", kStartMenuFolder, L"/S",
      kStartMenuFolder + L"\\卸载Demo.exe", 0},
     true,
     L".\\卸载Demo.exe"},
};

void PrintTo(const LinkCase& test, std::ostream* out) {
    *out << test.name;
}

class ShellLinkCaseTest : public ShellLinkTest, public testing::WithParamInterface<LinkCase> {};

TEST_P(ShellLinkCaseTest, LnkinfoReadsBackWhatWasSet) {
    const LinkCase& test = GetParam();
    const LinkRequest& request = test.request;
    Create(kStartMenuFolder, false);
    if (test.targetExists)
        Create(request.target, true);
    ASSERT_EQ(SaveLink(request, kLinkFile), S_OK);

    LnkFields fields = ReadWithLnkinfo(Host(kLinkFile));
    EXPECT_EQ(Field(fields, "Local path"), WideToUtf8(request.target));
    EXPECT_EQ(Field(fields, "Working directory"), WideToUtf8(request.workingDirectory));
    EXPECT_EQ(Field(fields, "Command line arguments"), WideToUtf8(request.arguments));
    EXPECT_EQ(Field(fields, "Icon location"), WideToUtf8(request.icon));
    EXPECT_EQ(Field(fields, "Icon index"), std::to_string(request.iconIndex));
    EXPECT_EQ(Field(fields, "Relative path"), WideToUtf8(test.relativePath));
    EXPECT_EQ(Field(fields, "Drive type"), "Fixed (3)");
    EXPECT_EQ(Field(fields, "File size"), test.targetExists ? "7 bytes" : "0 bytes");

    // The item ID list: My Computer, the drive, then one file entry per component with
    // its long name; folders above the target even where they do not exist yet.
    EXPECT_EQ(Field(fields, "Shell folder identifier"), "20d04fe0-3aea-1069-a2d8-08002b30309d");
    EXPECT_EQ(Field(fields, "Volume name"), "C:\\");
    std::vector<std::string> components = Components(request.target);
    EXPECT_EQ(fields["Long name"], components);
    std::vector<std::string> kinds = {"0x1f (Root folder)", "0x2f (Volume)"};
    kinds.insert(kinds.end(), components.size() - 1, "0x31 (File entry: Directory)");
    kinds.push_back("0x32 (File entry: File)");
    EXPECT_EQ(fields["Class type indicator"], kinds);

    std::string bytes = ReadHostFile(Host(kLinkFile));
    ASSERT_GT(bytes.size(), 0x4Eu);
    EXPECT_EQ(U32(bytes, 0), 0x4Cu);
    EXPECT_EQ(bytes.substr(4, 16), std::string("\x01\x14\x02\x00\x00\x00\x00\x00"
                                               "\xC0\x00\x00\x00\x00\x00\x00\x46",
                                               16)); // the link class
    DWORD flags = 0x01 | 0x02 | 0x08 | 0x80;         // ID list, LinkInfo, relative path, Unicode
    flags |= request.workingDirectory.empty() ? 0 : 0x10;
    flags |= request.arguments.empty() ? 0 : 0x20;
    flags |= request.icon.empty() ? 0 : 0x40;
    EXPECT_EQ(U32(bytes, 0x14), flags);
    EXPECT_EQ(U32(bytes, 0x3C), 1u); // SW_SHOWNORMAL
    // The LinkInfo after the ID list carries the Unicode path fields.
    std::size_t linkInfo = 0x4C + 2 + (U32(bytes, 0x4C) & 0xFFFF);
    EXPECT_EQ(U32(bytes, linkInfo + 4), 0x24u);
}

INSTANTIATE_TEST_SUITE_P(Links, ShellLinkCaseTest, testing::ValuesIn(kLinkCases),
                         [](const testing::TestParamInfo<LinkCase>& info) {
                             return info.param.name;
                         });

// Wine resolves the link through its own shell: the item ID list, the LinkInfo's ANSI path
// (under the emulated system's code page, 936) and the strings.
TEST_F(ShellLinkTest, WineResolvesTheLink) {
    std::string tools = folder.Path() + "/tools";
    fs::create_directories(tools);
    WriteHostFile(tools + "/readlink.c", R"(#define COBJMACROS
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
static void put(const char* label, const wchar_t* text) {
    char utf8[2048];
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
    printf("%s=%s\n", label, utf8);
}
int wmain(int argc, wchar_t** argv) {
    IShellLinkW* link; IPersistFile* file; LPITEMIDLIST items = NULL;
    wchar_t text[1024] = L""; int index = -1;
    CoInitialize(NULL);
    if (argc < 2 || FAILED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER,
                                            &IID_IShellLinkW, (void**)&link)))
        return 2;
    IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void**)&file);
    if (FAILED(IPersistFile_Load(file, argv[1], STGM_READ)))
        return 3;
    if (FAILED(IShellLinkW_GetIDList(link, &items)) || !SHGetPathFromIDListW(items, text))
        text[0] = 0;
    put("idlist", text);
    IShellLinkW_GetPath(link, text, 1024, NULL, SLGP_RAWPATH);
    put("path", text);
    IShellLinkW_GetWorkingDirectory(link, text, 1024);
    put("directory", text);
    IShellLinkW_GetArguments(link, text, 1024);
    put("arguments", text);
    IShellLinkW_GetIconLocation(link, text, 1024, &index);
    put("icon", text);
    printf("index=%d\n", index);
    return 0;
}
)");
    CommandResult build = RunHostCommand(
        "x86_64-w64-mingw32-gcc -municode -o " + ShellQuote(tools + "/readlink.exe") + " " +
        ShellQuote(tools + "/readlink.c") + " -lole32 -luuid -lshell32");
    ASSERT_EQ(build.status, 0) << build.output;

    // A character beyond the BMP too, which lnkinfo's decoder gets wrong.
    const LinkRequest request = {L"C:\\Games\\双击 Demo\\双击运行.exe", L"C:\\Games\\双击 Demo",
                                 L"-w \"a b\" 🎮", L"C:\\Games\\双击 Demo\\图标.ico", 2};
    Create(request.target, true);
    Create(L"C:\\links", false);
    // An ASCII name, since Wine decodes its command line in a locale this host may lack.
    ASSERT_EQ(SaveLink(request, L"C:\\links\\demo.lnk"), S_OK);

    std::string wine = "WINEPREFIX=" + ShellQuote(folder.Path() + "/wine") +
                       " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' "
                       "LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8 ";
    std::string linkForWine = "Z:" + Host(L"C:\\links\\demo.lnk");
    std::replace(linkForWine.begin(), linkForWine.end(), '/', '\\');
    CommandResult run =
        RunHostCommand(wine + "/usr/lib/wine/wine64 " + ShellQuote(tools + "/readlink.exe") + " " +
                       ShellQuote(linkForWine));
    RunHostCommand(wine + "/usr/lib/wine/wineserver -k");
    ASSERT_EQ(run.status, 0) << run.output;
    std::erase(run.output, '\r'); // a Windows program's line ends
    for (const auto& [key, value] :
         std::vector<std::pair<std::string, std::wstring>>{{"idlist", request.target},
                                                           {"path", request.target},
                                                           {"directory", request.workingDirectory},
                                                           {"arguments", request.arguments},
                                                           {"icon", request.icon},
                                                           {"index", L"2"}})
        EXPECT_NE(run.output.find(key + "=" + WideToUtf8(value) + "\n"), std::string::npos)
            << key << " in\n"
            << run.output;
}

TEST_F(ShellLinkTest, SaveReplacesWholeFilesAndReportsFailures) {
    Create(L"C:\\links", false);
    const std::wstring linkFile = L"C:\\links\\demo.lnk";
    ComScope com;
    ComRef<IShellLinkW> link = NewShellLink();
    ASSERT_TRUE(link);
    ComRef<IPersistFile> file = Query<IPersistFile>(link.get(), IID_IPersistFile);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->Save(nullptr, TRUE), E_INVALIDARG); // no file of its own yet
    EXPECT_EQ(link->SetPath(L"C:\\game.exe"), S_OK);

    EXPECT_EQ(file->Save(L"C:\\missing\\demo.lnk", TRUE), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(HostPathExists(DriveC() + "/missing"));

    EXPECT_EQ(link->SetArguments(L"first"), S_OK);
    EXPECT_EQ(file->Save(linkFile.c_str(), TRUE), S_OK);
    EXPECT_EQ(link->SetArguments(L"second"), S_OK);
    EXPECT_EQ(file->Save(nullptr, FALSE), S_OK); // the remembered file
    EXPECT_EQ(Field(ReadWithLnkinfo(Host(linkFile)), "Command line arguments"), "second");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Host(L"C:\\links")))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"demo.lnk"}); // no temporary file left

    std::string before = ReadHostFile(Host(linkFile));
    ASSERT_EQ(chmod(Host(linkFile).c_str(), 0444), 0);
    EXPECT_EQ(link->SetArguments(L"third"), S_OK);
    EXPECT_EQ(file->Save(nullptr, FALSE), E_ACCESSDENIED);
    EXPECT_EQ(ReadHostFile(Host(linkFile)), before);
}

// The item ID list, and each item in it, keeps its size in 16 bits. A target whose list
// would pass 65535 bytes is refused: no file rather than one whose size wrapped.
TEST_F(ShellLinkTest, TargetWhoseItemListPassesSixteenBitsIsRefused) {
    auto target = [](std::size_t components, std::size_t nameLength) {
        std::wstring path = L"C:";
        for (std::size_t i = 0; i < components; ++i)
            path += L"\\" + std::wstring(nameLength, static_cast<wchar_t>(L'a' + i % 26));
        return path;
    };
    struct Case {
        const char* name;
        std::wstring target;
        bool fits;
    };
    // An item with a 200-letter name takes 640 bytes: a list of 102 holds 65327, of 103
    // 65967.
    const Case cases[] = {
        {"102 long components", target(102, 200), true},
        {"103 long components", target(103, 200), false},
        {"one component longer than an item holds", target(1, 22000), false},
    };
    const std::wstring linkFile = L"C:\\links\\deep.lnk";
    Create(L"C:\\links", false);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        fs::remove(Host(linkFile));
        HRESULT saved = SaveLink({test.target, L"", L"", L"", 0}, linkFile);
        if (!test.fits) {
            EXPECT_EQ(saved, HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
            EXPECT_TRUE(fs::is_empty(Host(L"C:\\links"))); // neither the link nor a temporary
            continue;
        }
        ASSERT_EQ(saved, S_OK);
        LnkFields fields = ReadWithLnkinfo(Host(linkFile));
        EXPECT_EQ(Field(fields, "Local path"), WideToUtf8(test.target));
        EXPECT_EQ(fields["Long name"], Components(test.target));
    }
}

// Strings are counted in UTF-16 units, where a character beyond the BMP takes two: one
// of 65536 units is refused, though it has fewer characters.
TEST_F(ShellLinkTest, StringsPastASixteenBitCountAreRefused) {
    const std::wstring body(0x7FFE, L'\U0001F3AE'); // 65532 units
    const std::wstring fits = body + L"abc";        // 65535 units
    const std::wstring over = body + L"abcd";       // 65536 units
    ComScope com;
    ComRef<IShellLinkW> link = NewShellLink();
    ASSERT_TRUE(link);
    using Setter = HRESULT (*)(IShellLinkW&, const std::wstring&);
    const std::pair<const char*, Setter> setters[] = {
        {"description",
         [](IShellLinkW& l, const std::wstring& t) { return l.SetDescription(t.c_str()); }},
        {"working directory",
         [](IShellLinkW& l, const std::wstring& t) { return l.SetWorkingDirectory(t.c_str()); }},
        {"arguments",
         [](IShellLinkW& l, const std::wstring& t) { return l.SetArguments(t.c_str()); }},
        {"icon",
         [](IShellLinkW& l, const std::wstring& t) { return l.SetIconLocation(t.c_str(), 0); }},
        {"path",
         [](IShellLinkW& l, const std::wstring& t) { // "C:\\" in place of the last three letters
             return l.SetPath((L"C:\\" + t.substr(0, t.size() - 3)).c_str());
         }},
    };
    for (const auto& [name, set] : setters) {
        SCOPED_TRACE(name);
        EXPECT_EQ(set(*link, fits), S_OK);
        EXPECT_EQ(set(*link, over), E_INVALIDARG);
    }
}

TEST(ComTest, ObjectsNeedCoInitializeOnTheirOwnThread) {
    auto create = [](REFCLSID classId, REFIID iid, void** object) {
        return CoCreateInstance(classId, nullptr, CLSCTX_INPROC_SERVER, iid, object);
    };
    void* object = &object;
    EXPECT_EQ(create(CLSID_ShellLink, IID_IShellLinkW, &object), CO_E_NOTINITIALIZED);
    EXPECT_EQ(object, nullptr);
    {
        ComScope com;
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE); // counted: each needs its CoUninitialize
        CoUninitialize();
        std::thread([&] {
            void* other = nullptr;
            EXPECT_EQ(create(CLSID_ShellLink, IID_IShellLinkW, &other), CO_E_NOTINITIALIZED);
        }).join();
        EXPECT_EQ(create(IID_IPersistFile, IID_IUnknown, &object), REGDB_E_CLASSNOTREG);
        const IID persistStream = {0x00000109, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
        EXPECT_EQ(create(CLSID_ShellLink, persistStream, &object), E_NOINTERFACE);
        EXPECT_EQ(object, nullptr);

        // One object behind both interfaces: each leads to the other and to one IUnknown.
        ASSERT_EQ(create(CLSID_ShellLink, IID_IPersistFile, &object), S_OK);
        ComRef<IPersistFile> file(static_cast<IPersistFile*>(object));
        CLSID classId{};
        EXPECT_EQ(file->GetClassID(&classId), S_OK);
        EXPECT_EQ(classId, CLSID_ShellLink);
        ComRef<IShellLinkW> link = Query<IShellLinkW>(file.get(), IID_IShellLinkW);
        ASSERT_TRUE(link);
        EXPECT_EQ(Query<IUnknown>(file.get(), IID_IUnknown).get(),
                  Query<IUnknown>(link.get(), IID_IUnknown).get());
        link.reset();
        EXPECT_EQ(file.release()->Release(), 0u);
    }
    EXPECT_EQ(create(CLSID_ShellLink, IID_IShellLinkW, &object), CO_E_NOTINITIALIZED);
}

TEST(RelativeLinkPathTest, WalksFromTheLinksFolder) {
    struct Case {
        const wchar_t* link;
        const wchar_t* target;
        const wchar_t* relative;
    };
    for (const Case& test : {
             Case{L"C:\\a\\b\\x.lnk", L"C:\\a\\b\\game.exe", L".\\game.exe"},
             Case{L"C:\\a\\b\\x.lnk", L"c:\\A\\c\\game.exe", L"..\\c\\game.exe"},
             Case{L"C:\\a\\b\\x.lnk", L"C:\\a\\b", L"..\\b"},
             Case{L"C:\\a\\x.lnk", L"D:\\a\\game.exe", L""},
         })
        EXPECT_EQ(platform::RelativeLinkPath(test.link, test.target), test.relative)
            << WideToUtf8(test.link) << " -> " << WideToUtf8(test.target);
}

} // namespace
