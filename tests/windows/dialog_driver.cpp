// dialog_driver: plays the user of the exporter's dialogs in another
// process, with the messages a click sends. It finds the options dialog by
// its caption and then, by MODE:
//   toggle-ok     clicks the check box once, then OK, and answers the
//                 message box that ends the export
//   ok            clicks OK, and answers the closing message box
//   cancel        clicks Cancel
//   about FILE    opens the About box, writes the text its rich edit control
//                 shows (UTF-8) and the control's class to FILE, clicks the
//                 box's OK and then the options dialog's Cancel
// It prints the check box's state as it found it and as it left it, and the
// closing message box's caption and text; it exits with 0 when every window
// it needed was there.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kSingleObject = 17;
constexpr int kAboutButton = 15;
constexpr int kAboutText = 16;

HWND waitForDialog(const wchar_t* caption, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        // A modal dialog is shown once its initialisation is done and its
        // message loop runs; a click before that could be lost.
        HWND dialog = FindWindowW(L"#32770", caption);
        if (dialog && IsWindowEnabled(dialog) && IsWindowVisible(dialog)) return dialog;
        Sleep(50);
    }
    return nullptr;
}

bool waitGone(HWND window, DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (!IsWindow(window)) return true;
        Sleep(50);
    }
    return false;
}

std::string utf8(const std::wstring& text);
bool waitGone(HWND window, DWORD timeoutMs);

std::string utf8(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int fail(const char* what) {
    std::fprintf(stderr, "dialog_driver: %s\n", what);
    return 1;
}

// A dialog-class window with a caption other than the options dialog's:
// the progress window has none.
HWND findMessageBox() {
    for (HWND w = nullptr; (w = FindWindowExW(nullptr, w, L"#32770", nullptr)) != nullptr;) {
        wchar_t caption[256] = {};
        GetWindowTextW(w, caption, 256);
        if (caption[0] && std::wstring(caption) != L"Quorvix Export Options" && IsWindowVisible(w)) return w;
    }
    return nullptr;
}

std::wstring windowText(HWND w) {
    int length = int(SendMessageW(w, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(size_t(length) + 1, L'\0');
    SendMessageW(w, WM_GETTEXT, WPARAM(length + 1), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(length));
    return text;
}

// The message box's text is its static control's; OK ends it.
bool answerMessageBox(DWORD timeoutMs) {
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        if (HWND box = findMessageBox()) {
            std::wstring text;
            for (HWND c = nullptr; (c = FindWindowExW(box, c, L"Static", nullptr)) != nullptr;)
                text += windowText(c);
            std::printf("message %s | %s\n", utf8(windowText(box)).c_str(), utf8(text).c_str());
            PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            return waitGone(box, 10000);
        }
        Sleep(50);
    }
    return false;
}

// A push button's click is the command it sends its dialog; sent, it is
// handled as soon as the dialog's thread takes messages.
void click(HWND dialog, int id) {
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// The check box clicked as the mouse would: it changes its state itself.
void toggle(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

const char* state(HWND dialog) {
    return IsDlgButtonChecked(dialog, kSingleObject) == BST_CHECKED ? "checked" : "unchecked";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return fail("usage: dialog_driver.exe toggle-ok|ok|cancel|about FILE");
    const std::wstring mode = argv[1];
    HWND options = waitForDialog(L"Quorvix Export Options", 60000);
    if (!options) return fail("the options dialog did not appear");
    if (!GetDlgItem(options, kSingleObject)) return fail("the options dialog has no check box");
    std::printf("found %s\n", state(options));

    if (mode == L"toggle-ok") {
        toggle(options, kSingleObject);
        std::printf("left %s\n", state(options));
        click(options, IDOK);
    } else if (mode == L"ok") {
        click(options, IDOK);
    } else if (mode == L"cancel") {
        click(options, IDCANCEL);
    } else if (mode == L"about" && argc == 3) {
        // The box is modal inside the options dialog's command handler, so
        // the command is posted, not sent.
        PostMessageW(options, WM_COMMAND, MAKEWPARAM(kAboutButton, BN_CLICKED), 0);
        HWND about = waitForDialog(L"About Quorvix Exporter", 30000);
        if (!about) return fail("the About box did not appear");
        HWND text = GetDlgItem(about, kAboutText);
        if (!text) return fail("the About box has no text control");
        wchar_t className[64] = {};
        GetClassNameW(text, className, 64);
        // The length the control reports may count line ends its text
        // gives as one character, so the buffer has room to spare.
        int length = int(SendMessageW(text, WM_GETTEXTLENGTH, 0, 0));
        std::wstring shown(size_t(length) * 2 + 64, L'\0');
        LRESULT got =
            SendMessageW(text, WM_GETTEXT, WPARAM(shown.size()), reinterpret_cast<LPARAM>(shown.data()));
        shown.resize(size_t(got));
        FILE* f = _wfopen(argv[2], L"wb");
        if (!f) return fail("cannot write the text file");
        std::fprintf(f, "class %s\n%s", utf8(className).c_str(), utf8(shown).c_str());
        std::fclose(f);
        click(about, IDOK);
        if (!waitGone(about, 10000)) return fail("the About box did not close on OK");
        click(options, IDCANCEL);
    } else {
        return fail("unknown mode");
    }
    if (!waitGone(options, 30000)) return fail("the options dialog did not close");
    if ((mode == L"ok" || mode == L"toggle-ok") && !answerMessageBox(120000))
        return fail("no message box ended the export");
    return 0;
}
