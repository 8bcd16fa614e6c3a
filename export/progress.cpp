// The progress window: a captionless dialog with the name of the node being
// exported and a bar that advances once per node of the scene.
#include "export/progress.h"

#include "export/exporter.h"
#include "host/interface.h"

HWND progressDialog = nullptr;
HWND progressBar = nullptr;

DialogTemplate progressDialogTemplate() {
    constexpr DWORD labelStyle = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP;
    return DialogTemplate{
        IDD_PROGRESS,
        WS_POPUP | WS_VISIBLE | WS_BORDER | DS_CENTER | DS_SETFONT,
        0,
        u"",
        0,
        0,
        190,
        50,
        8,
        u"MS Sans Serif",
        {
            {IDC_PROGRESS_CAPTION, u"Static", u"Processing:", 9, 9, 46, 12, labelStyle},
            {IDC_PROGRESS_LABEL, u"Static", u"...", 60, 9, 119, 12, labelStyle},
        },
    };
}

INT_PTR progressDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        CenterWindow(window, GetParent(window));
        SetWindowTextW(GetDlgItem(window, IDC_PROGRESS_LABEL), u" ");
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            // The export goes on without the window; the handles are cleared
            // so that nothing later names windows that are gone.
            if (window == progressDialog) {
                progressDialog = nullptr;
                progressBar = nullptr;
            }
            DestroyWindow(window);
            return TRUE;
        }
        return FALSE;
    case MSG_SET_PROGRESS_LABEL:
        SetWindowTextW(GetDlgItem(window, IDC_PROGRESS_LABEL), reinterpret_cast<const WCHAR*>(lParam));
        return TRUE;
    default: return FALSE;
    }
}

void createProgressWindow(HINSTANCE module, INode* root) {
    HWND parent = GetActiveWindow();
    progressDialog = CreateDialogParamW(module, MAKEINTRESOURCEW(IDD_PROGRESS), parent, progressDlgProc, 0);
    if (!progressDialog) return;  // no window to put a bar in; the export goes on
    RECT client;
    GetClientRect(progressDialog, &client);
    const int h = GetSystemMetrics(SM_CYVSCROLL);
    ShowWindow(progressDialog, SW_SHOW);
    const int m = h / 2;
    progressBar = CreateWindowExW(0, u"msctls_progress32", nullptr, WS_CHILD | WS_VISIBLE, client.left + m,
                                  client.bottom - m - h, client.right - 2 * m, h, progressDialog, nullptr,
                                  module, nullptr);
    // The bar's range is 16 bits wide: larger counts keep their low 16 bits.
    const int count = countNodes(root);
    SendMessageW(progressBar, PBM_SETRANGE, 0, MAKELPARAM(0, WORD(count & 0xFFFF)));
    SendMessageW(progressBar, PBM_SETSTEP, 1, 0);
}

void stepProgress() {
    if (progressBar) SendMessageW(progressBar, PBM_STEPIT, 0, 0);
}

void setProgressLabel(const MCHAR* text) {
    if (progressDialog) {
        SendMessageW(progressDialog, MSG_SET_PROGRESS_LABEL, 0, reinterpret_cast<LPARAM>(text));
    }
}

void destroyProgressWindow() {
    if (progressBar) {
        DestroyWindow(progressBar);
        progressBar = nullptr;
    }
    if (progressDialog) {
        DestroyWindow(progressDialog);
        progressDialog = nullptr;
    }
}
