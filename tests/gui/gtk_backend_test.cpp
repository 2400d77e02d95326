// The parts of the GTK backend that need no display: the message loop sleeping in GLib,
// the key table and the window shapes; and the folder picker, which runs on the private
// display run_gui_test.sh gives it and is skipped without one. What a user does on the
// screen is in run_gui_test.sh and installer_gui_test.sh.
#include "platform/backend/gtk/gtk_backend.h"
#include "platform/host/text_encoding.h"
#include "platform/shell/folder_picker.h"
#include "platform/user/native_dialogs.h"
#include "support/temp_prefix.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// No test here shows a window, so GTK itself never starts.
class GtkLoopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::InstallGtkBackend(); }
    static void TearDownTestSuite() { platform::SetWindowBackend(nullptr); }

    void SetUp() override {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = L"GtkLoopTest";
        RegisterClassExW(&windowClass); // once per process; later calls fail harmlessly
        window = CreateWindowExW(0, L"GtkLoopTest", L"", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
    void TearDown() override { DestroyWindow(window); }

    // The next message that is not a paint.
    static MSG Next() {
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message == WM_PAINT)
            DispatchMessageW(&msg);
        return msg;
    }

    HWND window = nullptr;
};

TEST_F(GtkLoopTest, TimersAndMessagesFromOtherThreadsEndTheWait) {
    SetTimer(window, 7, 20, nullptr);
    MSG msg = Next();
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 7u);
    KillTimer(window, 7);

    // Nothing is due: only the other thread's message can end this wait.
    std::thread poster([&] { PostMessageW(window, WM_APP + 1, 42, 0); });
    msg = Next();
    poster.join();
    EXPECT_EQ(msg.message, WM_APP + 1);
    EXPECT_EQ(msg.wParam, 42u);
}

TEST_F(GtkLoopTest, AWakeUpBeforeTheWaitEndsItAtOnce) {
    auto& backend = platform::CurrentWindowBackend();
    backend.WakeUp();
    backend.WaitForEvents(INFINITE); // would never return if the wake-up were lost

    std::thread waker([&] { backend.WakeUp(); });
    backend.WaitForEvents(INFINITE);
    waker.join();
}

TEST_F(GtkLoopTest, EditControlsWorkWithoutADisplay) {
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, window,
                                nullptr, nullptr, nullptr);
    ASSERT_NE(edit, nullptr); // the class is registered by InstallGtkBackend
    ASSERT_TRUE(SetWindowTextW(edit, L"C:\\Game"));
    wchar_t text[16] = {};
    GetWindowTextW(edit, text, 16);
    EXPECT_STREQ(text, L"C:\\Game");
}

TEST(GtkKeysTest, MapsKeysToWindowsVirtualKeys) {
    struct Case {
        unsigned keyval;
        UINT virtualKey;
    };
    const Case cases[] = {
        {0xff1b, 0x1B},                                 // Escape
        {0xff0d, 0x0D},                                 // Return
        {0xff8d, 0x0D},                                 // keypad Enter
        {0xff09, 0x09},                                 // Tab
        {0xfe20, 0x09},                                 // Shift+Tab
        {0xff08, 0x08},                                 // BackSpace
        {0xffff, 0x2E},                                 // Delete
        {0xff51, 0x25},                                 // Left
        {0xff52, 0x26},                                 // Up
        {0xff53, 0x27},                                 // Right
        {0xff54, 0x28},                                 // Down
        {0x0061, 'A'},                                  // a
        {0x005a, 'Z'},                                  // Z
        {0x0030, '0'},   {0x0039, '9'}, {0xffb5, 0x65}, // keypad 5
        {0xffbe, 0x70},                                 // F1
        {0xffc9, 0x7B},                                 // F12
        {0x0020, 0x20},                                 // space
        {0x00e9, 0},                                    // é: no virtual key of its own
        {0x1008ff13, 0},                                // a media key
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::VirtualKeyFromKeyval(c.keyval), c.virtualKey) << std::hex << c.keyval;
}

TEST(GtkShapeTest, RoundedCornersLeaveTheCornerPixelsOut) {
    struct Point {
        int x;
        int y;
        bool inside;
    };
    struct Case {
        platform::WindowRegion region;
        std::vector<Point> points;
    };
    const Case cases[] = {
        // The message dialog's shape: 375 x 154 with corners of 5 x 5, which cut off only
        // the corner pixels themselves.
        {{{0, 0, 375, 154}, 5, 5},
         {{0, 0, false},
          {1, 0, true},
          {0, 1, true},
          {374, 0, false},
          {373, 0, true},
          {0, 153, false},
          {374, 153, false},
          {187, 77, true},
          {375, 77, false}}},
        // Larger corners in a region that does not start at the origin.
        {{{10, 10, 110, 70}, 20, 20},
         {{9, 40, false},
          {10, 10, false},
          {13, 13, true},
          {20, 10, true},
          {10, 20, true},
          {109, 40, true},
          {110, 40, false},
          {109, 69, false},
          {60, 69, true}}},
        // No ellipse: a plain rectangle.
        {{{0, 0, 20, 10}, 0, 0}, {{0, 0, true}, {19, 9, true}, {20, 5, false}}},
    };
    for (const Case& c : cases) {
        cairo_region_t* shape = platform::RegionFromWindowRegion(c.region, 640, 480);
        for (const Point& p : c.points) {
            EXPECT_EQ(cairo_region_contains_point(shape, p.x, p.y) != 0, p.inside)
                << c.region.bounds.right << ": " << p.x << "," << p.y;
        }
        cairo_region_destroy(shape);
    }
}

// What the folder picker showed, read once it is on the screen.
struct PickerView {
    std::string title;
    std::vector<std::string> buttons; // left to right
    std::vector<std::string> places;  // the tree's top rows as shown
    int width = 0;
    int height = 0;
};

struct PickerCase {
    const wchar_t* title;
    const wchar_t* selectPath; // sent as a path once the picker is made
    const wchar_t* selectItem; // sent as an item list
    int response;              // the user's answer
    std::optional<std::wstring> answer;
    const char* shownTitle;
};

int SelectForCase(HWND picker, UINT message, LPARAM, LPARAM data) {
    const auto& c = *reinterpret_cast<const PickerCase*>(data);
    if (message != BFFM_INITIALIZED)
        return 0;
    if (c.selectPath)
        SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(c.selectPath));
    if (c.selectItem) {
        PIDLIST_ABSOLUTE list = platform::ItemListFromPath(c.selectItem);
        SendMessageW(picker, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(list));
        CoTaskMemFree(list);
    }
    return 0;
}

void Collect(GtkWidget* widget, std::vector<GtkWidget*>* found) {
    found->push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
        gtk_container_foreach(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer list) {
                Collect(child, static_cast<std::vector<GtkWidget*>*>(list));
            },
            found);
    }
}

// The text of each top row, as the tree's text cell draws it.
std::vector<std::string> TopRows(GtkTreeView* view) {
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    GtkTreeViewColumn* column = gtk_tree_view_get_column(view, 0);
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(column));
    GtkCellRenderer* text = nullptr;
    for (GList* cell = cells; cell; cell = cell->next) {
        if (GTK_IS_CELL_RENDERER_TEXT(cell->data))
            text = GTK_CELL_RENDERER(cell->data);
    }
    g_list_free(cells);
    std::vector<std::string> rows;
    GtkTreeIter row;
    for (bool more = text && gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
        gtk_tree_view_column_cell_set_cell_data(column, model, &row, FALSE, FALSE);
        gchar* shown = nullptr;
        g_object_get(text, "text", &shown, nullptr);
        rows.emplace_back(shown ? shown : "");
        g_free(shown);
    }
    return rows;
}

struct Inspection {
    int response = 0;
    std::optional<PickerView> seen;
};

// Polled from the picker's own loop: reads the picker once it is mapped, then answers it.
gboolean InspectPicker(gpointer data) {
    auto& inspection = *static_cast<Inspection*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* dialog = nullptr;
    for (GList* window = windows; window; window = window->next) {
        if (GTK_IS_DIALOG(window->data) && gtk_widget_get_mapped(GTK_WIDGET(window->data)))
            dialog = GTK_WIDGET(window->data);
    }
    g_list_free(windows);
    if (!dialog)
        return G_SOURCE_CONTINUE;

    PickerView view;
    view.title = gtk_window_get_title(GTK_WINDOW(dialog));
    gtk_window_get_size(GTK_WINDOW(dialog), &view.width, &view.height);
    std::vector<GtkWidget*> widgets;
    Collect(dialog, &widgets);
    std::vector<GtkWidget*> buttons;
    for (GtkWidget* widget : widgets) {
        if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget))
            buttons.push_back(widget);
        if (GTK_IS_TREE_VIEW(widget) && gtk_tree_view_get_model(GTK_TREE_VIEW(widget)))
            view.places = TopRows(GTK_TREE_VIEW(widget));
    }
    std::ranges::sort(buttons, {}, [](GtkWidget* button) {
        GtkAllocation place;
        gtk_widget_get_allocation(button, &place);
        return place.x;
    });
    for (GtkWidget* button : buttons) {
        const char* label = gtk_button_get_label(GTK_BUTTON(button));
        view.buttons.emplace_back(label ? label : "");
    }
    inspection.seen = view;
    gtk_dialog_response(GTK_DIALOG(dialog), inspection.response);
    return G_SOURCE_REMOVE;
}

// A prefix with drives C:, D: (a folder with Games in it), E: (a folder that is gone) and
// Z: (the host's root).
class GtkFolderPickerTest : public testing_support::TempPrefixTest {
protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "the folder picker needs a display";
        TempPrefixTest::SetUp();
        std::filesystem::create_directories(folder.Path() + "/disk_d/Games/Old");
        ASSERT_EQ(symlink((folder.Path() + "/disk_d").c_str(), (Root() + "/dosdevices/d:").c_str()),
                  0);
        ASSERT_EQ(symlink((folder.Path() + "/gone").c_str(), (Root() + "/dosdevices/e:").c_str()),
                  0);
        platform::InstallGtkBackend();
    }
    void TearDown() override {
        platform::SetNativeDialogs(nullptr);
        platform::SetWindowBackend(nullptr);
        TempPrefixTest::TearDown();
    }
};

TEST_F(GtkFolderPickerTest, ShowsTheDrivesInChineseAndAnswersTheSelectedFolder) {
    const PickerCase cases[] = {
        // A folder that does not exist yet: its deepest existing folder, found without
        // regard to case, named as the tree names it.
        {L"请选择文件夹", L"d:\\games\\missing\\deeper", nullptr, GTK_RESPONSE_ACCEPT, L"D:\\Games",
         "请选择文件夹"},
        {L"请选择文件夹", nullptr, L"D:\\", GTK_RESPONSE_ACCEPT, L"D:\\", "请选择文件夹"},
        // Nothing asked for: the first drive, under Windows' own caption.
        {nullptr, nullptr, nullptr, GTK_RESPONSE_ACCEPT, L"C:\\", "浏览文件夹"},
        {L"请选择文件夹", L"D:\\Games\\Old", nullptr, GTK_RESPONSE_CANCEL, std::nullopt,
         "请选择文件夹"},
    };
    for (const PickerCase& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.selectPath   ? c.selectPath
                                          : c.selectItem ? c.selectItem
                                                         : L"no selection"));
        Inspection inspection{c.response, std::nullopt};
        guint poll = g_timeout_add(20, InspectPicker, &inspection);
        BROWSEINFOW info{nullptr,
                         nullptr,
                         nullptr,
                         c.title,
                         BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT,
                         SelectForCase,
                         reinterpret_cast<LPARAM>(&c),
                         0};
        PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
        if (!inspection.seen)
            g_source_remove(poll);
        ASSERT_TRUE(inspection.seen) << "the picker was never shown";

        const PickerView& seen = *inspection.seen;
        EXPECT_EQ(seen.title, c.shownTitle);
        EXPECT_EQ(seen.buttons, (std::vector<std::string>{"确定", "取消"}));
        EXPECT_EQ(seen.places, (std::vector<std::string>{"C:", "D:"}));
        // Smaller than the 635 x 440 wizard it opens over.
        EXPECT_LE(seen.width, 635);
        EXPECT_LE(seen.height, 440);

        wchar_t path[MAX_PATH] = {};
        std::optional<std::wstring> answer;
        if (list && SHGetPathFromIDListW(list, path))
            answer = path;
        CoTaskMemFree(list);
        EXPECT_EQ(answer, c.answer);
    }
}

} // namespace
