#include "platform/kernel/threads.h"

#include "platform/host/crash_dump.h"
#include "platform/host/last_error.h"
#include "platform/kernel/handles.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <system_error>
#include <thread>

#include <unistd.h>

namespace {

// Ids come from one counter, shared by our threads and by threads we did not start
// (the main thread), so no two threads of the process ever share an id.
std::atomic<DWORD> nextThreadId{1};
thread_local DWORD currentThreadId = 0;

DWORD NewThreadId() {
    DWORD id;
    do {
        id = nextThreadId.fetch_add(1);
    } while (id == 0); // zero means "no thread" to callers
    return id;
}

class ThreadObject : public platform::KernelObject {
public:
    ThreadObject(DWORD id, DWORD suspendCount) : id(id), suspendCount(suspendCount) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock lock(mutex);
        auto ended = [this] { return finished; };
        if (milliseconds == INFINITE)
            changed.wait(lock, ended);
        else if (!changed.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    DWORD Resume() {
        std::lock_guard lock(mutex);
        DWORD previous = suspendCount;
        if (suspendCount > 0 && --suspendCount == 0)
            changed.notify_all();
        return previous;
    }

    DWORD ExitCode() {
        std::lock_guard lock(mutex);
        return finished ? exitCode : STILL_ACTIVE;
    }

    void Run(unsigned (*routine)(void*), void* argument) {
        currentThreadId = id;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return suspendCount == 0; });
        }
        unsigned result = routine(argument);
        std::lock_guard lock(mutex);
        exitCode = result;
        finished = true;
        changed.notify_all();
    }

    const DWORD id;

private:
    std::mutex mutex;
    std::condition_variable changed;
    DWORD suspendCount;
    bool finished = false;
    DWORD exitCode = 0;
};

} // namespace

std::uintptr_t _beginthreadex(void*, unsigned, unsigned (*startAddress)(void*), void* argument,
                              unsigned initFlag, unsigned* threadId) {
    auto object =
        std::make_shared<ThreadObject>(NewThreadId(), (initFlag & CREATE_SUSPENDED) ? 1 : 0);
    // Written before the thread exists, so a routine that reads it finds it set.
    if (threadId)
        *threadId = object->id;
    try {
        // The running thread holds the object too, so closing the last handle neither
        // waits for it nor pulls the object away from under it. A thread created
        // suspended whose handle is closed before it is resumed stays parked for good,
        // as it would on Windows.
        std::thread([object, startAddress, argument] {
            platform::PrepareThreadForCrashDump();
            object->Run(startAddress, argument);
        }).detach();
    } catch (const std::system_error&) {
        errno = EAGAIN;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    return reinterpret_cast<std::uintptr_t>(platform::InsertHandle(object));
}

DWORD ResumeThread(HANDLE thread) {
    auto object = platform::LookupHandleAs<ThreadObject>(thread);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0xFFFFFFFF;
    }
    return object->Resume();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
    auto object = platform::LookupHandleAs<ThreadObject>(thread);
    if (!object)
        return platform::FailWith(ERROR_INVALID_HANDLE);
    if (!exitCode)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    *exitCode = object->ExitCode();
    return TRUE;
}

DWORD GetCurrentThreadId() {
    if (currentThreadId == 0)
        currentThreadId = NewThreadId();
    return currentThreadId;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

void Sleep(DWORD milliseconds) {
    if (milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The recursive mutex is built and destroyed with the structure itself, so there is
// nothing left to set up or tear down.
void InitializeCriticalSection(LPCRITICAL_SECTION) {}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
    section->mutex.lock();
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
    section->mutex.unlock();
}

void DeleteCriticalSection(LPCRITICAL_SECTION) {}
