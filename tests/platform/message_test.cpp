// The message queue: posting from many threads, sending across threads, the order of
// posted messages, WM_QUIT, WM_PAINT and WM_TIMER, and what happens to a destroyed window's
// messages.
#include "support/recording_window.h"

#include "platform/host/last_error.h"

#include <chrono>
#include <thread>

using namespace testing_support;

namespace {

class MessageQueueTest : public WindowLayerTest {};

// Takes messages (without dispatching) until one matches; false when the guard timer fired.
bool WaitFor(UINT message, MSG* found) {
    // GetMessageW returns 0 for WM_QUIT and -1 on error, and either one ends the wait with false.
    // Other messages are dispatched so window procedures keep running, while the matching one is
    // handed back undispatched.
    while (GetMessageW(found, nullptr, 0, 0) > 0) {
        if (found->message == message)
            return true;
        // The guard timer bounds every wait: if the expected message never comes, its WM_TIMER
        // ends the loop with false instead of blocking the test forever.
        if (found->message == WM_TIMER && found->wParam == guardTimer)
            return false;
        DispatchMessageW(found);
    }
    return false;
}

TEST_F(MessageQueueTest, PostsFromSeveralThreadsAllArriveInOrderPerThread) {
    RecordingWindow window;
    constexpr int threadCount = 4;
    constexpr int perThread = 2000;
    // The guard is armed before any poster starts, so a lost message ends WaitFor instead of
    // hanging.
    SetTimer(window.hwnd, guardTimer, guardMilliseconds, nullptr);
    std::vector<std::thread> posters;
    for (int t = 0; t < threadCount; ++t) {
        // Each thread puts its index in wParam and a running count in lParam; for example, thread
        // 2's fifth post carries wParam 2 and lParam 4.
        posters.emplace_back([&window, t] {
            for (int i = 0; i < perThread; ++i)
                EXPECT_TRUE(PostMessageW(window.hwnd, WM_APP, t, i));
        });
    }
    // next[t] is the lParam expected next from thread t. Only order within one thread is checked,
    // since posts from different threads may interleave.
    std::vector<LPARAM> next(threadCount, 0);
    int received = 0;
    MSG msg;
    // The loop stops after 4 × 2000 = 8000 messages, or when WaitFor gives up; the count check at
    // the end tells which happened.
    while (received < threadCount * perThread && WaitFor(WM_APP, &msg)) {
        // Asserted before indexing, so a stray wParam cannot reach past the vector.
        ASSERT_LT(msg.wParam, static_cast<WPARAM>(threadCount));
        EXPECT_EQ(msg.lParam, next[msg.wParam]) << "thread " << msg.wParam;
        // Resyncing from the received value means a single gap is reported once, not again for
        // every later message from that thread.
        next[msg.wParam] = msg.lParam + 1;
        ++received;
    }
    // Joining only after draining lets the posters run while this thread reads, which is the
    // concurrency under test.
    for (auto& poster : posters)
        poster.join();
    EXPECT_EQ(received, threadCount * perThread);
}

TEST_F(MessageQueueTest, SendFromAnotherThreadRunsOnTheWindowThreadAndReturnsItsResult) {
    std::thread::id ranOn;
    RecordingWindow window(
        {.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_APP)
                return std::nullopt;
            ranOn = std::this_thread::get_id();
            // For wParam 21 this returns 42, the result the sender must get back.
            return wParam * 2;
        }});
    SetTimer(window.hwnd, guardTimer, guardMilliseconds, nullptr);
    LRESULT result = 0;
    // The sender blocks in SendMessageW until the window thread handles WM_APP. Only then does it
    // post WM_APP + 1, so seeing that post means the send has returned.
    std::thread sender([&] {
        result = SendMessageW(window.hwnd, WM_APP, 21, 0);
        PostMessageW(window.hwnd, WM_APP + 1, 0, 0);
    });
    MSG msg;
    bool finished = WaitFor(WM_APP + 1, &msg); // the window thread answers while it waits
    // Joining before WaitFor would deadlock, because the send can only be answered while this
    // thread is inside GetMessageW.
    sender.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, 42);
    // The handler ran on the thread that owns the window, not on the sender's thread.
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(MessageQueueTest, TwoThreadsSendingToEachOtherAnswerWhileTheyWait) {
    RecordingWindow window(
        {.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_APP)
                return std::nullopt;
            // Running on the main thread, the handler sends back to the worker's window named by
            // wParam. Each thread then waits inside SendMessageW on the other, and both must
            // answer incoming sends while blocked, or the guard timer ends the test.
            return SendMessageW(reinterpret_cast<HWND>(wParam), WM_APP + 5, 0, 0) + 1;
        }});
    SetTimer(window.hwnd, guardTimer, guardMilliseconds, nullptr);
    LRESULT result = 0;
    std::thread worker([&] {
        // Created on the worker thread, so that thread owns it and must answer WM_APP + 5 while it
        // is itself blocked in a send.
        RecordingWindow own(
            {.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
                return message == WM_APP + 5 ? std::optional<LRESULT>(99) : std::nullopt;
            }});
        // The expected chain: own answers 99, and the main window's handler adds 1, giving 100.
        result = SendMessageW(window.hwnd, WM_APP, reinterpret_cast<WPARAM>(own.hwnd), 0);
        PostMessageW(window.hwnd, WM_APP + 1, 0, 0);
    });
    MSG msg;
    bool finished = WaitFor(WM_APP + 1, &msg);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, 100);
}

TEST_F(MessageQueueTest, PaintIsCoalescedIntoOneMessageAfterThePostedOnes) {
    std::vector<RECT> painted;
    RecordingWindow window(
        {.handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message != WM_PAINT)
                return std::nullopt;
            PAINTSTRUCT paint;
            // BeginPaint supplies the invalid area in rcPaint and, together with EndPaint,
            // validates it; otherwise WM_PAINT would keep coming.
            BeginPaint(hwnd, &paint);
            painted.push_back(paint.rcPaint);
            EndPaint(hwnd, &paint);
            return 0;
        }});
    // Showing and pumping first lets the initial paint pass, and clearing both records leaves only
    // what follows.
    ShowWindow(window.hwnd, SW_SHOW);
    PumpPending();
    window.log->clear();
    painted.clear();

    // The union of these is left min(10,50,0)=0, top min(10,5,30)=5, right max(20,60,5)=60 and
    // bottom max(20,15,40)=40, which is the single rectangle checked at the end.
    RECT areas[] = {{10, 10, 20, 20}, {50, 5, 60, 15}, {0, 30, 5, 40}};
    PostMessageW(window.hwnd, WM_APP, 0, 0);
    InvalidateRect(window.hwnd, &areas[0], FALSE);
    InvalidateRect(window.hwnd, &areas[1], FALSE);
    PostMessageW(window.hwnd, WM_APP + 1, 0, 0);
    InvalidateRect(window.hwnd, &areas[2], FALSE);
    PumpPending();

    // Although the invalidations are interleaved with the posts, WM_PAINT comes once and after
    // both posted messages. The filter ignores any other message the window logs.
    EXPECT_EQ(window.Messages({WM_APP, WM_APP + 1, WM_PAINT}),
              (std::vector<UINT>{WM_APP, WM_APP + 1, WM_PAINT}));
    ASSERT_EQ(painted.size(), 1u);
    EXPECT_EQ(painted[0].left, 0);
    EXPECT_EQ(painted[0].top, 5);
    EXPECT_EQ(painted[0].right, 60);
    EXPECT_EQ(painted[0].bottom, 40);
}

TEST_F(MessageQueueTest, HiddenWindowsGetNoPaintUntilShown) {
    RecordingWindow window;
    // Invalidating a hidden window yields no WM_PAINT; the area stays pending and is painted once,
    // after showing.
    InvalidateRect(window.hwnd, nullptr, TRUE);
    PumpPending();
    EXPECT_TRUE(window.Of(WM_PAINT).empty());
    ShowWindow(window.hwnd, SW_SHOW);
    PumpPending();
    EXPECT_EQ(window.Of(WM_PAINT).size(), 1u);
}

TEST_F(MessageQueueTest, QuitComesAfterEveryPostedMessage) {
    RecordingWindow window;
    PostMessageW(window.hwnd, WM_APP, 0, 0);
    // WM_QUIT is posted between two messages, yet it is only delivered once no posted message
    // remains.
    PostQuitMessage(3);
    PostMessageW(window.hwnd, WM_APP + 1, 0, 0);
    MSG msg;
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP);
    ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_APP + 1);
    // GetMessageW returns 0 for WM_QUIT, and wParam carries the 3 given to PostQuitMessage.
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_QUIT is taken once";
}

// A global, because a TIMERPROC cannot capture; it is cleared on each pass of the timer test.
std::vector<UINT_PTR> timerProcedureCalls;
void RecordTimer(HWND, UINT message, UINT_PTR id, DWORD) {
    EXPECT_EQ(message, WM_TIMER);
    timerProcedureCalls.push_back(id);
}

TEST_F(MessageQueueTest, TimersArriveThroughTheWindowOrTheirProcedureUntilKilled) {
    // The same checks run twice. With no procedure, the dispatched WM_TIMER reaches the window;
    // with RecordTimer, dispatching calls the procedure instead and the window logs nothing.
    for (TIMERPROC procedure : {static_cast<TIMERPROC>(nullptr), &RecordTimer}) {
        SCOPED_TRACE(procedure ? "with a timer procedure" : "through the window");
        timerProcedureCalls.clear();
        RecordingWindow window;
        SetTimer(window.hwnd, guardTimer, guardMilliseconds, nullptr);
        // For a window timer, SetTimer returns the given nonzero id.
        ASSERT_EQ(SetTimer(window.hwnd, 7, 10, procedure), 7u);
        MSG msg;
        // WaitFor leaves the WM_TIMER undispatched, so the test dispatches it itself and sees
        // where it goes.
        ASSERT_TRUE(WaitFor(WM_TIMER, &msg));
        ASSERT_EQ(msg.wParam, 7u);
        DispatchMessageW(&msg);
        EXPECT_EQ(window.Of(WM_TIMER).size(), procedure ? 0u : 1u);
        EXPECT_EQ(timerProcedureCalls.size(), procedure ? 1u : 0u);

        EXPECT_TRUE(KillTimer(window.hwnd, 7));
        EXPECT_FALSE(KillTimer(window.hwnd, 7));
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // several periods
        // The sleep spans five 10 ms periods; finding no WM_TIMER afterwards shows that none is
        // made or left pending after the kill.
        EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    }
}

TEST_F(MessageQueueTest, ALateLoopGetsOneTimerMessageNotABacklog) {
    RecordingWindow window;
    SetTimer(window.hwnd, 7, 300, nullptr);
    // One second at a 300 ms period is three elapsed periods, yet the queue holds only one
    // WM_TIMER for the timer, which the second peek confirms.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000)); // three periods missed
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 7u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
}

TEST_F(MessageQueueTest, MessagesForADestroyedWindowAreDroppedAndPostingToItFails) {
    RecordingWindow window;
    PostMessageW(window.hwnd, WM_APP, 0, 0);
    SetTimer(window.hwnd, 7, 10, nullptr);
    HWND gone = window.hwnd;
    // The window dies with a posted message and a running timer pending; the pump afterwards must
    // deliver neither to the recorder.
    DestroyWindow(gone);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the timer would be due
    PumpPending();
    EXPECT_TRUE(window.Of(WM_APP).empty());
    EXPECT_TRUE(window.Of(WM_TIMER).empty());

    // Cleared first, so the error checked afterwards comes from this PostMessageW.
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(gone, WM_APP, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

} // namespace
