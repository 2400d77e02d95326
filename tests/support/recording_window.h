// Windows for the window layer's tests: a window whose procedure records every message it
// gets, optionally answering some itself, and a fixture that leaves an empty queue behind.
#pragma once

#include "platform/backend/headless_backend.h"
#include "platform/user/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Answers a message itself, or returns nothing to leave it to DefWindowProcW.
using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

class RecordingWindow {
public:
    struct Options {
        UINT classStyle = 0;
        DWORD style = WS_POPUP;
        RECT rect{100, 50, 300, 150};
        HWND parent = nullptr;
        Handler handler{};
        std::vector<Received>* log = nullptr; // a log shared with other windows
    };

    RecordingWindow() : RecordingWindow(Options{}) {}
    explicit RecordingWindow(Options options)
        : handler(std::move(options.handler)), log(options.log ? options.log : &ownLog) {
        const RECT& r = options.rect;
        hwnd = CreateWindowExW(0, ClassFor(options.classStyle).c_str(), L"recording", options.style,
                               r.left, r.top, r.right - r.left, r.bottom - r.top, options.parent,
                               nullptr, nullptr, this);
    }
    ~RecordingWindow() {
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
    }
    RecordingWindow(const RecordingWindow&) = delete;
    RecordingWindow& operator=(const RecordingWindow&) = delete;

    // The messages received, in order, keeping only those listed (all when none are).
    std::vector<UINT> Messages(std::vector<UINT> kinds = {}) const {
        std::vector<UINT> messages;
        for (const auto& entry : *log) {
            if (kinds.empty() ||
                std::find(kinds.begin(), kinds.end(), entry.message) != kinds.end())
                messages.push_back(entry.message);
        }
        return messages;
    }
    std::vector<Received> Of(UINT message) const {
        std::vector<Received> found;
        std::copy_if(log->begin(), log->end(), std::back_inserter(found),
                     [&](const Received& entry) { return entry.message == message; });
        return found;
    }

    HWND hwnd = nullptr;
    Handler handler;
    std::vector<Received>* log;

private:
    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_CREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetPropW(window, L"test.recorder", create->lpCreateParams);
        }
        // A property, not GWL_USERDATA, so that tests can use that slot freely.
        auto* self = static_cast<RecordingWindow*>(GetPropW(window, L"test.recorder"));
        if (self) {
            self->log->push_back({window, message, wParam, lParam});
            if (self->handler) {
                if (auto answer = self->handler(window, message, wParam, lParam))
                    return *answer;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static std::wstring ClassFor(UINT classStyle) {
        std::wstring name = L"RecordingWindow" + std::to_wstring(classStyle);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = classStyle;
        windowClass.lpfnWndProc = Procedure;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = name.c_str();
        RegisterClassExW(&windowClass); // fails harmlessly once registered
        return name;
    }

    std::vector<Received> ownLog;
};

// Dispatches what is queued for the thread now, without waiting for more.
inline void PumpPending() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Each test starts and ends with an empty queue and no captured or focused window.
class WindowLayerTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

private:
    static void Reset() {
        PumpPending(); // a leftover WM_QUIT goes too
        ReleaseCapture();
        SetFocus(nullptr);
    }
};

// A timer that fails the test if a message never comes, instead of letting it hang.
constexpr UINT_PTR guardTimer = 0xBAD;
constexpr UINT guardMilliseconds = 20000;

} // namespace testing_support
