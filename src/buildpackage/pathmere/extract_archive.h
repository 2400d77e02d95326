// Extracting one 7z archive into a folder through the 7-Zip format library.
#pragma once

#include "buildpackage/pathmere/archive_callbacks.h"

#include <string>

namespace pathmere {

// Loads the library at `libraryPath` and extracts every item of the 7z archive at
// `archivePath` into `outputFolder` (a backslash is appended when it lacks one). 0 when
// every item was extracted, 1 on any failure: the library's own, or an item that could
// not be decoded or was refused, counted by the callback (the other items are still
// extracted).
//
// `callback` is a new object with a reference count of 0, handed over: it is freed
// before this returns unless the caller took a reference of its own. With null, a plain
// CArchiveExtractCallback (no progress, no reports) is used.
PATHMERE_CALLS_LIBRARY_OBJECTS int ExtractArchive(const std::wstring& libraryPath,
                                                  const std::wstring& archivePath,
                                                  const std::wstring& outputFolder,
                                                  CArchiveExtractCallback* callback);

} // namespace pathmere
