// How the items of a 7z archive are shared out between extraction workers: each worker
// takes whole solid blocks, since a block can only be decoded from its start.
#pragma once

#include "buildpackage/pathmere/sevenzip_interfaces.h"

#include <optional>
#include <string>
#include <vector>

namespace pathmere {

// What the plan needs to know of one item.
struct ArchiveItem {
    std::wstring path; // relative Windows path, as the extraction writes it
    bool isFolder = false;
    std::optional<UInt32> block; // none for an item without data (a folder, an empty file)
    UInt64 packedSize = 0;       // the whole block's, given with its first item only
    UInt64 size = 0;
};

// How an archive is extracted by several workers. Each job is one call of the library's
// Extract: whole blocks (a block can only be decoded from its start), its item indices
// ascending. Workers take the jobs up in this order, each the next one as soon as it is
// free, so that blocks that decode slower than their packed size suggests (compressed
// text against stored noise) still leave no worker idle while another has a queue.
struct ExtractionPlan {
    std::vector<std::vector<UInt32>> jobs;
    unsigned workers = 1;
    // Bytes of all items, as the library counts them for its progress.
    UInt64 totalBytes = 0;
};

// The number of workers wanted: PATHMERE_THREADS when it holds a positive number, else
// the number of cores this process may run on.
unsigned WantedWorkerCount();

// The items of an open archive, or nothing when the library does not answer for them.
PATHMERE_CALLS_LIBRARY_OBJECTS std::optional<std::vector<ArchiveItem>>
ReadArchiveItems(IInArchive* archive);

// True when two items lead to the same file or folder in different spellings (the path
// layer matches names without regard to case), to the same file twice, or when a file's
// path is also a folder of another item. Which of such items comes first decides what
// is written, so they must be extracted in archive order by one worker.
bool ItemPathsOverlap(const std::vector<ArchiveItem>& items);

// The jobs for up to `workers` workers (never more workers than jobs of blocks): blocks
// in archive order are gathered until a job unpacks to a share of the archive, so that
// an archive of many small blocks makes a few dozen jobs rather than one call per
// block; the jobs go largest packed first. The items without a block come first, as one
// job of their own: they hold no data, and a folder made before another worker writes
// into it, or after, is the same folder.
ExtractionPlan ShareOutBlocks(const std::vector<ArchiveItem>& items, unsigned workers);

// The plan for extracting `archive`: several workers when it has several blocks, more
// than one worker is wanted and no two items overlap; otherwise nothing.
PATHMERE_CALLS_LIBRARY_OBJECTS std::optional<ExtractionPlan> PlanBlockWorkers(IInArchive* archive);

// Keeps the decoders of `archive` to the calling thread. Workers use every core already;
// and on one block the library's threads gain nothing measurable while holding about
// four times the memory of one (buffers of their own between the coders).
PATHMERE_CALLS_LIBRARY_OBJECTS void DecodeOnOneThread(IInArchive* archive);

} // namespace pathmere
