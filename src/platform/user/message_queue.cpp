// The message queue of the window thread: posted messages, messages sent from other
// threads, WM_QUIT, WM_PAINT and WM_TIMER, taken in that order of priority as on Windows.
#include "platform/host/last_error.h"
#include "platform/user/window_internal.h"

#include <algorithm>

using namespace platform::detail;

namespace {

// Selects messages the way the GetMessageW and PeekMessageW arguments do. A range of 0,0 means
// every message; otherwise first..last is inclusive. A null window means any window; otherwise it
// means that window or one of its children.
struct Filter {
    HWND window;
    UINT first;
    UINT last;

    bool Matches(State& state, HWND target, UINT message) const {
        // A range of 0x100..0x109, for instance, rejects WM_PAINT (0x000F).
        if ((first || last) && (message < first || message > last))
            return false;
        return !window || IsSameOrChild(state, target, window);
    }
};

// Only sends aimed at windows this thread owns are run here; the others wait for their own thread.
bool IsOwnWindow(State& state, HWND handle) {
    Window* window = Find(state, handle);
    return window && window->owner == std::this_thread::get_id();
}

// Runs one message that another thread sent to a window of this thread; false when none.
bool RunOneIncomingSend(std::unique_lock<std::mutex>& lock, State& state) {
    // The oldest matching send is taken first, since sends are appended at the back.
    auto found = std::find_if(state.sends.begin(), state.sends.end(),
                              [&](const auto& send) { return IsOwnWindow(state, send->window); });
    if (found == state.sends.end())
        return false;
    auto send = *found;
    state.sends.erase(found);
    // The lock is released around the procedure because the procedure may post, send or create
    // windows, and each of those locks the state.
    lock.unlock();
    LRESULT result = CallProcedure(send->window, send->message, send->wParam, send->lParam);
    lock.lock();
    send->result = result;
    // done and result are written under the lock. notify_all wakes every waiting sender, and each
    // checks its own done flag.
    send->done = true;
    state.sendDone.notify_all();
    return true;
}

bool TakePosted(std::unique_lock<std::mutex>& lock, State& state, const Filter& filter, bool remove,
                MSG* out) {
    auto found = std::find_if(state.posted.begin(), state.posted.end(), [&](const auto& entry) {
        return filter.Matches(state, entry.msg.hwnd, entry.msg.message);
    });
    if (found == state.posted.end())
        return false;
    // The entry is copied so it stays valid after the erase and the unlock.
    QueuedMessage entry = *found;
    if (remove)
        state.posted.erase(found);
    lock.unlock();
    // A peek without removal sends no WM_SETCURSOR; the later removal does. It is sent with the
    // lock released, because SendMessageW locks the state.
    if (remove && entry.setCursorFirst) {
        HWND window = entry.msg.hwnd;
        SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(HTCLIENT, entry.msg.message));
    }
    *out = entry.msg;
    return true;
}

MSG Made(State& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return {window, message, wParam, lParam, TickCount(), state.cursorPos};
}

// Paint and timers are made when asked for, so they never pile up.
bool TakeGenerated(State& state, const Filter& filter, bool remove, MSG* out) {
    auto me = std::this_thread::get_id();
    for (auto& [handle, window] : state.windows) {
        // hasUpdate is not cleared here, so the window keeps getting WM_PAINT until something
        // clears it.
        if (window->hasUpdate && window->owner == me && !window->destroying &&
            filter.Matches(state, handle, WM_PAINT) && IsWindowVisibleLocked(state, *window)) {
            *out = Made(state, handle, WM_PAINT, 0, 0);
            return true;
        }
    }
    auto now = std::chrono::steady_clock::now();
    // Timers are checked after paint, so a due timer waits while any window of this thread still
    // needs painting.
    for (auto& timer : state.timers) {
        if (timer.owner == me && timer.due <= now &&
            filter.Matches(state, timer.window, WM_TIMER)) {
            *out = Made(state, timer.window, WM_TIMER, timer.id,
                        reinterpret_cast<LPARAM>(timer.procedure));
            // The next due time counts from now, not from the old due time, so a late timer fires
            // once instead of catching up: a 100 ms timer read 250 ms late is next due 100 ms
            // later.
            if (remove)
                timer.due = now + timer.period;
            return true;
        }
    }
    return false;
}

// One look at everything that is due; runs incoming sends on the way.
bool TakeMessage(MSG* out, const Filter& filter, bool remove) {
    State& state = TheState();
    std::unique_lock lock(state.mutex);
    // Incoming sends run before any queued message is looked at, even for a filtered or
    // non-removing call.
    while (RunOneIncomingSend(lock, state)) {
    }
    // This order sets the priority: posted messages, then WM_QUIT, then paint and timers.
    if (TakePosted(lock, state, filter, remove, out))
        return true;
    // WM_QUIT ignores the filter, so it also ends a filtered GetMessageW.
    if (state.quitPosted) {
        *out = Made(state, nullptr, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0);
        if (remove)
            state.quitPosted = false;
        return true;
    }
    return TakeGenerated(state, filter, remove, out);
}

DWORD TimeToNextTimer() {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    auto me = std::this_thread::get_id();
    auto now = std::chrono::steady_clock::now();
    DWORD wait = INFINITE;
    for (const auto& timer : state.timers) {
        if (timer.owner != me)
            continue;
        // Rounded up so a wait never ends just before the timer is due: 2.3 ms left gives 3.
        // Overdue timers give 0.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count();
        // Stays INFINITE when this thread owns no timers.
        wait = std::min<DWORD>(wait, static_cast<DWORD>(std::max<long long>(left, 0)));
    }
    return wait;
}

} // namespace

namespace platform::detail {

void WakeIfOtherThread(std::thread::id owner) {
    // The owning thread may be blocked in WaitForEvents. The current thread needs no wake-up
    // because it looks at the queue itself.
    if (owner != std::this_thread::get_id())
        platform::CurrentWindowBackend().WakeUp();
}

void PostLocked(State& state, const MSG& msg, bool setCursorFirst, bool coalesceMove) {
    // Only an adjacent mouse move to the same window is replaced, which keeps the order with other
    // messages: move, click, move stays three messages.
    if (coalesceMove && !state.posted.empty()) {
        QueuedMessage& last = state.posted.back();
        if (last.msg.message == WM_MOUSEMOVE && last.msg.hwnd == msg.hwnd) {
            last = {msg, setCursorFirst};
            return;
        }
    }
    state.posted.push_back({msg, setCursorFirst});
}

MSG MakeMessage(State& state, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return Made(state, window, message, wParam, lParam);
}

void ForgetQueued(State& state, HWND window) {
    // Used for a window that is going away: its posted messages and its timers are dropped.
    std::erase_if(state.posted, [&](const auto& entry) { return entry.msg.hwnd == window; });
    std::erase_if(state.timers, [&](const auto& timer) { return timer.window == window; });
    std::erase_if(state.sends, [&](const auto& send) {
        if (send->window != window)
            return false;
        send->done = true; // the sender gets 0, as for a window that is gone
        return true;
    });
}

} // namespace platform::detail

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& state = TheState();
    {
        std::lock_guard lock(state.mutex);
        // A null window is allowed; the message is queued, and DispatchMessageW returns 0 for it.
        if (window && !FindOrFail(state, window))
            return FALSE;
        PostLocked(state, MakeMessage(state, window, message, wParam, lParam), false, false);
    }
    // The backend is woken after the lock is released.
    platform::CurrentWindowBackend().WakeUp();
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& state = TheState();
    std::unique_lock lock(state.mutex);
    Window* target = FindOrFail(state, window);
    if (!target)
        return 0;
    // A send to a window of the same thread calls the procedure directly and skips the queue.
    if (target->owner == std::this_thread::get_id()) {
        lock.unlock();
        return CallProcedure(window, message, wParam, lParam);
    }
    // Both the list and this waiting sender hold the shared_ptr, so done and result stay readable
    // after the entry leaves the list.
    auto send = std::make_shared<CrossThreadSend>(CrossThreadSend{window, message, wParam, lParam});
    state.sends.push_back(send);
    state.sendDone.notify_all(); // a thread that waits on its own send serves this one too
    lock.unlock();
    platform::CurrentWindowBackend().WakeUp();
    lock.lock();
    // While waiting, answer what others send to this thread, so two threads sending to each
    // other do not lock up.
    while (!send->done) {
        // The thread waits on the condition only when no send is owed to it, and it checks both
        // again after each notify.
        if (!RunOneIncomingSend(lock, state))
            state.sendDone.wait(lock);
    }
    // The result is 0 when ForgetQueued dropped the send.
    return send->result;
}

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax) {
    // Returns -1 when there is no MSG to fill, and also when the filter window no longer exists.
    if (!message || (window && !IsWindow(window))) {
        SetLastError(message ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
        return -1;
    }
    Filter filter{window, filterMin, filterMax};
    while (!TakeMessage(message, filter, true))
        platform::CurrentWindowBackend().WaitForEvents(TimeToNextTimer());
    // Returns FALSE only for WM_QUIT, so loops of the form while (GetMessageW(...)) stop there.
    return message->message != WM_QUIT;
}

BOOL PeekMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!message)
        return platform::FailWith(ERROR_INVALID_PARAMETER);
    Filter filter{window, filterMin, filterMax};
    bool removing = remove & PM_REMOVE;
    if (TakeMessage(message, filter, removing))
        return TRUE;
    platform::CurrentWindowBackend().WaitForEvents(0); // let the backend hand in its events
    return TakeMessage(message, filter, removing);
}

BOOL TranslateMessage(const MSG* message) {
    if (!message || message->message != WM_KEYDOWN)
        return FALSE;
    wchar_t character = 0;
    // Only Return and Escape produce a WM_CHAR here; every other key gives none.
    if (message->wParam == VK_RETURN)
        character = L'\r';
    else if (message->wParam == VK_ESCAPE)
        character = 0x1B;
    if (!character)
        return FALSE;
    // The character is posted, so it arrives after the key-down has been handled.
    return PostMessageW(message->hwnd, WM_CHAR, character, message->lParam);
}

LRESULT DispatchMessageW(const MSG* message) {
    if (!message)
        return 0;
    // A timer with a procedure calls that procedure directly, not the window procedure;
    // TakeGenerated stored the procedure in lParam.
    if (message->message == WM_TIMER && message->lParam) {
        auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        procedure(message->hwnd, WM_TIMER, message->wParam, TickCount());
        return 0;
    }
    // Messages without a window, such as WM_QUIT, are not dispatched.
    if (!message->hwnd)
        return 0;
    return CallProcedure(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) {
    State& state = TheState();
    {
        std::lock_guard lock(state.mutex);
        // Only a flag and the latest code are kept, so two calls before the loop reads give one
        // WM_QUIT carrying the second code.
        state.quitPosted = true;
        state.quitCode = exitCode;
    }
    platform::CurrentWindowBackend().WakeUp();
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC function) {
    constexpr UINT minimum = 10; // as Windows: shorter periods are raised to this
    State& state = TheState();
    std::thread::id owner = std::this_thread::get_id();
    {
        std::lock_guard lock(state.mutex);
        if (window) {
            Window* target = FindOrFail(state, window);
            if (!target)
                return 0;
            // A window timer belongs to the thread that owns the window, not to the caller, so its
            // WM_TIMER appears in that thread's queue.
            owner = target->owner;
        }
        auto existing = std::find_if(state.timers.begin(), state.timers.end(), [&](auto& t) {
            // A thread timer never matches on id 0, so SetTimer(nullptr, 0, ...) always makes a
            // new timer. Window timers match on both window and id.
            return t.window == window && t.id == id && (window || id);
        });
        if (!window && existing == state.timers.end())
            id = state.nextThreadTimerId++;
        // An elapse of 0 gives a 10 ms period, and the first firing is due one period from now.
        std::chrono::milliseconds period(std::max(elapse, minimum));
        Timer timer{owner, window, id, period, std::chrono::steady_clock::now() + period, function};
        if (existing != state.timers.end())
            *existing = timer;
        else
            state.timers.push_back(timer);
    }
    WakeIfOtherThread(owner);
    // A window timer with id 0 is stored under 0, but the call reports 1 so that it reads as
    // success.
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    State& state = TheState();
    std::lock_guard lock(state.mutex);
    auto erased = std::erase_if(
        state.timers, [&](const auto& timer) { return timer.window == window && timer.id == id; });
    // When nothing matched, the call returns FALSE with ERROR_INVALID_PARAMETER.
    return erased ? TRUE : platform::FailWith(ERROR_INVALID_PARAMETER);
}
