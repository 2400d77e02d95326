// A toolkit window shown through GTK, driven by run_gui_test.sh under Xvfb. The window is a
// 300 x 200 popup, centred on the screen, with rounded corners and a green background; it
// holds an edit box and one button whose picture is red and turns blue under the pointer.
// It prints "text: <text>" whenever the edit box changes and "clicked" when the button is
// clicked, and then exits with status 0; without a click it gives up after 30 s (status 2).
// A right click on the left half of the background asks a yes/no question in a message box
// (captioned "demo question") and prints "message box: <answer id>"; on the right half it
// opens the folder picker (titled "pick a folder") and prints "folder: <Windows path>" or
// "folder: none". A left press on the background lets the user drag the window ("dragging"
// once the drag has begun); it prints "moved: <x>,<y>" whenever the window moves.
//
// With --never-show the window is made but never shown, as in a silent install: the
// program runs its message loop until a timer ends it, prints "loop ran" and exits 0,
// which must work without any display.
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/graphics.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/resources.h"
#include "platform/shell/folder_picker.h"
#include "platform/user/edit_control.h"
#include "platform/user/native_dialogs.h"
#include "ui/uibutton.h"
#include "ui/uimanager.h"

#include <cairo.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int width = 300;
constexpr int height = 200;
constexpr int editId = 200;
constexpr RECT buttonRect{100, 120, 200, 170};
constexpr std::uint32_t backgroundColour = 0xFF00A000;
constexpr std::uint32_t normalColour = 0xFFFF0000;
constexpr std::uint32_t hoverColour = 0xFF0000FF;
constexpr UINT_PTR giveUpTimer = 1;
constexpr UINT_PTR loopTimer = 2;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The button's sprite: the normal cell on the left, the hover cell on the right.
std::unique_ptr<platform::Image> MakeSprite() {
    const int cellWidth = buttonRect.right - buttonRect.left;
    const int cellHeight = buttonRect.bottom - buttonRect.top;
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 2 * cellWidth, cellHeight);
    cairo_t* cr = cairo_create(surface);
    for (auto [x, colour] : {std::pair{0, normalColour}, std::pair{cellWidth, hoverColour}}) {
        cairo_set_source_rgb(cr, ((colour >> 16) & 0xFF) / 255.0, ((colour >> 8) & 0xFF) / 255.0,
                             (colour & 0xFF) / 255.0);
        cairo_rectangle(cr, x, 0, cellWidth, cellHeight);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* data, unsigned int length) {
            auto* bytes = static_cast<std::vector<unsigned char>*>(closure);
            bytes->insert(bytes->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return platform::Image::FromPngBytes(png.data(), png.size());
}

class DemoWindow final : public pathmere::IUIControl {
public:
    bool Create() {
        current = this;
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = Procedure;
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = L"ToolkitWindowDemo";
        if (!RegisterClassExW(&windowClass))
            return false;
        int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        hwnd = CreateWindowExW(0, L"ToolkitWindowDemo", L"toolkit window demo", WS_POPUP, x, y,
                               width, height, nullptr, nullptr, nullptr, nullptr);
        if (!hwnd)
            return false;
        SetWindowRgn(hwnd, CreateRoundRectRgn(0, 0, width + 1, height + 1, 40, 40), FALSE);
        SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
                     reinterpret_cast<LPARAM>(LoadIconW(nullptr, MAKEINTRESOURCEW(108))));

        manager.Attach(hwnd);
        manager.SetDragMove(true);
        auto* button = new pathmere::CUIButton;
        button->SetRect(buttonRect);
        button->SetImage(MakeSprite().release());
        button->SetNormalRect({0, 0, 100, 50});
        button->SetHoverRect({100, 0, 200, 50});
        button->SetCursorId(32649);
        button->SetNotify(this);
        manager.AddControl(button);

        edit = CreateWindowExW(
            0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 20, 30, 260, 24,
            hwnd, reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(editId)), nullptr, nullptr);
        font = CreateFontW(-14, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"微软雅黑");
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        return edit != nullptr;
    }

    ~DemoWindow() {
        // The window goes before its manager, whose procedure it still calls.
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        DeleteObject(font);
        current = nullptr;
    }

    HWND Handle() const { return hwnd; }

    void OnControlClick(pathmere::CUIControl*) override {
        Say("clicked");
        PostQuitMessage(0);
    }

private:
    void AskQuestion() {
        int answer =
            MessageBoxW(hwnd, L"确定要退出安装吗？", L"demo question", MB_YESNO | MB_ICONQUESTION);
        Say("message box: " + std::to_string(answer));
    }

    void PickFolder() {
        BROWSEINFOW info{
            hwnd,    nullptr, nullptr, L"pick a folder", BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT,
            nullptr, 0,       0};
        PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
        wchar_t path[MAX_PATH];
        if (list && SHGetPathFromIDListW(list, path))
            Say("folder: " + platform::WideToUtf8(path));
        else
            Say("folder: none");
        CoTaskMemFree(list);
    }

    static LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            if (HDC dc = BeginPaint(window, &paint)) {
                platform::Graphics(dc).FillRectangle(backgroundColour, 0, 0, width, height);
                current->manager.Paint(dc);
                EndPaint(window, &paint);
            }
            return 0;
        }
        case WM_SETCURSOR:
            if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT) {
                POINT point;
                GetCursorPos(&point);
                ScreenToClient(window, &point);
                current->manager.UpdateCursor(point);
                return TRUE;
            }
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == editId && HIWORD(wParam) == EN_CHANGE) {
                wchar_t text[MAX_PATH] = {};
                GetWindowTextW(reinterpret_cast<HWND>(lParam), text, MAX_PATH);
                Say("text: " + platform::WideToUtf8(text));
            }
            return 0;
        case WM_SYSCOMMAND: {
            // Said once the window manager has the drag, so that the driver moves on only then.
            LRESULT result = DefWindowProcW(window, message, wParam, lParam);
            if ((wParam & 0xFFF0) == SC_MOVE)
                Say("dragging");
            return result;
        }
        case WM_MOVE:
            Say("moved: " + std::to_string(GET_X_LPARAM(lParam)) + "," +
                std::to_string(GET_Y_LPARAM(lParam)));
            return 0;
        case WM_RBUTTONUP:
            if (GET_X_LPARAM(lParam) < width / 2)
                current->AskQuestion();
            else
                current->PickFolder();
            return 0;
        case WM_TIMER:
            if (wParam == loopTimer) {
                Say("loop ran");
                PostQuitMessage(0);
            } else if (wParam == giveUpTimer) {
                std::fputs("toolkit_window_demo: no click came\n", stderr);
                PostQuitMessage(2);
            }
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    static inline DemoWindow* current = nullptr;
    HWND hwnd = nullptr;
    HWND edit = nullptr;
    HFONT font = nullptr;
    pathmere::CUIManager manager;
};

} // namespace

int main(int argc, char** argv) {
    const bool neverShow = argc > 1 && std::string_view(argv[1]) == "--never-show";
    platform::InstallGtkBackend();
    DemoWindow demo;
    if (!demo.Create()) {
        std::fputs("toolkit_window_demo: the window could not be made\n", stderr);
        return 3;
    }
    if (neverShow) {
        SetTimer(demo.Handle(), loopTimer, 50, nullptr);
    } else {
        ShowWindow(demo.Handle(), SW_SHOW);
        SetTimer(demo.Handle(), giveUpTimer, 30000, nullptr);
    }
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
