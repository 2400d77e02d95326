// What a window that hosts toolkit controls hears from them. A host overrides the
// notifications it acts on; every other one keeps its empty default.
#pragma once

namespace pathmere {

class CUIControl;

class IUIControl {
public:
    virtual void OnControlRButtonDown(CUIControl*) {}
    virtual void Reserved1(void*) {}
    virtual void OnControlClick(CUIControl*) {}
    virtual void OnControlDblClick(CUIControl*) {}
    virtual void OnControlMouseEnter(CUIControl*) {}
    virtual void OnControlMouseLeave(CUIControl*) {}
    virtual void OnControlCheck(CUIControl*) {}
    virtual int Reserved7(void*) { return -1; }
    virtual void Reserved8(void*) {}
    virtual void Reserved9(void*, void*) {}

protected:
    // Hosts are never deleted through this interface, so it adds no destructor slot.
    ~IUIControl() = default;
};

} // namespace pathmere
