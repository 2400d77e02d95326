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
//
// An archive of several solid blocks is decoded by several workers, one per core (the
// environment variable PATHMERE_THREADS, a positive number, sets the count; 1 keeps to
// one), at most one per block, each with whole blocks, an archive object of its own and
// the library's decoding kept to its thread. The workers run until every block is done;
// one whose block fails does not stop the others. What `callback` sees stays that of
// one extraction in archive order: its SetTotal, SetCompleted and ReportExtractedItem
// are called on this thread, one after the other, the item lines reach standard output
// in archive order, and its error count holds all workers' errors. Its GetStream,
// PrepareOperation and SetOperationResult are not called then: each worker creates the
// items through a plain callback of its own. An archive of one block, or whose items
// would collide on the disk (one folder spelled two ways, a name given twice), is
// extracted as a whole by this thread.
PATHMERE_CALLS_LIBRARY_OBJECTS int ExtractArchive(const std::wstring& libraryPath,
                                                  const std::wstring& archivePath,
                                                  const std::wstring& outputFolder,
                                                  CArchiveExtractCallback* callback);

// A new 7z archive object made by the library's `createObject`, opened over the file at
// `archivePath`; null when any step fails.
PATHMERE_CALLS_LIBRARY_OBJECTS ComPtr<IInArchive> OpenArchive(CreateObjectFunc createObject,
                                                              const std::wstring& archivePath);

} // namespace pathmere
