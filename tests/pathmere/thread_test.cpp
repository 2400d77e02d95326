/*
 * Exercises CThread and CSectionLock through plain routines that take one void* argument. Start
 * runs the routine on a new thread. Handle and ThreadId stay valid until Wait, which resets them
 * to INVALID_HANDLE_VALUE and 0. A routine that returns ends with exit code 0, and one that throws
 * ends with 1. SectionGuard over a locked CSectionLock keeps a second thread blocked until Unlock.
 */
#include "buildpackage/pathmere/section_lock.h"
#include "buildpackage/pathmere/thread.h"

#include "platform/kernel/handles.h"
#include "platform/kernel/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

using namespace pathmere;

namespace {

TEST(CThread, StartWithoutARoutineMakesNoThread) {
    // A null routine must make Start fail with no handle or id, and Wait must still return.
    CThread thread(nullptr, nullptr);
    EXPECT_FALSE(thread.Start());
    EXPECT_EQ(thread.Handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(thread.ThreadId(), 0u);
    EXPECT_FALSE(thread.IsRunning());
    thread.Wait(); // nothing to wait for
}

void Count(void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
}

void CountThenThrow(void* argument) {
    Count(argument);
    throw std::runtime_error("routine failed");
}

TEST(CThread, RoutineEndsWithItsExitCodeAndWaitReleasesTheThread) {
    struct Case {
        ThreadRoutine routine;
        DWORD exitCode;
    } cases[] = {{&Count, 0}, {&CountThenThrow, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "exit code " << c.exitCode);
        std::atomic<int> calls = 0;
        CThread thread(c.routine, &calls);
        ASSERT_TRUE(thread.Start());
        EXPECT_NE(thread.ThreadId(), 0u);

        // A throwing routine ends only its own thread, quietly.
        ASSERT_EQ(WaitForSingleObject(thread.Handle(), INFINITE), WAIT_OBJECT_0);
        DWORD exitCode = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeThread(thread.Handle(), &exitCode));
        EXPECT_EQ(exitCode, c.exitCode);
        EXPECT_FALSE(thread.IsRunning());
        EXPECT_EQ(calls, 1);

        // Wait is called after the thread has already ended, and it must still clear both the
        // handle and the id.
        thread.Wait();
        EXPECT_EQ(thread.Handle(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(thread.ThreadId(), 0u);
    }
}

void HoldUntilReleased(void* argument) {
    static_cast<std::promise<void>*>(argument)->get_future().wait();
}

TEST(CThread, IsRunningWhileTheRoutineRuns) {
    std::promise<void> release;
    CThread thread(&HoldUntilReleased, &release);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_NE(thread.Handle(), INVALID_HANDLE_VALUE);
    // Without this, the routine never returns and Wait below would block forever.
    release.set_value();
    thread.Wait();
    EXPECT_FALSE(thread.IsRunning());
}

struct Guarded {
    CSectionLock lock;
    std::atomic<bool> entered = false;
};

void EnterGuarded(void* argument) {
    auto* guarded = static_cast<Guarded*>(argument);
    SectionGuard guard(guarded->lock);
    guarded->entered = true;
}

TEST(CSectionLock, KeepsASecondThreadOutUntilUnlocked) {
    Guarded guarded;
    guarded.lock.Lock();
    CThread other(&EnterGuarded, &guarded);
    ASSERT_TRUE(other.Start());
    // A 50 ms timeout means the thread is still blocked inside SectionGuard, so entered must still
    // be false.
    EXPECT_EQ(WaitForSingleObject(other.Handle(), 50), WAIT_TIMEOUT);
    EXPECT_FALSE(guarded.entered);

    guarded.lock.Unlock();
    // Wait joins the thread, so the read of entered below sees its write.
    other.Wait();
    EXPECT_TRUE(guarded.entered);
}

} // namespace
