// The few native pieces of Windows user interface that the installer does not draw itself:
// the single-line edit control (window class "EDIT") with the fonts it is given, the shell's
// folder picker with the item lists it returns, and the message box. All of them keep
// their state without a display; a display backend (GTK) shows them on screen.
#pragma once

#include "platform/user/window.h"

#include <optional>
#include <string>
#include <vector>

// Fonts.
struct HFONT__;
using HFONT = HFONT__*;

constexpr int LF_FACESIZE = 32;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE GB2312_CHARSET = 134;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE CLEARTYPE_QUALITY = 5;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FF_DONTCARE = 0;

struct LOGFONTW {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

// A negative height is the character height in pixels, a positive one the cell height;
// 0 asks for the default size. DeleteObject frees the font.
HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCWSTR faceName);

// The edit control.
constexpr UINT WM_GETFONT = 0x0031;
constexpr WORD EN_CHANGE = 0x0300;
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_READONLY = 0x0800;
#define WC_EDITW L"Edit"

constexpr WPARAM MAKEWPARAM(int low, int high) {
    return static_cast<WPARAM>(static_cast<DWORD>(static_cast<WORD>(low)) |
                               (static_cast<DWORD>(static_cast<WORD>(high)) << 16));
}

// Task memory and shell item lists. An item list made here holds one item: a Windows
// path (empty for a folder that has no file-system path).
using USHORT = std::uint16_t;
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

LPVOID CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(LPVOID memory);
void ILFree(PIDLIST_ABSOLUTE list);

// The folder picker.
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
// Copies the list's path into `path` (MAX_PATH characters); FALSE, with an empty `path`,
// for a list without a file-system path or one that does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE list, LPWSTR path);

// The message box.
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Modal: the owner is disabled and the thread's messages keep flowing until the user
// answers. Without a display the text goes to standard error and the default button is
// the answer.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

namespace platform {

// Registers the window class "EDIT" (idempotent; the display backend's installation does
// it too). False only when a class of that name exists that is not ours.
bool RegisterNativeControlClasses();

// What an HFONT stands for; false for a handle that is not a live font.
struct FontInfo {
    std::wstring family;
    int pixelHeight = 0; // the em size in pixels; 0 for the default
    int weight = FW_NORMAL;
    bool italic = false;
};
bool FontInfoOf(HFONT font, FontInfo* info);
// DeleteObject's part for fonts: true when `object` was a font and is gone now.
bool DeleteFontObject(HGDIOBJ object);

// Edit controls, for a display backend.
bool IsEditControl(HWND window);
// The font given with WM_SETFONT, or null for the system font.
HFONT EditControlFont(HWND edit);
// The user changed the text on screen: the edit takes it and notifies its parent, as when
// the user types into a Windows edit control (no WM_SETTEXT comes through the procedure).
void EditTextTyped(HWND edit, const std::wstring& text);

// Item lists for other shell calls that hand out folders. `windowsPath` may be empty for
// a folder without a file-system path. Free the result with CoTaskMemFree.
PIDLIST_ABSOLUTE ItemListFromPath(const std::wstring& windowsPath);

// The part of the folder picker and the message box that needs a display. Without one
// installed (or when it cannot show itself), the picker is cancelled and the message box
// writes to standard error.
class NativeDialogs {
public:
    virtual ~NativeDialogs() = default;
    // False when no dialog can be shown; otherwise `chosen` is the picked folder's Windows
    // path (empty for one without a file-system path), or nothing when cancelled.
    virtual bool PickFolder(const BROWSEINFOW& info, std::optional<std::wstring>* chosen) = 0;
    // False when no dialog can be shown; otherwise `answer` is the button's id.
    virtual bool ShowMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption,
                                UINT type, int* answer) = 0;
};
// Not owned; null removes it.
void SetNativeDialogs(NativeDialogs* dialogs);

// A message box's buttons, left to right, by the ids they answer with, and the one that
// Enter presses (MB_DEFBUTTONn, the first when that button does not exist).
std::vector<int> MessageBoxButtons(UINT type);
int MessageBoxDefaultAnswer(UINT type);

// Tests answer the folder picker in place of a user: a Windows path, "" for a folder
// without a file-system path, or nothing to cancel. Stays until cleared.
void SetFolderPickerAnswerForTesting(std::optional<std::wstring> answer);
void ClearFolderPickerAnswerForTesting();

} // namespace platform
