// The headless backend.
#include "platform/backend/headless_backend.h"

#include <chrono>

namespace platform {

HeadlessBackend& DefaultHeadlessBackend() {
    static HeadlessBackend* backend = new HeadlessBackend; // outlives threads that post at exit
    return *backend;
}

HeadlessBackend::Record HeadlessBackend::RecordOf(HWND window) const {
    std::lock_guard lock(mutex);
    auto found = records.find(window);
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
    records[window] = {};
}

void HeadlessBackend::WindowDestroyed(HWND window) {
    std::lock_guard lock(mutex);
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
    record.region = region ? *region : WindowRegion{};
}

void HeadlessBackend::Invalidate(HWND) {}

void HeadlessBackend::Present(HWND window, const RECT&) {
    std::lock_guard lock(mutex);
    ++records[window].presents;
}

void HeadlessBackend::SetCursor(HWND, int id) {
    std::lock_guard lock(mutex);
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

SIZE HeadlessBackend::ScreenSize() {
    return {1920, 1080};
}

void HeadlessBackend::WaitForEvents(DWORD milliseconds) {
    std::unique_lock lock(mutex);
    auto woke = [this] { return woken; };
    if (milliseconds == INFINITE)
        wakeUp.wait(lock, woke);
    else
        wakeUp.wait_for(lock, std::chrono::milliseconds(milliseconds), woke);
    woken = false;
}

void HeadlessBackend::WakeUp() {
    {
        std::lock_guard lock(mutex);
        woken = true;
    }
    wakeUp.notify_all();
}

} // namespace platform
