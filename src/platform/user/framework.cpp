/*
 * Binds window objects to windows and drives dialogs and the application's message loop. CreateEx
 * installs a creation hook so that Bind runs before WM_CREATE. Bind stores the object in a window
 * property and swaps the window procedure for FrameworkProcedure, keeping the old one for
 * DefWindowProc. FrameworkProcedure routes each message to the virtual WindowProc. On WM_NCDESTROY
 * it unbinds, posts WM_QUIT if the object is the application's main window, then calls
 * PostNcDestroy. CDialog adds a centred popup and its own modal loop on top of this. CWinApp keeps
 * one process-wide pointer to the first instance.
 */
#include "platform/user/framework.h"

#include "platform/user/window_internal.h"

#include <mutex>
#include <set>
#include <string>

namespace {

// The property under which Bind stores the object pointer; FromHandle reads it back.
constexpr const wchar_t* objectProperty = L"pathmere.CWnd";

// Set by the first CWinApp constructed and cleared only by that one's destructor, so later
// instances never become current.
CWinApp* currentApp = nullptr;

LPCWSTR DialogClass() {
    // Registered once, on first use, through the function-local static.
    static LPCWSTR name = CWnd::RegisterWndClass(CS_DBLCLKS, LoadCursorW(nullptr, IDC_ARROW));
    return name;
}

} // namespace

CWnd::~CWnd() {
    if (!hwnd || !::IsWindow(hwnd))
        return;
    HWND window = hwnd;
    // Read before Unbind, which clears hwnd but leaves classProcedure alone.
    WNDPROC original = classProcedure;
    Unbind();
    // Procedures that subclassed the window may belong to members that are gone already.
    ::SetWindowLongPtrW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    ::DestroyWindow(window);
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId, LPVOID parameter) {
    // An object binds to at most one window.
    if (hwnd)
        return FALSE;
    if (!className)
        className = RegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW));
    // Bound before WM_CREATE, so that the object sees its window's first message.
    platform::detail::SetCreationHook(&CWnd::Bind, this);
    HWND created = ::CreateWindowExW(exStyle, className, windowName, style, x, y, width, height,
                                     parent, menuOrId, nullptr, parameter);
    // The hook is cleared whether or not creation succeeded, so later windows are not bound to
    // this object.
    platform::detail::SetCreationHook(nullptr, nullptr);
    return created != nullptr;
}

BOOL CWnd::DestroyWindow() {
    return ::DestroyWindow(hwnd);
}

CWnd* CWnd::FromHandle(HWND window) {
    return static_cast<CWnd*>(::GetPropW(window, objectProperty));
}

LPCWSTR CWnd::RegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
    static std::mutex mutex;
    static std::set<std::wstring> names; // the returned pointers stay valid
    // The name encodes all four attributes, so equal arguments share one class: style 3 with null
    // handles gives "Pathmere:3:0:0:0".
    std::wstring name = L"Pathmere:" + std::to_wstring(classStyle) + L":" +
                        std::to_wstring(reinterpret_cast<std::uintptr_t>(cursor)) + L":" +
                        std::to_wstring(reinterpret_cast<std::uintptr_t>(background)) + L":" +
                        std::to_wstring(reinterpret_cast<std::uintptr_t>(icon));
    std::lock_guard lock(mutex);
    auto [entry, added] = names.insert(name);
    if (added) {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = classStyle;
        windowClass.lpfnWndProc = DefWindowProcW; // the framework binds each window itself
        windowClass.hCursor = cursor;
        windowClass.hbrBackground = background;
        windowClass.hIcon = icon;
        windowClass.lpszClassName = entry->c_str();
        RegisterClassExW(&windowClass);
    }
    return entry->c_str();
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // classProcedure is null before binding, and the system default procedure stands in then.
    return ::CallWindowProcW(classProcedure ? classProcedure : DefWindowProcW, hwnd, message,
                             wParam, lParam);
}

void CWnd::Bind(HWND window, void* object) {
    auto* self = static_cast<CWnd*>(object);
    self->hwnd = window;
    ::SetPropW(window, objectProperty, self);
    // SetWindowLongPtrW returns the previous procedure, which is kept for DefWindowProc and
    // restored by the destructor.
    self->classProcedure = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&FrameworkProcedure)));
}

void CWnd::Unbind() {
    ::RemovePropW(hwnd, objectProperty);
    hwnd = nullptr;
}

LRESULT CWnd::FrameworkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* self = FromHandle(window);
    if (!self)
        return ::DefWindowProcW(window, message, wParam, lParam);
    // WindowProc runs before unbinding, so the object still handles WM_NCDESTROY itself.
    LRESULT result = self->WindowProc(message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        self->Unbind();
        // This is how destroying the main window's window ends CWinApp::Run.
        if (CWinApp* app = CWinApp::Current(); app && app->GetMainWnd() == self)
            ::PostQuitMessage(0);
        // Called last; nothing after it here touches self.
        self->PostNcDestroy();
    }
    return result;
}

CDialog::CDialog(UINT templateId, CWnd* parent, SIZE size)
    : templateId(templateId), parent(parent), size(size) {}

BOOL CDialog::CreateDialogWindow() {
    HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    // This centres the dialog: a 300x150 dialog on a 1920x1080 screen goes to (810, 465).
    int x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    // Reset on every creation, so one dialog object can be shown again.
    ended = false;
    result = -1;
    if (!CreateEx(0, DialogClass(), L"", WS_POPUP | WS_SYSMENU, x, y, size.cx, size.cy, owner,
                  nullptr))
        return FALSE;
    // Sent before DoModal shows the window, so OnInitDialog can already end the dialog.
    SendMessage(WM_INITDIALOG);
    // hwnd is checked again because handling WM_INITDIALOG may have destroyed the window.
    return GetSafeHwnd() != nullptr;
}

BOOL CDialog::Create(UINT id, CWnd* parentWindow) {
    templateId = id;
    if (parentWindow)
        parent = parentWindow;
    modal = false;
    return CreateDialogWindow();
}

INT_PTR CDialog::DoModal() {
    modal = true;
    if (!CreateDialogWindow()) {
        modal = false;
        return -1;
    }
    HWND window = GetSafeHwnd();
    HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
    // Only an owner that was enabled gets disabled and later re-enabled; one disabled by someone
    // else stays disabled.
    bool disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner)
        ::EnableWindow(owner, FALSE);
    // A dialog ended during WM_INITDIALOG is never shown.
    if (!ended) {
        ShowWindow(SW_SHOW);
        ::SetFocus(window);
    }
    MSG msg;
    // The loop also stops when the window is destroyed without EndDialog.
    while (!ended && ::IsWindow(window)) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // GetMessageW consumed the WM_QUIT; posting it again lets the outer loop see it with the
        // same exit code.
        if (got == 0) {
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1)
            break;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    if (disableOwner) {
        ::EnableWindow(owner, TRUE);
        ::SetFocus(owner);
    }
    modal = false;
    // -1 when the loop stopped without EndDialog.
    int outcome = ended ? result : -1;
    DestroyWindow();
    return outcome;
}

void CDialog::EndDialog(int dialogResult) {
    result = dialogResult;
    ended = true;
    // A modal dialog is not hidden here; DoModal destroys it once its loop sees ended.
    if (!modal)
        ShowWindow(SW_HIDE);
}

LRESULT CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE || wParam == VK_RETURN) {
            // Escape cancels and Enter confirms.
            wParam == VK_ESCAPE ? OnCancel() : OnOK();
            return 0;
        }
        break;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // IDCANCEL cancels; IDOK confirms.
            LOWORD(wParam) == IDCANCEL ? OnCancel() : OnOK();
            return 0;
        }
        break;
    case WM_CLOSE:
        OnCancel();
        return 0;
    }
    return CWnd::WindowProc(message, wParam, lParam);
}

CWinApp::CWinApp() {
    if (!currentApp)
        currentApp = this;
}

CWinApp::~CWinApp() {
    // The main window object goes first, and its destructor destroys the window if it still
    // exists.
    mainWnd.reset();
    if (currentApp == this)
        currentApp = nullptr;
}

CWinApp* CWinApp::Current() {
    return currentApp;
}

void CWinApp::SetMainWnd(std::unique_ptr<CWnd> window) {
    mainWnd = std::move(window);
}

int CWinApp::Run() {
    MSG msg;
    for (;;) {
        BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT's wParam carries the PostQuitMessage code, which the default ExitInstance
            // returns.
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // A GetMessageW error also ends the loop, and quitCode keeps its previous value.
        if (got == -1)
            break;
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return ExitInstance();
}

namespace platform {

int RunApplication(CWinApp& app) {
    // ExitInstance runs on both paths, because Run calls it after its loop.
    return app.InitInstance() ? app.Run() : app.ExitInstance();
}

} // namespace platform
