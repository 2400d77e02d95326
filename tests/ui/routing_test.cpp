// Mouse messages sent to a real host window, routed by its manager to the controls.
#include "support/ui_toolkit.h"
#include "ui/uibutton.h"
#include "ui/uicontrol.h"
#include "ui/uiprogress.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace testing_support;
using pathmere::CUIButton;
using pathmere::CUIControl;
using pathmere::CUIProgress;

// Both buttons lie in the 100 x 60 host window. inFirst and inSecond are inside the first and
// second button, and outside is below both but still in the window.
constexpr RECT firstButton{10, 10, 50, 30};
constexpr RECT secondButton{60, 10, 90, 30};
constexpr POINT inFirst{30, 20};
constexpr POINT inSecond{75, 20};
constexpr POINT outside{80, 50};

// One mouse message and the client point it is sent at.
struct Step {
    UINT message;
    POINT at;
};

// Each case builds a new host with buttons 1 and 2 and compares the event strings the host
// recorded. In the double-click case the WM_LBUTTONDBLCLK gives "dblclick 1" and its release adds
// no second click. When a second press replaces the first, only the button under the last press
// and release clicks.
TEST(CUIManager, LeftButtonSequencesClickOnlyWhenPressedAndReleasedInside) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> events;
    } cases[] = {
        {"press and release inside",
         {{WM_LBUTTONDOWN, inFirst}, {WM_LBUTTONUP, inFirst}},
         {"click 1"}},
        {"press and release outside", {{WM_LBUTTONDOWN, outside}, {WM_LBUTTONUP, outside}}, {}},
        {"dragged off before the release",
         {{WM_LBUTTONDOWN, inFirst}, {WM_MOUSEMOVE, outside}, {WM_LBUTTONUP, outside}},
         {}},
        {"double-click",
         {{WM_LBUTTONDOWN, inFirst},
          {WM_LBUTTONUP, inFirst},
          {WM_LBUTTONDBLCLK, inFirst},
          {WM_LBUTTONUP, inFirst}},
         {"click 1", "dblclick 1"}},
        {"release of the first press lost",
         {{WM_LBUTTONDOWN, inFirst}, {WM_LBUTTONDOWN, inSecond}, {WM_LBUTTONUP, inSecond}},
         {"click 2"}},
        {"right press inside", {{WM_RBUTTONDOWN, inFirst}}, {"rdown 1"}},
        {"right press outside", {{WM_RBUTTONDOWN, outside}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWindow host(100, 60);
        CUIButton* buttons[] = {host.Add<CUIButton>(firstButton, 1),
                                host.Add<CUIButton>(secondButton, 2)};
        for (const Step& step : c.steps)
            host.Send(step.message, step.at.x, step.at.y);
        EXPECT_EQ(host.events, c.events);
        // Whatever the sequence, no button may keep the pressed bit afterwards, including after a
        // drag-off or a lost release.
        for (CUIButton* button : buttons)
            EXPECT_FALSE(button->GetState() & pathmere::UISTATE_PRESSED) << button->GetId();
    }
}

// The buttons overlap on x 20-50, so (30, 20) hits both. Button 2 is added later and is expected
// to win while it is enabled and visible.
TEST(CUIManager, DisabledOrHiddenTopControlLetsTheOneBeneathTakeThePress) {
    struct Case {
        const char* name;
        std::function<void(CUIControl&)> change;
        std::string event;
    } cases[] = {
        {"top enabled", [](CUIControl&) {}, "click 2"},
        {"top disabled", [](CUIControl& top) { top.SetEnabled(FALSE); }, "click 1"},
        {"top hidden", [](CUIControl& top) { top.SetVisible(FALSE); }, "click 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWindow host(100, 60);
        host.Add<CUIButton>({10, 10, 50, 30}, 1);
        c.change(*host.Add<CUIButton>({20, 10, 60, 30}, 2));
        host.Send(WM_LBUTTONDOWN, 30, 20);
        host.Send(WM_LBUTTONUP, 30, 20);
        EXPECT_EQ(host.events, std::vector<std::string>{c.event});
    }
}

// A press not taken by a button, whether on a plain control or on empty space, is expected to post
// exactly one system command of 0xF012 and leave capture unset. A press taken by a button keeps
// capture on the host instead. The window takes focus in every case, and no case records an event.
TEST(CUIManager, PressThatNoButtonTakesMovesTheWindow) {
    struct Case {
        const char* name;
        bool button;
        bool dragMove;
        POINT at;
        bool moves;
    } cases[] = {
        {"picture", false, true, inFirst, true},
        {"empty space", false, true, outside, true},
        {"button", true, true, inFirst, false},
        {"picture without drag move", false, false, inFirst, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostWindow host(100, 60);
        host.manager.SetDragMove(c.dragMove);
        if (c.button)
            host.Add<CUIButton>(firstButton, 1);
        else
            host.Add<CUIControl>(firstButton, 1);
        host.Send(WM_LBUTTONDOWN, c.at.x, c.at.y);
        EXPECT_EQ(GetFocus(), host.hwnd);
        EXPECT_EQ(GetCapture(), c.moves ? nullptr : host.hwnd);
        EXPECT_EQ(host.sysCommands, c.moves ? std::vector<WPARAM>{0xF012} : std::vector<WPARAM>{});
        EXPECT_TRUE(host.events.empty());
        // Capture belongs to the thread, not to the host, so it is dropped before the next case
        // builds its own window.
        ReleaseCapture();
    }
}

// The steps share one host and run in order, so each expected colour depends on the steps before
// it. A press keeps the hover cell even after the pointer leaves, and releasing outside restores
// the normal cell without producing a click, as the final empty-events check confirms.
TEST(CUIManager, ButtonShowsItsHoverCellWhileHoveredOrPressed) {
    constexpr std::uint32_t normal = 0xFF00A000;
    constexpr std::uint32_t hover = 0xFF2040C0;
    HostWindow host(100, 60);
    auto* button = host.Add<CUIButton>(firstButton, 1);
    button->SetImage(
        MakeImage(20, 10, [](int x, int) { return x < 10 ? normal : hover; }).release());
    button->SetNormalRect({0, 0, 10, 10});
    button->SetHoverRect({10, 0, 20, 10});
    const struct {
        const char* name;
        Step step;
        std::uint32_t colour;
    } steps[] = {
        {"at rest", {WM_NULL, {}}, normal},
        {"pointer over it", {WM_MOUSEMOVE, inFirst}, hover},
        {"pointer gone", {WM_MOUSEMOVE, outside}, normal},
        {"pointer back", {WM_MOUSEMOVE, inFirst}, hover},
        {"pressed", {WM_LBUTTONDOWN, inFirst}, hover},
        {"dragged off while pressed", {WM_MOUSEMOVE, outside}, hover},
        {"released outside", {WM_LBUTTONUP, outside}, normal},
        {"pointer over it again", {WM_MOUSEMOVE, inFirst}, hover},
        {"pointer left the window", {WM_MOUSELEAVE, {}}, normal},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // WM_NULL marks a step that only paints, to see the button at rest.
        if (s.step.message != WM_NULL)
            host.Send(s.step.message, s.step.at.x, s.step.at.y);
        Canvas canvas(100, 60);
        host.manager.Paint(canvas.Dc());
        EXPECT_TRUE(Near(canvas.Pixel(inFirst.x, inFirst.y), s.colour))
            << Hex(canvas.Pixel(inFirst.x, inFirst.y));
    }
    EXPECT_TRUE(host.events.empty());
}

// Three controls are stacked: a background covering the whole window, a disabled button, and a
// hidden control on top. At inFirst the hidden control is skipped and the disabled button's cursor
// id is expected to show as IDC_HAND. Outside the button, the background control sets no cursor id
// and gives IDC_ARROW, as does a point beyond the window.
TEST(CUIManager, CursorComesFromTheTopVisibleControlEvenWhenDisabled) {
    HostWindow host(100, 60);
    host.Add<CUIControl>({0, 0, 100, 60}, 1);
    auto* button = host.Add<CUIButton>(firstButton, 2);
    button->SetCursorId(32649);
    button->SetEnabled(FALSE);
    auto* hidden = host.Add<CUIControl>(firstButton, 3);
    hidden->SetCursorId(32644);
    hidden->SetVisible(FALSE);
    const struct {
        POINT at;
        LPCWSTR cursor;
    } cases[] = {{inFirst, IDC_HAND}, {outside, IDC_ARROW}, {{300, 300}, IDC_ARROW}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at.x);
        // The cursor is reset to a third shape first, so a call that leaves the cursor unchanged
        // cannot pass by accident.
        SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
        host.manager.UpdateCursor(c.at);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor));
    }
}

// Repaints are counted as the change in the host's paint count across each setter. The cases run
// in order on one label, so each "again" case repeats the value set just before it. Text
// comparison is case-sensitive. The layout, colour, null-image and empty-path setters are expected
// to cause no repaint at all.
TEST(CUIControl, SettersRepaintOnlyWhatChanges) {
    HostWindow host(100, 60);
    auto* label = host.Add<CUIControl>(firstButton, 1);
    const struct {
        const char* name;
        std::function<void()> set;
        int repaints;
    } cases[] = {
        {"new text", [&] { label->SetText(L"Free"); }, 1},
        {"same text", [&] { label->SetText(L"Free"); }, 0},
        {"text differing in case", [&] { label->SetText(L"FREE"); }, 1},
        {"new text colour", [&] { label->SetTextColor(0xFFFF0000); }, 1},
        {"same text colour", [&] { label->SetTextColor(0xFFFF0000); }, 0},
        {"hidden", [&] { label->SetVisible(FALSE); }, 1},
        {"hidden again", [&] { label->SetVisible(FALSE); }, 0},
        {"disabled", [&] { label->SetEnabled(FALSE); }, 1},
        {"disabled again", [&] { label->SetEnabled(FALSE); }, 0},
        {"checked", [&] { label->SetCheck(TRUE); }, 1},
        {"checked again", [&] { label->SetCheck(TRUE); }, 0},
        {"layout and colours",
         [&] {
             label->SetFontSize(20);
             label->SetBkColor(0xFF00FF00);
             label->SetTextPadding({1, 1, 1, 1});
             label->SetTextFormat(pathmere::UITEXT_CENTER);
             label->SetMargins({2, 2, 2, 2});
             label->SetRect(secondButton);
         },
         0},
        {"null image", [&] { label->SetImage(nullptr); }, 0},
        {"empty image path", [&] { label->SetImageFile(L""); }, 0},
    };
    int before = host.PaintCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        const int now = host.PaintCount();
        EXPECT_EQ(now - before, c.repaints);
        before = now;
    }
    // The label was also hidden, yet the expected state holds only the disabled and checked bits,
    // so visibility is not part of GetState.
    EXPECT_EQ(label->GetState(), pathmere::UISTATE_DISABLED | pathmere::UISTATE_CHECKED);
}

// Positions are clamped to 0-100 (150 stores 100, -5 stores 0). A repaint follows only when the
// stored value changes, so setting 100 after a clamped 150 repaints nothing.
TEST(CUIProgress, SetPosClampsAndRepaintsOnlyOnChange) {
    HostWindow host(200, 20);
    auto* bar = host.Add<CUIProgress>({0, 0, 200, 4}, 1);
    const struct {
        int set;
        int stored;
        int repaints;
    } cases[] = {{150, 100, 1}, {100, 100, 0}, {-5, 0, 1}, {0, 0, 0}, {42, 42, 1}};
    int before = host.PaintCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        bar->SetPos(c.set);
        EXPECT_EQ(bar->GetPos(), c.stored);
        const int now = host.PaintCount();
        EXPECT_EQ(now - before, c.repaints);
        before = now;
    }
}

TEST(CUIControl, SetCheckNotifiesEachChangeOnce) {
    HostWindow host(100, 60);
    auto* box = host.Add<CUIControl>(firstButton, 5);
    // Repeated values are expected to produce no event, so four calls give two notifications.
    for (BOOL on : {TRUE, TRUE, FALSE, FALSE})
        box->SetCheck(on);
    // The host already sees the new state when it is told.
    EXPECT_EQ(host.events, (std::vector<std::string>{"check 5 on", "check 5 off"}));
}

} // namespace
