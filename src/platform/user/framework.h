// The application framework the installer's classes derive from: the application object
// with its message loop, window objects bound to windows, and dialogs, modeless or modal.
#pragma once

#include "platform/user/window.h"

#include <memory>

// A window object. Once CreateEx has made its window, every message of the window reaches
// WindowProc, including those that other procedures subclassing the window pass on.
class CWnd {
public:
    CWnd() = default;
    // Destroys a window that still exists, without running this object's handlers (the
    // derived parts are gone by then).
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // Creates the window and binds it to this object. A null class name takes the
    // framework's plain class (arrow cursor); the binding is a window property, so
    // GWL_USERDATA stays free for others.
    BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId, LPVOID parameter = nullptr);
    BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return hwnd; }
    operator HWND() const { return hwnd; }
    // The object bound to a window, or null.
    static CWnd* FromHandle(HWND window);
    // A window class with these attributes, registered on first use; returns its name.
    static LPCWSTR RegisterWndClass(UINT classStyle, HCURSOR cursor = nullptr,
                                    HBRUSH background = nullptr, HICON icon = nullptr);

    BOOL ShowWindow(int command) { return ::ShowWindow(hwnd, command); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(hwnd); }
    void Invalidate(BOOL erase = TRUE) { ::InvalidateRect(hwnd, nullptr, erase); }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::PostMessageW(hwnd, message, wParam, lParam);
    }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(hwnd, message, wParam, lParam);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC function = nullptr) {
        return ::SetTimer(hwnd, id, elapse, function);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(hwnd, id); }

protected:
    // Every message of the window. The default hands it to DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // What the window did before the object was bound: its class's procedure.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // After WM_NCDESTROY, when the object has no window any more.
    virtual void PostNcDestroy() {}

private:
    static LRESULT FrameworkProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static void Bind(HWND window, void* object);
    void Unbind();

    HWND hwnd = nullptr;
    WNDPROC classProcedure = nullptr;
};

// A dialog: a popup window of a given size (no template is read; the id only names it).
// Escape and Enter reaching the dialog call OnCancel and OnOK, which end it with IDCANCEL
// and IDOK; so does WM_CLOSE (OnCancel).
class CDialog : public CWnd {
public:
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr, SIZE size = {300, 150});

    // Modeless: creates the window hidden (shown with ShowWindow) and returns at once.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Modal: creates and shows the window with its owner disabled, runs a message loop
    // until EndDialog, destroys the window and returns EndDialog's result; -1 when the
    // window could not be made or went away on its own. A WM_QUIT ends the loop and is
    // passed on to the loop outside.
    INT_PTR DoModal();
    // Ends a modal loop with `result`; a modeless dialog is hidden.
    void EndDialog(int result);
    UINT GetTemplateId() const { return templateId; }

protected:
    // WM_INITDIALOG, after the window exists and before it is shown.
    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    BOOL CreateDialogWindow();

    UINT templateId;
    CWnd* parent;
    SIZE size;
    bool modal = false;
    bool ended = false;
    int result = -1;
};

// The application: one per process. platform::RunApplication drives it.
class CWinApp {
public:
    CWinApp();
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    virtual BOOL InitInstance() { return TRUE; }
    // The message loop: runs until WM_QUIT, then returns ExitInstance().
    virtual int Run();
    // The default returns WM_QUIT's exit code.
    virtual int ExitInstance() { return quitCode; }

    // The application owns its main window object; destroying the window ends Run.
    void SetMainWnd(std::unique_ptr<CWnd> window);
    CWnd* GetMainWnd() const { return mainWnd.get(); }
    static CWinApp* Current();

protected:
    int quitCode = 0;

private:
    std::unique_ptr<CWnd> mainWnd;
};

namespace platform {

// The program's life: InitInstance, then Run when it succeeded, else ExitInstance.
int RunApplication(CWinApp& app);

} // namespace platform
