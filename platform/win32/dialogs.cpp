// Dialogs on Windows: the module's dialog resources, made by the system's
// dialog manager. The rich edit control and the progress bar are not
// registered in every process, so their classes are loaded before the
// first dialog is made (never from the module's entry, where loading a
// library is not allowed).
#include "platform/winuser.h"

namespace {

using platform::win32::wide;

}  // namespace

void LoadDialogControlClasses() {
    static const bool loaded = [] {
        INITCOMMONCONTROLSEX controls{};
        controls.dwSize = sizeof controls;
        controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
        InitCommonControlsEx(&controls);
        // The library stays loaded for the process: its class lives as long.
        return LoadLibraryW(L"riched20.dll") != nullptr;
    }();
    (void)loaded;
}

void RegisterDialogTemplate(HINSTANCE, const DialogTemplate&) {}

INT_PTR DialogBoxParamW(HINSTANCE module, const char16_t* templateName, HWND owner, DLGPROC proc,
                        LPARAM param) {
    LoadDialogControlClasses();
    return DialogBoxParamW(module, wide(templateName), owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE module, const char16_t* templateName, HWND owner, DLGPROC proc,
                        LPARAM param) {
    LoadDialogControlClasses();
    return CreateDialogParamW(module, wide(templateName), owner, proc, param);
}
