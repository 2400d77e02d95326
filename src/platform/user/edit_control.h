// The single-line edit control, window class "EDIT". Its text is the window's own text, so
// GetWindowTextW reads it as for any window; its font is a GDI font (gdi/fonts.h) given
// with WM_SETFONT. The control keeps its state without a display and tells the window
// backend what to show (WindowBackend's Edit calls); a display backend shows it as an
// input widget of its own.
#pragma once

#include "platform/user/window.h"

#include <string>

constexpr UINT WM_GETFONT = 0x0031;
constexpr WORD EN_CHANGE = 0x0300;
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_READONLY = 0x0800;
#define WC_EDITW L"Edit"

namespace platform {

// Registers the window class "EDIT" (idempotent; the display backend's installation does
// it too). False only when a class of that name exists that is not ours.
bool RegisterNativeControlClasses();

// The user changed the text on screen: the edit takes it and notifies its parent, as when
// the user types into a Windows edit control (no WM_SETTEXT comes through the procedure,
// and the backend, which the text came from, is not told).
void EditTextTyped(HWND edit, const std::wstring& text);

} // namespace platform
