/*
 * Tests the thread and critical-section calls: threads are started with _beginthreadex, then
 * suspended, resumed, waited on, asked for exit codes and closed. TestThread owns the handle of
 * one started thread. Each worker routine reports back through a small struct that the test keeps
 * alive until it has waited on the thread. A bounded wait that must time out shows a thread is
 * still held, and INFINITE waits place every later check after the thread has ended.
 */
#include "platform/host/last_error.h"
#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// Starts `routine` with `argument`; the handle is closed on destruction.
class TestThread {
public:
    // _beginthreadex returns 0 when it fails, which leaves handle null; callers assert on it
    // before using it.
    TestThread(unsigned (*routine)(void*), void* argument, unsigned flags = 0) {
        handle =
            reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, routine, argument, flags, &id));
    }
    // Only the handle of a thread that started is closed. Closing does not wait for the thread, so
    // callers wait before their probes go away.
    ~TestThread() {
        if (handle)
            CloseHandle(handle);
    }
    // Copying is removed so that exactly one object closes each handle.
    TestThread(const TestThread&) = delete;
    TestThread& operator=(const TestThread&) = delete;

    // A failed query is reported through EXPECT, and the function then returns 0.
    DWORD ExitCode() const {
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(handle, &code));
        return code;
    }

    HANDLE handle = nullptr;
    unsigned id = 0;
};

struct Probe {
    std::atomic<bool> ran = false;
    DWORD seenId = 0;
};

// Runs on the new thread: it records the id it sees and sets the flag last. The 42 it returns
// becomes the thread's exit code.
unsigned RecordRun(void* argument) {
    auto* probe = static_cast<Probe*>(argument);
    probe->seenId = GetCurrentThreadId();
    probe->ran = true;
    return 42;
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
    Probe probe;
    TestThread thread(&RecordRun, &probe, CREATE_SUSPENDED);
    ASSERT_NE(thread.handle, nullptr);
    EXPECT_NE(thread.id, 0u);

    // A suspended thread can never finish, so the bounded wait must run out.
    EXPECT_EQ(WaitForSingleObject(thread.handle, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(probe.ran);
    EXPECT_EQ(thread.ExitCode(), STILL_ACTIVE);

    // ResumeThread returns the suspend count from before the call. That is 1 from CREATE_SUSPENDED
    // here, and 0 below once the thread has ended.
    EXPECT_EQ(ResumeThread(thread.handle), 1u);
    EXPECT_EQ(WaitForSingleObject(thread.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(thread.ExitCode(), 42u);
    EXPECT_EQ(ResumeThread(thread.handle), 0u);
    // The id handed out at creation is the one the thread sees, and not ours.
    EXPECT_EQ(probe.seenId, thread.id);
    EXPECT_NE(GetCurrentThreadId(), thread.id);
}

TEST(Threads, EveryThreadGetsItsOwnId) {
    Probe first, second;
    TestThread a(&RecordRun, &first);
    TestThread b(&RecordRun, &second);
    EXPECT_NE(a.id, b.id);
    // Both waits are needed. The threads' handles are closed first and the probes destroyed after,
    // and closing neither stops nor waits for a thread still writing to them.
    EXPECT_EQ(WaitForSingleObject(a.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b.handle, INFINITE), WAIT_OBJECT_0);
}

struct Gates {
    std::promise<void> release;
    std::promise<void> finished;
};

unsigned WaitForRelease(void* argument) {
    auto* gates = static_cast<Gates*>(argument);
    gates->release.get_future().wait();
    gates->finished.set_value();
    return 0;
}

TEST(Threads, ClosingARunningThreadsHandleDoesNotWaitForIt) {
    Gates gates;
    auto finished = gates.finished.get_future();
    // No id pointer is passed and only the raw handle is kept, so this test closes the handle
    // itself rather than through TestThread.
    HANDLE handle =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WaitForRelease, &gates, 0, nullptr));
    ASSERT_NE(handle, nullptr);

    // The thread is held at its gate; a close that waited would never return.
    EXPECT_TRUE(CloseHandle(handle));
    // Releasing the gate lets the thread finish. Waiting on finished keeps gates alive until the
    // thread has set it.
    gates.release.set_value();
    finished.wait();
}

TEST(Threads, CallsOnHandlesThatAreNoThreadsFail) {
    Probe probe;
    HANDLE closed;
    {
        TestThread thread(&RecordRun, &probe);
        WaitForSingleObject(thread.handle, INFINITE);
        closed = thread.handle;
    }
    // Two kinds of bad handle: one closed when its TestThread left the scope above, and a value no
    // call here ever handed out.
    for (HANDLE handle : {closed, reinterpret_cast<HANDLE>(0x7ff0)}) {
        // Last error is cleared first, so the check sees what the failing call set.
        SetLastError(ERROR_SUCCESS);
        // ResumeThread reports failure as (DWORD)-1.
        EXPECT_EQ(ResumeThread(handle), 0xFFFFFFFFu);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        DWORD code = 7;
        EXPECT_FALSE(GetExitCodeThread(handle, &code));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
    }
}

struct Shared {
    CRITICAL_SECTION section;
    std::atomic<bool> entered = false;
};

unsigned EnterAndLeave(void* argument) {
    auto* shared = static_cast<Shared*>(argument);
    EnterCriticalSection(&shared->section);
    shared->entered = true;
    LeaveCriticalSection(&shared->section);
    return 0;
}

TEST(Threads, CriticalSectionIsRecursiveAndExcludesOtherThreads) {
    // The section is initialised before the other thread starts and deleted only after that thread
    // has ended.
    Shared shared;
    InitializeCriticalSection(&shared.section);
    EnterCriticalSection(&shared.section);
    EnterCriticalSection(&shared.section); // the owner may enter again

    TestThread other(&EnterAndLeave, &shared);
    // The 50 ms timeout bounds the wait. The other thread is blocked in EnterCriticalSection, so
    // it cannot end.
    EXPECT_EQ(WaitForSingleObject(other.handle, 50), WAIT_TIMEOUT);
    LeaveCriticalSection(&shared.section);
    // Still held once: the other thread must keep waiting.
    EXPECT_EQ(WaitForSingleObject(other.handle, 50), WAIT_TIMEOUT);
    EXPECT_FALSE(shared.entered);

    // The second leave matches the second enter and frees the section, so the other thread can
    // enter, set the flag and end.
    LeaveCriticalSection(&shared.section);
    EXPECT_EQ(WaitForSingleObject(other.handle, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(shared.entered);
    DeleteCriticalSection(&shared.section);
}

} // namespace
