// The options dialog asked before an export, and the About box it can open.
#include "plugin/dialogs.h"

#include "export/exporter.h"
#include "host/interface.h"
#include "platform/winapi.h"
#include "plugin/plugin.h"

#include <algorithm>
#include <string>

namespace {

constexpr DWORD kDialogFontStyles = DS_MODALFRAME | DS_SETFONT;

// Stream callback for loadRichTextFile; the cookie is the open file handle. Returning 0 with zero
// bytes read marks the end of the file, while a nonzero return stops the streaming and is reported
// in dwError.
DWORD readRichTextChunk(DWORD_PTR cookie, BYTE* buffer, LONG size, LONG* read) {
    DWORD got = 0;
    // The sign is tested first, since a negative size cast to DWORD would ask for a huge read.
    BOOL ok = size >= 0 && ReadFile(reinterpret_cast<HANDLE>(cookie), buffer, DWORD(size), &got, nullptr);
    if (read) *read = ok ? LONG(got) : 0;
    return ok ? 0 : 0xFFFFFFFFu;
}

// Gives the pointer that WM_INITDIALOG stored in the window. It may be null, so callers test it
// before use.
QVXExportPlugin* pluginOf(HWND window) {
    return reinterpret_cast<QVXExportPlugin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

}  // namespace

DialogTemplate optionsDialogTemplate() {
    return DialogTemplate{
        IDD_OPTIONS,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | kDialogFontStyles,
        WS_EX_TOOLWINDOW | WS_EX_CONTEXTHELP,
        u"Quorvix Export Options",
        0,
        0,
        194,
        60,
        8,
        u"MS Sans Serif",
        {
            {IDOK, u"Button", u"OK", 99, 41, 42, 12,
             WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
            {IDCANCEL, u"Button", u"Cancel", 146, 41, 42, 12,
             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
            // Created hidden and never shown: the About box opens only on the command.
            {IDC_ABOUT_BUTTON, u"Button", u"About", 10, 41, 52, 12, WS_CHILD | WS_TABSTOP},
            {IDC_SINGLE_OBJECT, u"Button", u"Export as single object", 11, 12, 178, 15,
             WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX},
        },
    };
}

DialogTemplate aboutDialogTemplate() {
    // No system menu, so no close box: only OK ends the box.
    return DialogTemplate{
        IDD_ABOUT,
        WS_POPUP | WS_CAPTION | kDialogFontStyles,
        0,
        u"About Quorvix Exporter",
        0,
        0,
        230,
        124,
        8,
        u"MS Sans Serif",
        {
            {IDOK, u"Button", u"OK", 80, 103, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
            {IDC_ABOUT_TEXT, u"RichEdit20A", u"", 6, 7, 216, 89,
             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                 ES_DISABLENOSCROLL},
        },
    };
}

// Ends with 1 for OK and 0 for Cancel; DoExport reads 0 as the user calling off the export.
INT_PTR optionsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: {
        // lParam is the value given to DialogBoxParamW and comes only with this message, so it is
        // kept in the window for the later WM_COMMAND messages.
        SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
        const QVXExportPlugin* plugin = reinterpret_cast<const QVXExportPlugin*>(lParam);
        // The box opens with the plugin's current setting, or unchecked when there is no plugin.
        CheckDlgButton(window, IDC_SINGLE_OBJECT,
                       plugin && plugin->singleObject ? BST_CHECKED : BST_UNCHECKED);
        CenterWindow(window, GetParent(window));
        return TRUE;
    }
    case WM_COMMAND: {
        QVXExportPlugin* plugin = pluginOf(window);
        switch (LOWORD(wParam)) {
        case IDOK:
            if (plugin) {
                // The setting is written only on OK, so Cancel leaves the earlier choice in place.
                // It is read while the dialog and its controls still exist.
                plugin->singleObject = IsDlgButtonChecked(window, IDC_SINGLE_OBJECT) == BST_CHECKED ? 1 : 0;
            }
            EndDialog(window, 1);
            break;
        case IDCANCEL: EndDialog(window, 0); break;
        case IDC_ABOUT_BUTTON:
            // Runs a second modal dialog on top of this one; the options dialog stays open and
            // carries on after the box closes. aboutDlgProc takes the plugin pointer but leaves it
            // unused.
            DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_ABOUT), GetActiveWindow(), aboutDlgProc,
                            reinterpret_cast<LPARAM>(plugin));
            break;
        default: break;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

INT_PTR aboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        const WStr path = pathBesideModule(hInstance, u"about.rtf");
        // The result is ignored on purpose of keeping the box usable: if about.rtf can't be read,
        // the box still opens.
        loadRichTextFile(GetDlgItem(window, IDC_ABOUT_TEXT), path);
        CenterWindow(window, GetParent(window));
        return TRUE;
    }
    case WM_COMMAND:
        // Only OK is answered here. A Cancel command returns FALSE and leaves the box open, and a
        // front end that returns without ending it leaves that to the window layer.
        if (LOWORD(wParam) == IDOK) {
            EndDialog(window, 1);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

// Returns true only if the control took in some text and no read failed, so an empty file counts
// as not loaded.
bool loadRichTextFile(HWND control, const MCHAR* path) {
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    EDITSTREAM stream;
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(file);
    stream.dwError = 0;
    stream.pfnCallback = readRichTextChunk;
    // The message returns only when streaming is over, so the local EDITSTREAM stays valid for the
    // callback and the file can be closed right after.
    LRESULT count = SendMessageW(control, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    CloseHandle(file);
    return count != 0 && stream.dwError == 0;
}
