#include "buildpackage/pathmere/parallel_extract.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace pathmere {
namespace {

// What one item printed and reported, held until every item before it is out.
struct ItemOutput {
    std::string text;
    // Each path reported, with the length of the text printed before it.
    std::vector<std::pair<std::size_t, std::wstring>> reports;
};

void HandOnItem(const ItemOutput& item, CArchiveExtractCallback& target) {
    std::size_t printed = 0;
    for (const auto& [offset, path] : item.reports) {
        std::fwrite(item.text.data() + printed, 1, offset - printed, stdout);
        printed = offset;
        target.ReportExtractedItem(path);
    }
    std::fwrite(item.text.data() + printed, 1, item.text.size() - printed, stdout);
}

// Where the workers leave their progress and their finished items, and from where the
// caller's thread hands them on.
class WorkerExchange {
public:
    WorkerExchange(const ExtractionPlan& plan)
        : workers(plan.workers), jobCount(plan.jobs.size()), totalBytes(plan.totalBytes) {}

    // The next job for `worker`, nothing when all are taken or the extraction stops.
    std::optional<std::size_t> TakeJob(std::size_t worker) {
        std::lock_guard lock(mutex);
        if (stopping || nextJob == jobCount)
            return std::nullopt;
        WorkerState& state = workers[worker];
        state.earlierJobs += state.completed;
        state.completed = 0;
        return nextJob++;
    }
    // What the library reports for the worker's job under way. False once the
    // extraction is to stop.
    bool SetCompleted(std::size_t worker, UInt64 completed) {
        std::lock_guard lock(mutex);
        workers[worker].completed = completed;
        Notify();
        return !stopping;
    }
    bool Stopping() {
        std::lock_guard lock(mutex);
        return stopping;
    }
    void ItemDone(UInt32 index, ItemOutput output) {
        std::lock_guard lock(mutex);
        waiting.insert_or_assign(index, std::move(output));
        Notify();
    }
    // Text printed after a worker's last item, handed on after everything else.
    void TrailingText(const std::string& text) {
        std::lock_guard lock(mutex);
        trailing += text;
    }
    void WorkerDone(HRESULT result, std::uint64_t errors) {
        std::lock_guard lock(mutex);
        if (result != S_OK && failure == S_OK)
            failure = result;
        errorCount += errors;
        ++finished;
        Notify();
    }

    // Hands progress and items on to `target` until every worker is done; the first
    // failure of any worker or of `target`.
    HRESULT HandOn(CArchiveExtractCallback& target);
    std::uint64_t ErrorCount() {
        std::lock_guard lock(mutex);
        return errorCount;
    }

private:
    struct WorkerState {
        UInt64 earlierJobs = 0; // what the library last reported for each job done
        UInt64 completed = 0;   // for the job under way
    };
    struct News {
        UInt64 completed = 0;
        std::vector<ItemOutput> items; // in archive order
        bool allDone = false;
    };

    void Notify() {
        hasNews = true;
        changed.notify_one();
    }
    News TakeNews();
    // Progress as the library reports it for one extraction: the total, then 0, then
    // each larger count.
    HRESULT HandOnProgress(const News& news, CArchiveExtractCallback& target);
    void Stop(HRESULT result) {
        std::lock_guard lock(mutex);
        stopping = true;
        if (failure == S_OK)
            failure = result;
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool hasNews = true; // the first look needs no news
    std::vector<WorkerState> workers;
    std::size_t finished = 0;
    const std::size_t jobCount;
    std::size_t nextJob = 0;
    const UInt64 totalBytes;
    // Finished items not handed on yet, and the next index to hand on.
    std::map<UInt32, ItemOutput> waiting;
    UInt32 nextItem = 0;
    std::string trailing;
    HRESULT failure = S_OK;
    bool stopping = false;
    std::uint64_t errorCount = 0;

    // Only for the caller's thread.
    bool totalSent = false;
    UInt64 completedSent = 0;
};

WorkerExchange::News WorkerExchange::TakeNews() {
    News news;
    news.allDone = finished == workers.size();
    for (const WorkerState& worker : workers)
        news.completed += worker.earlierJobs + worker.completed;
    // An item goes once all before it have gone; at the end, what a failed worker never
    // reached is passed over.
    while (!waiting.empty() && (waiting.begin()->first == nextItem || news.allDone)) {
        nextItem = waiting.begin()->first + 1;
        news.items.push_back(std::move(waiting.begin()->second));
        waiting.erase(waiting.begin());
    }
    return news;
}

HRESULT WorkerExchange::HandOnProgress(const News& news, CArchiveExtractCallback& target) {
    HRESULT result = S_OK;
    if (!totalSent) {
        totalSent = true;
        result = target.SetTotal(totalBytes);
        if (result == S_OK)
            result = target.SetCompleted(&completedSent);
    }
    if (result == S_OK && news.completed > completedSent) {
        completedSent = news.completed;
        result = target.SetCompleted(&completedSent);
    }
    return result;
}

HRESULT WorkerExchange::HandOn(CArchiveExtractCallback& target) {
    bool progressWanted = true;
    for (bool allDone = false; !allDone;) {
        News news;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return hasNews; });
            hasNews = false;
            news = TakeNews();
        }
        allDone = news.allDone;
        if (progressWanted) {
            if (HRESULT result = HandOnProgress(news, target); result != S_OK) {
                // As the library would, stop at the first refusal.
                progressWanted = false;
                Stop(result);
            }
        }
        for (const ItemOutput& item : news.items)
            HandOnItem(item, target);
    }
    std::lock_guard lock(mutex);
    std::fwrite(trailing.data(), 1, trailing.size(), stdout);
    // Not one worker could start: jobs are left.
    if (failure == S_OK && nextJob < jobCount)
        failure = E_FAIL;
    return failure;
}

// The extract callback of one worker: it creates the items as the plain callback does,
// and leaves its text, reports and progress with the exchange.
class BlockWorkerCallback final : public CArchiveExtractCallback {
public:
    BlockWorkerCallback(WorkerExchange& exchange, std::size_t worker)
        : exchange(exchange), worker(worker) {
        capturedOutput = &current.text;
    }

    // The job's total is part of the plan's.
    HRESULT SetTotal(UInt64) override { return S_OK; }
    HRESULT SetCompleted(const UInt64* completed) override {
        bool go = completed ? exchange.SetCompleted(worker, *completed) : !exchange.Stopping();
        return go ? S_OK : E_ABORT;
    }
    HRESULT GetStream(UInt32 index, ISequentialOutStream** outStream,
                      Int32 askExtractMode) override {
        EndItem();
        currentItem = index;
        lastStarted = index;
        return CArchiveExtractCallback::GetStream(index, outStream, askExtractMode);
    }
    HRESULT SetOperationResult(Int32 operationResult) override {
        HRESULT result = CArchiveExtractCallback::SetOperationResult(operationResult);
        EndItem();
        return result;
    }
    void ReportExtractedItem(const std::wstring& path) override {
        current.reports.emplace_back(current.text.size(), path);
    }

    void StartJob(const std::vector<UInt32>& jobItems) {
        items = &jobItems;
        lastStarted.reset();
    }
    // Hands on what is still held once the library has returned. Text printed outside
    // an item (the password question as a block starts) belongs before the item that
    // was to come next.
    void FinishJob() {
        EndItem();
        if (current.text.empty())
            return;
        auto next = lastStarted ? std::upper_bound(items->begin(), items->end(), *lastStarted)
                                : items->begin();
        if (next != items->end())
            exchange.ItemDone(*next, std::exchange(current, {}));
        else
            exchange.TrailingText(std::exchange(current, {}).text);
    }

private:
    void EndItem() {
        if (currentItem)
            exchange.ItemDone(*currentItem, std::exchange(current, {}));
        currentItem.reset();
    }

    WorkerExchange& exchange;
    const std::size_t worker;
    const std::vector<UInt32>* items = nullptr;
    // The item under way; text printed between items waits here for the next one.
    ItemOutput current;
    std::optional<UInt32> currentItem;
    std::optional<UInt32> lastStarted;
};

// One worker: extracts job after job of `jobs` from `borrowed` (the caller's archive,
// untouched by anything else while this runs) or, without it, from an archive opened
// here.
PATHMERE_CALLS_LIBRARY_OBJECTS void RunWorker(WorkerExchange& exchange, std::size_t worker,
                                              IInArchive* borrowed, const ArchiveOpener& open,
                                              const std::vector<std::vector<UInt32>>& jobs,
                                              const std::wstring& folder) {
    ComPtr<IInArchive> own;
    IInArchive* archive = borrowed;
    if (!archive) {
        own = open();
        archive = own.Get();
    }
    // A worker that cannot open the archive takes no job; the others do them all.
    if (!archive) {
        exchange.WorkerDone(S_OK, 0);
        return;
    }
    DecodeOnOneThread(archive);
    ComPtr<BlockWorkerCallback> callback(new BlockWorkerCallback(exchange, worker));
    callback->Init(archive, folder);
    callback->passwordDefined = false;
    HRESULT failure = S_OK;
    while (std::optional<std::size_t> job = exchange.TakeJob(worker)) {
        const std::vector<UInt32>& items = jobs[*job];
        callback->StartJob(items);
        HRESULT result =
            archive->Extract(items.data(), static_cast<UInt32>(items.size()), 0, callback.Get());
        // As for a single extraction: an aborted item's stream is still the callback's.
        callback->outFileStream.Reset();
        callback->FinishJob();
        if (failure == S_OK)
            failure = result;
    }
    callback->archiveHandler = nullptr;
    const std::uint64_t errors = callback->errorCount;
    callback.Reset();
    own.Reset();
    exchange.WorkerDone(failure, errors);
}

} // namespace

HRESULT ExtractInParallel(IInArchive* opened, const ArchiveOpener& open, const ExtractionPlan& plan,
                          CArchiveExtractCallback& target) {
    WorkerExchange exchange(plan);
    std::vector<std::jthread> threads;
    threads.reserve(plan.workers);
    for (std::size_t worker = 0; worker < plan.workers; ++worker) {
        try {
            threads.emplace_back(RunWorker, std::ref(exchange), worker,
                                 worker == 0 ? opened : nullptr, std::cref(open),
                                 std::cref(plan.jobs), target.outputFolder);
        } catch (const std::system_error&) {
            exchange.WorkerDone(S_OK, 0); // as a worker that cannot open the archive
        }
    }
    HRESULT result = exchange.HandOn(target);
    threads.clear(); // every worker has said it is done; this waits until they are gone
    target.errorCount += exchange.ErrorCount();
    return result;
}

} // namespace pathmere
