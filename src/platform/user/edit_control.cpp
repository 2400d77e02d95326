// The "EDIT" window class and the fonts it is given. The text lives in the window's own
// text, so GetWindowTextW reads it as for any window; the display backend mirrors it in a
// native entry widget.
#include "platform/host/last_error.h"
#include "platform/user/native_controls.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace {

std::mutex fontMutex;
std::map<HFONT, platform::FontInfo> fonts;
std::uintptr_t nextFont = 0x4F000;

// Every edit control, with the font it was given; an entry lives from WM_CREATE to
// WM_NCDESTROY.
std::mutex editMutex;
std::map<HWND, HFONT> editFonts;

ATOM editAtom = 0;

void NotifyChange(HWND edit) {
    HWND parent = GetParent(edit);
    if (!parent)
        return;
    auto id = static_cast<int>(GetWindowLongPtrW(edit, GWL_ID));
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(edit));
}

LRESULT EditProcedure(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE: {
        std::lock_guard lock(editMutex);
        editFonts[edit] = nullptr;
        break;
    }
    case WM_NCDESTROY: {
        std::lock_guard lock(editMutex);
        editFonts.erase(edit);
        break;
    }
    case WM_SETTEXT: {
        // An edit control reports every change of its text, also one made by its program.
        LRESULT result = DefWindowProcW(edit, message, wParam, lParam);
        if (result)
            NotifyChange(edit);
        return result;
    }
    case WM_SETFONT: {
        {
            std::lock_guard lock(editMutex);
            editFonts[edit] = reinterpret_cast<HFONT>(wParam);
        }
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

HFONT CreateFontIndirectW(const LOGFONTW* font) {
    if (!font) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    platform::FontInfo info;
    const WCHAR* faceEnd = std::find(font->lfFaceName, font->lfFaceName + LF_FACESIZE, L'\0');
    info.family.assign(font->lfFaceName, faceEnd);
    // A cell height includes the internal leading; the em is taken as the same size, which
    // is close for the UI fonts and never makes text larger than asked.
    info.pixelHeight = font->lfHeight < 0 ? -font->lfHeight : font->lfHeight;
    info.weight = font->lfWeight == FW_DONTCARE ? FW_NORMAL : font->lfWeight;
    info.italic = font->lfItalic != 0;
    std::lock_guard lock(fontMutex);
    auto handle = reinterpret_cast<HFONT>(nextFont);
    nextFont += 0x10;
    fonts.emplace(handle, std::move(info));
    return handle;
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName) {
    LOGFONTW font{height,
                  width,
                  escapement,
                  orientation,
                  weight,
                  static_cast<BYTE>(italic),
                  static_cast<BYTE>(underline),
                  static_cast<BYTE>(strikeOut),
                  static_cast<BYTE>(charSet),
                  static_cast<BYTE>(outPrecision),
                  static_cast<BYTE>(clipPrecision),
                  static_cast<BYTE>(quality),
                  static_cast<BYTE>(pitchAndFamily),
                  {}};
    if (faceName) {
        std::wstring_view face(faceName);
        std::copy_n(face.begin(), std::min<std::size_t>(face.size(), LF_FACESIZE - 1),
                    font.lfFaceName);
    }
    return CreateFontIndirectW(&font);
}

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

bool FontInfoOf(HFONT font, FontInfo* info) {
    std::lock_guard lock(fontMutex);
    auto found = fonts.find(font);
    if (found == fonts.end())
        return false;
    if (info)
        *info = found->second;
    return true;
}

bool DeleteFontObject(HGDIOBJ object) {
    std::lock_guard lock(fontMutex);
    return fonts.erase(static_cast<HFONT>(object)) != 0;
}

bool IsEditControl(HWND window) {
    std::lock_guard lock(editMutex);
    return editFonts.contains(window);
}

HFONT EditControlFont(HWND edit) {
    std::lock_guard lock(editMutex);
    auto found = editFonts.find(edit);
    return found == editFonts.end() ? nullptr : found->second;
}

void EditTextTyped(HWND edit, const std::wstring& text) {
    if (!IsEditControl(edit))
        return;
    // The default procedure stores the text without the WM_SETTEXT a program would send.
    DefWindowProcW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    NotifyChange(edit);
}

} // namespace platform
