// The headless backend.
#include "platform/backend/headless_backend.h"

#include <chrono>

namespace platform {

// Allocated once and never deleted; CurrentWindowBackend returns it whenever no other backend is
// installed.
HeadlessBackend& DefaultHeadlessBackend() {
    static HeadlessBackend* backend = new HeadlessBackend; // outlives threads that post at exit
    return *backend;
}

HeadlessBackend::Record HeadlessBackend::RecordOf(HWND window) const {
    std::lock_guard lock(mutex);
    auto found = records.find(window);
    // The record is copied out under the lock, so a test can read it while the window thread keeps
    // recording; a handle never seen gives a default Record with no edit part.
    return found == records.end() ? Record{} : found->second;
}

int HeadlessBackend::LastCursorId() const {
    std::lock_guard lock(mutex);
    return cursorId;
}

HWND HeadlessBackend::LastFocus() const {
    std::lock_guard lock(mutex);
    return focus;
}

int HeadlessBackend::FocusChanges() const {
    std::lock_guard lock(mutex);
    return focusChanges;
}

void HeadlessBackend::WindowCreated(HWND window) {
    std::lock_guard lock(mutex);
    // Replaces any record left under the same handle value, so every count starts again at zero.
    records[window] = {};
}

void HeadlessBackend::WindowDestroyed(HWND window) {
    std::lock_guard lock(mutex);
    // Later calls use records[window], which inserts a fresh record, so a call for this handle
    // after WindowDestroyed starts a new one.
    records.erase(window);
}

void HeadlessBackend::Show(HWND window, bool visible) {
    std::lock_guard lock(mutex);
    records[window].shown = visible;
}

void HeadlessBackend::Move(HWND window, const RECT& screenRect) {
    std::lock_guard lock(mutex);
    records[window].rect = screenRect;
}

void HeadlessBackend::SetTitle(HWND window, const std::wstring& title) {
    std::lock_guard lock(mutex);
    records[window].title = title;
}

void HeadlessBackend::SetIcon(HWND window, HICON icon) {
    std::lock_guard lock(mutex);
    records[window].icon = icon;
}

void HeadlessBackend::SetRegion(HWND window, const WindowRegion* region) {
    std::lock_guard lock(mutex);
    Record& record = records[window];
    record.hasRegion = region != nullptr;
    // A null region clears the flag and resets the stored shape to a default WindowRegion.
    record.region = region ? *region : WindowRegion{};
}

// Nothing is recorded for invalidation; tests see painting only through the presents count.
void HeadlessBackend::Invalidate(HWND) {}

void HeadlessBackend::Present(HWND window, const RECT&) {
    std::lock_guard lock(mutex);
    // Counts each EndPaint for the window; the painted area is not kept.
    ++records[window].presents;
}

void HeadlessBackend::SetCursor(HWND, int id) {
    std::lock_guard lock(mutex);
    // One cursor id for the whole backend, not per window; the window argument is dropped.
    cursorId = id;
}

void HeadlessBackend::BeginDragMove(HWND window) {
    std::lock_guard lock(mutex);
    ++records[window].dragMoves;
}

void HeadlessBackend::Minimize(HWND window) {
    std::lock_guard lock(mutex);
    ++records[window].minimizes;
}

void HeadlessBackend::FocusChanged(HWND window) {
    std::lock_guard lock(mutex);
    focus = window;
    ++focusChanges;
}

void HeadlessBackend::EditCreated(HWND edit) {
    Record::Edit created;
    // The text and rectangle are read from the window before this backend's mutex is taken. For a
    // five-character text the buffer gets 6 slots for the terminator, then shrinks to the 5
    // characters GetWindowTextW reports copying.
    created.text.resize(GetWindowTextLengthW(edit) + 1);
    created.text.resize(
        GetWindowTextW(edit, created.text.data(), static_cast<int>(created.text.size())));
    // GetWindowRect gives screen coordinates, the same as EditMoved's later rectangles.
    GetWindowRect(edit, &created.rect);
    std::lock_guard lock(mutex);
    records[edit].edit = std::move(created);
}

void HeadlessBackend::EditDestroyed(HWND edit) {
    std::lock_guard lock(mutex);
    // Only the edit part goes; the window's own record stays until WindowDestroyed.
    records[edit].edit.reset();
}

void HeadlessBackend::EditMoved(HWND edit, const RECT& screenRect) {
    ChangeEdit(edit, [&](Record::Edit& record) { record.rect = screenRect; });
}

void HeadlessBackend::EditShown(HWND edit, bool visible) {
    ChangeEdit(edit, [&](Record::Edit& record) { record.shown = visible; });
}

void HeadlessBackend::EditTextChanged(HWND edit, const std::wstring& text) {
    ChangeEdit(edit, [&](Record::Edit& record) { record.text = text; });
}

void HeadlessBackend::EditFontChanged(HWND edit, HFONT font) {
    ChangeEdit(edit, [&](Record::Edit& record) { record.font = font; });
}

void HeadlessBackend::ChangeEdit(HWND edit, const std::function<void(Record::Edit&)>& change) {
    std::lock_guard lock(mutex);
    // For a handle with no live edit part the change is skipped, though operator[] still adds an
    // empty record for a handle never seen.
    if (auto& record = records[edit].edit)
        change(*record);
}

SIZE HeadlessBackend::ScreenSize() {
    // A constant, so any thread may ask without the lock.
    return {1920, 1080};
}

void HeadlessBackend::WaitForEvents(DWORD milliseconds) {
    std::unique_lock lock(mutex);
    auto woke = [this] { return woken; };
    // INFINITE waits for a WakeUp alone; a timed wait also ends at its limit. The predicate is
    // checked first, so a WakeUp that came before the wait returns at once, and WaitForEvents(0)
    // just polls.
    if (milliseconds == INFINITE)
        wakeUp.wait(lock, woke);
    else
        wakeUp.wait_for(lock, std::chrono::milliseconds(milliseconds), woke);
    // Cleared on every return, timeout included, so the next wait sleeps until a new WakeUp.
    woken = false;
}

void HeadlessBackend::WakeUp() {
    {
        std::lock_guard lock(mutex);
        // Setting the flag under the mutex keeps a waiter that is between its check and its sleep
        // from missing it.
        woken = true;
    }
    // Notified after the lock is released, so woken waiters can take the mutex at once.
    wakeUp.notify_all();
}

} // namespace platform
