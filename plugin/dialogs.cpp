// Placeholder until this subsystem lands: keeps the build linking.
#include "plugin/dialogs.h"
INT_PTR optionsDlgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
INT_PTR aboutDlgProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
bool loadRichTextFile(HWND, const MCHAR*) { return false; }
DialogTemplate optionsDialogTemplate() { return {}; }
DialogTemplate aboutDialogTemplate() { return {}; }
