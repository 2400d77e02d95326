// The GTK 3 window backend. A top-level window becomes a GtkWindow holding a GtkFixed: a
// drawing area at the bottom shows the window's paint surface and takes its pointer input,
// and each edit control inside the window is a GtkEntry placed over it at its position.
#include "platform/backend/gtk/gtk_backend.h"

#include "platform/backend/gtk/gtk_internal.h"
#include "platform/backend/headless_backend.h"
#include "platform/gdi/fonts.h"
#include "platform/gdi/graphics.h"
#include "platform/host/text_encoding.h"
#include "platform/kernel/resources.h"
#include "platform/user/edit_control.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// Runs the program's windows on GTK 3 behind the WindowBackend interface. gtk::Start initializes
// GTK once under startMutex and measures the screen. A top-level window gets its GtkWindow only
// when first shown, in MakeTop. Edit controls are recorded in entries from EditCreated and get a
// GtkEntry once their window exists; SyncEntry then copies text, font, place and state into it.
// Signals from the drawing area and the window become Deliver calls to the window layer, and
// drawing copies WindowSurface after PaintNow. WaitForEvents and WakeUp drive the GLib main loop
// for the message loop.
enum class GtkState { NotStarted, Started, Failed };

// Guards gtkState, so that Start called from several threads initializes GTK only once.
std::mutex startMutex;
GtkState gtkState = GtkState::NotStarted;
// Written by MeasureScreen and read by ScreenSize. Both stay 0 until a monitor is found, and
// ScreenSize treats 0 as unknown.
std::atomic<LONG> screenWidth{0};
std::atomic<LONG> screenHeight{0};

// Uses the primary monitor, or the first one when none is marked primary. With no monitor at all,
// the stored size is left unchanged.
void MeasureScreen() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    screenWidth = geometry.width;
    screenHeight = geometry.height;
}

void StartOrExit() {
    if (gtk::Start())
        return;
    // stdout is flushed first, because _Exit need not flush streams and earlier output should
    // appear before the error line.
    std::fflush(stdout);
    std::fputs("pathmere: cannot open display\n", stderr);
    std::fflush(stderr);
    // Nothing else may run now: worker threads and static destructors would act on a
    // program that has already failed.
    std::_Exit(1);
}

// Doubles the buffer until the copied length is less than its size minus one. With 256 slots, a
// result of 255 may be cut short, so the buffer grows to 512 and the text is read again. Empty
// text returns at once with length 0.
std::wstring WindowText(HWND window) {
    std::wstring text(256, L'\0');
    for (;;) {
        int copied = GetWindowTextW(window, text.data(), static_cast<int>(text.size()));
        if (copied < static_cast<int>(text.size()) - 1) {
            text.resize(copied);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

// Being a child means having the WS_CHILD style, not having a parent. A popup with an owner
// therefore counts as top-level, and TopLevelOf stops there. A null window passes straight through
// TopLevelOf.
bool IsChild(HWND window) {
    return StyleOf(window) & WS_CHILD;
}

HWND TopLevelOf(HWND window) {
    while (window && IsChild(window))
        window = GetParent(window);
    return window;
}

// Visible up to its top-level window, whose own visibility GTK handles.
bool VisibleInsideTopLevel(HWND window) {
    // Checks the window itself and each child ancestor, but never the top-level window. A
    // top-level window or a null one therefore yields true.
    for (; window && IsChild(window); window = GetParent(window)) {
        if (!(StyleOf(window) & WS_VISIBLE))
            return false;
    }
    return true;
}

// The difference between the two client origins in screen coordinates. A top-level client at
// (100,50) and an edit client at (270,172) give (170,122), the edit's place within the drawing
// area.
POINT ClientOffset(HWND window, HWND top) {
    POINT inner{0, 0};
    POINT outer{0, 0};
    ClientToScreen(window, &inner);
    ClientToScreen(top, &outer);
    return {inner.x - outer.x, inner.y - outer.y};
}

// Maps window-layer cursor ids to names for gdk_cursor_new_from_name. Any id not listed gets
// "default".
const char* CursorName(int cursorId) {
    switch (cursorId) {
    case 32649:
        return "pointer";
    case 32644:
        return "ew-resize";
    case 32645:
        return "ns-resize";
    case 32642:
        return "nwse-resize";
    case 32643:
        return "nesw-resize";
    default:
        return "default";
    }
}

// The icon resource behind an HICON, decoded; null when there is none.
GdkPixbuf* LoadIconPixbuf(HICON icon) {
    // An id of 0 means the HICON has no icon resource behind it.
    int id = IconResourceId(icon);
    if (!id)
        return nullptr;
    HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(id), L"ICON");
    if (!resource)
        return nullptr;
    auto* bytes = static_cast<const guchar*>(LockResource(LoadResource(nullptr, resource)));
    DWORD size = SizeofResource(nullptr, resource);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    GdkPixbuf* pixbuf = nullptr;
    // A null resource skips the write, but the loader is still closed. GdkPixbufLoader expects to
    // be closed before it is released.
    bool written = bytes && gdk_pixbuf_loader_write(loader, bytes, size, nullptr);
    if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        // The pixbuf belongs to the loader, so it gets its own reference to outlive the unref
        // below. The caller owns that one reference.
        if (pixbuf)
            g_object_ref(pixbuf);
    }
    g_object_unref(loader);
    return pixbuf;
}

// The base rule strips GTK's frame, margin and minimum height, so the entry fills exactly the
// edit's client rectangle. Font rules are added only when FontInfoOf describes the HFONT. Quotes
// and backslashes are removed from the family so it cannot end the quoted CSS string. A weight of
// 0 becomes 100 and 1000 becomes 900. A height of 0 or less leaves the size to the theme.
std::string EntryCss(HFONT editFont) {
    std::string css = "entry { border: none; border-radius: 0; box-shadow: none; outline: none;"
                      " margin: 0; padding: 0 2px; min-height: 0;"
                      " background: #ffffff; color: #000000;";
    FontInfo font;
    if (FontInfoOf(editFont, &font)) {
        std::string family = WideToUtf8(font.family);
        std::erase_if(family, [](char c) { return c == '"' || c == '\\'; });
        if (!family.empty())
            css += " font-family: \"" + family + "\";";
        if (font.pixelHeight > 0)
            css += " font-size: " + std::to_string(font.pixelHeight) + "px;";
        css += " font-weight: " + std::to_string(std::clamp(font.weight, 100, 900)) + ";";
        css += font.italic ? " font-style: italic;" : " font-style: normal;";
    }
    return css + " }";
}

class GtkBackend final : public WindowBackend {
public:
    void WindowCreated(HWND window) override;
    void WindowDestroyed(HWND window) override;
    void Show(HWND window, bool visible) override;
    void Move(HWND window, const RECT& screenRect) override;
    void SetTitle(HWND window, const std::wstring& title) override;
    void SetIcon(HWND window, HICON icon) override;
    void SetRegion(HWND window, const WindowRegion* region) override;
    void Invalidate(HWND window) override;
    void Present(HWND window, const RECT& area) override;
    void SetCursor(HWND window, int cursorId) override;
    void BeginDragMove(HWND window) override;
    void Minimize(HWND window) override;
    void FocusChanged(HWND window) override;
    void EditCreated(HWND edit) override;
    void EditDestroyed(HWND edit) override;
    void EditMoved(HWND edit, const RECT& screenRect) override;
    void EditShown(HWND edit, bool visible) override;
    void EditTextChanged(HWND edit, const std::wstring& text) override;
    void EditFontChanged(HWND edit, HFONT font) override;
    SIZE ScreenSize() override;
    void WaitForEvents(DWORD milliseconds) override;
    void WakeUp() override;

    // Null until the window's GtkWindow exists and is visible.
    GtkWindow* ShownWindowOf(HWND window);

private:
    // position is the last screen position known to both sides. OnConfigure compares against it to
    // report only real moves. painting is true while PaintNow runs, so that Present calls made
    // during the paint do not queue another draw.
    struct TopLevel {
        GtkWidget* window = nullptr;
        GtkWidget* fixed = nullptr;
        GtkWidget* area = nullptr;
        POINT position{};
        bool painting = false;
        double scroll = 0; // smooth-scroll distance not yet delivered, in WHEEL_DELTA units
    };
    // An edit control; its entry widget is made once its top-level window is shown.
    struct Entry {
        // css is this entry's own provider and is released when the entry goes. cssText caches the
        // loaded rule, so SyncEntry reloads only on change. top is recorded when the widget is
        // made and lets WindowDestroyed find it.
        GtkWidget* widget = nullptr;
        GtkCssProvider* css = nullptr;
        std::string cssText;
        HWND top = nullptr;
        HFONT font = nullptr;
        bool shown = false; // the edit's own visibility, as EditShown last told it
        // True while SyncEntry sets the text, so OnEntryChanged does not report that text back as
        // typing.
        bool updating = false;
    };
    // The latest primary or secondary press, kept because gtk_window_begin_move_drag needs the
    // root position and time of the press that starts the drag.
    struct Press {
        guint32 time = GDK_CURRENT_TIME;
        int rootX = 0;
        int rootY = 0;
    };

    TopLevel* FindTop(HWND window);
    TopLevel& MakeTop(HWND window);
    void ApplyIcon(TopLevel& top, HICON icon);
    void ApplyRegion(TopLevel& top, HWND window);
    void SyncEntry(HWND edit);
    void DestroyEntry(HWND edit);

    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer window);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer window);
    static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer window);
    static gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer window);
    static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer window);
    static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer window);
    static gboolean OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer window);
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer window);
    static void OnEntryChanged(GtkEditable* editable, gpointer edit);
    static gboolean OnEntryFocus(GtkWidget*, GdkEvent*, gpointer edit);

    // std::map nodes never move, so a TopLevel* from FindTop stays valid while other windows are
    // added, until its own window is erased.
    std::map<HWND, TopLevel> tops;
    std::map<HWND, Entry> entries; // every edit control, from EditCreated to EditDestroyed
    // One GdkCursor per id, created on first use and then reused.
    std::map<int, GdkCursor*> cursors;
    Press lastPress;
    // Set by WakeUp, so that a wake-up arriving before WaitForEvents blocks is not lost.
    std::atomic<bool> woken{false};
};

GtkBackend& TheBackend() {
    // Built on the first call. The GTK signal handlers are static and reach the backend's state
    // through this.
    static GtkBackend backend;
    return backend;
}

// Every signal is connected with the HWND itself as its user data.
HWND WindowOf(gpointer data) {
    return static_cast<HWND>(data);
}

GtkBackend::TopLevel* GtkBackend::FindTop(HWND window) {
    auto found = tops.find(window);
    return found == tops.end() ? nullptr : &found->second;
}

GtkBackend::TopLevel& GtkBackend::MakeTop(HWND window) {
    if (TopLevel* existing = FindTop(window))
        return *existing;
    // Inserted before any widgets are made, so the SyncEntry calls at the end of this function
    // find the window through FindTop.
    TopLevel& top = tops[window];
    RECT rect{};
    GetWindowRect(window, &rect);
    top.position = {rect.left, rect.top};
    gpointer data = window;

    top.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* gtkWindow = GTK_WINDOW(top.window);
    // WS_POPUP windows get no title bar or border from the window manager; all that remains is
    // their drawn surface. Other windows keep the decorations.
    gtk_window_set_decorated(gtkWindow, !(StyleOf(window) & WS_POPUP));
    gtk_window_set_resizable(gtkWindow, FALSE);
    gtk_window_set_title(gtkWindow, WideToUtf8(WindowText(window)).c_str());
    gtk_window_move(gtkWindow, rect.left, rect.top);
    if (TopLevel* owner = FindTop(GetParent(window)))
        gtk_window_set_transient_for(gtkWindow, GTK_WINDOW(owner->window));
    g_signal_connect(top.window, "key-press-event", G_CALLBACK(OnKey), data);
    g_signal_connect(top.window, "key-release-event", G_CALLBACK(OnKey), data);
    g_signal_connect(top.window, "configure-event", G_CALLBACK(OnConfigure), data);
    g_signal_connect(top.window, "delete-event", G_CALLBACK(OnDelete), data);

    top.fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(top.window), top.fixed);
    top.area = gtk_drawing_area_new();
    // The window is not resizable, so its size follows this size request on the drawing area,
    // taken from the window's rectangle.
    gtk_widget_set_size_request(top.area, rect.right - rect.left, rect.bottom - rect.top);
    gtk_widget_add_events(top.area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                        GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                        GDK_SMOOTH_SCROLL_MASK | GDK_LEAVE_NOTIFY_MASK);
    gtk_fixed_put(GTK_FIXED(top.fixed), top.area, 0, 0);
    // The drawn surface holds the keyboard focus, as a Windows popup does: left to itself,
    // GTK would give it to the first edit box with its text selected, and the first stray
    // keystroke would replace that text.
    gtk_widget_set_can_focus(top.area, TRUE);
    gtk_widget_grab_focus(top.area);
    g_signal_connect(top.area, "draw", G_CALLBACK(OnDraw), data);
    g_signal_connect(top.area, "motion-notify-event", G_CALLBACK(OnMotion), data);
    g_signal_connect(top.area, "button-press-event", G_CALLBACK(OnButton), data);
    g_signal_connect(top.area, "button-release-event", G_CALLBACK(OnButton), data);
    g_signal_connect(top.area, "scroll-event", G_CALLBACK(OnScroll), data);
    g_signal_connect(top.area, "leave-notify-event", G_CALLBACK(OnLeave), data);
    // Shows the widgets inside the window but not the window itself, which Show does next.
    gtk_widget_show_all(top.fixed);

    ApplyIcon(top, WindowSmallIcon(window));
    ApplyRegion(top, window);
    // Edit controls made before their window was first shown.
    for (auto& [edit, entry] : entries) {
        if (!entry.widget && TopLevelOf(edit) == window)
            SyncEntry(edit);
    }
    return top;
}

// A null pixbuf clears the window's icon. The window keeps its own reference to a pixbuf, so ours
// is dropped.
void GtkBackend::ApplyIcon(TopLevel& top, HICON icon) {
    GdkPixbuf* pixbuf = LoadIconPixbuf(icon);
    gtk_window_set_icon(GTK_WINDOW(top.window), pixbuf);
    if (pixbuf)
        g_object_unref(pixbuf);
}

// The region is read again through WindowRegionOf, which is why SetRegion ignores its argument.
// Both the drawn and the input shape get the same region, so pixels outside it are neither drawn
// nor clickable. With no region, both shapes are removed.
void GtkBackend::ApplyRegion(TopLevel& top, HWND window) {
    WindowRegion region;
    if (!WindowRegionOf(window, &region)) {
        gtk_widget_shape_combine_region(top.window, nullptr);
        gtk_widget_input_shape_combine_region(top.window, nullptr);
        return;
    }
    RECT rect{};
    GetWindowRect(window, &rect);
    cairo_region_t* shape =
        RegionFromWindowRegion(region, rect.right - rect.left, rect.bottom - rect.top);
    gtk_widget_shape_combine_region(top.window, shape);
    gtk_widget_input_shape_combine_region(top.window, shape);
    cairo_region_destroy(shape);
}

// Does nothing until the edit's top-level window has a TopLevel. The first call after that creates
// the entry at the edit's offset, and every call copies the current state across.
void GtkBackend::SyncEntry(HWND edit) {
    auto found = entries.find(edit);
    if (found == entries.end())
        return;
    Entry& entry = found->second;
    HWND topWindow = TopLevelOf(edit);
    TopLevel* top = FindTop(topWindow);
    if (!top)
        return; // made when the window is first shown
    POINT offset = ClientOffset(edit, topWindow);
    if (!entry.widget) {
        entry.top = topWindow;
        entry.widget = gtk_entry_new();
        gtk_entry_set_has_frame(GTK_ENTRY(entry.widget), FALSE);
        gtk_entry_set_width_chars(GTK_ENTRY(entry.widget), 1);
        entry.css = gtk_css_provider_new();
        gtk_style_context_add_provider(gtk_widget_get_style_context(entry.widget),
                                       GTK_STYLE_PROVIDER(entry.css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_signal_connect(entry.widget, "changed", G_CALLBACK(OnEntryChanged), edit);
        g_signal_connect(entry.widget, "focus-in-event", G_CALLBACK(OnEntryFocus), edit);
        gtk_fixed_put(GTK_FIXED(top->fixed), entry.widget, offset.x, offset.y);
    }
    std::string text = WideToUtf8(WindowText(edit));
    // Text is set only when it differs, so an unchanged SyncEntry does not reset the caret or emit
    // another changed signal.
    if (text != gtk_entry_get_text(GTK_ENTRY(entry.widget))) {
        entry.updating = true;
        gtk_entry_set_text(GTK_ENTRY(entry.widget), text.c_str());
        entry.updating = false;
    }
    std::string css = EntryCss(entry.font);
    if (css != entry.cssText) {
        gtk_css_provider_load_from_data(entry.css, css.c_str(), -1, nullptr);
        entry.cssText = css;
    }
    RECT client{};
    GetClientRect(edit, &client);
    gtk_fixed_move(GTK_FIXED(top->fixed), entry.widget, offset.x, offset.y);
    // The size comes from the client rectangle's right and bottom, because a client rectangle
    // always starts at (0,0).
    gtk_widget_set_size_request(entry.widget, client.right, client.bottom);
    DWORD style = StyleOf(edit);
    gtk_editable_set_editable(GTK_EDITABLE(entry.widget), !(style & ES_READONLY));
    gtk_widget_set_sensitive(entry.widget, !(style & WS_DISABLED));
    // Uses the shown flag rather than the edit's own style, and requires every child ancestor to
    // be visible. An edit shown inside a hidden panel therefore stays hidden.
    gtk_widget_set_visible(entry.widget, entry.shown && VisibleInsideTopLevel(GetParent(edit)));
}

void GtkBackend::DestroyEntry(HWND edit) {
    auto found = entries.find(edit);
    if (found == entries.end())
        return;
    // An entry whose window was never shown has no widget and is only removed from the map.
    if (found->second.widget) {
        gtk_widget_destroy(found->second.widget);
        g_object_unref(found->second.css);
    }
    entries.erase(found);
}

// Child windows are drawn into their top-level window's surface; of them only edit controls
// get widgets, through the Edit calls.
void GtkBackend::WindowCreated(HWND) {}

// Applies only to windows that have a TopLevel. Entries whose widgets live in this window lose
// their providers here, and the widgets themselves are destroyed along with the GtkWindow. Entries
// without a widget are kept. The TopLevel is erased before the widget is destroyed, so handlers
// that run during destruction find nothing.
void GtkBackend::WindowDestroyed(HWND window) {
    auto found = tops.find(window);
    if (found == tops.end())
        return;
    std::erase_if(entries, [&](auto& entry) {
        if (!entry.second.widget || entry.second.top != window)
            return false;
        g_object_unref(entry.second.css);
        return true; // the widget goes with its window
    });
    GtkWidget* gtkWindow = found->second.window;
    tops.erase(found);
    gtk_widget_destroy(gtkWindow);
}

// Child windows are drawn by their top-level window and are ignored. Hiding never creates a
// GtkWindow. Showing starts GTK, or exits if it cannot, creates the window on first use, and
// deiconifies a minimized one.
void GtkBackend::Show(HWND window, bool visible) {
    if (IsChild(window))
        return;
    if (!visible) {
        if (TopLevel* top = FindTop(window))
            gtk_widget_hide(top->window);
        return;
    }
    StartOrExit();
    TopLevel& top = MakeTop(window);
    gtk_widget_show(top.window);
    gtk_window_deiconify(GTK_WINDOW(top.window));
}

void GtkBackend::Move(HWND window, const RECT& screenRect) {
    if (IsChild(window))
        return;
    TopLevel* top = FindTop(window);
    if (!top)
        return;
    int width = screenRect.right - screenRect.left;
    int height = screenRect.bottom - screenRect.top;
    top->position = {screenRect.left, screenRect.top};
    gtk_window_move(GTK_WINDOW(top->window), screenRect.left, screenRect.top);
    // The size request on the drawing area matters as well as the resize, because a non-resizable
    // window takes its size from its contents.
    gtk_widget_set_size_request(top->area, width, height);
    gtk_window_resize(GTK_WINDOW(top->window), width, height);
    // The children's screen positions moved along; their offsets in the window did not.
}

void GtkBackend::SetTitle(HWND window, const std::wstring& title) {
    if (TopLevel* top = FindTop(window))
        gtk_window_set_title(GTK_WINDOW(top->window), WideToUtf8(title).c_str());
}

void GtkBackend::SetIcon(HWND window, HICON icon) {
    if (TopLevel* top = FindTop(window))
        ApplyIcon(*top, icon);
}

void GtkBackend::SetRegion(HWND window, const WindowRegion*) {
    if (TopLevel* top = FindTop(window))
        ApplyRegion(*top, window);
}

// Top-level windows repaint through the message loop's WM_PAINT and Present; an entry
// redraws itself.
void GtkBackend::Invalidate(HWND) {}

void GtkBackend::Present(HWND window, const RECT& area) {
    TopLevel* top = FindTop(window);
    // Skipped during a paint, because OnDraw copies the whole surface once PaintNow returns.
    if (!top || top->painting)
        return;
    gtk_widget_queue_draw_area(top->area, area.left, area.top, area.right - area.left,
                               area.bottom - area.top);
}

void GtkBackend::SetCursor(HWND window, int cursorId) {
    TopLevel* top = FindTop(TopLevelOf(window));
    if (!top)
        return;
    // The drawing area's GdkWindow is null until the widget is realized. In that case the cursor
    // is not changed.
    GdkWindow* target = gtk_widget_get_window(top->area);
    if (!target)
        return;
    // When the display has no cursor by that name, gdk_cursor_new_from_name gives null. That null
    // is cached, and setting it means the default cursor.
    auto [found, made] = cursors.try_emplace(cursorId, nullptr);
    if (made)
        found->second =
            gdk_cursor_new_from_name(gdk_window_get_display(target), CursorName(cursorId));
    gdk_window_set_cursor(target, found->second);
}

void GtkBackend::BeginDragMove(HWND window) {
    TopLevel* top = FindTop(TopLevelOf(window));
    if (!top)
        return;
    // The window manager needs the root position and time of the press that began the drag, so
    // this only works when called while handling that press.
    gtk_window_begin_move_drag(GTK_WINDOW(top->window), GDK_BUTTON_PRIMARY, lastPress.rootX,
                               lastPress.rootY, lastPress.time);
}

void GtkBackend::Minimize(HWND window) {
    if (TopLevel* top = FindTop(window))
        gtk_window_iconify(GTK_WINDOW(top->window));
}

// An edit control's entry takes the focus itself; any other window of ours hands it to
// the drawn surface of its top-level window, which passes the keys on to the layer.
void GtkBackend::FocusChanged(HWND window) {
    if (auto entry = entries.find(window); entry != entries.end() && entry->second.widget) {
        // The grab happens only when the entry lacks focus. Otherwise it would raise
        // focus-in-event again, whose handler OnEntryFocus calls SetFocus.
        if (!gtk_widget_has_focus(entry->second.widget))
            gtk_widget_grab_focus(entry->second.widget);
        return;
    }
    if (TopLevel* top = window ? FindTop(TopLevelOf(window)) : nullptr)
        gtk_widget_grab_focus(top->area);
}

void GtkBackend::EditCreated(HWND edit) {
    // The edit is recorded even before its window is shown. SyncEntry then returns until MakeTop
    // creates the widget.
    entries.try_emplace(edit);
    SyncEntry(edit);
}

void GtkBackend::EditDestroyed(HWND edit) {
    DestroyEntry(edit);
}

void GtkBackend::EditMoved(HWND edit, const RECT&) {
    SyncEntry(edit); // its place is read as an offset in the top-level window
}

void GtkBackend::EditShown(HWND edit, bool visible) {
    if (auto found = entries.find(edit); found != entries.end()) {
        found->second.shown = visible;
        SyncEntry(edit);
    }
}

void GtkBackend::EditTextChanged(HWND edit, const std::wstring&) {
    SyncEntry(edit);
}

void GtkBackend::EditFontChanged(HWND edit, HFONT font) {
    if (auto found = entries.find(edit); found != entries.end()) {
        found->second.font = font;
        SyncEntry(edit);
    }
}

SIZE GtkBackend::ScreenSize() {
    // Windows are placed before they are shown, so the real screen is asked for early; no
    // display here is not an error yet.
    gtk::Start();
    if (screenWidth > 0 && screenHeight > 0)
        return {screenWidth, screenHeight};
    return DefaultHeadlessBackend().ScreenSize();
}

void GtkBackend::WaitForEvents(DWORD milliseconds) {
    // A WakeUp since the last wait returns at once, without blocking.
    if (woken.exchange(false))
        return;
    // Zero means poll: one non-blocking iteration handles whatever is pending.
    if (milliseconds == 0) {
        g_main_context_iteration(nullptr, FALSE);
        return;
    }
    // A finite wait attaches a one-shot timeout source, so the blocking iteration returns after,
    // say, 50 ms even with no event. The source is destroyed and released whether it fired or not.
    // INFINITE blocks until an event or g_main_context_wakeup.
    GSource* timeout = nullptr;
    if (milliseconds != INFINITE) {
        timeout = g_timeout_source_new(milliseconds);
        g_source_set_callback(
            timeout, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timeout, nullptr);
    }
    g_main_context_iteration(nullptr, TRUE);
    if (timeout) {
        g_source_destroy(timeout);
        g_source_unref(timeout);
    }
    // The caller looks at its queue now, so a wake-up that came meanwhile is answered.
    woken = false;
}

void GtkBackend::WakeUp() {
    // The flag is set before waking the context. A thread that has not blocked yet then sees it in
    // WaitForEvents and returns without waiting.
    woken = true;
    g_main_context_wakeup(nullptr);
}

GtkWindow* GtkBackend::ShownWindowOf(HWND window) {
    TopLevel* top = FindTop(TopLevelOf(window));
    if (!top || !gtk_widget_get_visible(top->window))
        return nullptr;
    return GTK_WINDOW(top->window);
}

gboolean GtkBackend::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    HWND window = WindowOf(data);
    if (TopLevel* top = TheBackend().FindTop(window)) {
        top->painting = true;
        PaintNow(window);
    }
    if (TopLevel* top = TheBackend().FindTop(window)) // the paint may have closed it
        top->painting = false;
    if (cairo_surface_t* surface = WindowSurface(window)) {
        // The surface is copied at (0,0). Returning TRUE stops other draw handlers from painting
        // over it.
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

gboolean GtkBackend::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    // floor rather than truncation keeps coordinates left of the area negative. For example, -0.5
    // becomes -1, not 0.
    DeliverMouseMove(WindowOf(data), static_cast<int>(std::floor(event->x)),
                     static_cast<int>(std::floor(event->y)));
    return TRUE;
}

gboolean GtkBackend::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
    // Double clicks are made by the window layer from the times of single presses.
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE)
        return TRUE;
    // Middle and extra buttons are dropped.
    if (event->button != GDK_BUTTON_PRIMARY && event->button != GDK_BUTTON_SECONDARY)
        return TRUE;
    bool pressed = event->type == GDK_BUTTON_PRESS;
    if (pressed) {
        TheBackend().lastPress = {event->time, static_cast<int>(event->x_root),
                                  static_cast<int>(event->y_root)};
    }
    MouseButton button =
        event->button == GDK_BUTTON_PRIMARY ? MouseButton::Left : MouseButton::Right;
    DeliverMouseButton(WindowOf(data), button, pressed, static_cast<int>(std::floor(event->x)),
                       static_cast<int>(std::floor(event->y)), event->time);
    return TRUE;
}

gboolean GtkBackend::OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    HWND window = WindowOf(data);
    TopLevel* top = TheBackend().FindTop(window);
    if (!top)
        return TRUE;
    switch (event->direction) {
    case GDK_SCROLL_UP:
        top->scroll += 1;
        break;
    case GDK_SCROLL_DOWN:
        top->scroll -= 1;
        break;
    case GDK_SCROLL_SMOOTH:
        // Notches are summed. Three smooth steps of delta_y 0.4 give -1.2, which delivers one
        // notch of -WHEEL_DELTA and keeps -0.2 for the next event.
        top->scroll -= event->delta_y; // GDK counts down as positive, Windows away from the user
        break;
    default:
        return TRUE;
    }
    // Whole notches only: the controls treat every wheel message as at least one step.
    double notches = std::trunc(top->scroll);
    if (notches != 0) {
        top->scroll -= notches;
        DeliverMouseWheel(window, static_cast<int>(std::floor(event->x)),
                          static_cast<int>(std::floor(event->y)),
                          static_cast<int>(notches) * WHEEL_DELTA);
    }
    return TRUE;
}

gboolean GtkBackend::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    DeliverPointerLeave(WindowOf(data));
    // FALSE lets GTK's own crossing handling run as well.
    return FALSE;
}

gboolean GtkBackend::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (UINT key = VirtualKeyFromKeyval(event->keyval))
        DeliverKey(WindowOf(data), key, event->type == GDK_KEY_PRESS);
    return FALSE; // an entry with the focus still gets its typing
}

gboolean GtkBackend::OnConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    HWND window = WindowOf(data);
    TopLevel* top = TheBackend().FindTop(window);
    // Only changes of position are reported. A size change alone delivers nothing.
    if (top && (event->x != top->position.x || event->y != top->position.y)) {
        top->position = {event->x, event->y};
        DeliverWindowMoved(window, event->x, event->y);
    }
    return FALSE;
}

gboolean GtkBackend::OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
    DeliverCloseRequest(WindowOf(data));
    return TRUE; // the window's procedure decides whether it closes
}

void GtkBackend::OnEntryChanged(GtkEditable* editable, gpointer data) {
    HWND edit = WindowOf(data);
    auto found = TheBackend().entries.find(edit);
    // Ignores text that SyncEntry set itself, and signals for an edit that is no longer recorded.
    if (found == TheBackend().entries.end() || found->second.updating)
        return;
    EditTextTyped(edit, Utf8ToWide(gtk_entry_get_text(GTK_ENTRY(editable))));
}

gboolean GtkBackend::OnEntryFocus(GtkWidget*, GdkEvent*, gpointer data) {
    HWND edit = WindowOf(data);
    // A click into the entry moves the window layer's focus to the edit as well. IsWindow skips
    // edits that have already been destroyed.
    if (IsWindow(edit) && GetFocus() != edit)
        ::SetFocus(edit);
    return FALSE;
}

} // namespace

namespace gtk {

bool Start() {
    std::lock_guard lock(startMutex);
    // Initialization runs only once. After a failure gtkState stays Failed and later calls do not
    // try again.
    if (gtkState == GtkState::NotStarted) {
        InitializeFonts();
        // X11 first: window positions and shapes are honoured there (also through
        // XWayland); a pure Wayland session still gets its windows.
        gdk_set_allowed_backends("x11,wayland");
        // Only the texts of GTK's own buttons follow the user's language; number formats
        // and character classes stay those of the C locale the rest of the program uses.
        gtk_disable_setlocale();
        // Only LC_MESSAGES takes the user's setting.
        std::setlocale(LC_MESSAGES, "");
        gtkState = gtk_init_check(nullptr, nullptr) ? GtkState::Started : GtkState::Failed;
        if (gtkState == GtkState::Started)
            MeasureScreen();
    }
    return gtkState == GtkState::Started;
}

GtkWindow* ShownWindowOf(HWND window) {
    return TheBackend().ShownWindowOf(window);
}

} // namespace gtk

// Does not start GTK. If GTK is not running yet, the first Show starts it or exits.
void InstallGtkBackend() {
    RegisterNativeControlClasses();
    SetNativeDialogs(&gtk::Dialogs());
    SetWindowBackend(&TheBackend());
}

bool InstallGtkBackendIfDisplay() {
    // A variable counts only when it is set and non-empty.
    const auto named = [](const char* variable) {
        const char* value = std::getenv(variable);
        return value && *value;
    };
    // With no display named GTK is not started at all.
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY"))
        return false;
    if (!gtk::Start())
        return false;
    InstallGtkBackend();
    return true;
}

// Named keys are checked first. Lower- and upper-case letters map to the same key: both GDK_KEY_b
// and GDK_KEY_B give 'B'. ISO_Left_Tab, which is Shift+Tab, maps to plain Tab. 0 means no key, and
// OnKey skips it.
UINT VirtualKeyFromKeyval(unsigned keyval) {
    static const std::map<unsigned, UINT> named = {
        {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_Tab, 0x09},       {GDK_KEY_ISO_Left_Tab, 0x09},
        {GDK_KEY_Return, 0x0D},    {GDK_KEY_KP_Enter, 0x0D},  {GDK_KEY_Shift_L, 0x10},
        {GDK_KEY_Shift_R, 0x10},   {GDK_KEY_Control_L, 0x11}, {GDK_KEY_Control_R, 0x11},
        {GDK_KEY_Alt_L, 0x12},     {GDK_KEY_Alt_R, 0x12},     {GDK_KEY_Escape, 0x1B},
        {GDK_KEY_space, 0x20},     {GDK_KEY_Page_Up, 0x21},   {GDK_KEY_Page_Down, 0x22},
        {GDK_KEY_End, 0x23},       {GDK_KEY_Home, 0x24},      {GDK_KEY_Left, 0x25},
        {GDK_KEY_Up, 0x26},        {GDK_KEY_Right, 0x27},     {GDK_KEY_Down, 0x28},
        {GDK_KEY_Insert, 0x2D},    {GDK_KEY_Delete, 0x2E},
    };
    if (auto found = named.find(keyval); found != named.end())
        return found->second;
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z)
        return 'A' + (keyval - GDK_KEY_a);
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z)
        return 'A' + (keyval - GDK_KEY_A);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9)
        return '0' + (keyval - GDK_KEY_0);
    if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9)
        return 0x60 + (keyval - GDK_KEY_KP_0); // VK_NUMPAD0..9
    if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12)
        return 0x70 + (keyval - GDK_KEY_F1); // VK_F1..F12
    return 0;
}

// Draws the region as opaque pixels into an A8 mask the size of the window, without antialiasing
// so each pixel is fully in or out, and converts the pixels that are set into a region. The corner
// radii are half the ellipse size, capped at half the box. For example, a 20 x 20 ellipse on a 100
// x 50 box gives 10, and a 200 x 200 one gives 50 and 25. An empty box yields an empty region.
cairo_region_t* RegionFromWindowRegion(const WindowRegion& region, int width, int height) {
    cairo_surface_t* mask =
        cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(width, 0), std::max(height, 0));
    cairo_t* cr = cairo_create(mask);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    const RECT& box = region.bounds;
    double boxWidth = box.right - box.left;
    double boxHeight = box.bottom - box.top;
    double rx = std::min(region.ellipseWidth / 2.0, boxWidth / 2);
    double ry = std::min(region.ellipseHeight / 2.0, boxHeight / 2);
    if (boxWidth > 0 && boxHeight > 0) {
        if (rx <= 0 || ry <= 0) {
            cairo_rectangle(cr, box.left, box.top, boxWidth, boxHeight);
        } else {
            // One quarter ellipse per corner, clockwise from the top right.
            const double centres[4][2] = {{box.right - rx, box.top + ry},
                                          {box.right - rx, box.bottom - ry},
                                          {box.left + rx, box.bottom - ry},
                                          {box.left + rx, box.top + ry}};
            for (int corner = 0; corner < 4; ++corner) {
                cairo_save(cr);
                cairo_translate(cr, centres[corner][0], centres[corner][1]);
                cairo_scale(cr, rx, ry);
                // Cairo's y axis points down, so angles increase clockwise. Corner 0 spans -90 to
                // 0 degrees at the top right, and corner 1 spans 0 to 90 at the bottom right. The
                // arcs are joined by straight edges. The save and restore pair confines the
                // scaling that turns the unit circle into an ellipse.
                cairo_arc(cr, 0, 0, 1, (corner - 1) * G_PI / 2, corner * G_PI / 2);
                cairo_restore(cr);
            }
            cairo_close_path(cr);
        }
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_region_t* result = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    return result;
}

} // namespace platform
