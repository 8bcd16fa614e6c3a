// The progress window shown while the node tree is exported.
#pragma once

#include "host/maxtypes.h"
#include "platform/winuser.h"

class Exporter;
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
// Creates the window and its bar with the range of the scene's node count.
void createProgressWindow(Exporter& e, INode* root);
void stepProgress(Exporter& e);
void setProgressLabel(Exporter& e, const MCHAR* text);
void destroyProgressWindow();
