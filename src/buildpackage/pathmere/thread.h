// A thread that runs one routine once. The owner waits for it (Wait) before letting go
// of it; destruction releases the handle without waiting. The thread shares the record
// with its owner, so an owner that goes away while the routine still runs (a worker
// left running at exit) never pulls the record out from under the thread.
#pragma once

#include "platform/windows.h"

#include <atomic>
#include <memory>

namespace pathmere {

using ThreadRoutine = void (*)(void* argument);

struct ThreadData {
    void* argument = nullptr;
    ThreadRoutine routine = nullptr;
    // Written by the starting thread and by the new one without a lock; nothing waits
    // on it.
    std::atomic<bool> running = false;
    unsigned threadId = 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

class CThread {
public:
    CThread(ThreadRoutine routine, void* argument);
    ~CThread();
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    bool Start();
    void Wait();

    bool IsRunning() const { return data && data->running; }
    HANDLE Handle() const { return data ? data->handle : INVALID_HANDLE_VALUE; }
    unsigned ThreadId() const { return data ? data->threadId : 0; }

private:
    static unsigned Entry(void* parameter);
    void Reset();

    std::shared_ptr<ThreadData> data;
};

} // namespace pathmere
