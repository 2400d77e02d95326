// What the GTK backend's sources share.
#pragma once

#include "platform/user/native_dialogs.h"
#include "platform/user/window.h"

#include <gtk/gtk.h>

namespace platform::gtk {

// Starts GTK on first use; false when no display can be opened. The window thread only.
bool Start();
// The GTK window showing `window`'s top-level window, or null when it is not shown.
GtkWindow* ShownWindowOf(HWND window);
// Shows `dialog` modally over `owner` (disabled meanwhile) and runs the thread's messages
// until the dialog answers; returns the response, with `closeAnswer` standing for closing
// the dialog (0: closing is ignored). A WM_QUIT that arrives ends the dialog with
// `closeAnswer` and is posted again for the caller's loop.
int RunModal(GtkWidget* dialog, HWND owner, int closeAnswer);
// The display side of SHBrowseForFolderW and MessageBoxW.
NativeDialogs& Dialogs();

} // namespace platform::gtk
