// What a package says about its game, read from the package marker file and from
// "gametarvel.dat".
#pragma once

#include <functional>
#include <string>

namespace pathmere {

class CPathmereWnd;

struct PackageInfo {
    std::wstring name;     // [info] "name" of the marker file
    std::wstring GameName; // [main] of "gametarvel.dat" from here on
    std::wstring FileName;
    std::wstring GameId;
    std::wstring ico;
    std::wstring CanShu;
    std::wstring sizeText = L"未知";
    std::wstring popularityText = L"未知";
    std::wstring languageText = L"简体中文";
};

// Walks `folder` and the folders below it (down to three levels under `root`) for package
// marker files, telling `found` of each marker and its folder in the order the walk meets
// them; the last one told is the package.
using PackageMarkerFound =
    std::function<void(const std::wstring& marker, const std::wstring& folder)>;
void SearchPackageMarkers(const std::wstring& folder, const std::wstring& root,
                          const PackageMarkerFound& found);
// SearchPackageMarkers from `folder` under the executable's folder; sets the window's
// markerFile and packageFolder.
void FindPackageFolder(CPathmereWnd& window, const std::wstring& folder);
// Whether the search from `folder` (ending with a backslash) finds a package.
bool HoldsPackage(const std::wstring& folder);
// The [info] "mark" of the file, or empty when there is no such file.
std::wstring ReadPackageMark(const std::wstring& path);
// Finds the package from the executable's folder and reads both files into packageInfo.
void LoadPackageInfo(CPathmereWnd& window);
// The loader thread's routine: LoadPackageInfo, then message 2031 to the window.
unsigned PackageInfoThreadProc(void* window);

} // namespace pathmere
