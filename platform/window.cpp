// The window layer: windows are records in memory, dialogs are built from the
// templates a module registered, and a front end shows them and answers them.
#include "platform/winuser.h"

#include "platform/unicode.h"
#include "platform/winrtf.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

enum class Kind { Dialog, Button, Static, Edit, Progress, RichEdit };

// Dialog units become pixels with the base unit of the 8-point dialog font.
constexpr int kBaseUnitX = 8;
constexpr int kBaseUnitY = 16;
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;
constexpr int kScrollBarSize = 17;

}  // namespace

struct Window {
    Kind kind = Kind::Static;
    std::u16string className;
    std::u16string text;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect;                 // a child: in its parent's client area; else on the screen
    Window* parent = nullptr;  // a child's parent, a top-level window's owner
    std::vector<Window*> children;
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    LONG_PTR userData = 0;
    UINT check = BST_UNCHECKED;
    ProgressState progress;
};

namespace {

class DefaultFrontEnd : public WindowFrontEnd {
public:
    int messageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT) override;
    // Nobody can answer: the dialog gets the command that the Escape key sends.
    void runModal(HWND dialog) override { SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0); }
};

struct Layer {
    // Records are kept after their window is destroyed, so that a stale handle
    // never names a newer window and is recognised as gone by IsWindow.
    std::vector<std::unique_ptr<Window>> records;
    std::unordered_set<const Window*> live;
    std::vector<Window*> order;  // live windows, oldest first
    std::map<std::pair<HINSTANCE, int>, DialogTemplate> templates;
    DefaultFrontEnd defaultFrontEnd;
    WindowFrontEnd* frontEnd = nullptr;
    HCURSOR cursor = nullptr;
};

Layer& layer() {
    static Layer instance;
    return instance;
}

WindowFrontEnd& frontEnd() {
    Layer& l = layer();
    return l.frontEnd ? *l.frontEnd : l.defaultFrontEnd;
}

bool isLive(HWND window) { return window && layer().live.count(window) != 0; }

void notifyChanged(HWND window) { frontEnd().windowChanged(window); }

using platform::asciiLower;

bool sameClassName(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// The window classes this layer knows; false for an unregistered class.
bool classKind(const std::u16string& name, Kind* kind) {
    static const std::pair<const char16_t*, Kind> known[] = {
        {u"Button", Kind::Button},
        {u"Static", Kind::Static},
        {u"Edit", Kind::Edit},
        {u"msctls_progress32", Kind::Progress},
        {u"RichEdit20A", Kind::RichEdit},
        {u"RichEdit20W", Kind::RichEdit},
        {u"#32770", Kind::Dialog},
    };
    for (const auto& [className, k] : known) {
        if (sameClassName(name, className)) {
            *kind = k;
            return true;
        }
    }
    return false;
}

std::u16string textOf(const WCHAR* text) { return text ? std::u16string(text) : std::u16string(); }

int DefaultFrontEnd::messageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT) {
    std::u16string body;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        body += text[i] == u'\r' ? u'\n' : text[i];
    }
    // The caption is one line; a caption made of the text itself keeps its
    // words with blanks for its line breaks.
    std::u16string title;
    for (char16_t c : caption) {
        if (c != u'\r' && c != u'\n') {
            title += c;
        } else if (!title.empty() && title.back() != u' ') {
            title += u' ';
        }
    }
    std::fprintf(stderr, "%s\n%s\n", platform::toUtf8(title).c_str(), platform::toUtf8(body).c_str());
    std::fflush(stderr);
    return IDOK;
}

Window* newWindow(Kind kind, const std::u16string& className, const std::u16string& text, DWORD style,
                  DWORD exStyle, RECT rect, Window* parent, int id) {
    Layer& l = layer();
    auto record = std::make_unique<Window>();
    Window* w = record.get();
    w->kind = kind;
    w->className = className;
    w->text = text;
    w->style = style;
    w->exStyle = exStyle;
    w->rect = rect;
    w->parent = parent;
    w->id = id;
    l.records.push_back(std::move(record));
    l.live.insert(w);
    l.order.push_back(w);
    if (parent && (style & WS_CHILD)) parent->children.push_back(w);
    return w;
}

int templateNumber(const WCHAR* name) {
    auto value = reinterpret_cast<std::uintptr_t>(name);
    return value <= 0xFFFF ? int(value) : -1;  // only numbered resources are kept
}

RECT dialogUnitsToPixels(short x, short y, short cx, short cy) {
    RECT r;
    r.left = x * kBaseUnitX / 4;
    r.top = y * kBaseUnitY / 8;
    r.right = r.left + cx * kBaseUnitX / 4;
    r.bottom = r.top + cy * kBaseUnitY / 8;
    return r;
}

void offset(RECT& r, LONG dx, LONG dy) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
}

// The dialog and its controls, not yet shown and not yet initialised; null
// when the module has no such template or a control's class is unknown.
Window* buildDialog(HINSTANCE module, const WCHAR* name, HWND owner, DLGPROC proc, bool modal) {
    const DialogTemplate* t = FindDialogTemplate(module, templateNumber(name));
    if (!t || !proc) return nullptr;
    RECT rect = dialogUnitsToPixels(t->x, t->y, t->cx, t->cy);
    if (t->style & DS_CENTER) {
        offset(rect, (kScreenWidth - (rect.right - rect.left)) / 2 - rect.left,
               (kScreenHeight - (rect.bottom - rect.top)) / 2 - rect.top);
    } else if (isLive(owner)) {
        offset(rect, owner->rect.left, owner->rect.top);
    }
    Window* dialog = newWindow(Kind::Dialog, u"#32770", t->caption, t->style & ~WS_VISIBLE, t->exStyle, rect,
                               isLive(owner) ? owner : nullptr, 0);
    dialog->proc = proc;
    dialog->modal = modal;
    for (const DialogItemTemplate& item : t->items) {
        Kind kind;
        if (!classKind(item.className, &kind) || kind == Kind::Dialog) {
            dialog->proc = nullptr;  // never initialised, so it hears nothing of its end
            DestroyWindow(dialog);
            return nullptr;
        }
        newWindow(kind, item.className, item.text, item.style | WS_CHILD, 0,
                  dialogUnitsToPixels(item.x, item.y, item.cx, item.cy), dialog, item.id);
    }
    return dialog;
}

LRESULT textMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT) {
        w->text = textOf(reinterpret_cast<const WCHAR*>(lParam));
        notifyChanged(w);
        return TRUE;
    }
    if (message == WM_GETTEXT) {
        auto* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (!buffer || wParam == 0) return 0;
        size_t n = std::min<size_t>(w->text.size(), size_t(wParam) - 1);
        std::copy_n(w->text.begin(), n, buffer);
        buffer[n] = 0;
        return LRESULT(n);
    }
    return 0;
}

// What a dialog does with a message its procedure left unhandled.
LRESULT defaultDialogMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SETTEXT:
    case WM_GETTEXT: return textMessage(w, message, wParam, lParam);
    case WM_CLOSE:
        // The close box answers like a Cancel button.
        SendMessageW(w, WM_COMMAND, IDCANCEL, 0);
        return 0;
    default: return 0;
    }
}

LRESULT streamIn(Window* w, WPARAM format, EDITSTREAM* stream) {
    if (!stream || !stream->pfnCallback) return 0;
    std::string data;
    BYTE buffer[4096];
    for (;;) {
        LONG read = 0;
        DWORD error = stream->pfnCallback(stream->dwCookie, buffer, LONG(sizeof buffer), &read);
        if (error != 0) {
            stream->dwError = error;
            break;
        }
        if (read <= 0) break;
        data.append(reinterpret_cast<const char*>(buffer), std::min<size_t>(size_t(read), sizeof buffer));
    }
    // Text that is not rich text is shown as it is, as the control does.
    bool rich = (format & 3) == SF_RTF && data.compare(0, 5, "{\\rtf") == 0;
    w->text = rich ? RichTextToPlain(data) : AnsiTextToPlain(data);
    notifyChanged(w);
    return LRESULT(data.size());
}

LRESULT progressMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressState& p = w->progress;
    const int previous = p.position;
    switch (message) {
    case PBM_SETRANGE: {
        LRESULT old = MAKELPARAM(WORD(p.low), WORD(p.high));
        p.low = LOWORD(std::uintptr_t(lParam));
        p.high = HIWORD(std::uintptr_t(lParam));
        p.position = std::clamp(p.position, p.low, std::max(p.low, p.high));
        notifyChanged(w);
        return old;
    }
    case PBM_SETPOS:
        p.position = std::clamp(int(wParam), p.low, std::max(p.low, p.high));
        notifyChanged(w);
        return previous;
    case PBM_SETSTEP: {
        int old = p.step;
        p.step = int(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Past the end the bar starts over from the beginning.
        int span = p.high - p.low;
        p.position += p.step;
        if (span <= 0) {
            p.position = p.low;
        } else if (p.position > p.high) {
            p.position = (p.position - p.low) % span + p.low;
        } else if (p.position < p.low) {
            p.position = p.high - (p.low - p.position) % span;
        }
        notifyChanged(w);
        return previous;
    }
    case PBM_GETPOS: return p.position;
    default: return 0;
    }
}

LRESULT controlMessage(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT || message == WM_GETTEXT) return textMessage(w, message, wParam, lParam);
    switch (w->kind) {
    case Kind::Button:
        if (message == BM_GETCHECK) return w->check;
        if (message == BM_SETCHECK) {
            w->check = UINT(wParam);
            notifyChanged(w);
        }
        return 0;
    case Kind::Progress: return progressMessage(w, message, wParam, lParam);
    case Kind::RichEdit:
        if (message == EM_STREAMIN) return streamIn(w, wParam, reinterpret_cast<EDITSTREAM*>(lParam));
        return 0;
    default: return 0;
    }
}

bool isTopLevel(const Window* w) { return !(w->style & WS_CHILD); }

}  // namespace

// ---------------------------------------------------------------- templates
void RegisterDialogTemplate(HINSTANCE module, const DialogTemplate& dialog) {
    layer().templates[{module, dialog.resourceId}] = dialog;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE module, int resourceId) {
    auto& templates = layer().templates;
    auto it = templates.find({module, resourceId});
    return it == templates.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- windows
INT_PTR DialogBoxParamW(HINSTANCE module, const WCHAR* templateName, HWND owner, DLGPROC proc, LPARAM param) {
    Window* dialog = buildDialog(module, templateName, owner, proc, true);
    if (!dialog) return -1;
    HWND first = dialog->children.empty() ? nullptr : dialog->children.front();
    proc(dialog, WM_INITDIALOG, WPARAM(first), param);
    if (isLive(dialog) && !dialog->ended) {
        dialog->style |= WS_VISIBLE;
        notifyChanged(dialog);
        frontEnd().runModal(dialog);
    }
    if (isLive(dialog) && !dialog->ended) {
        dialog->ended = true;
        dialog->result = IDCANCEL;
    }
    INT_PTR result = dialog->result;
    DestroyWindow(dialog);
    return result;
}

HWND CreateDialogParamW(HINSTANCE module, const WCHAR* templateName, HWND owner, DLGPROC proc, LPARAM param) {
    Window* dialog = buildDialog(module, templateName, owner, proc, false);
    if (!dialog) return nullptr;
    notifyChanged(dialog);
    HWND first = dialog->children.empty() ? nullptr : dialog->children.front();
    proc(dialog, WM_INITDIALOG, WPARAM(first), param);
    if (!isLive(dialog)) return nullptr;
    const DialogTemplate* t = FindDialogTemplate(module, templateNumber(templateName));
    if (t && (t->style & WS_VISIBLE)) ShowWindow(dialog, SW_SHOW);
    return dialog;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    if (!isLive(dialog) || dialog->kind != Kind::Dialog) return FALSE;
    dialog->ended = true;
    dialog->result = result;
    if (!dialog->modal) ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                     int width, int height, HWND parent, void* menu, [[maybe_unused]] HINSTANCE module,
                     [[maybe_unused]] void* param) {
    Kind kind;
    if (!className || !classKind(className, &kind) || kind == Kind::Dialog) return nullptr;
    if (parent && !isLive(parent)) return nullptr;
    if ((style & WS_CHILD) && !parent) return nullptr;
    RECT rect{x, y, x + width, y + height};
    int id = (style & WS_CHILD) ? int(reinterpret_cast<std::intptr_t>(menu)) : 0;
    Window* w = newWindow(kind, className, textOf(title), style, exStyle, rect, parent, id);
    notifyChanged(w);
    return w;
}

BOOL DestroyWindow(HWND window) {
    if (!isLive(window)) return FALSE;
    Layer& l = layer();
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    if (!isLive(window)) return TRUE;  // the procedure destroyed it itself
    for (Window* child : std::vector<Window*>(window->children)) DestroyWindow(child);
    std::vector<Window*> owned;
    for (Window* w : l.order) {
        if (w->parent == window && isTopLevel(w)) owned.push_back(w);
    }
    for (Window* w : owned) DestroyWindow(w);
    if (!isLive(window)) return TRUE;
    if (window->modal && !window->ended) window->ended = true;
    l.live.erase(window);
    l.order.erase(std::remove(l.order.begin(), l.order.end(), window), l.order.end());
    if (window->parent && !isTopLevel(window)) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    window->style &= ~WS_VISIBLE;
    notifyChanged(window);
    return TRUE;
}

BOOL IsWindow(HWND window) { return isLive(window); }

BOOL ShowWindow(HWND window, int command) {
    if (!isLive(window)) return FALSE;
    BOOL wasVisible = (window->style & WS_VISIBLE) != 0;
    if (command == SW_HIDE) {
        window->style &= ~WS_VISIBLE;
    } else {
        window->style |= WS_VISIBLE;
    }
    if (wasVisible != ((window->style & WS_VISIBLE) != 0)) notifyChanged(window);
    return wasVisible;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isLive(window)) return 0;
    if (window->kind == Kind::Dialog) {
        INT_PTR handled = window->proc ? window->proc(window, message, wParam, lParam) : 0;
        if (handled || !isLive(window)) return handled;
        return defaultDialogMessage(window, message, wParam, lParam);
    }
    return controlMessage(window, message, wParam, lParam);
}

HWND GetDlgItem(HWND dialog, int id) {
    if (!isLive(dialog)) return nullptr;
    for (Window* child : dialog->children) {
        if (child->id == id) return child;
    }
    return nullptr;
}

BOOL SetWindowTextW(HWND window, const WCHAR* text) {
    if (!isLive(window)) return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
}

int GetWindowTextW(HWND window, WCHAR* buffer, int size) {
    if (!isLive(window) || !buffer || size <= 0) return 0;
    return int(SendMessageW(window, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND button = GetDlgItem(dialog, id);
    if (!button) return FALSE;
    SendMessageW(button, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND button = GetDlgItem(dialog, id);
    return button ? UINT(SendMessageW(button, BM_GETCHECK, 0, 0)) : BST_UNCHECKED;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    if (!isLive(window)) return 0;
    LONG_PTR old = 0;
    switch (index) {
    case GWLP_USERDATA:
        old = window->userData;
        window->userData = value;
        break;
    case GWLP_ID:
        old = window->id;
        window->id = int(value);
        break;
    case GWL_STYLE:
        old = LONG_PTR(window->style);
        window->style = DWORD(value);
        notifyChanged(window);
        break;
    default: break;
    }
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    if (!isLive(window)) return 0;
    switch (index) {
    case GWLP_USERDATA: return window->userData;
    case GWLP_ID: return window->id;
    case GWL_STYLE: return LONG_PTR(window->style);
    default: return 0;
    }
}

HWND GetParent(HWND window) {
    if (!isLive(window)) return nullptr;
    return isLive(window->parent) ? window->parent : nullptr;
}

HWND GetActiveWindow() {
    const auto& order = layer().order;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        if (isTopLevel(*it) && ((*it)->style & WS_VISIBLE)) return *it;
    }
    return nullptr;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!isLive(window) || !rect) return FALSE;
    *rect = RECT{0, 0, window->rect.right - window->rect.left, window->rect.bottom - window->rect.top};
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
    if (!isLive(window)) return FALSE;
    window->rect = RECT{x, y, x + width, y + height};
    notifyChanged(window);
    return TRUE;
}

int GetSystemMetrics(int index) {
    switch (index) {
    case SM_CXSCREEN: return kScreenWidth;
    case SM_CYSCREEN: return kScreenHeight;
    case SM_CXVSCROLL:
    case SM_CYVSCROLL: return kScrollBarSize;
    default: return 0;
    }
}

// ---------------------------------------------------------------- message boxes, cursors
int MessageBoxW(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) {
    return frontEnd().messageBox(isLive(owner) ? owner : nullptr, textOf(text), textOf(caption), type);
}

HCURSOR LoadCursorW(HINSTANCE module, const WCHAR* name) {
    // The standard cursors exist once each; a module has none of its own.
    static const int arrow = 0, wait = 0;
    if (module) return nullptr;
    if (name == IDC_ARROW) return const_cast<int*>(&arrow);
    if (name == IDC_WAIT) return const_cast<int*>(&wait);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = layer().cursor;
    layer().cursor = cursor;
    if (cursor != previous) frontEnd().cursorChanged(cursor);
    return previous;
}

HCURSOR GetCursor() { return layer().cursor; }

// ---------------------------------------------------------------- front end
WindowFrontEnd* SetWindowFrontEnd(WindowFrontEnd* frontEndToUse) {
    WindowFrontEnd* previous = layer().frontEnd;
    layer().frontEnd = frontEndToUse;
    return previous;
}

// ---------------------------------------------------------------- introspection
std::u16string GetWindowClassName(HWND window) {
    return isLive(window) ? window->className : std::u16string();
}

int GetDlgCtrlID(HWND window) { return isLive(window) ? window->id : 0; }

DWORD GetWindowStyle(HWND window) { return isLive(window) ? window->style : 0; }

BOOL IsWindowVisible(HWND window) {
    for (Window* w = window; isLive(w); w = w->parent) {
        if (!(w->style & WS_VISIBLE)) return FALSE;
        if (isTopLevel(w)) return TRUE;
    }
    return FALSE;
}

std::vector<HWND> GetChildWindows(HWND window) {
    return isLive(window) ? window->children : std::vector<HWND>();
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!isLive(window) || !rect) return FALSE;
    *rect = window->rect;
    return TRUE;
}

ProgressState GetProgressState(HWND bar) {
    return isLive(bar) && bar->kind == Kind::Progress ? bar->progress : ProgressState{};
}

std::u16string GetRichEditText(HWND control) {
    return isLive(control) && control->kind == Kind::RichEdit ? control->text : std::u16string();
}

std::vector<HWND> GetAllWindows() { return layer().order; }

BOOL IsDialogEnded(HWND dialog) { return isLive(dialog) && dialog->kind == Kind::Dialog && dialog->ended; }
