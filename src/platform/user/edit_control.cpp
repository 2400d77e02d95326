// The "EDIT" window class. The text lives in the window's own text; the procedure keeps
// the font it is given and tells the window backend of every change it must show.
#include "platform/user/edit_control.h"

#include "platform/backend/window_backend.h"
#include "platform/gdi/fonts.h"

#include <map>
#include <mutex>

namespace {

// Every edit control, with the font it was given; an entry lives from WM_CREATE to
// WM_NCDESTROY.
std::mutex editMutex;
std::map<HWND, HFONT> editFonts;

ATOM editAtom = 0;

bool IsEdit(HWND window) {
    std::lock_guard lock(editMutex);
    return editFonts.contains(window);
}

void NotifyChange(HWND edit) {
    HWND parent = GetParent(edit);
    if (!parent)
        return;
    auto id = static_cast<int>(GetWindowLongPtrW(edit, GWL_ID));
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
}

void TellBackendMoved(HWND edit) {
    RECT screen{};
    GetWindowRect(edit, &screen);
    platform::CurrentWindowBackend().EditMoved(edit, screen);
}

LRESULT EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        {
            std::lock_guard lock(editMutex);
            editFonts[edit] = nullptr;
        }
        platform::CurrentWindowBackend().EditCreated(edit);
        break;
    }
    case WM_NCDESTROY: {
        {
            std::lock_guard lock(editMutex);
            editFonts.erase(edit);
        }
        platform::CurrentWindowBackend().EditDestroyed(edit);
        break;
    }
    case WM_MOVE:
    case WM_SIZE:
        TellBackendMoved(edit);
        break;
    case WM_SHOWWINDOW:
        platform::CurrentWindowBackend().EditShown(edit, wParam != 0);
        break;
    case WM_SETTEXT: {
        // An edit control reports every change of its text, also one made by its program.
        LRESULT result = DefWindowProcW(edit, message, wParam, lParam);
        if (result) {
            platform::CurrentWindowBackend().EditTextChanged(
                edit, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
            NotifyChange(edit);
        }
        return result;
    }
    case WM_SETFONT: {
        auto font = reinterpret_cast<HFONT>(wParam);
        {
            std::lock_guard lock(editMutex);
            editFonts[edit] = font;
        }
        platform::CurrentWindowBackend().EditFontChanged(edit, font);
        if (LOWORD(static_cast<std::uintptr_t>(lParam)))
            InvalidateRect(edit, nullptr, TRUE);
        return 0;
    }
    case WM_GETFONT: {
        std::lock_guard lock(editMutex);
        auto found = editFonts.find(edit);
        return found == editFonts.end() ? 0 : reinterpret_cast<LRESULT>(found->second);
    }
    }
    return DefWindowProcW(edit, message, wParam, lParam);
}

} // namespace

namespace platform {

bool RegisterNativeControlClasses() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (editAtom)
        return true;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = EditProcedure;
    windowClass.lpszClassName = WC_EDITW;
    editAtom = RegisterClassExW(&windowClass);
    return editAtom != 0;
}

void EditTextTyped(HWND edit, const std::wstring& text) {
    if (!IsEdit(edit))
        return;
    // The default procedure stores the text without the WM_SETTEXT a program would send.
    DefWindowProcW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    NotifyChange(edit);
}

} // namespace platform
