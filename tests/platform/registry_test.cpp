// The registry calls: Windows' result codes and access rules, the root keys and the
// 32-bit view, and the hive files shared with other processes (pathmere-reg).
#include "platform/registry/registry.h"
#include "support/registry_values.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using testing_support::Open;
using testing_support::ReadHostFile;
using testing_support::ReadText;
using testing_support::RunHostCommand;
using testing_support::RunPathmereReg;
using testing_support::ShellQuote;
using testing_support::WriteText;

class RegistryTest : public testing_support::TempPrefixTest {
protected:
    std::string HiveText(const std::string& file) const {
        return ReadHostFile(Root() + "/" + file);
    }

    // A key's line in a hive file, without regard to case ("[software\\\\x] ...").
    bool HasKeyLine(const std::string& file, std::string line) const {
        auto lower = [](std::string text) {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            return text;
        };
        return lower(HiveText(file)).find("\n" + lower(line) + "] ") != std::string::npos;
    }
};

// Each row pairs one call with the status it must give, and the loop below runs the rows in table
// order. The table therefore relies on state that earlier rows leave behind.
TEST_F(RegistryTest, CallsAnswerWithWindowsResultCodes) {
    // Both characters fit in one UTF-16 unit each, so the value with its NUL takes 3 units (6
    // bytes). That is the count passed to the set call below and the size checked after the loop.
    const std::wstring text = L"\u6f14\u793a";
    HKEY writeOnly = nullptr;
    HKEY readOnly = nullptr;
    HKEY doomed = nullptr;
    DWORD created = 0;
    DWORD opened = 0;
    // The first create makes the key, so `created` gets REG_CREATED_NEW_KEY. The handle it returns
    // can write but not read, which the first two rows depend on.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Codes", 0, nullptr, 0, KEY_WRITE,
                              nullptr, &writeOnly, &created),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(writeOnly, L"Name", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()), 6),
              ERROR_SUCCESS);
    // The trailing backslash still names the same key, so this create opens the existing one and
    // reports REG_OPENED_EXISTING_KEY. This handle can read but not write.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Codes\\", 0, nullptr, 0, KEY_READ,
                              nullptr, &readOnly, &opened),
              ERROR_SUCCESS);
    // Doomed is opened with full access here, and a later row deletes it by name. This handle then
    // stays open to show that a write through a deleted key is refused.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Codes\\Doomed", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &doomed, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(created, REG_CREATED_NEW_KEY);
    EXPECT_EQ(opened, REG_OPENED_EXISTING_KEY);

    // This is the out-handle shared by every open or create row. The loop nulls it before each row
    // and checks that it is still null afterwards, so none of these failing calls may hand back a
    // handle.
    HKEY result = nullptr;
    wchar_t buffer[8] = {};
    DWORD size = 0;
    DWORD count = 0;
    const DWORD one = 1;
    // The handle is closed before any row uses it, which gives the closed-handle row a value that
    // was once valid.
    HKEY closed = Open(HKEY_CURRENT_USER, L"Software", KEY_READ);
    RegCloseKey(closed);
    // `what` names the row in failure messages. `call` is run once and must return `expected`.
    struct Call {
        const char* what;
        std::function<LSTATUS()> call;
        LSTATUS expected;
    };
    // The order matters. "key deleted" must run before the write through `doomed`, and "buffer too
    // small" comes last so that `size` still holds its answer for the check after the loop.
    const Call calls[] = {
        {"read through a key opened for writing only",
         [&] { return RegQueryValueExW(writeOnly, L"Name", nullptr, nullptr, nullptr, &size); },
         ERROR_ACCESS_DENIED},
        {"subkey count through a key opened for writing only",
         [&] {
             // Reading the subkey count needs read access as well, so a write-only handle is
             // refused here just as for a value read.
             return RegQueryInfoKeyW(writeOnly, nullptr, nullptr, nullptr, &count, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         ERROR_ACCESS_DENIED},
        {"write through a key opened for reading only",
         [&] {
             // A 4-byte DWORD write through the read-only handle is refused by the access check.
             return RegSetValueExW(readOnly, L"x", 0, REG_DWORD,
                                   reinterpret_cast<const BYTE*>(&one), 4);
         },
         ERROR_ACCESS_DENIED},
        {"missing value",
         [&] { return RegQueryValueExW(readOnly, L"Nope", nullptr, nullptr, nullptr, &size); },
         ERROR_FILE_NOT_FOUND},
        {"missing key",
         [&] { return RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Nope", 0, KEY_READ, &result); },
         ERROR_FILE_NOT_FOUND},
        {"missing key below a missing key",
         [&] { return RegOpenKeyExW(HKEY_CURRENT_USER, L"No\\Where", 0, KEY_READ, &result); },
         ERROR_FILE_NOT_FOUND},
        {"path with a leading backslash",
         [&] { return RegOpenKeyExW(HKEY_CURRENT_USER, L"\\Software", 0, KEY_READ, &result); },
         ERROR_BAD_PATHNAME},
        {"key name longer than 255 characters",
         [&] {
             // This name is 256 characters, one more than the 255 that the enumeration test shows
             // is the longest allowed.
             return RegCreateKeyExW(HKEY_CURRENT_USER, std::wstring(256, L'k').c_str(), 0, nullptr,
                                    0, KEY_WRITE, nullptr, &result, nullptr);
         },
         ERROR_INVALID_PARAMETER},
        {"HKEY_PERFORMANCE_DATA",
         [&] { return RegOpenKeyExW(HKEY_PERFORMANCE_DATA, L"", 0, KEY_READ, &result); },
         ERROR_INVALID_HANDLE},
        {"key below HKEY_DYN_DATA",
         [&] {
             // Creating a key below HKEY_DYN_DATA is refused as an invalid handle, the same as
             // opening HKEY_PERFORMANCE_DATA in the row above.
             return RegCreateKeyExW(HKEY_DYN_DATA, L"X", 0, nullptr, 0, KEY_WRITE, nullptr, &result,
                                    nullptr);
         },
         ERROR_INVALID_HANDLE},
        {"closed handle",
         [&] { return RegQueryValueExW(closed, L"x", nullptr, nullptr, nullptr, &size); },
         ERROR_INVALID_HANDLE},
        {"key with a subkey deleted", [&] { return RegDeleteKeyW(HKEY_CURRENT_USER, L"Software"); },
         ERROR_ACCESS_DENIED},
        {"key deleted",
         [&] { return RegDeleteKeyW(HKEY_CURRENT_USER, L"software\\codes\\DOOMED"); },
         ERROR_SUCCESS},
        {"write through the handle of a deleted key",
         [&] {
             // The key was deleted by name through another path in the row above, so this handle
             // now gets ERROR_KEY_DELETED instead of writing.
             return RegSetValueExW(doomed, L"x", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                   4);
         },
         ERROR_KEY_DELETED},
        {"buffer too small", // needs 6 bytes
         [&] {
             // 4 bytes is less than the 6 the value needs, so the call returns ERROR_MORE_DATA and
             // writes the needed 6 back into `size`. The name "NAME" also finds "Name", which
             // shows that value names match without regard to case.
             size = 4;
             return RegQueryValueExW(readOnly, L"NAME", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(buffer), &size);
         },
         ERROR_MORE_DATA},
    };
    for (const Call& call : calls) {
        result = nullptr;
        EXPECT_EQ(call.call(), call.expected) << call.what;
        EXPECT_EQ(result, nullptr) << call.what;
    }
    // Only the last row leaves `size` set, so this checks the size the too-small query reported: 6
    // bytes.
    EXPECT_EQ(size, 6u) << "the size a too small buffer needs";
    RegCloseKey(writeOnly);
    RegCloseKey(readOnly);
    RegCloseKey(doomed);
}

// A REG_SZ size is a byte count of the UTF-16 form with its NUL, whatever width the text has on
// the host.
TEST_F(RegistryTest, StringByteCountsAreUtf16WithTheNul) {
    struct Case {
        std::wstring text;
        DWORD bytes;
    };
    // Traced: "" is just the NUL, 2 bytes. "abc" is 3 units plus the NUL, 8 bytes. The two
    // basic-plane characters make 3 units, 6 bytes. "x" plus U+1F600 becomes 1 unit, a surrogate
    // pair and the NUL, 4 units or 8 bytes.
    const Case cases[] = {{L"", 2}, {L"abc", 8}, {L"\u6f14\u793a", 6}, {L"x\U0001F600", 8}};
    for (const Case& c : cases) {
        ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Sizes", L"v", REG_SZ, c.text),
                  ERROR_SUCCESS);
        // The value is read through a separate read-only handle, because WriteText closes its key
        // after writing.
        HKEY key = Open(HKEY_CURRENT_USER, L"Software\\Sizes", KEY_READ);
        DWORD type = 0;
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        EXPECT_EQ(size, c.bytes) << platform::WideToUtf8(c.text);
        // The buffer is prefilled with '#' and has no zero in it, so building the wstring only
        // stops at the end of the text if the call wrote the NUL itself.
        std::vector<wchar_t> text(c.bytes / 2, L'#');
        EXPECT_EQ(RegQueryValueExW(key, L"v", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(text.data()), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(text.data()), c.text);
        RegCloseKey(key);
    }
    // A count that leaves out the NUL still stores it, as on Windows.
    const std::wstring text = L"abc";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Sizes", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The count of 6 bytes covers "abc" without its NUL. The query below still reports 8, so the
    // store adds the terminator.
    ASSERT_EQ(
        RegSetValueExW(key, L"short", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), 6),
        ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"short", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 8u);
    RegCloseKey(key);
}

// Subkeys come back sorted without regard to case, in the spelling they were created with. Only
// the name too long for the caller's buffer fails; the rest of the list is unaffected.
TEST_F(RegistryTest, EnumerationKeepsCaseAndFailsOnlyTheNameThatDoesNotFit) {
    const std::wstring longest(255, L'L'); // the longest name a key can have
    // Creation order is beta, the 255-character name, then Alpha. The enumeration below comes back
    // in a different order, so the order is not that of creation.
    for (const std::wstring& name : {std::wstring(L"beta"), longest, std::wstring(L"Alpha")})
        ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\List\\" + name, L"v", REG_SZ, L"1"),
                  ERROR_SUCCESS);
    // This opens the existing Alpha key despite the different case and overwrites v with "2".
    // There are still 3 subkeys, and the name keeps its first spelling.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"software\\LIST\\ALPHA", L"v", REG_SZ, L"2"),
              ERROR_SUCCESS);

    HKEY list = nullptr;
    // The path is written in a different case again and still opens the same List key.
    ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, L"SOFTWARE\\list", &list), ERROR_SUCCESS);
    DWORD subkeys = 0;
    DWORD longestLength = 0;
    ASSERT_EQ(RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, &subkeys, &longestLength, nullptr,
                               nullptr, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 3u);
    // The longest subkey length is in characters without the NUL: 255.
    EXPECT_EQ(longestLength, 255u);
    // Traced: sorting without case puts "Alpha" first, then "beta", then the run of 'L'
    // characters, since 'l' sorts after 'b'. A 255-character buffer has no room for that name's
    // NUL, so index 2 gives ERROR_MORE_DATA. Index 3 is past the end.
    const struct {
        LSTATUS status;
        const wchar_t* name;
    } expected[] = {{ERROR_SUCCESS, L"Alpha"},
                    {ERROR_SUCCESS, L"beta"},
                    {ERROR_MORE_DATA, nullptr},
                    {ERROR_NO_MORE_ITEMS, nullptr}};
    for (DWORD index = 0; index < std::size(expected); ++index) {
        wchar_t name[255] = {};
        // `length` is the buffer size in characters, NUL included. The call overwrites it, so it
        // is reset each pass.
        DWORD length = 255;
        EXPECT_EQ(RegEnumKeyExW(list, index, name, &length, nullptr, nullptr, nullptr, nullptr),
                  expected[index].status)
            << index;
        if (expected[index].name) {
            // On success, `length` comes back without the NUL, so it slices exactly the name.
            EXPECT_EQ(std::wstring(name, length), expected[index].name);
        }
    }
    RegCloseKey(list);
    // Both the key path and the value name are looked up without regard to case here, and the read
    // returns the second write's "2".
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\List\\alpha", L"V"), L"2");
}

// Each predefined root maps to a key path inside one of three hive files. The key lines in those
// files have every backslash doubled, which is why the C++ literals hold four.
TEST_F(RegistryTest, RootKeysLandInTheirHives) {
    struct Case {
        HKEY root;
        const wchar_t* path;
        const char* hive;
        const char* keyLine;
    };
    // HKEY_CLASSES_ROOT lands under Software\Classes in system.reg. HKEY_CURRENT_USER and the
    // listed user SID under HKEY_USERS both land in user.reg. .DEFAULT lands in userdef.reg.
    // HKEY_CURRENT_CONFIG lands below the current hardware profile in system.reg.
    const Case cases[] = {
        {HKEY_CLASSES_ROOT, L".tarvel", "system.reg", "[Software\\\\Classes\\\\.tarvel"},
        {HKEY_CURRENT_USER, L"Software\\A", "user.reg", "[Software\\\\A"},
        {HKEY_USERS, L"S-1-5-21-0-0-0-1000\\Software\\B", "user.reg", "[Software\\\\B"},
        {HKEY_USERS, L".DEFAULT\\Software\\C", "userdef.reg", "[Software\\\\C"},
        {HKEY_CURRENT_CONFIG, L"Software\\D", "system.reg",
         "[System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\D"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(WriteText(c.root, c.path, L"v", REG_SZ, L"1"), ERROR_SUCCESS) << c.keyLine;
        EXPECT_TRUE(HasKeyLine(c.hive, c.keyLine)) << c.keyLine;
    }
    // B was written through the SID path under HKEY_USERS, yet HKEY_CURRENT_USER reads it. Both
    // roots therefore reach the same key.
    EXPECT_EQ(ReadText(HKEY_CURRENT_USER, L"Software\\B", L"v"), L"1");
    // The HKEY_CLASSES_ROOT write is visible under HKEY_LOCAL_MACHINE\Software\Classes, the key it
    // maps to.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.tarvel", L"v"), L"1");

    // A null path opens the root itself, which lets its subkeys be listed.
    HKEY users = Open(HKEY_USERS, nullptr, KEY_READ);
    ASSERT_NE(users, nullptr);
    std::wstring names;
    wchar_t name[32];
    // The loop resets `length` to the 32-character buffer after each call, because the call
    // overwrites it. It stops at the first status other than ERROR_SUCCESS.
    for (DWORD index = 0, length = 32; RegEnumKeyExW(users, index, name, &length, nullptr, nullptr,
                                                     nullptr, nullptr) == ERROR_SUCCESS;
         ++index, length = 32)
        names += std::wstring(name) + L";";
    // There are exactly two users, in sorted order. The default user is listed as ".Default" even
    // though it was written as ".DEFAULT".
    EXPECT_EQ(names, L".Default;S-1-5-21-0-0-0-1000;");
    HKEY other = nullptr;
    // A user that does not already exist under HKEY_USERS cannot be created, so writes stay within
    // the two users listed.
    EXPECT_EQ(
        RegCreateKeyExW(users, L"S-1-5-18", 0, nullptr, 0, KEY_WRITE, nullptr, &other, nullptr),
        ERROR_ACCESS_DENIED);
    RegCloseKey(users);
}

// In a win64 prefix, HKLM\Software is redirected to Software\Wow6432Node. This applies both when
// no view flag is given and when KEY_WOW64_32KEY is given.
TEST_F(RegistryTest, Win64KeepsThe32BitViewUnderWow6432Node) {
    UseArch("win64");
    struct Case {
        REGSAM view;
        const wchar_t* path;
        const char* keyLine;
    };
    // The rows check several paths against the 32-bit view. An upper-case "SOFTWARE" is still
    // redirected and stored as "Software". A path that already names Wow6432Node is not redirected
    // a second time. KEY_WOW64_64KEY writes the native key. Software\Classes stays shared between
    // the views.
    const Case cases[] = {
        {0, L"SOFTWARE\\tarvel\\Demo", "[Software\\\\Wow6432Node\\\\tarvel\\\\Demo"},
        {KEY_WOW64_32KEY, L"Software\\tarvel\\Asked",
         "[Software\\\\Wow6432Node\\\\tarvel\\\\Asked"},
        {0, L"Software\\Wow6432Node\\tarvel\\Named", "[Software\\\\Wow6432Node\\\\tarvel\\\\Named"},
        {KEY_WOW64_64KEY, L"Software\\tarvel\\Native", "[Software\\\\tarvel\\\\Native"},
        {0, L"Software\\Classes\\.shared", "[Software\\\\Classes\\\\.shared"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, c.path, L"v", REG_SZ, L"1", c.view), ERROR_SUCCESS);
        EXPECT_TRUE(HasKeyLine("system.reg", c.keyLine)) << c.keyLine;
        EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, c.path, L"v", c.view), L"1") << c.keyLine;
    }
    // A path that already names Wow6432Node never gets a second Wow6432Node added to it.
    EXPECT_EQ(HiveText("system.reg").find("Wow6432Node\\\\Wow6432Node"), std::string::npos);
    // Each view misses the other's key. Demo lives only in the 32-bit view, and Native lives only
    // in the 64-bit view.
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, L"Software\\tarvel\\Demo", L"v", KEY_WOW64_64KEY),
              std::nullopt);
    EXPECT_EQ(ReadText(HKEY_LOCAL_MACHINE, L"Software\\tarvel\\Native", L"v"), std::nullopt);
    // A handle keeps its key: a subkey opened below it stays in that view.
    HKEY tarvel = Open(HKEY_LOCAL_MACHINE, L"Software\\tarvel", KEY_READ);
    // The handle opened without a view flag already points into the 32-bit view, so the relative
    // path "Demo" resolves below Wow6432Node.
    EXPECT_EQ(ReadText(tarvel, L"Demo", L"v"), L"1");
    RegCloseKey(tarvel);

    // After switching to win32, no redirection happens, and Plain lands directly under
    // Software\tarvel.
    UseArch("win32");
    ASSERT_EQ(WriteText(HKEY_LOCAL_MACHINE, L"Software\\tarvel\\Plain", L"v", REG_SZ, L"1"),
              ERROR_SUCCESS);
    EXPECT_TRUE(HasKeyLine("system.reg", "[Software\\\\tarvel\\\\Plain"));
}

// pathmere-reg runs as a separate process on the same prefix folder, so it reads and writes the
// hive files this process uses.
TEST_F(RegistryTest, AnotherProcessSeesOurChangesAndWeSeeItsOwn) {
    // The value mixes non-ASCII characters and double quotes. The query output below shows both as
    // they are, in UTF-8 and without escaping.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Shared", L"DisplayName", REG_SZ,
                        L"\u6f14\u793a \"Demo\""),
              ERROR_SUCCESS);
    // A null name sets the unnamed value, which the query shows as (Default). REG_EXPAND_SZ text
    // is printed without expanding %ProgramFiles%.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Shared", nullptr, REG_EXPAND_SZ,
                        L"%ProgramFiles%\\x"),
              ERROR_SUCCESS);
    auto query = RunPathmereReg(Root(), "query 'HKCU\\Software\\Shared'");
    EXPECT_EQ(query.status, 0);
    // The output is a blank line, then the full root name and path, then one line per value: four
    // spaces, name, four spaces, type, four spaces, data. A blank line closes it.
    EXPECT_EQ(query.output, "\nHKEY_CURRENT_USER\\Software\\Shared\n"
                            "    (Default)    REG_EXPAND_SZ    %ProgramFiles%\\x\n"
                            "    DisplayName    REG_SZ    演示 \"Demo\"\n\n");

    // The command-line data 0x102 is parsed as hex into a REG_DWORD, which is read back below as
    // 258.
    auto add = RunPathmereReg(Root(), "add 'HKCU\\Software\\Shared\\Theirs' /v n /t REG_DWORD "
                                      "/d 0x102 /f");
    ASSERT_EQ(add.status, 0) << add.output;
    HKEY theirs = Open(HKEY_CURRENT_USER, L"Software\\Shared\\Theirs", KEY_READ);
    DWORD number = 0;
    DWORD size = sizeof number;
    ASSERT_NE(theirs, nullptr);
    EXPECT_EQ(
        RegQueryValueExW(theirs, L"n", nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(number, 0x102u);
    RegCloseKey(theirs);
    // Our next change is made on their hive, not on the one we had read before.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Shared", L"Later", REG_SZ, L"1"),
              ERROR_SUCCESS);
    // The key the other process added is still in user.reg after our later write, so our write did
    // not drop it.
    EXPECT_NE(HiveText("user.reg").find("[Software\\\\Shared\\\\Theirs]"), std::string::npos);
}

TEST_F(RegistryTest, ConcurrentWritersKeepEveryKey) {
    constexpr int kWriters = 3;
    constexpr int kKeysEach = 12;
    // Three background subshells each run pathmere-reg 12 times, creating W$w\K$i with n = $i. Any
    // failed run prints "failed", so empty output means every run succeeded. `wait` holds the
    // script until all three are done.
    std::string script = "for w in $(seq 1 " + std::to_string(kWriters) +
                         "); do (for i in $(seq 1 " + std::to_string(kKeysEach) +
                         "); do PATHMERE_PREFIX=" + ShellQuote(Root()) + " " +
                         ShellQuote(PATHMERE_REG_EXE) +
                         " add \"HKCU\\\\Software\\\\Race\\\\W$w\\\\K$i\" /v n /d $i /f "
                         ">/dev/null || echo failed; done) & done; wait";
    // The script runs on its own thread, so our 12 writes below overlap with the other processes'
    // 36.
    std::thread others([&] { EXPECT_EQ(RunHostCommand(script).output, ""); });
    for (int i = 1; i <= kKeysEach; ++i)
        EXPECT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Race\\Us\\K" + std::to_wstring(i), L"n",
                            REG_SZ, std::to_wstring(i)),
                  ERROR_SUCCESS);
    others.join();

    HKEY race = Open(HKEY_CURRENT_USER, L"Software\\Race", KEY_READ);
    DWORD writers = 0;
    ASSERT_EQ(RegQueryInfoKeyW(race, nullptr, nullptr, nullptr, &writers, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // The four writer keys are W1, W2, W3 and Us. A lost write of a whole writer key would show as
    // a lower count here.
    EXPECT_EQ(writers, static_cast<DWORD>(kWriters + 1));
    RegCloseKey(race);
    // All 48 keys are checked, each by its own value. This catches a key that one writer dropped
    // while another rewrote the hive.
    for (const std::wstring writer : {L"W1", L"W2", L"W3", L"Us"}) {
        for (int i = 1; i <= kKeysEach; ++i) {
            std::wstring path = L"Software\\Race\\" + writer + L"\\K" + std::to_wstring(i);
            EXPECT_EQ(ReadText(HKEY_CURRENT_USER, path.c_str(), L"n"), std::to_wstring(i))
                << platform::WideToUtf8(path);
        }
    }
    // Nothing half-written is left beside the hives.
    auto listing = RunHostCommand("ls -A " + ShellQuote(Root()));
    // The listing must match exactly, so any extra file left in the folder, such as a temporary
    // copy of a hive, fails the test.
    EXPECT_EQ(listing.output,
              ".registry.lock\ndosdevices\ndrive_c\nsystem.reg\nuser.reg\nuserdef.reg\n");
}

// Command names, root names, option names and type names are taken without regard to case. The
// exit status is 0 on success, 1 when the key or value is missing, and 2 for a bad command line.
TEST_F(RegistryTest, PathmereRegFollowsTheCommandLineOfReg) {
    // Sub gives Tool a subkey, so the query rows show the subkey listing and the /s recursion.
    ASSERT_EQ(WriteText(HKEY_CURRENT_USER, L"Software\\Tool\\Sub", L"v", REG_SZ, L"x"),
              ERROR_SUCCESS);
    struct Case {
        const char* arguments;
        int status;
        const char* output; // null: not looked at
    };
    // A plain query lists the values, then the subkey names. /v keeps the spelling that was asked
    // for ("count"). /s adds the values of subkeys, and /v with /s ends with a match count. Rows
    // with status 1 or 2 show empty output because RunPathmereReg discards stderr.
    const Case cases[] = {
        {"add 'HKEY_CURRENT_USER\\Software\\Tool' /ve /d top", 0,
         "The operation completed successfully.\n"},
        {"ADD 'hkcu\\Software\\Tool' /V Count /T reg_dword /D 7 /F", 0, nullptr},
        {"query 'HKCU\\Software\\Tool'", 0,
         "\nHKEY_CURRENT_USER\\Software\\Tool\n    (Default)    REG_SZ    top\n"
         "    Count    REG_DWORD    0x7\n\nHKEY_CURRENT_USER\\Software\\Tool\\Sub\n"},
        {"query 'HKCU\\Software\\Tool' /v count", 0,
         "\nHKEY_CURRENT_USER\\Software\\Tool\n    count    REG_DWORD    0x7\n\n"},
        {"query 'HKCU\\Software\\Tool' /s", 0,
         "\nHKEY_CURRENT_USER\\Software\\Tool\n    (Default)    REG_SZ    top\n"
         "    Count    REG_DWORD    0x7\n\nHKEY_CURRENT_USER\\Software\\Tool\\Sub\n"
         "    v    REG_SZ    x\n\n"},
        {"query 'HKCU\\Software\\Tool' /v v /s", 0,
         "\nHKEY_CURRENT_USER\\Software\\Tool\\Sub\n    v    REG_SZ    x\n\n"
         "End of search: 1 match(es) found.\n"},
        {"query 'HKCU\\Software\\Tool\\Sub' /ve", 1, ""},
        {"query 'HKCU\\Software\\Tool' /v Missing", 1, ""},
        {"query 'HKCU\\Software\\Missing'", 1, ""},
        {"query 'HKCU\\Software\\Tool' /v v /s /reg:64", 0, nullptr},
        {"", 2, ""},
        {"query 'HKXX\\Software'", 2, ""},
        {"query 'HKCU\\Software' /v a /ve", 2, ""},
        {"add 'HKCU\\Software\\Tool' /v n /t REG_DWORD /d ten", 2, ""},
        {"add 'HKCU\\Software\\Tool' /t REG_BINARY /d 00", 2, ""},
        {"query 'HKCU\\Software' /reg:32 /reg:64", 2, ""},
    };
    for (const Case& c : cases) {
        auto result = RunPathmereReg(Root(), c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        if (c.output) {
            EXPECT_EQ(result.output, c.output) << c.arguments;
        }
    }
    // "query" without a key is a usage error. This command does not go through RunPathmereReg, so
    // it has no 2>/dev/null redirect and the usage text is expected in the captured output.
    auto usage = RunHostCommand(ShellQuote(PATHMERE_REG_EXE) + " query");
    EXPECT_NE(usage.output.find("usage: pathmere-reg add KEY"), std::string::npos);
}

} // namespace
