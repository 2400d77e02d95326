// The backend in use until a display is installed: it shows nothing and keeps a record of
// what it was asked to do, which tests read.
#pragma once

#include "platform/backend/window_backend.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// No display: 1920 x 1080, nothing shown, every request recorded for tests.
class HeadlessBackend final : public WindowBackend {
public:
    struct Record {
        bool shown = false;
        RECT rect{};
        std::wstring title;
        HICON icon = nullptr;
        bool hasRegion = false;
        WindowRegion region{};
        int presents = 0;
        int dragMoves = 0;
        int minimizes = 0;
        // What the edit calls said last, for an edit control between EditCreated and
        // EditDestroyed.
        struct Edit {
            bool shown = false;
            RECT rect{};
            std::wstring text;
            HFONT font = nullptr;
        };
        std::optional<Edit> edit;
    };
    // What the backend was told about a window (an empty record for one it never saw).
    Record RecordOf(HWND window) const;
    int LastCursorId() const;
    // The window the focus was last moved to, and how many moves there were.
    HWND LastFocus() const;
    int FocusChanges() const;

    void WindowCreated(HWND window) override;
    void WindowDestroyed(HWND window) override;
    void Show(HWND window, bool visible) override;
    void Move(HWND window, const RECT& screenRect) override;
    void SetTitle(HWND window, const std::wstring& title) override;
    void SetIcon(HWND window, HICON icon) override;
    void SetRegion(HWND window, const WindowRegion* region) override;
    void Invalidate(HWND window) override;
    void Present(HWND window, const RECT& area) override;
    void SetCursor(HWND window, int cursorId) override;
    void BeginDragMove(HWND window) override;
    void Minimize(HWND window) override;
    void FocusChanged(HWND window) override;
    void EditCreated(HWND edit) override;
    void EditDestroyed(HWND edit) override;
    void EditMoved(HWND edit, const RECT& screenRect) override;
    void EditShown(HWND edit, bool visible) override;
    void EditTextChanged(HWND edit, const std::wstring& text) override;
    void EditFontChanged(HWND edit, HFONT font) override;
    SIZE ScreenSize() override;
    void WaitForEvents(DWORD milliseconds) override;
    void WakeUp() override;

private:
    // Applies `change` to the record of a window known as an edit control.
    void ChangeEdit(HWND edit, const std::function<void(Record::Edit&)>& change);

    mutable std::mutex mutex;
    std::condition_variable wakeUp;
    bool woken = false;
    std::map<HWND, Record> records;
    int cursorId = 0;
    HWND focus = nullptr;
    int focusChanges = 0;
};

HeadlessBackend& DefaultHeadlessBackend();

} // namespace platform
