// Windows: creation and destruction, procedures and subclassing, geometry, painting into the
// off-screen surface, default processing, and input as a backend delivers it.
#include "support/recording_window.h"

#include "platform/host/last_error.h"
#include "platform/kernel/resources.h"
#include "support/surface_pixel.h"

using namespace testing_support;
using platform::DefaultHeadlessBackend;
using platform::MouseButton;

namespace {

// Gives the window tests their own suite name on top of the shared window-layer fixture.
class WindowTest : public WindowLayerTest {};

TEST_F(WindowTest, CreateRunsWmCreateInsideTheCallAndMinusOneUndoesTheWindow) {
    // Creation runs twice: a WM_CREATE answer of 0 keeps the window, and -1 makes the creating
    // call fail.
    for (LRESULT answer : {0, -1}) {
        SCOPED_TRACE(answer);
        std::vector<Received> log;
        CREATESTRUCTW seen{};
        bool existedDuringCreate = false;
        HWND created = nullptr;
        {
            RecordingWindow window({.style = WS_POPUP | WS_SYSMENU,
                                    .rect = {10, 20, 110, 70},
                                    .handler = [&](HWND hwnd, UINT message, WPARAM,
                                                   LPARAM lParam) -> std::optional<LRESULT> {
                                        if (message != WM_CREATE)
                                            return std::nullopt;
                                        // The struct is copied because lParam points to it only
                                        // while the message is being handled.
                                        seen = *reinterpret_cast<CREATESTRUCTW*>(lParam);
                                        // Recorded to show that the handle is already a live
                                        // window while WM_CREATE runs.
                                        existedDuringCreate = IsWindow(hwnd);
                                        return answer;
                                    },
                                    .log = &log});
            created = window.hwnd;
            ASSERT_FALSE(log.empty());
            EXPECT_EQ(log.front().message, WM_CREATE);
        }
        EXPECT_TRUE(existedDuringCreate);
        EXPECT_EQ(seen.x, 10);
        // cy comes from the rect: bottom 70 minus top 20 gives 50. x is the left edge, 10.
        EXPECT_EQ(seen.cy, 50);
        EXPECT_EQ(static_cast<DWORD>(seen.style), WS_POPUP | WS_SYSMENU);
        EXPECT_STREQ(seen.lpszName, L"recording");
        // On -1 the window is torn down before the creating call returns. The recorded messages
        // end with WM_NCDESTROY, and the handle the test kept is null.
        if (answer == -1) {
            EXPECT_EQ(created, nullptr);
            std::vector<UINT> messages;
            for (const auto& entry : log)
                messages.push_back(entry.message);
            EXPECT_EQ(messages, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
        } else {
            EXPECT_NE(created, nullptr);
        }
    }
    // Creation through the upper-cased class name must still find the class. The window is
    // destroyed at once, since nothing else owns it.
    HWND byOtherCase = CreateWindowExW(0, L"RECORDINGWINDOW0", L"", WS_POPUP, 0, 0, 1, 1, nullptr,
                                       nullptr, nullptr, nullptr);
    EXPECT_NE(byOtherCase, nullptr) << "class names ignore case";
    DestroyWindow(byOtherCase);
}

TEST_F(WindowTest, CloseDestroysTheWindowAndItsChildrenInWindowsOrder) {
    std::vector<Received> log;
    RecordingWindow parent({.log = &log});
    RecordingWindow child({.style = WS_CHILD | WS_VISIBLE,
                           .rect = {5, 5, 25, 25},
                           .parent = parent.hwnd,
                           .log = &log});
    // A message posted to the child before the close stays queued. The expected order below holds
    // no WM_APP, so it must not reach the child after destruction.
    PostMessageW(child.hwnd, WM_APP, 0, 0);
    log.clear();

    // Default processing of WM_CLOSE destroys the parent; pumping afterwards delivers anything
    // left in the queue.
    SendMessageW(parent.hwnd, WM_CLOSE, 0, 0);
    PumpPending();

    EXPECT_FALSE(IsWindow(parent.hwnd));
    EXPECT_FALSE(IsWindow(child.hwnd));
    std::vector<std::pair<HWND, UINT>> order;
    for (const auto& entry : log)
        order.emplace_back(entry.window, entry.message);
    // The parent hears WM_DESTROY before its child does, and the child's WM_NCDESTROY comes before
    // the parent's.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent.hwnd, WM_CLOSE},
                                                         {parent.hwnd, WM_DESTROY},
                                                         {child.hwnd, WM_DESTROY},
                                                         {child.hwnd, WM_NCDESTROY},
                                                         {parent.hwnd, WM_NCDESTROY}}));
}

// Holds the procedure the subclass replaced. AddOne forwards to it, so it must be set before any
// message reaches AddOne.
WNDPROC original = nullptr;
LRESULT AddOne(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CallWindowProcW(original, window, message, wParam, lParam);
    // Only WM_APP answers change. With the handler returning wParam, sending 10 gives 11.
    return message == WM_APP ? result + 1 : result;
}

TEST_F(WindowTest, SubclassingChainsThroughCallWindowProcAlsoWith32BitSlots) {
    RecordingWindow window(
        {.handler = [](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_APP)
                return static_cast<LRESULT>(wParam);
            return std::nullopt;
        }});
    // SetWindowLongPtrW returns the procedure it replaces, which becomes AddOne's target.
    original = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window.hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&AddOne)));
    EXPECT_EQ(SendMessageW(window.hwnd, WM_APP, 10, 0), 11);
    EXPECT_EQ(window.Of(WM_APP).size(), 1u) << "the original procedure still sees the message";

    // The 32-bit calls: a procedure read as a LONG can be called and set back.
    LONG asLong = GetWindowLongW(window.hwnd, GWL_WNDPROC);
    auto fromLong = reinterpret_cast<WNDPROC>(static_cast<LONG_PTR>(asLong));
    // AddOne is still installed, so 20 comes back as 21 even through the 32-bit form of the
    // pointer.
    EXPECT_EQ(CallWindowProcW(fromLong, window.hwnd, WM_APP, 20, 0), 21);
    // Restoring through the 32-bit call returns the subclass's LONG value, equal to what
    // GetWindowLongW read.
    LONG previous = SetWindowLongW(window.hwnd, GWL_WNDPROC,
                                   platform::LongFromPointer(reinterpret_cast<LONG_PTR>(original)));
    EXPECT_EQ(previous, asLong);
    EXPECT_EQ(SendMessageW(window.hwnd, WM_APP, 10, 0), 10) << "the subclass is gone again";
}

TEST_F(WindowTest, WindowLongSlotsKeepFullValuesThroughBothWidths) {
    RecordingWindow window;
    // Its address gives a pointer-width value that may need more than 32 bits on a 64-bit host.
    int object = 0;
    // The cases are a pointer, -1 to check the sign, a small id, and a style with the top bit set
    // that is cast to a negative LONG.
    struct Slot {
        int index;
        LONG_PTR value;
    } slots[] = {{GWL_USERDATA, reinterpret_cast<LONG_PTR>(&object)},
                 {GWL_USERDATA, -1},
                 {GWL_ID, 200},
                 {GWL_STYLE, static_cast<LONG>(0x860B0000)}};
    for (const auto& slot : slots) {
        SCOPED_TRACE(slot.index);
        // Each value is written through the 32-bit call and must read back whole through both
        // widths, and again after a pointer-width write.
        SetWindowLongW(window.hwnd, slot.index, platform::LongFromPointer(slot.value));
        EXPECT_EQ(GetWindowLongPtrW(window.hwnd, slot.index), slot.value);
        EXPECT_EQ(platform::PointerFromLong(GetWindowLongW(window.hwnd, slot.index)), slot.value);
        SetWindowLongPtrW(window.hwnd, slot.index, slot.value);
        EXPECT_EQ(GetWindowLongPtrW(window.hwnd, slot.index), slot.value);
    }
    SetLastError(0);
    // An index that names no slot returns 0 and sets ERROR_INVALID_INDEX.
    EXPECT_EQ(GetWindowLongPtrW(window.hwnd, -99), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
}

TEST_F(WindowTest, GeometryOfPopupAndChildWindows) {
    // A popup without a frame: its client area is the whole 200 by 100 rect.
    RecordingWindow popup({.rect = {100, 50, 300, 150}});
    // A child's rect is relative to its parent. Offsets 10, 20 inside a popup at 100, 50 put it at
    // 110, 70 on screen, and 60 - 10 by 60 - 20 gives a 50 by 40 client area.
    RecordingWindow child({.style = WS_CHILD, .rect = {10, 20, 60, 60}, .parent = popup.hwnd});
    struct Case {
        HWND window;
        RECT screen;
        LONG clientWidth, clientHeight;
    } cases[] = {{popup.hwnd, {100, 50, 300, 150}, 200, 100},
                 {child.hwnd, {110, 70, 160, 110}, 50, 40}};
    for (const auto& c : cases) {
        RECT rect;
        ASSERT_TRUE(GetWindowRect(c.window, &rect));
        EXPECT_EQ(
            std::vector<LONG>({rect.left, rect.top, rect.right, rect.bottom}),
            std::vector<LONG>({c.screen.left, c.screen.top, c.screen.right, c.screen.bottom}));
        ASSERT_TRUE(GetClientRect(c.window, &rect));
        EXPECT_EQ(std::vector<LONG>({rect.left, rect.top, rect.right, rect.bottom}),
                  std::vector<LONG>({0, 0, c.clientWidth, c.clientHeight}));
        POINT point{1, 2};
        ClientToScreen(c.window, &point);
        EXPECT_EQ(point.x, c.screen.left + 1);
        EXPECT_EQ(point.y, c.screen.top + 2);
        // Converting back must give the starting point, 1, 2.
        ScreenToClient(c.window, &point);
        EXPECT_EQ(point.x, 1);
        EXPECT_EQ(point.y, 2);
    }

    popup.log->clear();
    // The first call moves without resizing, and the second resizes at the position just set. So
    // exactly one WM_MOVE and one WM_SIZE are expected, in that order.
    SetWindowPos(popup.hwnd, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    MoveWindow(popup.hwnd, 30, 40, 635, 440, TRUE);
    EXPECT_EQ(popup.Messages({WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    // WM_SIZE packs the width into the low word and the height into the high word.
    EXPECT_EQ(popup.Of(WM_SIZE).front().lParam, MAKELPARAM(635, 440));
    // The child stays 10 in from its parent's new left edge of 30, so its screen left is 40.
    RECT rect;
    GetWindowRect(child.hwnd, &rect);
    EXPECT_EQ(rect.left, 40) << "a child moves with its parent";
    // The backend's copy of the rect follows the move: right edge 30 + 635 = 665.
    EXPECT_EQ(DefaultHeadlessBackend().RecordOf(popup.hwnd).rect.right, 30 + 635);

    // The fixed screen size reported through the system metrics in these tests.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
}

TEST_F(WindowTest, PaintDrawsIntoTheWindowSurfaceClippedToTheInvalidPart) {
    double red = 0;
    int erases = 0;
    RecordingWindow window(
        {.rect = {0, 0, 40, 30},
         .handler = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
             // Answering 1 marks the background as erased, so each erase is counted and nothing
             // else draws it.
             if (message == WM_ERASEBKGND) {
                 ++erases;
                 return 1;
             }
             if (message != WM_PAINT)
                 return std::nullopt;
             PAINTSTRUCT paint;
             HDC dc = BeginPaint(hwnd, &paint);
             cairo_t* cr = platform::CairoOf(dc);
             // Fills the whole clip with blue while red is 0, and with red once it is 1.
             cairo_set_source_rgb(cr, red, 0, 1 - red);
             cairo_paint(cr);
             EndPaint(hwnd, &paint);
             return 0;
         }});
    ShowWindow(window.hwnd, SW_SHOW); // invalidates everything, with erasing
    PumpPending();
    EXPECT_EQ(erases, 1);

    // Invalidates only the square from 10 to 20, without erasing, so only that part is repainted
    // red.
    red = 1;
    RECT area{10, 10, 20, 20};
    InvalidateRect(window.hwnd, &area, FALSE);
    // PaintNow paints at once when part of the window is invalid and reports whether it painted.
    EXPECT_TRUE(platform::PaintNow(window.hwnd));
    EXPECT_FALSE(platform::PaintNow(window.hwnd)) << "painting validated the window";
    EXPECT_EQ(erases, 1) << "no erase asked for";

    cairo_surface_t* surface = platform::WindowSurface(window.hwnd);
    ASSERT_EQ(cairo_image_surface_get_width(surface), 40);
    ASSERT_EQ(cairo_image_surface_get_height(surface), 30);
    auto pixel = [&](int x, int y) { return SurfacePixel(surface, x, y); };
    // Pixels are read as ARGB. Inside the square is red, while both outside points, 5,5 and 25,25,
    // keep the blue from the first paint.
    EXPECT_EQ(pixel(15, 15), 0xFFFF0000u);
    EXPECT_EQ(pixel(5, 5), 0xFF0000FFu);
    EXPECT_EQ(pixel(25, 25), 0xFF0000FFu);
    // At least one present per paint: one for the show and one for the square.
    EXPECT_GE(DefaultHeadlessBackend().RecordOf(window.hwnd).presents, 2);

    // Resizing to 50 by 60 keeps the position and gives the window a surface of the new size.
    SetWindowPos(window.hwnd, nullptr, 0, 0, 50, 60, SWP_NOMOVE);
    surface = platform::WindowSurface(window.hwnd);
    EXPECT_EQ(cairo_image_surface_get_width(surface), 50);
    EXPECT_EQ(cairo_image_surface_get_height(surface), 60);
}

TEST_F(WindowTest, DefaultProcessingAsksTheBackendAndKeepsWindowState) {
    RecordingWindow window({.classStyle = CS_DBLCLKS});
    const auto& backend = DefaultHeadlessBackend();

    // Each system command is passed on to the backend, which counts each kind.
    SendMessageW(window.hwnd, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
    EXPECT_EQ(backend.RecordOf(window.hwnd).dragMoves, 1);
    SendMessageW(window.hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    EXPECT_EQ(backend.RecordOf(window.hwnd).minimizes, 1);
    EXPECT_TRUE(IsWindowVisible(window.hwnd)) << "a minimised window is still visible";

    EXPECT_EQ(SendMessageW(window.hwnd, WM_NCHITTEST, 0, 0), HTCLIENT);
    EXPECT_EQ(SendMessageW(window.hwnd, WM_ERASEBKGND, 0, 0), 0);
    // The cursor is cleared first. GetCursor below then shows that default processing of
    // WM_SETCURSOR set the class cursor and returned FALSE.
    SetCursor(nullptr);
    EXPECT_EQ(SendMessageW(window.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(window.hwnd),
                           MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
              FALSE);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW)) << "the class cursor";
    EXPECT_EQ(backend.LastCursorId(), 32512);

    // A round-rect region keeps its bounds and corner size for the layer to read back, and the
    // backend records that the window has a region.
    ASSERT_TRUE(SetWindowRgn(window.hwnd, CreateRoundRectRgn(0, 0, 375, 154, 5, 5), FALSE));
    platform::WindowRegion region{};
    ASSERT_TRUE(platform::WindowRegionOf(window.hwnd, &region));
    EXPECT_EQ(region.bounds.right, 375);
    EXPECT_EQ(region.ellipseWidth, 5);
    EXPECT_TRUE(backend.RecordOf(window.hwnd).hasRegion);

    // An icon loaded by resource id from no module can be traced back to id 108 through the
    // window's small-icon slot.
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(108));
    SendMessageW(window.hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    EXPECT_EQ(platform::IconResourceId(platform::WindowSmallIcon(window.hwnd)), 108);
    EXPECT_EQ(backend.RecordOf(window.hwnd).icon, icon);

    SetWindowTextW(window.hwnd, L"游戏安装向导");
    // A 4-character buffer holds 3 characters and the NUL, so the title read back is cut to 3
    // while the backend keeps all 6.
    wchar_t text[4];
    EXPECT_EQ(GetWindowTextW(window.hwnd, text, 4), 3);
    EXPECT_STREQ(text, L"游戏安");
    EXPECT_EQ(backend.RecordOf(window.hwnd).title, L"游戏安装向导");
}

// Presses the left button at each (time, x) and releases it at once, all at y = 10.
std::vector<UINT> PressSequence(UINT classStyle, std::vector<std::pair<DWORD, int>> presses) {
    // A fresh window per sequence, so no press state carries over between cases.
    RecordingWindow window({.classStyle = classStyle});
    for (auto [time, x] : presses) {
        platform::DeliverMouseButton(window.hwnd, MouseButton::Left, true, x, 10, time);
        // Each release comes 20 ms after its press, at the same point.
        platform::DeliverMouseButton(window.hwnd, MouseButton::Left, false, x, 10, time + 20);
    }
    PumpPending();
    // Only down and double-click messages are kept, in the order they arrived.
    return window.Messages({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
}

TEST_F(WindowTest, SecondQuickPressBecomesADoubleClickOnlyWithTheClassStyle) {
    constexpr UINT down = WM_LBUTTONDOWN;
    constexpr UINT dbl = WM_LBUTTONDBLCLK;
    // Presses 100 ms apart and 2 px off make a double click, while presses 600 ms apart or 5 px
    // off do not. After a double click, the next press starts a new pair.
    struct Case {
        const char* name;
        UINT classStyle;
        std::vector<std::pair<DWORD, int>> presses;
        std::vector<UINT> expected;
    } cases[] = {
        {"double click", CS_DBLCLKS, {{1000, 10}, {1100, 12}}, {down, dbl}},
        {"class without CS_DBLCLKS", 0, {{1000, 10}, {1100, 12}}, {down, down}},
        {"too slow", CS_DBLCLKS, {{1000, 10}, {1600, 10}}, {down, down}},
        {"too far", CS_DBLCLKS, {{1000, 10}, {1100, 15}}, {down, down}},
        {"a third press starts over",
         CS_DBLCLKS,
         {{1000, 10}, {1100, 10}, {1200, 10}},
         {down, dbl, down}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PressSequence(c.classStyle, c.presses), c.expected) << c.name;
}

TEST_F(WindowTest, TrackedLeaveGivesExactlyOneMouseLeave) {
    RecordingWindow window(
        {.handler = [](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_MOUSEMOVE) {
                // Every move asks for a leave notice again, so each WM_MOUSEMOVE re-arms tracking.
                TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
                EXPECT_TRUE(TrackMouseEvent(&track));
            }
            return std::nullopt;
        }});
    platform::DeliverMouseMove(window.hwnd, 5, 5);
    PumpPending();
    platform::DeliverMouseMove(window.hwnd, 6, 6);
    PumpPending();
    // Two leaves come back to back, then a third after pumping. Tracking ends with the first
    // WM_MOUSELEAVE and no move re-arms it, so only one is sent.
    platform::DeliverPointerLeave(window.hwnd);
    platform::DeliverPointerLeave(window.hwnd);
    PumpPending();
    platform::DeliverPointerLeave(window.hwnd);
    PumpPending();
    EXPECT_EQ(window.Of(WM_MOUSELEAVE).size(), 1u);
    EXPECT_EQ(window.Of(WM_MOUSEMOVE).size(), 2u);
}

// The display must learn of every focus move, or keys go on to the widget that had it.
TEST_F(WindowTest, FocusMovesReachTheBackendAfterTheWindowsHear) {
    RecordingWindow a;
    RecordingWindow b;
    const auto& backend = DefaultHeadlessBackend();
    // Focus is cleared first so the counter's starting value does not depend on earlier tests.
    SetFocus(nullptr);
    const int before = backend.FocusChanges();

    SetFocus(a.hwnd);
    EXPECT_EQ(backend.LastFocus(), a.hwnd);
    // Setting focus to the window that already has it is not a move.
    SetFocus(a.hwnd);
    EXPECT_EQ(backend.FocusChanges(), before + 1) << "no move, nothing to tell";
    SetFocus(b.hwnd);
    EXPECT_EQ(backend.LastFocus(), b.hwnd);
    EXPECT_EQ(a.Of(WM_KILLFOCUS).size(), 1u);
    EXPECT_EQ(b.Of(WM_SETFOCUS).size(), 1u);
    SetFocus(nullptr);
    EXPECT_EQ(backend.LastFocus(), nullptr);
    // Three moves: to a, to b, and away to nothing.
    EXPECT_EQ(backend.FocusChanges(), before + 3);
}

TEST_F(WindowTest, InputGoesToTheCaptureWindowAndSetCursorComesFirstOtherwise) {
    std::vector<Received> log;
    RecordingWindow a({.rect = {100, 100, 300, 200}, .log = &log});
    RecordingWindow b({.rect = {400, 100, 600, 200}, .log = &log});
    // Delivers whatever is queued and returns the log so far, leaving it empty for the next step.
    auto taken = [&] {
        PumpPending();
        auto copy = log;
        log.clear();
        return copy;
    };

    taken(); // what creation sent
    // (10, 20) is in b's client coordinates.
    platform::DeliverMouseMove(b.hwnd, 10, 20);
    auto received = taken();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].window, b.hwnd);
    EXPECT_EQ(received[0].message, WM_SETCURSOR);
    EXPECT_EQ(received[0].wParam, reinterpret_cast<WPARAM>(b.hwnd));
    // WM_SETCURSOR names the window under the mouse, the hit-test result and the mouse message
    // that caused it.
    EXPECT_EQ(received[0].lParam, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(received[1].message, WM_MOUSEMOVE);
    EXPECT_EQ(received[1].lParam, MAKELPARAM(10, 20));

    SetCapture(a.hwnd);
    // The release happens over b at 10, 20, which is 410, 120 on screen. With the capture held by
    // a, whose client origin is 100, 100, that becomes 310, 20.
    platform::DeliverMouseButton(b.hwnd, MouseButton::Left, false, 10, 20, 0);
    received = taken();
    ASSERT_EQ(received.size(), 1u) << "no WM_SETCURSOR while captured";
    EXPECT_EQ(received[0].window, a.hwnd);
    EXPECT_EQ(received[0].message, WM_LBUTTONUP);
    EXPECT_EQ(received[0].lParam, MAKELPARAM(310, 20)) << "in the capture window's coordinates";

    ReleaseCapture();
    // Wheel messages carry screen coordinates: a's origin of 100, 100 plus 10, 20 gives 110, 120.
    platform::DeliverMouseWheel(a.hwnd, 10, 20, -WHEEL_DELTA);
    received = taken();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(received[0].lParam, MAKELPARAM(110, 120)) << "on screen";
    // The wheel delta is the signed high word of wParam.
    EXPECT_EQ(static_cast<short>(HIWORD(received[0].wParam)), -WHEEL_DELTA);

    // While disabled, a receives neither the button press nor the key.
    EnableWindow(a.hwnd, FALSE);
    platform::DeliverMouseButton(a.hwnd, MouseButton::Left, true, 10, 20, 0);
    platform::DeliverKey(a.hwnd, VK_RETURN, true);
    EXPECT_TRUE(taken().empty()) << "a disabled window takes no input";
}

} // namespace
