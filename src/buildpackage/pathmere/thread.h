// A thread that runs one routine once. The owner waits for it (Wait) before letting go
// of it; destruction releases the handle without waiting.
#pragma once

#include "platform/win_types.h"

#include <atomic>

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

    ThreadData* data;
};

} // namespace pathmere
