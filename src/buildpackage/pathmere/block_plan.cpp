/*
 * Decides whether an archive can be extracted by several workers at once, and how its items are
 * divided among them. PlanBlockWorkers takes a worker count from the environment or the CPU
 * affinity, then reads each item's path, folder flag, block and sizes. It gives up when there are
 * fewer than two workers or blocks, when any item cannot be read, or when two items could land on
 * the same path on disk. ShareOutBlocks then groups whole blocks into jobs of roughly equal
 * unpacked size, largest packed first. DecodeOnOneThread asks the archive handler to decode with a
 * single thread.
 */
#include "buildpackage/pathmere/block_plan.h"

#include "buildpackage/pathmere/archive_callbacks.h"
#include "platform/host/text_encoding.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <string_view>
#include <thread>
#include <unordered_map>

namespace pathmere {
namespace {

// Jobs per worker that an archive of many blocks is cut into: enough that the last
// jobs to end leave little idle time, few enough that each call's set-up is lost in it.
constexpr unsigned kJobsPerWorker = 8;

// Counts the cores this process may run on. When that fails, hardware_concurrency is used, and
// since it may return 0 the result is at least 1.
unsigned CoresAvailable() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// A number held by a property: nothing when it is empty or not a number.
std::optional<UInt64> NumberOf(const PROPVARIANT& value) {
    // Only VT_UI4 and VT_UI8 count; VT_EMPTY or any other type gives nothing.
    if (value.vt == VT_UI4)
        return value.ulVal;
    if (value.vt == VT_UI8)
        return value.uhVal.QuadPart;
    return std::nullopt;
}

PATHMERE_CALLS_LIBRARY_OBJECTS bool ReadProperty(IInArchive* archive, UInt32 index, PROPID id,
                                                 PropVariant& value) {
    value.Clear();
    return archive->GetProperty(index, id, &value) == S_OK;
}

std::optional<ArchiveItem> ReadItem(IInArchive* archive, UInt32 index) {
    ArchiveItem item;
    PropVariant value;
    auto read = [&](PROPID id) { return ReadProperty(archive, index, id, value); };
    // A failed GetProperty, or a path of an unexpected type, fails the whole item; an item without
    // a path is named "[Content]".
    if (!read(kpidPath) || (value.vt != VT_EMPTY && value.vt != VT_BSTR))
        return std::nullopt;
    item.path = value.vt == VT_BSTR ? ItemPathFromArchive(value.bstrVal) : L"[Content]";
    if (!read(kpidIsDir))
        return std::nullopt;
    item.isFolder = value.vt == VT_BOOL && value.boolVal != 0;
    if (!read(kpidBlock))
        return std::nullopt;
    // The block stays unset when the property holds no number; ShareOutBlocks then treats the item
    // as blockless.
    if (std::optional<UInt64> block = NumberOf(value))
        item.block = static_cast<UInt32>(*block);
    if (!read(kpidPackSize))
        return std::nullopt;
    item.packedSize = NumberOf(value).value_or(0);
    if (!read(kpidSize))
        return std::nullopt;
    item.size = NumberOf(value).value_or(0);
    return item;
}

// One path component as the path layer matches names: without regard to case and
// without the trailing dots and spaces that Windows drops. Empty for "." and "".
std::wstring FoldedComponent(std::wstring_view component) {
    // Example: "Dir. " folds to "DIR", the same key as "dir"; "." and "..." fold to empty.
    while (!component.empty() && (component.back() == L'.' || component.back() == L' '))
        component.remove_suffix(1);
    std::wstring folded(component);
    for (wchar_t& c : folded)
        c = platform::ToUpperWide(c);
    return folded;
}

PATHMERE_CALLS_LIBRARY_OBJECTS std::optional<UInt64> BlockCount(IInArchive* archive) {
    PropVariant value;
    if (archive->GetArchiveProperty(kpidNumBlocks, &value) != S_OK)
        return std::nullopt;
    return NumberOf(value);
}

} // namespace

unsigned WantedWorkerCount() {
    if (const char* text = std::getenv("PATHMERE_THREADS")) {
        std::string_view digits = text;
        unsigned count = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        // The whole value must be decimal digits above zero: "4x", "0", "" or a value too large
        // for unsigned fall back to the cores available.
        if (error == std::errc() && end == digits.data() + digits.size() && count > 0)
            return count;
    }
    return CoresAvailable();
}

std::optional<std::vector<ArchiveItem>> ReadArchiveItems(IInArchive* archive) {
    UInt32 count = 0;
    if (archive->GetNumberOfItems(&count) != S_OK)
        return std::nullopt;
    std::vector<ArchiveItem> items;
    items.reserve(count);
    for (UInt32 index = 0; index < count; ++index) {
        std::optional<ArchiveItem> item = ReadItem(archive, index);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return items;
}

bool ItemPathsOverlap(const std::vector<ArchiveItem>& items) {
    struct Claim {
        std::wstring spelling;
        bool file;
    };
    // Every folder and file the items lead to, by folded path.
    std::unordered_map<std::wstring, Claim> claims;
    auto claim = [&claims](const std::wstring& folded, const std::wstring& spelling, bool file) {
        auto [found, added] = claims.try_emplace(folded, Claim{spelling, file});
        // A path may be claimed twice only by folders spelled exactly alike. For example, "a\x"
        // and "A\y" both claim "\A" as a folder, but with spellings "\a" and "\A", so they
        // overlap. Two files, or a file and a folder, at one folded path always overlap.
        return added || (!file && !found->second.file && found->second.spelling == spelling);
    };
    for (const ArchiveItem& item : items) {
        std::wstring folded;
        std::wstring spelling;
        std::wstring_view rest = item.path;
        for (bool last = false; !last;) {
            std::size_t end = rest.find(L'\\');
            last = end == std::wstring_view::npos;
            std::wstring_view component = rest.substr(0, end);
            rest.remove_prefix(last ? rest.size() : end + 1);
            std::wstring key = FoldedComponent(component);
            // Components that fold to empty are skipped, so "a\.\b" is claimed as "\A\B".
            if (key.empty())
                continue;
            folded.append(L"\\").append(key);
            spelling.append(L"\\").append(component);
            // Every component but the last is a folder; the last is a file unless the item is a
            // folder.
            if (!claim(folded, spelling, last && !item.isFolder))
                return true;
        }
    }
    return false;
}

ExtractionPlan ShareOutBlocks(const std::vector<ArchiveItem>& items, unsigned workers) {
    struct Job {
        UInt64 packedSize = 0;
        UInt64 size = 0;
        std::vector<UInt32> items;
    };
    ExtractionPlan plan;
    // Keyed by block number, so blocks are grouped below in ascending block order.
    std::map<UInt32, Job> blocks;
    std::vector<UInt32> withoutBlock;
    for (UInt32 index = 0; index < items.size(); ++index) {
        const ArchiveItem& item = items[index];
        plan.totalBytes += item.size;
        if (!item.block) {
            withoutBlock.push_back(index);
            continue;
        }
        Job& block = blocks[*item.block];
        block.packedSize += item.packedSize;
        block.size += item.size;
        block.items.push_back(index);
    }

    // Measured by what they unpack to: a block of text that packs very small still takes
    // the decoder a while.
    const UInt64 jobSize = plan.totalBytes / (kJobsPerWorker * std::max(workers, 1u));
    std::vector<Job> jobs(1);
    for (auto& [id, block] : blocks) {
        // A block is never split, and a new job starts only once the current one has reached
        // jobSize. Blocks of 150, 100 and 300 bytes therefore make jobs of 250 and 300.
        if (jobs.back().size >= jobSize && !jobs.back().items.empty())
            jobs.emplace_back();
        jobs.back().packedSize += block.packedSize;
        jobs.back().size += block.size;
        jobs.back().items.insert(jobs.back().items.end(), block.items.begin(), block.items.end());
    }
    // The empty starting job is dropped when there were no blocks at all.
    if (jobs.back().items.empty())
        jobs.clear();
    // Stable: jobs of the same size keep their archive order.
    std::stable_sort(jobs.begin(), jobs.end(),
                     [](const Job& a, const Job& b) { return a.packedSize > b.packedSize; });

    // Capped by the number of block jobs; the blockless job does not count toward it.
    plan.workers = static_cast<unsigned>(std::min<std::size_t>(workers, jobs.size()));
    if (!withoutBlock.empty())
        plan.jobs.push_back(std::move(withoutBlock));
    for (Job& job : jobs) {
        // Within a job, items are in ascending archive index.
        std::sort(job.items.begin(), job.items.end());
        plan.jobs.push_back(std::move(job.items));
    }
    return plan;
}

std::optional<ExtractionPlan> PlanBlockWorkers(IInArchive* archive) {
    const unsigned workers = WantedWorkerCount();
    // An archive that does not report a block count counts as having none.
    if (workers < 2 || BlockCount(archive).value_or(0) < 2)
        return std::nullopt;
    std::optional<std::vector<ArchiveItem>> items = ReadArchiveItems(archive);
    if (!items || ItemPathsOverlap(*items))
        return std::nullopt;
    ExtractionPlan plan = ShareOutBlocks(*items, workers);
    // Fewer than two workers here means all blocks fit in one job.
    if (plan.workers < 2)
        return std::nullopt;
    return plan;
}

PATHMERE_CALLS_LIBRARY_OBJECTS void DecodeOnOneThread(IInArchive* archive) {
    ComPtr<ISetProperties> settings;
    // A handler without ISetProperties is left as it is.
    if (archive->QueryInterface(IID_ISetProperties, settings.Out()) != S_OK || !settings)
        return;
    const wchar_t* const names[] = {L"mt"};
    PROPVARIANT threads{};
    threads.vt = VT_UI4;
    threads.ulVal = 1;
    // The result is not checked; "mt" set to 1 is the library's thread-count setting.
    settings->SetProperties(names, &threads, 1);
}

} // namespace pathmere
