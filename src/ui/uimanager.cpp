/*
 * Subclasses a host window and turns its timer, mouse and leave messages into calls on the
 * controls added to it. Attach swaps in WindowProcedure and stores the manager as the window's
 * user data; each message is routed to the controls first and then passed on to the previous
 * procedure. Hit tests walk the controls from last added to first, so later ones lie on top, while
 * Paint draws them first to last. hot is the control under the pointer, and captured is the one
 * holding a press until its release.
 */
#include "ui/uimanager.h"

namespace pathmere {

namespace {

POINT PointOf(LPARAM lParam) {
    return {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
}

} // namespace

CUIManager::~CUIManager() {
    hot = nullptr;
    captured = nullptr;
    controls.clear();
}

void CUIManager::Attach(HWND window) {
    hwnd = window;
    // A window without a procedure is not subclassed, but hwnd is still kept so InvalidateArea
    // reaches it.
    if (!GetWindowLongPtrW(window, GWL_WNDPROC))
        return;
    previousProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CUIManager::WindowProcedure)));
    // Until the user data is set, WindowProcedure finds no manager and hands messages to
    // DefWindowProcW.
    SetWindowLongPtrW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

void CUIManager::AddControl(CUIControl* control) {
    if (!control)
        return;
    // This back pointer is how a control's Invalidate reaches InvalidateArea.
    control->manager = this;
    controls.emplace_back(control);
}

void CUIManager::Paint(HDC dc) {
    for (const auto& control : controls) {
        if (control->IsVisible())
            control->Draw(dc);
    }
}

void CUIManager::UpdateCursor(POINT point) {
    // Unlike input, the cursor also comes from disabled controls: a disabled button
    // still shows its hand.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        CUIControl& control = **it;
        if (control.IsVisible() && RectContains(control.GetRect(), point.x, point.y)) {
            control.OnSetCursor();
            return;
        }
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

void CUIManager::InvalidateArea(const RECT& area) {
    if (hwnd)
        InvalidateRect(hwnd, &area, TRUE);
}

LRESULT CUIManager::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* manager = reinterpret_cast<CUIManager*>(GetWindowLongPtrW(window, GWL_USERDATA));
    if (!manager)
        return DefWindowProcW(window, message, wParam, lParam);
    // Read before routing: a host may destroy itself, and its manager, in a notification.
    const WNDPROC previous = manager->previousProcedure;
    manager->HandleMessage(message, wParam, lParam);
    // Every message still goes on to the previous procedure, so the host also sees the messages it
    // handles itself.
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

void CUIManager::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_TIMER:
        for (auto it = controls.rbegin(); it != controls.rend(); ++it)
            (*it)->OnTimer(wParam);
        break;
    case WM_MOUSEMOVE:
        RouteMouseMove(PointOf(lParam));
        // The leave request fires once; clearing tracking on WM_MOUSELEAVE lets the next move arm
        // it again.
        if (!tracking) {
            tracking = true;
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
            _TrackMouseEvent(&track);
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        OnPress(PointOf(lParam), message == WM_LBUTTONDBLCLK);
        break;
    case WM_LBUTTONUP:
        ReleaseCapture();
        RouteRelease(PointOf(lParam));
        break;
    case WM_RBUTTONDOWN: {
        const POINT point = PointOf(lParam);
        if (CUIControl* hit = FindHit(point))
            hit->OnRButtonDown(point.x, point.y);
        break;
    }
    case WM_MOUSEWHEEL: {
        POINT point = PointOf(lParam);
        // Wheel messages carry screen coordinates, unlike the other mouse messages.
        ScreenToClient(hwnd, &point);
        if (hot && FindHit(point))
            hot->OnMouseWheel(LOWORD(wParam), HIWORD(wParam), point.x, point.y);
        break;
    }
    case WM_MOUSELEAVE:
        if (tracking) {
            if (hot)
                hot->OnMouseLeave();
            hot = nullptr;
        }
        tracking = false;
        break;
    default:
        break;
    }
}

CUIControl* CUIManager::FindHit(POINT point) const {
    // Disabled and hidden controls are transparent to the mouse.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        CUIControl* hit = (*it)->HitTest(point);
        // An override of HitTest can return a control other than the one asked, so enabled,
        // visible and position are checked on the result itself.
        if (hit && hit->IsEnabled() && hit->IsVisible() &&
            RectContains(hit->GetRect(), point.x, point.y))
            return hit;
    }
    return nullptr;
}

void CUIManager::RouteMouseMove(POINT point) {
    CUIControl* hit = FindHit(point);
    if (hit) {
        if (hit != hot) {
            if (hot)
                hot->OnMouseLeave();
            hot = hit;
        }
        hot->OnMouseMove(point.x, point.y);
    } else if (hot) {
        hot->OnMouseLeave();
        hot = nullptr;
    }
    // A pressed control keeps its hover look while the pointer is dragged off it.
    if (captured)
        captured->OnMouseMove(point.x, point.y);
}

void CUIManager::OnPress(POINT point, bool doubleClick) {
    SetFocus(hwnd);
    SetCapture(hwnd);
    // A press that lands on no button, with dragMove set, releases capture and lets the system
    // move the window instead.
    if (!RoutePress(point, doubleClick) && dragMove) {
        ReleaseCapture();
        SendMessageW(hwnd, WM_SYSCOMMAND, SC_DRAGMOVE, 0);
    }
}

bool CUIManager::RoutePress(POINT point, bool doubleClick) {
    // A control still captured lost its release; it is released outside everything
    // first, which ends its press without a click.
    if (CUIControl* hit = FindHit(point)) {
        if (captured)
            captured->OnLButtonUp(-1, -1);
        captured = hit;
        if (doubleClick)
            hit->OnLButtonDblClk(point.x, point.y);
        else
            hit->OnLButtonDown(point.x, point.y);
    } else if (captured) {
        captured->OnLButtonUp(-1, -1);
        captured = nullptr;
    }
    // captured is the control just hit, or null, so only a press on a button returns true; a press
    // on a plain control or on no control at all can start a window drag.
    return captured && captured->QueryType(UITYPE_BUTTON);
}

void CUIManager::RouteRelease(POINT point) {
    if (!captured)
        return;
    CUIControl* control = captured;
    control->OnLButtonUp(point.x, point.y);
    // A release outside the control also clears its hover look, since no move may follow to do it.
    if (!control->HitTest(point))
        control->OnMouseLeave();
    captured = nullptr;
}

} // namespace pathmere
