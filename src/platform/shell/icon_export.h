// Icons of Windows files as the Linux desktop shows them: PNGs in the hicolor icon theme.
//
// An icon location is a file and an index: an .ico file, a PNG, or an .exe or .dll whose
// icon group resource holds the images. The images go to
// <dataHome>/icons/hicolor/<size>x<size>/apps/<iconName>.png, one per size the source
// holds, so that a desktop entry names the icon by `iconName` alone.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Writes the icon at `index` of `sourceHostPath` into the theme; `index` counts icon
// groups in resource order when not negative and names a group's resource ID when
// negative, and is ignored for .ico and .png files. Returns the sizes written, largest
// first; empty when the file holds no usable icon (nothing is written then).
std::vector<int> ExportIconToTheme(const std::string& sourceHostPath, int index,
                                   const std::string& iconName, const std::string& dataHome);

// Removes every size of `iconName` from the theme under `dataHome`.
void RemoveIconFromTheme(const std::string& iconName, const std::string& dataHome);

} // namespace platform
