// The folder picker and the message box as GTK dialogs, run modally while the thread's
// window messages keep flowing, as a Windows modal loop does.
#include "platform/backend/gtk/gtk_internal.h"
#include "platform/host/path_mapping.h"
#include "platform/host/text_encoding.h"
#include "platform/shell/folder_picker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform::gtk {

namespace {

// Shared by one RunModal call and the GTK signal handlers it connects; it lives on RunModal's
// stack, so every handler must be gone before RunModal returns. A closeAnswer of 0 means the
// window's close button does not answer the dialog. The response field counts only once done is
// set.
struct ModalState {
    HWND owner = nullptr;
    int closeAnswer = 0;
    int response = 0;
    bool done = false;
};

// Runs inside a GTK signal handler, that is, while GetMessageW waits in the GLib main loop.
// Setting done alone would not wake that wait. If the owner was destroyed meanwhile, the null
// handle posts to the thread's queue instead.
void Finish(ModalState& state, int response) {
    state.response = response;
    state.done = true;
    // GetMessageW sleeps until a message comes; this one only ends its wait.
    PostMessageW(IsWindow(state.owner) ? state.owner : nullptr, WM_NULL, 0, 0);
}

// The close button arrives as GTK_RESPONSE_DELETE_EVENT. It is turned into closeAnswer, or ignored
// when closeAnswer is 0, so a box that cannot be closed stays open. Any other response, such as a
// button id, ends the dialog with that id.
void OnResponse(GtkDialog*, gint response, gpointer data) {
    auto& state = *static_cast<ModalState*>(data);
    if (response != GTK_RESPONSE_DELETE_EVENT)
        Finish(state, response);
    else if (state.closeAnswer)
        Finish(state, state.closeAnswer);
}

// Covers a dialog torn down without a response, as when destroy-with-parent takes it down along
// with its owner. Such a dialog ends with closeAnswer, which may be 0.
void OnDestroyed(GtkWidget*, gpointer data) {
    auto& state = *static_cast<ModalState*>(data);
    if (!state.done)
        Finish(state, state.closeAnswer);
}

// A dialog larger than a small screen is brought inside its work area and centred there.
void FitOnScreen(GtkWidget* widget, gpointer) {
    // Connected after "map", so the window already has its size and monitor. Example: a work area
    // of 1366x728 and a dialog of 480x800. The height is too large, so the size becomes min(480,
    // 1229) by min(800, 655), giving 480x655. The dialog then moves to x+443, y+36.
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
    // Looks the label up in the "gtk30" gettext domain. A label with no translation comes back
    // unchanged.
    return g_dgettext("gtk30", label);
}

// GTK has no stock wording for Abort, Retry and Ignore, so those stay in English. Every id not
// listed, not only IDIGNORE, gets "_Ignore".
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

// Only the icon bits are looked at. A type with no icon, or an icon not listed, shows no image.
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
    // The extra reference from Hold keeps the object alive after destruction, so the destroy here
    // and the unref both act on a live object. The unref releases the memory.
    void operator()(GtkWidget* dialog) const {
        gtk_widget_destroy(dialog);
        g_object_unref(dialog);
    }
};
using DialogPtr = std::unique_ptr<GtkWidget, DialogCloser>;

// Takes a reference of its own, on top of the one the toplevel holds.
DialogPtr Hold(GtkWidget* dialog) {
    return DialogPtr(GTK_WIDGET(g_object_ref(dialog)));
}

// The folder picker shows the prefix's drives as a tree of folders, read one level at a
// time as the user opens them. Each row carries its Windows path, built from its drive
// letter and folder names, so a folder is always named through the drive it was found on.
enum FolderColumn { kFolderName, kFolderPath, kFolderHostPath, kFolderIcon, kFolderColumns };

// The picker's default size in pixels. FitOnScreen shrinks it on a smaller work area.
constexpr int kPickerWidth = 480;
constexpr int kPickerHeight = 400;
constexpr wchar_t kPickerClass[] = L"PathmereFolderPicker";

// Uses stat, which follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folders in `hostPath` that Windows would show: not the host's hidden dot folders,
// nor names that are no text, sorted by name without regard to case. At most `limit`.
std::vector<std::string> Subfolders(const std::string& hostPath,
                                    std::size_t limit = std::numeric_limits<std::size_t>::max()) {
    // An unreadable folder gives an empty list, which also makes its row unopenable.
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostPath.c_str()), closedir);
    if (!dir)
        return names;
    // The limit counts only kept folders and is checked before sorting. AddRow passes 1, just to
    // learn whether any subfolder exists, and then the order does not matter.
    while (names.size() < limit) {
        const dirent* entry = readdir(dir.get());
        if (!entry)
            break;
        std::string name = entry->d_name;
        if (name.starts_with('.') || !g_utf8_validate(name.c_str(), -1, nullptr))
            continue;
        // Only links and file systems that do not report the entry type need the extra stat. Plain
        // files are dropped without one.
        bool folder =
            entry->d_type == DT_DIR || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
                                        IsFolder(hostPath + "/" + name));
        if (folder)
            names.push_back(std::move(name));
    }
    // Compares character by character after uppercasing, on the wide form, so "apps" sorts before
    // "Bin".
    std::ranges::sort(names, [](const std::string& a, const std::string& b) {
        std::wstring left = Utf8ToWide(a);
        std::wstring right = Utf8ToWide(b);
        return std::ranges::lexicographical_compare(
            left, right, [](wchar_t x, wchar_t y) { return ToUpperWide(x) < ToUpperWide(y); });
    });
    return names;
}

// Examples: "C:\" with "Games" gives "C:\Games", and "C:\Games" with "X" gives "C:\Games\X".
std::wstring ChildPath(const std::wstring& folder, const std::wstring& name) {
    return folder.ends_with(L'\\') ? folder + name : folder + L"\\" + name;
}

// Whether `path` is `folder` or lies below it.
bool IsWithin(const std::wstring& path, const std::wstring& folder) {
    // Case is ignored in the prefix. The second check stops "C:\GamesOld" from counting as inside
    // "C:\Games". A folder ending in a backslash, such as "C:\", needs no separator after it.
    if (path.size() < folder.size() || !EqualsNoCase(path.substr(0, folder.size()), folder))
        return false;
    return path.size() == folder.size() || folder.ends_with(L'\\') || path[folder.size()] == L'\\';
}

// An unset cell, as in a placeholder row, reads as "". Fill relies on this to tell a placeholder
// from a real folder.
std::string RowText(GtkTreeModel* model, GtkTreeIter* row, FolderColumn column) {
    gchar* text = nullptr;
    gtk_tree_model_get(model, row, column, &text, -1);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

// Builds the tree and the dialog in its constructor, and Run shows them. The BROWSEINFOW is held
// by reference and must outlive the picker. The store is owned here and released in the
// destructor.
class FolderPicker {
public:
    explicit FolderPicker(const BROWSEINFOW& info);
    ~FolderPicker() { g_object_unref(store); }
    FolderPicker(const FolderPicker&) = delete;
    FolderPicker& operator=(const FolderPicker&) = delete;

    // The chosen folder's Windows path, or nothing when cancelled.
    std::optional<std::wstring> Run();

private:
    // Stands for the dialog towards the caller's callback, which talks to it in messages.
    struct WindowCloser {
        void operator()(HWND window) const { DestroyWindow(window); }
    };
    using WindowPtr = std::unique_ptr<HWND__, WindowCloser>;

    void AddRoots();
    void AddRow(GtkTreeIter* parent, const std::string& name, const std::wstring& windowsPath,
                const std::string& hostPath, const char* icon);
    void Fill(GtkTreeIter* row);
    void Select(const std::wstring& windowsPath);
    bool FindChild(GtkTreeIter* row, const std::wstring& name);
    bool OnKey(const GdkEventKey& key);
    WindowPtr MakeStandIn();

    static LRESULT StandInProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static gboolean OnTestExpand(GtkTreeView*, GtkTreeIter* row, GtkTreePath*, gpointer data);
    static void OnActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* key, gpointer data);

    // Only a reference to the caller's structure, read throughout the picker's life.
    const BROWSEINFOW& info;
    GtkTreeStore* store;
    DialogPtr dialog;
    GtkTreeView* view = nullptr;
};

// The four columns hold text: shown name, Windows path, host path and icon name.
FolderPicker::FolderPicker(const BROWSEINFOW& info)
    : info(info), store(gtk_tree_store_new(kFolderColumns, G_TYPE_STRING, G_TYPE_STRING,
                                           G_TYPE_STRING, G_TYPE_STRING)) {
    // An empty or missing caller title falls back to the fixed title here.
    std::wstring title = info.lpszTitle && *info.lpszTitle ? info.lpszTitle : L"浏览文件夹";
    // The buttons stay at the bottom, left to right as on Windows, whatever the desktop
    // prefers for dialogs.
    dialog = Hold(GTK_WIDGET(g_object_new(
        GTK_TYPE_DIALOG, "use-header-bar", FALSE, "title", WideToUtf8(title).c_str(),
        "transient-for", ShownWindowOf(info.hwndOwner), "destroy-with-parent", TRUE, nullptr)));
    // These response ids are what Run tests for. Accept is also the default and what Enter sends.
    gtk_dialog_add_button(GTK_DIALOG(dialog.get()), "确定", GTK_RESPONSE_ACCEPT);
    gtk_dialog_add_button(GTK_DIALOG(dialog.get()), "取消", GTK_RESPONSE_CANCEL);
    GtkWindow* window = GTK_WINDOW(dialog.get());
    gtk_window_set_default_size(window, kPickerWidth, kPickerHeight);
    // Centred on the parent only when a shown owner window was found. RunModal centres dialogs
    // that have none on the screen.
    if (gtk_window_get_transient_for(window))
        gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);

    GtkWidget* tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    view = GTK_TREE_VIEW(tree);
    gtk_tree_view_set_headers_visible(view, FALSE);
    GtkTreeViewColumn* column = gtk_tree_view_column_new();
    GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
    gtk_tree_view_column_pack_start(column, icon, FALSE);
    gtk_tree_view_column_add_attribute(column, icon, "icon-name", kFolderIcon);
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_tree_view_column_pack_start(column, text, TRUE);
    gtk_tree_view_column_add_attribute(column, text, "text", kFolderName);
    gtk_tree_view_append_column(view, column);
    // Browse mode always keeps one row selected, so Accept always has a folder to return.
    gtk_tree_selection_set_mode(gtk_tree_view_get_selection(view), GTK_SELECTION_BROWSE);
    g_signal_connect(tree, "test-expand-row", G_CALLBACK(OnTestExpand), this);
    // Passes no data, because the handler works only on the view it is given.
    g_signal_connect(tree, "row-activated", G_CALLBACK(OnActivated), nullptr);
    g_signal_connect(tree, "key-press-event", G_CALLBACK(OnKeyPress), this);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
    gtk_widget_set_vexpand(scroller, TRUE);
    gtk_container_add(GTK_CONTAINER(scroller), tree);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
    gtk_container_set_border_width(GTK_CONTAINER(content), 8);
    gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);
    gtk_widget_show_all(content);

    // Accept stays disabled when no root could be listed, since there would be nothing to choose.
    // Otherwise the first root starts selected, until a callback selects something else.
    AddRoots();
    GtkTreeIter first;
    bool anyRow = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &first);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT, anyRow);
    if (anyRow)
        Select(Utf8ToWide(RowText(GTK_TREE_MODEL(store), &first, kFolderPath)));
    gtk_widget_grab_focus(tree);
}

// A root given by the caller, once it maps to an existing host folder, becomes the only top row
// and no drives are listed. If it cannot be mapped, the picker falls back to the drives.
void FolderPicker::AddRoots() {
    wchar_t root[MAX_PATH];
    if (info.pidlRoot && SHGetPathFromIDListW(info.pidlRoot, root)) {
        std::wstring path = FullWindowsPath(root);
        if (std::optional<std::string> host = WindowsToHostPath(path); host && IsFolder(*host)) {
            // A drive root such as "C:\" is shown as "C:". Deeper roots show their last folder
            // name.
            std::wstring name =
                path.size() <= 3 ? path.substr(0, 2) : path.substr(path.find_last_of(L'\\') + 1);
            AddRow(nullptr, WideToUtf8(name), path, *host, "folder");
            return;
        }
    }
    // The drive that maps the whole host is no place to install to.
    for (const Drive& drive : ListDrives()) {
        // Drives whose target is missing or not a folder are left out too.
        if (drive.target != "/" && IsFolder(drive.target))
            AddRow(nullptr, WideToUtf8(std::wstring{drive.letter, L':'}),
                   {drive.letter, L':', L'\\'}, drive.target, "drive-harddisk");
    }
}

// A row whose folder has subfolders gets an empty child, so that it can be opened; Fill
// replaces it with the real ones.
void FolderPicker::AddRow(GtkTreeIter* parent, const std::string& name,
                          const std::wstring& windowsPath, const std::string& hostPath,
                          const char* icon) {
    // The -1 appends the row after its siblings. The placeholder child has every column unset.
    GtkTreeIter row;
    gtk_tree_store_insert_with_values(store, &row, parent, -1, kFolderName, name.c_str(),
                                      kFolderPath, WideToUtf8(windowsPath).c_str(), kFolderHostPath,
                                      hostPath.c_str(), kFolderIcon, icon, -1);
    if (!Subfolders(hostPath, 1).empty()) {
        GtkTreeIter placeholder;
        gtk_tree_store_append(store, &placeholder, &row);
    }
}

// Called before any expansion and by FindChild. Either way the row's subfolders are read from disk
// just once.
void FolderPicker::Fill(GtkTreeIter* row) {
    GtkTreeModel* model = GTK_TREE_MODEL(store);
    GtkTreeIter placeholder;
    // Checks only the first child, which before filling is the placeholder.
    if (!gtk_tree_model_iter_children(model, &placeholder, row) ||
        !RowText(model, &placeholder, kFolderPath).empty())
        return; // filled before, or no subfolders
    std::wstring windowsPath = Utf8ToWide(RowText(model, row, kFolderPath));
    std::string hostPath = RowText(model, row, kFolderHostPath);
    // The placeholder goes only after the real rows are in, so the row keeps a child while it is
    // being filled. If the folder has since lost its subfolders, the row ends up with no children.
    for (const std::string& name : Subfolders(hostPath))
        AddRow(row, name, ChildPath(windowsPath, Utf8ToWide(name)), hostPath + "/" + name,
               "folder");
    gtk_tree_store_remove(store, &placeholder);
}

// Moves `row` to its subfolder `name`: the one spelt exactly so, else the first that
// matches without regard to case, as path mapping finds it.
bool FolderPicker::FindChild(GtkTreeIter* row, const std::wstring& name) {
    // Fills first, so a path can be followed into rows the user never opened.
    Fill(row);
    GtkTreeModel* model = GTK_TREE_MODEL(store);
    std::optional<GtkTreeIter> match;
    GtkTreeIter child;
    for (bool more = gtk_tree_model_iter_children(model, &child, row); more;
         more = gtk_tree_model_iter_next(model, &child)) {
        std::wstring childName = Utf8ToWide(RowText(model, &child, kFolderName));
        // An exact spelling wins even if a case-only match came earlier. The loop stops there.
        if (childName == name) {
            match = child;
            break;
        }
        if (!match && EqualsNoCase(childName, name))
            match = child;
    }
    if (match)
        *row = *match;
    return match.has_value();
}

// Selects the folder at `windowsPath`, or its deepest folder that exists, and shows it.
void FolderPicker::Select(const std::wstring& windowsPath) {
    // First finds the top row whose path holds the target, then walks the remaining names one at a
    // time. For example, root "D:\" and target "D:\Games\App" leave "Games\App". Empty pieces,
    // such as from a leading or doubled backslash, are skipped.
    std::wstring target = FullWindowsPath(windowsPath);
    GtkTreeModel* model = GTK_TREE_MODEL(store);
    GtkTreeIter row;
    bool more = gtk_tree_model_get_iter_first(model, &row);
    while (more && !IsWithin(target, Utf8ToWide(RowText(model, &row, kFolderPath))))
        more = gtk_tree_model_iter_next(model, &row);
    // A path under no listed root leaves the selection unchanged.
    if (!more)
        return;
    std::wstring rest = target.substr(Utf8ToWide(RowText(model, &row, kFolderPath)).size());
    std::size_t start = 0;
    while (start < rest.size()) {
        std::size_t end = std::min(rest.find(L'\\', start), rest.size());
        // A missing name stops the walk, so the deepest folder found is selected.
        if (end > start && !FindChild(&row, rest.substr(start, end - start)))
            break;
        start = end + 1;
    }
    // Only the parent is expanded, which makes the row visible without opening it. Top rows, whose
    // parent has depth 0, need no expansion. The scroll puts the row 30% down the view.
    GtkTreePath* path = gtk_tree_model_get_path(model, &row);
    GtkTreePath* parent = gtk_tree_path_copy(path);
    if (gtk_tree_path_up(parent) && gtk_tree_path_get_depth(parent) > 0)
        gtk_tree_view_expand_to_path(view, parent);
    gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, TRUE, 0.3f, 0.0f);
    gtk_tree_path_free(parent);
    gtk_tree_path_free(path);
}

std::optional<std::wstring> FolderPicker::Run() {
    if (info.lpfn) {
        WindowPtr standIn = MakeStandIn();
        if (standIn)
            info.lpfn(standIn.get(), BFFM_INITIALIZED, 0, info.lParam);
    }
    // The close button answers Cancel.
    int response = RunModal(dialog.get(), info.hwndOwner, GTK_RESPONSE_CANCEL);
    GtkTreeIter row;
    GtkTreeModel* model = nullptr;
    // Anything but Accept, or Accept with no selection, counts as cancelled.
    if (response != GTK_RESPONSE_ACCEPT ||
        !gtk_tree_selection_get_selected(gtk_tree_view_get_selection(view), &model, &row))
        return std::nullopt;
    return Utf8ToWide(RowText(model, &row, kFolderPath));
}

FolderPicker::WindowPtr FolderPicker::MakeStandIn() {
    static const bool registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = StandInProcedure;
        windowClass.lpszClassName = kPickerClass;
        return RegisterClassExW(&windowClass) != 0;
    }();
    if (!registered)
        return nullptr;
    // Never shown: the dialog on the screen is GTK's.
    WindowPtr window(CreateWindowExW(0, kPickerClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                     nullptr, nullptr));
    // The picker pointer is stored only after creation returns.
    if (window)
        SetWindowLongPtrW(window.get(), GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
}

LRESULT FolderPicker::StandInProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages sent during CreateWindowExW arrive before the pointer is stored and go to
    // DefWindowProcW. So do all messages other than a set-selection with a non-null argument.
    auto* picker = reinterpret_cast<FolderPicker*>(GetWindowLongPtrW(window, GWL_USERDATA));
    if (!picker || message != BFFM_SETSELECTIONW || !lParam)
        return DefWindowProcW(window, message, wParam, lParam);
    wchar_t path[MAX_PATH];
    // A non-zero wParam means lParam is a path string. Zero means it is an ID list, which is
    // turned into a path first and ignored if that fails.
    if (wParam)
        picker->Select(reinterpret_cast<LPCWSTR>(lParam));
    else if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path))
        picker->Select(path);
    return 0;
}

// Returning FALSE lets the expansion go ahead, now over the real subfolders.
gboolean FolderPicker::OnTestExpand(GtkTreeView*, GtkTreeIter* row, GtkTreePath*, gpointer data) {
    static_cast<FolderPicker*>(data)->Fill(row);
    return FALSE;
}

// A double click opens or closes a folder, as in Windows' folder tree.
void FolderPicker::OnActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer) {
    if (gtk_tree_view_row_expanded(view, path))
        gtk_tree_view_collapse_row(view, path);
    else
        gtk_tree_view_expand_row(view, path, FALSE);
}

// A TRUE result stops GTK's own handling of the key.
gboolean FolderPicker::OnKeyPress(GtkWidget*, GdkEventKey* key, gpointer data) {
    return static_cast<FolderPicker*>(data)->OnKey(*key);
}

// Windows' tree keys: Enter answers the dialog, Right opens a folder and then goes into
// it, Left closes it and then goes up to its parent.
bool FolderPicker::OnKey(const GdkEventKey& key) {
    // Keys with Ctrl, Shift or Alt, and keys pressed with no cursor row, are left to GTK.
    if (key.state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK))
        return false;
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_cursor(view, &path, nullptr);
    if (!path)
        return false;
    bool handled = true;
    switch (key.keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        gtk_dialog_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_ACCEPT);
        break;
    // On an open row, going down gives the path of its first child. An open row always has one,
    // because opening needs children.
    case GDK_KEY_Right:
        if (gtk_tree_view_row_expanded(view, path)) {
            gtk_tree_path_down(path);
            gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
        } else {
            gtk_tree_view_expand_row(view, path, FALSE);
        }
        break;
    // On a closed top row, moving up gives depth 0 and the cursor stays.
    case GDK_KEY_Left:
        if (gtk_tree_view_row_expanded(view, path))
            gtk_tree_view_collapse_row(view, path);
        else if (gtk_tree_path_up(path) && gtk_tree_path_get_depth(path) > 0)
            gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
        break;
    default:
        // Other keys fall through to the tree view's own handling.
        handled = false;
    }
    gtk_tree_path_free(path);
    return handled;
}

// Both dialogs start GTK on demand. They return false, without touching the output, when GTK
// cannot be started.
class GtkDialogs final : public NativeDialogs {
public:
    bool PickFolder(const BROWSEINFOW& info, std::optional<std::wstring>* chosen) override;
    bool ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                        UINT type, int* answer) override;
};

// The picker is built only after GTK has started, because its constructor creates widgets.
bool GtkDialogs::PickFolder(const BROWSEINFOW& info, std::optional<std::wstring>* chosen) {
    if (!Start())
        return false;
    FolderPicker picker(info);
    *chosen = picker.Run();
    return true;
}

// The text is passed through "%s", so percent signs in it are shown as typed.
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
    // The default response is the button Enter presses.
    gtk_dialog_set_default_response(box, MessageBoxDefaultAnswer(type));
    // As on Windows, closing the box answers Cancel, or OK when OK is all it has; a box
    // without either cannot be closed.
    bool hasCancel = std::ranges::find(buttons, IDCANCEL) != buttons.end();
    // Examples: MB_OKCANCEL closes as IDCANCEL, MB_OK as IDOK, and MB_YESNO gives 0, which hides
    // the close button.
    int closeAnswer = hasCancel ? IDCANCEL : buttons == std::vector<int>{IDOK} ? IDOK : 0;
    gtk_window_set_deletable(GTK_WINDOW(box), closeAnswer != 0);
    *answer = RunModal(dialog.get(), owner, closeAnswer);
    return true;
}

} // namespace

// Runs the thread's Windows message loop until a GTK response or destroy handler sets done. The
// owner is disabled meanwhile, as a Windows modal loop does.
int RunModal(GtkWidget* dialog, HWND owner, int closeAnswer) {
    // The response starts at 0 and done at false.
    ModalState state{owner, closeAnswer};
    g_signal_connect(dialog, "response", G_CALLBACK(OnResponse), &state);
    g_signal_connect(dialog, "destroy", G_CALLBACK(OnDestroyed), &state);
    g_signal_connect_after(dialog, "map", G_CALLBACK(FitOnScreen), &state);
    // EnableWindow returns non-zero when the window was already disabled. That state is kept so
    // the owner is re-enabled only if this call disabled it.
    bool ownerWasDisabled = owner && EnableWindow(owner, FALSE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (!gtk_window_get_transient_for(GTK_WINDOW(dialog))) // no shown owner to centre on
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    gtk_window_present(GTK_WINDOW(dialog));

    bool quit = false;
    int quitCode = 0;
    while (!state.done) {
        MSG msg;
        // A WM_QUIT, or a failure, ends the dialog early.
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
    // The quit is posted again so the outer message loop also ends. The dialog then answers as if
    // it had been closed.
    if (quit) {
        PostQuitMessage(quitCode);
        return closeAnswer;
    }
    return state.response;
}

// A single instance per process, built on first use.
NativeDialogs& Dialogs() {
    static GtkDialogs dialogs;
    return dialogs;
}

} // namespace platform::gtk
