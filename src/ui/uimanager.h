// The manager of a host window's self-drawn controls. It subclasses the host window to
// route mouse input to the controls (the host still sees every message afterwards),
// paints them into a device context the host supplies, and owns them.
#pragma once

#include "platform/windows.h"
// Hosts include this header for the whole toolkit.
#include "ui/pngresource.h"
#include "ui/uibutton.h"
#include "ui/uicontrol.h"
#include "ui/uiprogress.h"

#include <memory>
#include <vector>

namespace pathmere {

class CUIManager {
public:
    CUIManager() = default;
    // Deletes the controls. The subclassing stays, so the host window must be destroyed
    // before its manager.
    virtual ~CUIManager();
    CUIManager(const CUIManager&) = delete;
    CUIManager& operator=(const CUIManager&) = delete;

    // Subclasses `window`, which must leave its GWL_USERDATA slot to the manager.
    void Attach(HWND window);
    // With drag move on, a left press that no button takes moves the host window.
    void SetDragMove(bool on) { dragMove = on; }
    // Takes ownership; the control goes on top of those added before. Null is ignored.
    void AddControl(CUIControl* control);
    void Paint(HDC dc);
    // For the host's WM_SETCURSOR over the client area, `point` in client coordinates.
    void UpdateCursor(POINT point);
    void InvalidateArea(const RECT& area);

private:
    static LRESULT WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    CUIControl* FindHit(POINT point) const;
    void RouteMouseMove(POINT point);
    // Returns whether a button took the press.
    bool RoutePress(POINT point, bool doubleClick);
    void RouteRelease(POINT point);
    void OnPress(POINT point, bool doubleClick);

    std::vector<std::unique_ptr<CUIControl>> controls; // bottom first
    CUIControl* hot = nullptr;
    CUIControl* captured = nullptr;
    HWND hwnd = nullptr;
    WNDPROC previousProcedure = nullptr;
    bool tracking = false;
    bool dragMove = false;
};

} // namespace pathmere
