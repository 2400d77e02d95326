#include "buildpackage/pathmere/system_helpers.h"

#include "buildpackage/pathmere/com_types.h"
#include "buildpackage/pathmere/registry_journal.h"
#include "platform/windows.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <vector>

namespace pathmere {
namespace {

// COM for one call on the calling thread, undone on every way out.
class ComScope {
public:
    ComScope() : initialised(SUCCEEDED(CoInitialize(nullptr))) {}
    ~ComScope() {
        if (initialised)
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool initialised;
};

// What goes into one link; `strict` makes a failing setter fail the whole call.
struct LinkRequest {
    const wchar_t* target;
    const wchar_t* linkFile;
    std::optional<std::wstring> icon;
    int iconIndex = 0;
    const wchar_t* arguments = nullptr; // not set when null
    bool strict = false;
};

// The target's folder: everything before its last backslash, or nothing.
std::wstring TargetFolder(const std::wstring& target) {
    std::size_t slash = target.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : target.substr(0, slash);
}

bool SaveShellLink(const LinkRequest& request) {
    ComScope com; // outlives the interfaces below, which are released first
    ComPtr<IShellLinkW> link;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.Out())))
        return false;
    // Only a strict request looks at what the setters answer.
    auto failed = [&](HRESULT result) { return request.strict && FAILED(result); };
    const std::wstring folder = TargetFolder(request.target);
    if (failed(link->SetPath(request.target)) || failed(link->SetWorkingDirectory(folder.c_str())))
        return false;
    if (request.icon && failed(link->SetIconLocation(request.icon->c_str(), request.iconIndex)))
        return false;
    if (request.arguments && failed(link->SetArguments(request.arguments)))
        return false;
    ComPtr<IPersistFile> file;
    if (FAILED(link->QueryInterface(IID_IPersistFile, file.Out())))
        return false;
    return SUCCEEDED(file->Save(request.linkFile, TRUE));
}

// The short form of a path in a buffer of MAX_PATH characters; empty when the file is
// missing or its short path does not fit.
std::wstring ShortPath(const wchar_t* path) {
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = GetShortPathNameW(path, buffer, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(buffer);
}

} // namespace

std::wstring GetSpecialFolderPath(int csidl) {
    PIDLIST_ABSOLUTE list = nullptr;
    if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK)
        return {};
    wchar_t path[MAX_PATH] = {};
    SHGetPathFromIDListW(list, path);
    CoTaskMemFree(list);
    return path;
}

bool Is64BitWindows() {
    // Our layer always has GetNativeSystemInfo, so there is no older system to fall back for.
    SYSTEM_INFO info{};
    GetNativeSystemInfo(&info);
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

std::wstring GetFileVersionString(const std::wstring& file, const std::wstring& valueName) {
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    if (size == 0)
        return {};
    std::vector<BYTE> block(std::size_t{size} * 2);
    if (!GetFileVersionInfoW(file.c_str(), handle, size, block.data()))
        return {};

    LPVOID found = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &found, &length) ||
        length < 2 * sizeof(WORD))
        return {};
    WORD translation[2];
    std::memcpy(translation, found, sizeof translation);

    wchar_t prefix[32];
    std::swprintf(prefix, 32, L"\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);
    const std::wstring path = prefix + valueName;
    if (!VerQueryValueW(block.data(), path.c_str(), &found, &length) || length == 0)
        return {};
    const auto* text = static_cast<const wchar_t*>(found);
    return std::wstring(text, wcsnlen(text, length));
}

bool CreateShellLink(const std::wstring& target, const std::wstring& linkFile, const wchar_t* icon,
                     const std::wstring& arguments) {
    return SaveShellLink({.target = target.c_str(),
                          .linkFile = linkFile.c_str(),
                          .icon = icon ? std::optional<std::wstring>(icon) : std::nullopt,
                          .arguments = arguments.c_str()});
}

bool CreateShellLinkShortIcon(const wchar_t* target, const wchar_t* linkFile, const wchar_t* icon,
                              int iconIndex, const wchar_t* arguments) {
    if (!target || !linkFile)
        return false;
    return SaveShellLink(
        {.target = target,
         .linkFile = linkFile,
         .icon = icon ? std::optional<std::wstring>(ShortPath(icon)) : std::nullopt,
         .iconIndex = iconIndex,
         .arguments = arguments,
         .strict = true});
}

namespace {

// How many of the path's last levels no key exists for yet.
int MissingKeyLevels(HKEY root, const std::wstring& keyPath) {
    const std::vector<std::wstring> levels = RegistryKeyLevels(keyPath);
    for (std::size_t count = 1; count <= levels.size(); ++count) {
        HKEY key = nullptr;
        if (RegOpenKeyW(root, JoinRegistryKeyLevels(levels, count).c_str(), &key) != ERROR_SUCCESS)
            return static_cast<int>(levels.size() - count + 1);
        RegCloseKey(key);
    }
    return 0;
}

} // namespace

int WriteRegistryStringIfAbsent(HKEY root, const std::wstring& keyPath,
                                const std::wstring& valueName, const std::wstring& text,
                                RegistryStringCreation* creation) {
    HKEY key = nullptr;
    int missingLevels = 0;
    if (RegOpenKeyW(root, keyPath.c_str(), &key) != ERROR_SUCCESS) {
        missingLevels = MissingKeyLevels(root, keyPath);
        if (RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return 1;
    }
    wchar_t existing[MAX_PATH];
    DWORD size = MAX_PATH * 2; // string buffers are counted in UTF-16 bytes
    LSTATUS read = RegQueryValueExW(key, valueName.c_str(), nullptr, nullptr,
                                    reinterpret_cast<BYTE*>(existing), &size);
    // A value too long for the buffer exists all the same and is kept. Any other failure
    // (no such value, or a key just created for writing only) stores the text.
    if (read != ERROR_SUCCESS && read != ERROR_MORE_DATA &&
        RegSetValueExW(key, valueName.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * 2)) == ERROR_SUCCESS &&
        creation)
        *creation = {true, missingLevels};
    RegCloseKey(key);
    return 1;
}

} // namespace pathmere
