// The folder picker and the message box as GTK dialogs, run modally while the thread's
// window messages keep flowing, as a Windows modal loop does.
#include "platform/gtk_internal.h"
#include "platform/path_mapping.h"
#include "platform/text_encoding.h"

#include <algorithm>
#include <memory>

namespace platform::gtk {

namespace {

struct ModalState {
    HWND owner = nullptr;
    int closeAnswer = 0;
    int response = 0;
    bool done = false;
};

void Finish(ModalState& state, int response) {
    state.response = response;
    state.done = true;
    // GetMessageW sleeps until a message comes; this one only ends its wait.
    PostMessageW(IsWindow(state.owner) ? state.owner : nullptr, WM_NULL, 0, 0);
}

void OnResponse(GtkDialog*, gint response, gpointer data) {
    auto& state = *static_cast<ModalState*>(data);
    if (response != GTK_RESPONSE_DELETE_EVENT)
        Finish(state, response);
    else if (state.closeAnswer)
        Finish(state, state.closeAnswer);
}

void OnDestroyed(GtkWidget*, gpointer data) {
    auto& state = *static_cast<ModalState*>(data);
    if (!state.done)
        Finish(state, state.closeAnswer);
}

// GTK sizes its file chooser for large screens; on a small one it is brought inside the
// work area and centred there.
void FitOnScreen(GtkWidget* widget, gpointer) {
    GtkWindow* window = GTK_WINDOW(widget);
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gtk_widget_get_display(widget),
                                                            gtk_widget_get_window(widget));
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    if (width <= area.width && height <= area.height)
        return;
    width = std::min(width, area.width * 9 / 10);
    height = std::min(height, area.height * 9 / 10);
    gtk_window_resize(window, width, height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

// GTK's own translation of a stock button label, in the user's language.
const char* GtkLabel(const char* label) {
    return g_dgettext("gtk30", label);
}

const char* ButtonLabel(int id) {
    switch (id) {
    case IDOK:
        return GtkLabel("_OK");
    case IDCANCEL:
        return GtkLabel("_Cancel");
    case IDYES:
        return GtkLabel("_Yes");
    case IDNO:
        return GtkLabel("_No");
    case IDABORT:
        return "_Abort";
    case IDRETRY:
        return "_Retry";
    default:
        return "_Ignore";
    }
}

GtkMessageType MessageType(UINT type) {
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION:
        return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING:
        return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

// A dialog held until the end of the call, even when its parent takes it down sooner.
struct DialogCloser {
    void operator()(GtkWidget* dialog) const {
        gtk_widget_destroy(dialog);
        g_object_unref(dialog);
    }
};
using DialogPtr = std::unique_ptr<GtkWidget, DialogCloser>;

DialogPtr Hold(GtkWidget* dialog) {
    return DialogPtr(GTK_WIDGET(g_object_ref(dialog)));
}

class GtkDialogs final : public NativeDialogs {
public:
    bool PickFolder(const BROWSEINFOW& info, std::optional<std::wstring>* chosen) override;
    bool ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                        UINT type, int* answer) override;
};

bool GtkDialogs::PickFolder(const BROWSEINFOW& info, std::optional<std::wstring>* chosen) {
    if (!Start())
        return false;
    std::string title = WideToUtf8(info.lpszTitle ? info.lpszTitle : L"");
    DialogPtr dialog = Hold(gtk_file_chooser_dialog_new(
        title.c_str(), ShownWindowOf(info.hwndOwner), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
        GtkLabel("_Cancel"), GTK_RESPONSE_CANCEL, GtkLabel("_Select"), GTK_RESPONSE_ACCEPT,
        nullptr));
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog.get());
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, (info.ulFlags & BIF_RETURNONLYFSDIRS) != 0);
    // Only the new-style picker has a button that makes a folder.
    gtk_file_chooser_set_create_folders(chooser, (info.ulFlags & BIF_NEWDIALOGSTYLE) != 0);
    // It opens at the given root, else in the user's home folder rather than GTK's list of
    // recent files, which holds no folders to pick.
    std::string start = g_get_home_dir();
    wchar_t root[MAX_PATH];
    if (info.pidlRoot && SHGetPathFromIDListW(info.pidlRoot, root)) {
        if (auto host = WindowsToHostPath(root))
            start = *host;
    }
    gtk_file_chooser_set_current_folder(chooser, start.c_str());

    int response = RunModal(dialog.get(), info.hwndOwner, GTK_RESPONSE_CANCEL);
    chosen->reset();
    if (response == GTK_RESPONSE_ACCEPT) {
        // A folder without a local path (a network location) has no Windows path either.
        gchar* host = gtk_file_chooser_get_filename(chooser);
        *chosen = host ? HostToWindowsPath(host) : std::wstring();
        g_free(host);
    }
    return true;
}

bool GtkDialogs::ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                                UINT type, int* answer) {
    if (!Start())
        return false;
    DialogPtr dialog = Hold(gtk_message_dialog_new(
        ShownWindowOf(owner), GTK_DIALOG_DESTROY_WITH_PARENT, MessageType(type), GTK_BUTTONS_NONE,
        "%s", WideToUtf8(text).c_str()));
    GtkDialog* box = GTK_DIALOG(dialog.get());
    gtk_window_set_title(GTK_WINDOW(box), WideToUtf8(caption).c_str());
    std::vector<int> buttons = MessageBoxButtons(type);
    for (int id : buttons)
        gtk_dialog_add_button(box, ButtonLabel(id), id);
    gtk_dialog_set_default_response(box, MessageBoxDefaultAnswer(type));
    // As on Windows, closing the box answers Cancel, or OK when OK is all it has; a box
    // without either cannot be closed.
    bool hasCancel = std::ranges::find(buttons, IDCANCEL) != buttons.end();
    int closeAnswer = hasCancel ? IDCANCEL : buttons == std::vector<int>{IDOK} ? IDOK : 0;
    gtk_window_set_deletable(GTK_WINDOW(box), closeAnswer != 0);
    *answer = RunModal(dialog.get(), owner, closeAnswer);
    return true;
}

} // namespace

int RunModal(GtkWidget* dialog, HWND owner, int closeAnswer) {
    ModalState state{owner, closeAnswer};
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
    g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroyed), &state);
    g_signal_connect_after(dialog, "map", G_CALLBACK(FitOnScreen), &state);
    bool ownerWasDisabled = owner && EnableWindow(owner, FALSE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (!gtk_window_get_transient_for(GTK_WINDOW(dialog))) // no shown owner to centre on
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_present(GTK_WINDOW(dialog));

    bool quit = false;
    int quitCode = 0;
    while (!state.done) {
        MSG msg;
        if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // By data: a dialog destroyed meanwhile has dropped its handlers already.
    g_signal_handlers_disconnect_by_data(dialog, &state);
    if (owner && !ownerWasDisabled && IsWindow(owner))
        EnableWindow(owner, TRUE);
    if (quit) {
        PostQuitMessage(quitCode);
        return closeAnswer;
    }
    return state.response;
}

NativeDialogs& Dialogs() {
    static GtkDialogs dialogs;
    return dialogs;
}

} // namespace platform::gtk
