// The shell's folder picker. It answers with an item list (item_lists.h); the dialog
// itself is shown by the installed NativeDialogs (user/native_dialogs.h), and without one
// the picker is cancelled.
#pragma once

#include "platform/shell/item_lists.h"
#include "platform/user/window.h"

using BFFCALLBACK = int (*)(HWND window, UINT message, LPARAM lParam, LPARAM data);
constexpr UINT BIF_RETURNONLYFSDIRS = 0x00000001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x00000002;
constexpr UINT BIF_STATUSTEXT = 0x00000004;
constexpr UINT BIF_EDITBOX = 0x00000010;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x00000040;
// The callback hears BFFM_INITIALIZED (lParam 0) once the picker is made and before it is
// shown; it may then send BFFM_SETSELECTIONW to the window it is given, with wParam TRUE
// and a path in lParam, or FALSE and an item list. A path that does not exist selects its
// deepest existing folder.
constexpr UINT BFFM_INITIALIZED = 1;
constexpr UINT BFFM_SETSELECTIONW = WM_USER + 103;

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName; // at least MAX_PATH characters when given
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn; // may be null
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;

// Null when the user cancels; free the list with CoTaskMemFree.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW info);
