// The options dialog and the About box.
#pragma once

#include "platform/winuser.h"

#include "host/strclass.h"

constexpr int IDD_ABOUT = 132;
constexpr int IDD_OPTIONS = 133;
constexpr int IDC_ABOUT_BUTTON = 15;
constexpr int IDC_ABOUT_TEXT = 16;
constexpr int IDC_SINGLE_OBJECT = 17;

INT_PTR optionsDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR aboutDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool loadRichTextFile(HWND control, const MCHAR* path);
// The dialog templates 133 and 132, as the module's resources hold them.
DialogTemplate optionsDialogTemplate();
DialogTemplate aboutDialogTemplate();
