// The progress window shown while the node tree is exported.
#pragma once

#include "host/maxtypes.h"
#include "platform/winuser.h"

class INode;

constexpr UINT MSG_SET_PROGRESS_LABEL = 666;
constexpr int IDD_PROGRESS = 13;
constexpr int IDC_PROGRESS_CAPTION = 18;
constexpr int IDC_PROGRESS_LABEL = 14;

extern HWND progressDialog;
extern HWND progressBar;

// The progress dialog's template as the module's resources hold it.
DialogTemplate progressDialogTemplate();
INT_PTR progressDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Creates the window from the module's template, and its bar with the range
// of the scene's node count. All the window needs of an export is the
// module it is made from and the nodes it counts; the driver then tells it
// each node through the two calls below, which do nothing without a window.
void createProgressWindow(HINSTANCE module, INode* root);
void stepProgress();
void setProgressLabel(const MCHAR* text);
void destroyProgressWindow();
