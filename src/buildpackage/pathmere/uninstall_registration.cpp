#include "buildpackage/pathmere/uninstall_registration.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "buildpackage/pathmere/registry_journal.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <pugixml.hpp>

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace pathmere {
namespace {

// The list of installed programs, spelled as each call names it; key names match
// without regard to case.
constexpr const wchar_t* kUninstallParent =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const wchar_t* kUninstallList =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// A line for whoever runs the installer from a terminal or a script: the install is not
// complete, and why.
bool ReportUnwritten(const std::wstring& what, DWORD error) {
    const std::wstring reason =
        error == ERROR_SHARING_VIOLATION
            ? L"Wine is running on this prefix and would write its own registry over ours; "
              L"end it (wineserver -k) and install again"
            : L"error " + std::to_wstring(error);
    std::fputs(
        platform::WideToUtf8(L"ERROR: Can not write " + what + L": " + reason + L"\n").c_str(),
        stdout);
    std::fflush(stdout);
    return false;
}

// A REG_SZ value with its terminating NUL counted.
LSTATUS SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * 2));
}

// Creates or opens the key and sets its string values in the order given; a value that
// cannot be set leaves the others to be set all the same. Nothing is written for an empty
// package name: the key would be the shared parent itself.
bool WriteStrings(HKEY root, const wchar_t* rootName, const std::wstring& parent,
                  const std::wstring& packageName, REGSAM access,
                  std::initializer_list<std::pair<const wchar_t*, const std::wstring&>> values) {
    if (packageName.empty())
        return true;
    const std::wstring path = parent + L"\\" + packageName;
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     access, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        for (const auto& [name, text] : values) {
            const LSTATUS set = SetString(key, name, text);
            if (status == ERROR_SUCCESS)
                status = set;
        }
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS)
        return ReportUnwritten(std::wstring(L"the registry key ") + rootName + L"\\" + path,
                               static_cast<DWORD>(status));
    return true;
}

// The package's display name as the one key level that the game's keys are named by.
std::wstring PackageKeyName(CPathmereWnd& window) {
    return AsPathComponent(window.GetPackageInfo().name);
}

std::string UninstallFileContent(const std::vector<__UNISTINFO>& items) {
    pugi::xml_document document;
    pugi::xml_node root = document.append_child("unist");
    for (const __UNISTINFO& item : items) {
        pugi::xml_node node = root.append_child("Node");
        node.append_child("Name").text().set(platform::WideToUtf8(item.Name).c_str());
        node.append_child("Type").text().set(std::to_string(item.Type).c_str());
    }
    std::ostringstream bytes;
    document.save(bytes, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return bytes.str();
}

} // namespace

bool WriteGameRecord(CPathmereWnd& window, const std::wstring& iconPath,
                     const std::wstring& gameName, const std::wstring& mainProgram) {
    const std::wstring name = PackageKeyName(window);
    const bool written = WriteStrings(
        HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE", L"SOFTWARE\\tarvel", name, KEY_READ | KEY_WRITE,
        {{L"ICO", iconPath}, {L"YouXiMing", gameName}, {L"ZhuChengXu", mainProgram}});
    // Recorded even when the key could not be written; but never the site's whole key.
    if (!name.empty())
        window.AddUninstallItem(L"SOFTWARE\\tarvel\\" + name, 6);
    return written;
}

bool WriteUninstallFile(CPathmereWnd& window) {
    const std::wstring file = window.installFolder + L"Unist.xml";
    if (!platform::ReplaceFileContent(file, UninstallFileContent(window.uninstallItems)))
        return ReportUnwritten(file, GetLastError());
    // The script's registry values are listed outside the prefix, which keeps only what a
    // Windows install would have left there.
    const std::optional<std::string> journal = RegistryJournalPath(PackageKeyName(window));
    if (journal && !MergeRegistryJournal(*journal, window.createdRegistryValues))
        return ReportUnwritten(platform::Utf8ToWide(*journal), GetLastError());
    return true;
}

bool WriteUninstallEntry(CPathmereWnd& window, const std::wstring& displayName,
                         const std::wstring& installFolder, const std::wstring& iconPath) {
    const std::wstring uninstaller = installFolder + L"qzunists.exe";
    return WriteStrings(HKEY_CURRENT_USER, L"HKEY_CURRENT_USER", kUninstallParent,
                        PackageKeyName(window), KEY_WRITE,
                        {{L"DisplayName", displayName},
                         {L"UninstallString", uninstaller},
                         {L"DisplayIcon", iconPath}});
}

bool IsAlreadyInstalled(CPathmereWnd& window) {
    HKEY list = nullptr;
    if (RegOpenKeyW(HKEY_CURRENT_USER, kUninstallList, &list) != ERROR_SUCCESS)
        return false;
    const std::wstring name = PackageKeyName(window);
    DWORD subkeys = 0;
    RegQueryInfoKeyW(list, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr);
    bool found = false;
    for (DWORD index = 0; index < subkeys; ++index) {
        wchar_t subkey[255];
        DWORD length = 255;
        // A name that does not fit fails for its index and is passed over.
        if (RegEnumKeyExW(list, index, subkey, &length, nullptr, nullptr, nullptr, nullptr) ==
                ERROR_SUCCESS &&
            platform::EqualsNoCase(subkey, name))
            found = true;
    }
    RegCloseKey(list);
    return found;
}

} // namespace pathmere
