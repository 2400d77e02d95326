// Extracting the solid blocks of one archive side by side. Each worker thread has an
// archive object and an extract callback of its own (the library's objects are not
// shared between threads); what the workers print and report is held per item and
// handed on in archive order, and their progress is added up, so that the caller's
// callback sees what one extraction of the whole archive would have shown it.
#pragma once

#include "buildpackage/pathmere/archive_callbacks.h"
#include "buildpackage/pathmere/block_plan.h"

#include <functional>

namespace pathmere {

// Opens the archive once more for a worker; null when it cannot.
using ArchiveOpener = std::function<ComPtr<IInArchive>()>;

// Extracts the jobs of `plan` into `target`'s output folder, with `plan.workers`
// threads. The first worker uses `opened`, which stays the caller's and must not be
// touched until this returns; the others open their own through `open`, on their own
// threads. `target`, already Init'ed, gets its SetTotal, SetCompleted and
// ReportExtractedItem calls on this thread, in order, and the workers' errors added to
// its error count; the item lines go to standard output in archive order. S_OK when
// every job succeeded. A failed job does not stop the others; an error from `target`'s
// SetTotal or SetCompleted stops them all, as it would stop the library. A worker that
// cannot start or open the archive takes no job and leaves them to the others.
PATHMERE_CALLS_LIBRARY_OBJECTS HRESULT ExtractInParallel(IInArchive* opened,
                                                         const ArchiveOpener& open,
                                                         const ExtractionPlan& plan,
                                                         CArchiveExtractCallback& target);

} // namespace pathmere
