#include "buildpackage/pathmere/package_info.h"

#include "buildpackage/pathmere/file_helpers.h"
#include "buildpackage/pathmere/pathmere_wnd.h"
#include "platform/windows.h"

#include <memory>

namespace pathmere {

namespace {

// Every value goes through a buffer of this size, so it keeps at most 259 characters.
constexpr DWORD kValueBuffer = 260;

// Paths are joined without doubling the separator: the executable's folder ends with
// one, and GetPathDepth counts separators.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && folder.back() == L'\\')
        return folder + name;
    return folder + L'\\' + name;
}

std::wstring ReadProfileValue(const std::wstring& file, LPCWSTR section, LPCWSTR key) {
    wchar_t value[kValueBuffer] = {};
    GetPrivateProfileStringW(section, key, L"", value, kValueBuffer, file.c_str());
    return value;
}

} // namespace

void SearchPackageMarkers(const std::wstring& folder, const std::wstring& root,
                          const PackageMarkerFound& report) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(JoinPath(folder, L"*.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    std::unique_ptr<void, decltype(&FindClose)> closer(search, &FindClose);
    do {
        std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = JoinPath(folder, name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A match below does not stop this folder: a later match here replaces it.
            if (GetPathDepth(path, root) < 2)
                SearchPackageMarkers(path, root, report);
        } else if (path.find(L"dat") != std::wstring::npos && !ReadPackageMark(path).empty()) {
            report(path, path.substr(0, path.rfind(L'\\') + 1));
            return;
        }
    } while (FindNextFileW(search, &found));
}

void FindPackageFolder(CPathmereWnd& window, const std::wstring& folder) {
    SearchPackageMarkers(folder, window.exeFolder,
                         [&window](const std::wstring& marker, const std::wstring& at) {
                             window.StorePackageLocation(marker, at);
                         });
}

bool HoldsPackage(const std::wstring& folder) {
    bool holds = false;
    SearchPackageMarkers(folder, folder,
                         [&holds](const std::wstring&, const std::wstring&) { holds = true; });
    return holds;
}

std::wstring ReadPackageMark(const std::wstring& path) {
    if (!FileExists(path))
        return {};
    return ReadProfileValue(path, L"info", L"mark");
}

void LoadPackageInfo(CPathmereWnd& window) {
    FindPackageFolder(window, window.exeFolder);

    // Built aside and stored in one step, so that readers see the old or the new record.
    PackageInfo info;
    info.name = ReadProfileValue(window.GetMarkerFile(), L"info", L"name");
    std::wstring file = window.GetPackageFolder() + L"gametarvel.dat";
    info.FileName = ReadProfileValue(file, L"main", L"FileName");
    info.GameName = ReadProfileValue(file, L"main", L"GameName");
    info.CanShu = ReadProfileValue(file, L"main", L"CanShu");
    info.GameId = ReadProfileValue(file, L"main", L"GameId");
    info.ico = ReadProfileValue(file, L"main", L"ico");
    window.StorePackageInfo(info);
}

unsigned PackageInfoThreadProc(void* parameter) {
    auto& window = *static_cast<CPathmereWnd*>(parameter);
    LoadPackageInfo(window);
    PostMessageW(window.GetSafeHwnd(), WM_PACKAGE_INFO_READ, 0, 0);
    return 0;
}

} // namespace pathmere
