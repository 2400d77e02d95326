/*
 * Decides, from a runtime installer's path, whether the runtime it would install is already on the
 * machine. IsRuntimeInstalled matches the path against kInstallerNames. It then either calls that
 * row's own test, or calls a detector (DetectVcRuntimes, DetectDotNet or DetectXna) and masks the
 * detector's flag word with the row's bits. The detectors read HKEY_LOCAL_MACHINE through
 * MachineKey, which opens a key, answers typed reads and closes the key. They also look for files
 * the registry points at, and VC runtimes are asked of IsProductInstalled. Nothing is cached, so
 * every call reads the registry afresh.
 */
#include "buildpackage/pathmere/plugin/runtime_detection.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/system_helpers.h"
#include "platform/windows.h"

#include <array>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

namespace pathmere {
namespace {

// A key under HKEY_LOCAL_MACHINE, opened in the program's own (32-bit) view and closed
// on every way out.
class MachineKey {
public:
    // When the key cannot be opened the handle stays null, so operator bool is false and every
    // Read method returns nothing without another registry call.
    MachineKey(const std::wstring& path, REGSAM access) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key) != ERROR_SUCCESS)
            key = nullptr;
    }
    ~MachineKey() {
        if (key)
            RegCloseKey(key);
    }
    MachineKey(const MachineKey&) = delete;
    MachineKey& operator=(const MachineKey&) = delete;

    explicit operator bool() const { return key != nullptr; }

    // A REG_SZ or REG_EXPAND_SZ value that ends with its NUL and fits `characters`
    // characters, NUL included. Byte counts are UTF-16 ones, as the registry keeps them.
    std::optional<std::wstring> ReadString(const wchar_t* name, DWORD characters) const {
        std::vector<wchar_t> buffer(characters, L'\0');
        DWORD type = REG_NONE;
        // The registry counts bytes, two per UTF-16 unit, so MAX_PATH characters allow 520 bytes;
        // on return size holds the bytes actually stored.
        DWORD size = characters * 2;
        if (!key ||
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer.data()),
                             &size) != ERROR_SUCCESS)
            return std::nullopt;
        // An odd byte count cannot be whole UTF-16 units, and numbers, binary data and other types
        // are refused rather than read as text.
        if ((type != REG_SZ && type != REG_EXPAND_SZ) || size % 2 != 0)
            return std::nullopt;
        // The last character the value holds must be its NUL.
        std::size_t count = 0;
        // Walks characters until they cover size/2 units, so count ends just past the last one
        // stored: a 10-byte value gives 5 units and count 5, and buffer[4] is then tested.
        for (DWORD units = 0; units < size / 2 && count < characters; ++count)
            units += buffer[count] > 0xFFFF ? 2 : 1;
        // A zero-byte value gives count 0 and is refused too; building the string up to the first
        // NUL leaves the terminator out.
        if (count == 0 || buffer[count - 1] != L'\0')
            return std::nullopt;
        return std::wstring(buffer.data());
    }

    // Only a REG_DWORD yields a number; a missing value, another type or one longer than four
    // bytes (the query then fails for lack of room) gives nothing.
    std::optional<DWORD> ReadNumber(const wchar_t* name) const {
        // A string stored where a number is expected arrives as WCHARs, up to twice the
        // bytes asked for; the room for that keeps it inside this buffer.
        wchar_t room[sizeof(DWORD) / 2] = {};
        DWORD type = REG_NONE;
        DWORD size = sizeof(DWORD);
        if (!key ||
            RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(room), &size) !=
                ERROR_SUCCESS ||
            type != REG_DWORD)
            return std::nullopt;
        // The four bytes are copied out of the WCHAR array instead of being read through a cast
        // pointer.
        DWORD value = 0;
        std::memcpy(&value, room, sizeof value);
        return value;
    }

    // Whatever the value holds, read into a buffer of `bytes` bytes without a look at its
    // type, as text. A terminator beyond the buffer keeps a value without NUL from
    // running on.
    std::optional<std::wstring> ReadRaw(const wchar_t* name, DWORD bytes) const {
        // For 256 bytes the buffer has 129 elements, the query may fill at most 128, and wcsnlen
        // below stops at 128 or at the first NUL.
        std::vector<wchar_t> buffer(bytes / 2 + 1, L'\0');
        DWORD size = bytes;
        // A value longer than `bytes` makes the query fail, so it gives nothing rather than a
        // cut-off string.
        if (!key ||
            RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer.data()),
                             &size) != ERROR_SUCCESS)
            return std::nullopt;
        return std::wstring(buffer.data(), wcsnlen(buffer.data(), bytes / 2));
    }

private:
    HKEY key = nullptr;
};

// The key is closed again at once; only whether it could be opened with `access` matters.
bool KeyOpens(const std::wstring& path, REGSAM access = KEY_QUERY_VALUE) {
    return static_cast<bool>(MachineKey(path, access));
}

// Uninstall key prefixes in the native and the Wow6432Node location; callers append a key name
// such as "{code}" or "OpenAL" and accept either place.
const std::wstring kUninstall = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const std::wstring kUninstall32 =
    L"Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// One VC runtime row: any of its product codes suffices.
struct VcProduct {
    // Which architecture pass of DetectVcRuntimes tests this row.
    bool x64;
    // The single bit set in DetectVcRuntimes' result once any of the codes is installed.
    DWORD flag;
    // Product codes without braces; slots the table leaves out are null and skipped.
    std::array<const wchar_t*, 4> codes;
};

// In the order they are tested within one architecture: 2005 levels 0 and 1, 2008 levels
// 0 and 1, 2010 levels 0 and 1, 2012, 2013.
const VcProduct kVcProducts[] = {
    {false, 0x1, {L"A49F249F-0C91-497F-86DF-B2585E8E76B7"}},
    {false,
     0x8,
     {L"7299052B-02A4-4627-81F2-1818DA5D550D", L"837B34E3-7C30-493C-8F6A-2B0F04E2912C",
      L"710F4C1C-CC18-4C49-8CBF-51240C89A1A2"}},
    {false,
     0x40,
     {L"FF66E9F6-83E7-3A3E-AF14-8DE9A809A6A4", L"A09D5493-0D9F-3211-B3BF-DD7ABBB318C1",
      L"E503B4BF-F7BB-3D5F-8BC8-F694B1CFF942"}},
    {false,
     0x200,
     {L"86CE1746-9EFF-3C9C-8755-81EA8903AC34", L"9A25302D-30C0-39D9-BD6F-21E6EC160475",
      L"1F1C2DFC-2D24-3E06-BCB8-725134ADF989", L"9BE518E6-ECC6-35A9-88E4-87755C07200F"}},
    {false, 0x1000, {L"196BB40D-1578-3D01-B289-BEFC77A11A1E"}},
    {false, 0x8000, {L"F0C3E5D1-1ADE-321E-8167-68EF0DE699A5"}},
    {false, 0x40000, {L"33d1fd90-4274-48a1-9bc1-97e33d9c2d6f"}},
    {false, 0x100000, {L"ce085a78-074e-4823-8dc1-8a721b94b76d"}},
    {true, 0x2, {L"6E8E85E8-CE4B-4FF5-91F7-04999C9FAE6A"}},
    {true,
     0x10,
     {L"071C9B48-7C32-4621-A0AC-3F809523288F", L"6CE5BAE9-D3CA-4B99-891A-1DC6C118A5FC",
      L"AD8A2FA1-06E7-4B0D-927D-6E54B3D31028"}},
    {true, 0x80, {L"350AA351-21FA-3270-8B7A-835434E766AD"}},
    {true,
     0x400,
     {L"8220EEFE-38CD-377E-8595-13398D740ACE", L"56F27690-F6EA-3356-980A-02BA379506EE",
      L"4B6C7001-C7D6-3710-913E-5BC23FCE91E6", L"5FCE6D76-F5DC-37AB-B2B8-22AB8CEDB1D4"}},
    {true, 0x2000, {L"DA5E371C-6333-3D8A-93A4-6FD5B20BCC6E"}},
    {true, 0x10000, {L"1D8E6291-B0D5-35EC-8441-6616F567A0F7"}},
    {true, 0x80000, {L"ca67548a-5ebe-413a-b50c-4b9ceb6d66c6"}},
    {true, 0x200000, {L"7f51bdb9-ee21-49ee-94d6-90afc321780e"}},
};

// A .NET version's key and its flag for "SP" 0, 1 and 2 (0: no flag); the v4 keys set
// their one flag whatever "SP" holds.
struct DotNetVersion {
    // Key under HKEY_LOCAL_MACHINE that must hold a non-zero "Install" DWORD.
    const wchar_t* key;
    // Indexed by the "SP" number; a 0 entry, or an SP of 3 or more, adds nothing.
    std::array<DWORD, 3> byServicePack;
    // When non-zero this bit is set instead, and byServicePack is not looked at.
    DWORD anyServicePack;
};

const DotNetVersion kDotNetVersions[] = {
    {L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727", {0x1, 0x2, 0x4}, 0},
    {L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.0", {0x8, 0x10, 0x20}, 0},
    {L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5", {0x40, 0x80, 0}, 0},
    {L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full", {}, 0x100},
    {L"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Client", {}, 0x200},
};

// One XNA Framework version: its subkey under ...\XNA\Framework, the native DLL expected in its
// NativeLibraryPath, and its bit in DetectXna's result.
struct XnaVersion {
    const wchar_t* version;
    const wchar_t* library;
    DWORD flag;
};

const XnaVersion kXnaVersions[] = {
    {L"v1.0", L"XnaNative1.dll", 0x1}, {L"v2.0", L"XnaNative2.dll", 0x2},
    {L"v3.0", L"XnaNative.dll", 0x4},  {L"v3.1", L"XnaNative.dll", 0x8},
    {L"v4.0", L"XnaNative.dll", 0x10},
};

// Installed means that the version's key names a folder, the DLL is in it, and a version can be
// parsed from the key's ProductVersion or, failing that, from the DLL's FileVersion resource. On
// 64-bit Windows the key is read under Wow6432Node.
bool XnaVersionInstalled(const XnaVersion& row, bool windows64) {
    MachineKey key(std::wstring(windows64 ? L"SOFTWARE\\Wow6432Node" : L"SOFTWARE") +
                       L"\\Microsoft\\XNA\\Framework\\" + row.version,
                   KEY_QUERY_VALUE);
    std::optional<std::wstring> folder = key.ReadString(L"NativeLibraryPath", MAX_PATH);
    if (!folder)
        return false;
    // A folder without a trailing backslash gets one so the DLL name becomes a path component; an
    // empty folder becomes a lone backslash.
    if (folder->empty() || folder->back() != L'\\')
        *folder += L'\\';
    const std::wstring library = *folder + row.library;
    if (!FileExists(library))
        return false;
    // Only a target for the parse: its numbers are never checked, only that the text had some
    // non-empty field.
    RuntimeVersion version;
    std::optional<std::wstring> product = key.ReadString(L"ProductVersion", MAX_PATH);
    if (product && ParseVersionString(*product, version))
        return true;
    const std::wstring fileVersion = GetFileVersionString(library, L"FileVersion");
    return !fileVersion.empty() && ParseVersionString(fileVersion, version);
}

// On 64-bit Windows the Wow6432Node DirectX key merely has to open; on 32-bit Windows its Version
// value must show 9 or more.
bool DirectXInstalled() {
    if (Is64BitWindows())
        return KeyOpens(L"SOFTWARE\\Wow6432Node\\Microsoft\\DirectX", KEY_READ);
    const std::wstring text = MachineKey(L"SOFTWARE\\Microsoft\\DirectX", KEY_READ)
                                  .ReadRaw(L"Version", 256)
                                  .value_or(L"");
    // Only the last digit of the second field counts: "4.09.00.0904" gives 9.
    std::size_t dot = text.find(L'.');
    // Text with fewer than two dots, such as "4" or the empty text of a missing value, leaves the
    // field empty, so number stays 0 and the answer is false.
    const std::wstring rest = dot == std::wstring::npos ? text : text.substr(dot + 1);
    std::size_t next = rest.find(L'.');
    const std::wstring field = next == std::wstring::npos ? std::wstring() : rest.substr(0, next);
    int number = 0;
    if (!field.empty() && field.back() >= L'0' && field.back() <= L'9')
        number = field.back() - L'0';
    return number >= 9;
}

bool OpenAlInstalled() {
    return KeyOpens(kUninstall + L"OpenAL") || KeyOpens(kUninstall32 + L"OpenAL");
}

bool PhysXInstalled() {
    std::optional<DWORD> value =
        MachineKey(L"SOFTWARE\\AGEIA Technologies", KEY_QUERY_VALUE).ReadNumber(L"PhysX Version");
    if (!value)
        return false;
    // The DWORD holds two decimal digits per field, eight digits in all: 2080630, read as
    // 02080630, gives 2.8.6.30. It counts only when the top two of those digits make a non-zero
    // major.
    const DWORD v = *value;
    RuntimeVersion version{(v % 100000000) / 1000000, (v % 1000000) / 10000, (v % 10000) / 100,
                           v % 100};
    return version.major > 0;
}

bool SteamInstalled() {
    std::optional<std::wstring> folder =
        MachineKey(L"SOFTWARE\\Valve\\Steam", KEY_READ).ReadRaw(L"InstallPath", 260);
    // 260 is bytes here, so at most 130 characters of InstallPath are kept; Steam.exe must exist
    // directly below that folder.
    return folder && FileExists(*folder + L"\\Steam.exe");
}

bool OriginInstalled() {
    std::optional<std::wstring> client =
        MachineKey(L"SOFTWARE\\Origin", KEY_READ).ReadRaw(L"ClientPath", 260);
    // ClientPath must itself name an existing file; again at most 130 characters are read.
    return client && FileExists(*client);
}

bool GamesForWindowsLiveInstalled() {
    // The path is fixed on drive C: rather than read from the registry; on 64-bit Windows the x86
    // Program Files folder is used.
    return FileExists(Is64BitWindows() ? L"C:\\Program Files (x86)\\Microsoft Games for Windows "
                                         L"- LIVE\\Client\\GFWLive.exe"
                                       : L"C:\\Program Files\\Microsoft Games for Windows - "
                                         L"LIVE\\Client\\GFWLive.exe");
}

bool UbisoftInstalled() {
    // Only the kUninstall location is checked for this product key.
    return KeyOpens(kUninstall + L"{888F1505-C2B3-4FDE-835D-36353EBD4754}");
}

bool Java7Update17Installed() {
    MachineKey key(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                   L"{26A24AE4-039D-4CA4-87B4-2F83217017FF}",
                   KEY_QUERY_VALUE);
    // A missing key or value compares unequal, so only an exact "7.0.170" counts; both Java rows
    // share this test.
    return key.ReadString(L"DisplayVersion", MAX_PATH) == L"7.0.170";
}

// One row of the installer names: either a flag word and the bits that mean "installed",
// or a test of its own.
struct InstallerName {
    // Looked for as a substring of the installer path, case-sensitively.
    const wchar_t* text;
    // Detector whose result is masked with installedBits; null when test is set.
    DWORD (*flags)();
    DWORD installedBits;
    // When non-null it alone decides, and flags is not called.
    bool (*test)();
};

// Rows are searched in order and the first whose text occurs in the path decides. Example: a path
// ending in "VC2008x64.exe" matches the fourth row, and the answer is DetectVcRuntimes() & (0x80 |
// 0x400), true if either 2008 x64 level was found.
const InstallerName kInstallerNames[] = {
    {L"VC2005x86.exe", DetectVcRuntimes, 0x1 | 0x8, nullptr},
    {L"VC2005x64.exe", DetectVcRuntimes, 0x2 | 0x10, nullptr},
    {L"VC2008x86.exe", DetectVcRuntimes, 0x40 | 0x200, nullptr},
    {L"VC2008x64.exe", DetectVcRuntimes, 0x80 | 0x400, nullptr},
    {L"VC2010x86.exe", DetectVcRuntimes, 0x1000 | 0x8000, nullptr},
    {L"VC2010x64.exe", DetectVcRuntimes, 0x2000 | 0x10000, nullptr},
    {L"VC2012x86.exe", DetectVcRuntimes, 0x40000, nullptr},
    {L"VC2012x64.exe", DetectVcRuntimes, 0x80000, nullptr},
    {L"VC2013x86.exe", DetectVcRuntimes, 0x100000, nullptr},
    {L"VC2013x64.exe", DetectVcRuntimes, 0x200000, nullptr},
    {L"directx\\DXSETUP.exe", nullptr, 0, DirectXInstalled},
    {L"OpenAL.exe", nullptr, 0, OpenAlInstalled},
    {L"dotNET20.exe", DetectDotNet, 0x1 | 0x2 | 0x4, nullptr},
    {L"dotNET35\\dotNetFx35setup.exe", DetectDotNet, 0x40 | 0x80, nullptr},
    {L"dotNET40.exe", DetectDotNet, 0x100 | 0x200, nullptr},
    {L"XNAfx31.msi", DetectXna, 0x8, nullptr},
    {L"XNAfx40.msi", DetectXna, 0x10, nullptr},
    {L"PhysX.exe", nullptr, 0, PhysXInstalled},
    {L"Steam.msi", nullptr, 0, SteamInstalled},
    {L"GamesForWindowsLive.exe", nullptr, 0, GamesForWindowsLiveInstalled},
    {L"Origin.exe", nullptr, 0, OriginInstalled},
    {L"Ubisoft.exe", nullptr, 0, UbisoftInstalled},
    {L"javaV7u17-32.exe", nullptr, 0, Java7Update17Installed},
    {L"javaV7u17-64.exe", nullptr, 0, Java7Update17Installed},
};

using MsiQueryProductStateWFunction = INT (*)(LPCWSTR product);
// The state MsiQueryProductStateW returns for a product installed for the current user; every
// other state counts as not installed.
constexpr INT INSTALLSTATE_DEFAULT = 5;

// The leading decimal digits of a field; 0 when it starts with something else.
DWORD LeadingNumber(std::wstring_view field) {
    // Digits up to the first non-digit: "12a" gives 12, "a7" gives 0.
    DWORD number = 0;
    for (wchar_t c : field) {
        if (c < L'0' || c > L'9')
            break;
        number = number * 10 + static_cast<DWORD>(c - L'0');
    }
    return number;
}

} // namespace

bool IsRuntimeInstalled(const std::wstring& installerPath) {
    for (const InstallerName& row : kInstallerNames) {
        if (installerPath.find(row.text) == std::wstring::npos)
            continue;
        // The detector runs again on every call, so results reflect the registry as it is now.
        return row.test ? row.test() : (row.flags() & row.installedBits) != 0;
    }
    return false;
}

DWORD DetectVcRuntimes() {
    DWORD flags = 0;
    // Within one pass each row stops at its first installed code, so a row costs at most four
    // queries.
    auto testArchitecture = [&](bool x64) {
        for (const VcProduct& product : kVcProducts) {
            if (product.x64 != x64)
                continue;
            for (const wchar_t* code : product.codes) {
                // Null slots in codes are skipped here.
                if (code && IsProductInstalled(code)) {
                    flags |= product.flag;
                    break;
                }
            }
        }
    };
    // x64 rows are tested only on 64-bit Windows; x86 rows always are.
    if (Is64BitWindows())
        testArchitecture(true);
    testArchitecture(false);
    return flags;
}

DWORD DetectDotNet() {
    DWORD flags = 0;
    for (const DotNetVersion& version : kDotNetVersions) {
        MachineKey key(version.key, KEY_QUERY_VALUE);
        std::optional<DWORD> install = key.ReadNumber(L"Install");
        // A missing key, a missing or non-DWORD Install value and Install 0 all mean the version
        // is absent.
        if (!install || *install == 0)
            continue;
        // A missing SP counts as service pack 0, which for v2.0 sets 0x1.
        const DWORD servicePack = key.ReadNumber(L"SP").value_or(0);
        // Example: v3.5 with SP 1 sets 0x80; with SP 2 its entry is 0 and nothing is added; SP 3
        // lies outside the array and is skipped.
        if (version.anyServicePack)
            flags |= version.anyServicePack;
        else if (servicePack < version.byServicePack.size())
            flags |= version.byServicePack[servicePack];
    }
    return flags;
}

DWORD DetectXna() {
    const bool windows64 = Is64BitWindows();
    DWORD flags = 0;
    // Each version is checked on its own, so any mix of bits may be set.
    for (const XnaVersion& row : kXnaVersions) {
        if (XnaVersionInstalled(row, windows64))
            flags |= row.flag;
    }
    return flags;
}

bool IsProductInstalled(const std::wstring& productCode) {
    // The tables hold codes without braces, while both the Windows Installer and the Uninstall key
    // names use "{...}".
    const std::wstring product = L"{" + productCode + L"}";
    // The Windows Installer lives in the system folder; a "msi.dll" lying in the current
    // folder (often the download folder) must never be loaded in its place.
    if (HMODULE msi = LoadLibraryW(L"C:\\windows\\system32\\msi.dll")) {
        auto query = reinterpret_cast<MsiQueryProductStateWFunction>(
            reinterpret_cast<void (*)()>(GetProcAddress(msi, "MsiQueryProductStateW")));
        INT state = query ? query(product.c_str()) : 0;
        FreeLibrary(msi);
        // When the Windows Installer answered, its answer is final; the Uninstall keys are read
        // only if msi.dll did not load or lacks the export.
        if (query)
            return state == INSTALLSTATE_DEFAULT;
    }
    // A key in either location counts.
    return KeyOpens(kUninstall + product) || KeyOpens(kUninstall32 + product);
}

bool ParseVersionString(const std::wstring& text, RuntimeVersion& version) {
    std::vector<std::wstring_view> fields;
    std::wstring_view rest = text;
    // At most four dot-separated pieces are looked at; anything after a fourth dot is ignored.
    for (int taken = 0; taken < 4; ++taken) {
        std::size_t dot = rest.find(L'.');
        std::wstring_view field = rest.substr(0, dot);
        // Empty pieces are dropped and later ones move up: "1.2..3" gives 1, 2, 3, 0.
        if (!field.empty())
            fields.push_back(field);
        if (dot == std::wstring_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (fields.empty())
        return false;
    // Written only once some field exists, otherwise the caller's value stays as it was; fields
    // the text lacks are reset to 0, so "7.0" gives 7.0.0.0.
    version = RuntimeVersion{};
    DWORD* parts[] = {&version.major, &version.minor, &version.build, &version.revision};
    for (std::size_t i = 0; i < fields.size(); ++i)
        *parts[i] = LeadingNumber(fields[i]);
    return true;
}

} // namespace pathmere
