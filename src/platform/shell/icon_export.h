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
// negative, and is ignored for .ico and .png files. The file's content, not its name,
// tells which it is. Of each square size the best image is taken (the most colours; a
// PNG-compressed image counts as 32-bit); images larger than 1024 pixels and PNG files
// that are not square are left out. Sizes of `iconName` written before that the new
// source lacks are removed. Returns the sizes written, largest first; empty when the
// file holds no usable icon (nothing is written or removed then).
std::vector<int> ExportIconToTheme(const std::string& sourceHostPath, int index,
                                   const std::string& iconName, const std::string& dataHome);

// Writes our own icon for a game that has none (a game pad) under `iconName`, at the
// theme's usual sizes from 16 to 256. Returns the sizes written, largest first.
std::vector<int> ExportGenericGameIcon(const std::string& iconName, const std::string& dataHome);

// Removes every size of `iconName` from the theme under `dataHome`.
void RemoveIconFromTheme(const std::string& iconName, const std::string& dataHome);

} // namespace platform
