// Placeholder until this subsystem lands: keeps the build linking.
#include "export/progress.h"
HWND progressDialog = nullptr;
HWND progressBar = nullptr;
INT_PTR progressDlgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
void createProgressWindow(Exporter&, INode*) {}
void stepProgress(Exporter&) {}
void setProgressLabel(Exporter&, const MCHAR*) {}
void destroyProgressWindow() {}
DialogTemplate progressDialogTemplate() { return {}; }
