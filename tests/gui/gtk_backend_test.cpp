// The parts of the GTK backend that need no display: the message loop sleeping in GLib,
// the key table and the window shapes. What needs a screen is in run_gui_test.sh.
#include "platform/gtk_backend.h"
#include "platform/native_controls.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// No test here shows a window, so GTK itself never starts.
class GtkLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::InstallGtkBackend(); }
    static void TearDownTestSuite() { platform::SetWindowBackend(nullptr); }

    void SetUp() override {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"GtkLoopTest";
        RegisterClassExW(&windowClass); // once per process; later calls fail harmlessly
        window = CreateWindowExW(0, L"GtkLoopTest", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { DestroyWindow(window); }

    // The next message that is not a paint.
    static MSG Next() {
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == WM_PAINT)
            DispatchMessageW(&msg);
        return msg;
    }

    HWND window = nullptr;
};

TEST_F(GtkLoopTest, TimersAndMessagesFromOtherThreadsEndTheWait) {
    SetTimer(window, 7, 20, nullptr);
    MSG msg = Next();
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    KillTimer(window, 7);

    // Nothing is due: only the other thread's message can end this wait.
    std::thread poster([&] { PostMessageW(window, WM_APP + 1, 42, 0); });
    msg = Next();
    poster.join();
    EXPECT_EQ(msg.message, WM_APP + 1);
    EXPECT_EQ(msg.wParam, 42u);
}

TEST_F(GtkLoopTest, AWakeUpBeforeTheWaitEndsItAtOnce) {
    auto& backend = platform::CurrentWindowBackend();
    backend.WakeUp();
    backend.WaitForEvents(INFINITE); // would never return if the wake-up were lost

    std::thread waker([&] { backend.WakeUp(); });
    backend.WaitForEvents(INFINITE);
    waker.join();
}

TEST_F(GtkLoopTest, EditControlsWorkWithoutADisplay) {
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, window,
                                nullptr, nullptr, nullptr);
    ASSERT_TRUE(platform::IsEditControl(edit)); // registered by InstallGtkBackend
    ASSERT_TRUE(SetWindowTextW(edit, L"C:\\Game"));
    wchar_t text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(text, L"C:\\Game");
}

TEST(GtkKeysTest, MapsKeysToWindowsVirtualKeys) {
    struct Case {
        unsigned keyval;
        UINT virtualKey;
    };
    const Case cases[] = {
        {0xff1b, 0x1B},                                 // Escape
        {0xff0d, 0x0D},                                 // Return
        {0xff8d, 0x0D},                                 // keypad Enter
        {0xff09, 0x09},                                 // Tab
        {0xfe20, 0x09},                                 // Shift+Tab
        {0xff08, 0x08},                                 // BackSpace
        {0xffff, 0x2E},                                 // Delete
        {0xff51, 0x25},                                 // Left
        {0xff52, 0x26},                                 // Up
        {0xff53, 0x27},                                 // Right
        {0xff54, 0x28},                                 // Down
        {0x0061, 'A'},                                  // a
        {0x005a, 'Z'},                                  // Z
        {0x0030, '0'},   {0x0039, '9'}, {0xffb5, 0x65}, // keypad 5
        {0xffbe, 0x70},                                 // F1
        {0xffc9, 0x7B},                                 // F12
        {0x0020, 0x20},                                 // space
        {0x00e9, 0},                                    // é: no virtual key of its own
        {0x1008ff13, 0},                                // a media key
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::VirtualKeyFromKeyval(c.keyval), c.virtualKey) << std::hex << c.keyval;
}

TEST(GtkShapeTest, RoundedCornersLeaveTheCornerPixelsOut) {
    struct Point {
        int x;
        int y;
        bool inside;
    };
    struct Case {
        platform::WindowRegion region;
        std::vector<Point> points;
    };
    const Case cases[] = {
        // The message dialog's shape: 375 x 154 with corners of 5 x 5, which cut off only
        // the corner pixels themselves.
        {{{0, 0, 375, 154}, 5, 5},
         {{0, 0, false},
          {1, 0, true},
          {0, 1, true},
          {374, 0, false},
          {373, 0, true},
          {0, 153, false},
          {374, 153, false},
          {187, 77, true},
          {375, 77, false}}},
        // Larger corners in a region that does not start at the origin.
        {{{10, 10, 110, 70}, 20, 20},
         {{9, 40, false},
          {10, 10, false},
          {13, 13, true},
          {20, 10, true},
          {10, 20, true},
          {109, 40, true},
          {110, 40, false},
          {109, 69, false},
          {60, 69, true}}},
        // No ellipse: a plain rectangle.
        {{{0, 0, 20, 10}, 0, 0}, {{0, 0, true}, {19, 9, true}, {20, 5, false}}},
    };
    for (const Case& c : cases) {
        cairo_region_t* shape = platform::RegionFromWindowRegion(c.region, 640, 480);
        for (const Point& p : c.points) {
            EXPECT_EQ(cairo_region_contains_point(shape, p.x, p.y) != 0, p.inside)
                << c.region.bounds.right << ": " << p.x << "," << p.y;
        }
        cairo_region_destroy(shape);
    }
}

} // namespace
