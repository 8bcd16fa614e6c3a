// Dialogs on both systems. A dialog as the exporter's code describes it: on
// POSIX the module registers each template under its resource number when it
// is loaded and the window layer builds the dialog from it; on Windows the
// module's dialogs are real dialog resources compiled into its file, and the
// description is what the tests compare them with. Included by
// platform/winuser.h and platform/win32/system.h once the system's types
// (and DLGPROC) are known.
#pragma once

#include <string>
#include <vector>

struct DialogItemTemplate {
    int id;
    std::u16string className;  // "Button", "Static", "RichEdit20A", ...
    std::u16string text;
    short x, y, cx, cy;  // dialog units
    DWORD style;
};
struct DialogTemplate {
    int resourceId;
    DWORD style;
    DWORD exStyle;
    std::u16string caption;
    short x, y, cx, cy;
    WORD pointSize;
    std::u16string font;
    std::vector<DialogItemTemplate> items;
};

// Registers the template (POSIX); on Windows the resources are in the
// module's file already, and this only makes sure the window classes their
// controls name (the rich edit control, the common controls) are registered
// in the process before a dialog is made.
void RegisterDialogTemplate(HINSTANCE module, const DialogTemplate& dialog);

INT_PTR DialogBoxParamW(HINSTANCE module, const WCHAR* templateName, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE module, const WCHAR* templateName, HWND owner, DLGPROC proc, LPARAM param);
