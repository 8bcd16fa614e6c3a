// The window layer: message boxes, cursors, dialogs built from a module's
// templates, child controls and messages, as the exporter's user interface
// uses them. Windows are records in memory; a front end (the host program's
// terminal, or a test) shows them and supplies the user's input.
#pragma once

#if defined(_WIN32)
// On Windows these are the system's own, with the exporter's text type.
#include "platform/win32/system.h"
#else

#include "platform/wintypes.h"

#include <string>
#include <vector>

// ---------------------------------------------------------------- messages
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_STEPIT = WM_USER + 5;
constexpr UINT PBM_SETSTEP = WM_USER + 4;
constexpr UINT PBM_GETPOS = WM_USER + 8;
constexpr UINT EM_STREAMIN = 0x0449;
constexpr UINT SF_TEXT = 1;
constexpr UINT SF_RTF = 2;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr UINT BST_UNCHECKED = 0;
constexpr UINT BST_CHECKED = 1;
constexpr int GWLP_USERDATA = -21;
constexpr int GWLP_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYVSCROLL = 20;
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// ---------------------------------------------------------------- styles
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080u;
constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400u;
constexpr DWORD DS_SETFONT = 0x40;
constexpr DWORD DS_MODALFRAME = 0x80;
constexpr DWORD DS_CENTER = 0x0800;
constexpr DWORD BS_PUSHBUTTON = 0x0;
constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
constexpr DWORD BS_CHECKBOX = 0x2;
constexpr DWORD BS_AUTOCHECKBOX = 0x3;
constexpr DWORD BS_TYPEMASK = 0xF;
constexpr DWORD SS_LEFTNOWORDWRAP = 0xC;
constexpr DWORD ES_MULTILINE = 0x4;
constexpr DWORD ES_READONLY = 0x800;
constexpr DWORD ES_DISABLENOSCROLL = 0x2000;

// ---------------------------------------------------------------- dialog templates
using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);
#include "platform/dialogs.h"
const DialogTemplate* FindDialogTemplate(HINSTANCE module, int resourceId);
inline const WCHAR* MAKEINTRESOURCEW(int id) {
    return reinterpret_cast<const WCHAR*>(static_cast<std::uintptr_t>(id));
}

// ---------------------------------------------------------------- windows
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, HINSTANCE module, void* param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetWindowTextW(HWND window, const WCHAR* text);
int GetWindowTextW(HWND window, WCHAR* buffer, int size);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
HWND GetParent(HWND window);
HWND GetActiveWindow();
BOOL GetClientRect(HWND window, RECT* rect);
// Places a window: a child in its parent's client area, a dialog on the screen.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
int GetSystemMetrics(int index);

// ---------------------------------------------------------------- rich edit streaming
using DWORD_PTR = std::uintptr_t;
using EDITSTREAMCALLBACK = DWORD (*)(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* read);
struct EDITSTREAM {
    DWORD_PTR dwCookie = 0;
    DWORD dwError = 0;
    EDITSTREAMCALLBACK pfnCallback = nullptr;
};

// ---------------------------------------------------------------- message boxes, cursors
constexpr UINT MB_OK = 0;
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);
const WCHAR* const IDC_ARROW = MAKEINTRESOURCEW(32512);
const WCHAR* const IDC_WAIT = MAKEINTRESOURCEW(32514);
HCURSOR LoadCursorW(HINSTANCE module, const WCHAR* name);
HCURSOR SetCursor(HCURSOR cursor);  // returns the previous cursor
HCURSOR GetCursor();

// ---------------------------------------------------------------- front end
// Shows what the window layer holds and supplies the user's answers. The
// default front end writes message boxes (caption, then text) to standard
// error and answers OK; it answers every modal dialog with Cancel (the
// command IDCANCEL, as the Escape key sends it), and a dialog that still has
// not ended is ended with IDCANCEL by the layer, so no dialog waits for input
// that cannot come. The host program installs its terminal front end, tests
// install their own.
class WindowFrontEnd {
public:
    virtual ~WindowFrontEnd() = default;
    virtual int messageBox(HWND owner, const std::u16string& text, const std::u16string& caption,
                           UINT type) = 0;
    // Runs a modal dialog until EndDialog is called on it, feeding it the
    // user's input (messages sent to the dialog's procedure). When it returns
    // before that, the layer ends the dialog with IDCANCEL.
    virtual void runModal(HWND dialog) = 0;
    // A window was created, changed (text, check state, progress) or destroyed.
    virtual void windowChanged(HWND) {}
    virtual void cursorChanged(HCURSOR) {}
};
// Installs a front end (null restores the default); returns the previous one.
WindowFrontEnd* SetWindowFrontEnd(WindowFrontEnd* frontEnd);

// ---------------------------------------------------------------- text
// Upper-cases the first length code units of text in place, each on its own by
// the simple case mapping (surrogates stay as they are), as the system's file
// systems compare names without regard to case; returns length.
DWORD CharUpperBuffW(LPWSTR text, DWORD length);

// ---------------------------------------------------------------- introspection
// What a front end draws and what tests check.
std::u16string GetWindowClassName(HWND window);
int GetDlgCtrlID(HWND window);
DWORD GetWindowStyle(HWND window);
BOOL IsWindowVisible(HWND window);
std::vector<HWND> GetChildWindows(HWND window);
BOOL GetWindowRect(HWND window, RECT* rect);  // relative to the parent's client area
struct ProgressState {
    int low = 0, high = 100, position = 0, step = 10;
};
ProgressState GetProgressState(HWND bar);
// The plain text a rich edit control shows.
std::u16string GetRichEditText(HWND control);
// Every window that exists now (dialogs and their controls), oldest first.
std::vector<HWND> GetAllWindows();
// True once EndDialog was called on a dialog that still exists.
BOOL IsDialogEnded(HWND dialog);

#endif  // !_WIN32
