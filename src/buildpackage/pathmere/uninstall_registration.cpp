#include "buildpackage/pathmere/uninstall_registration.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/host/text_encoding.h"
#include "platform/windows.h"

#include <pugixml.hpp>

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

// A REG_SZ value with its terminating NUL counted; a value that cannot be set leaves
// the others to be set all the same.
void SetString(HKEY key, const wchar_t* name, const std::wstring& text) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
}

// Creates or opens the key and sets its string values in the order given. Nothing is
// written for an empty package name: the key would be the shared parent itself.
void WriteStrings(HKEY root, const std::wstring& parent, const std::wstring& packageName,
                  REGSAM access,
                  std::initializer_list<std::pair<const wchar_t*, const std::wstring&>> values) {
    if (packageName.empty())
        return;
    const std::wstring path = parent + L"\\" + packageName;
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return;
    for (const auto& [name, text] : values)
        SetString(key, name, text);
    RegCloseKey(key);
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

void WriteGameRecord(CPathmereWnd& window, const std::wstring& iconPath,
                     const std::wstring& gameName, const std::wstring& mainProgram) {
    const std::wstring name = PackageKeyName(window);
    WriteStrings(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tarvel", name, KEY_READ | KEY_WRITE,
                 {{L"ICO", iconPath}, {L"YouXiMing", gameName}, {L"ZhuChengXu", mainProgram}});
    // Recorded even when the key could not be written; but never the site's whole key.
    if (!name.empty())
        window.AddUninstallItem(L"SOFTWARE\\tarvel\\" + name, 6);
}

void WriteUninstallFile(CPathmereWnd& window) {
    platform::ReplaceFileContent(window.installFolder + L"Unist.xml",
                                 UninstallFileContent(window.uninstallItems));
}

void WriteUninstallEntry(CPathmereWnd& window, const std::wstring& displayName,
                         const std::wstring& installFolder, const std::wstring& iconPath) {
    const std::wstring uninstaller = installFolder + L"qzunists.exe";
    WriteStrings(HKEY_CURRENT_USER, kUninstallParent, PackageKeyName(window), KEY_WRITE,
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
