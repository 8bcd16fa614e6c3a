// The host program's dialogs on the terminal: a modal dialog is drawn as a
// few lines (caption, texts, check boxes, buttons, the keys to press) and
// redrawn after each key; the progress window is one live line on standard
// error.
#include "qvxhost/terminal_ui.h"

#include "host/strclass.h"
#include "platform/unicode.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>
#include <csignal>
#include <string>
#include <vector>

namespace {

constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
constexpr int kEndOfInput = -1;
constexpr int kBarWidth = 20;

void writeAll(int fd, const std::string& text) { writeToTerminal(fd, text); }

// A failed query and a size reported as zero both end in 80 columns by 24 rows, each dimension
// replaced on its own, so callers can subtract from the result without testing it.
winsize terminalSize(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0) size = winsize{};
    if (size.ws_col == 0) size.ws_col = 80;
    if (size.ws_row == 0) size.ws_row = 24;
    return size;
}

int terminalWidth(int fd) { return terminalSize(fd).ws_col; }

// A drawing must fit the screen to be redrawn in place: a long text keeps
// its first lines, and the buttons and keys (the last two lines) stay.
void fitToHeight(std::vector<std::string>& lines, int rows) {
    // One row stays free because every drawn line ends in a line feed, which leaves the cursor on
    // the row below the last one. The minimum of 5 guarantees that the erase further down leaves
    // at least two leading lines.
    const size_t room = size_t(std::max(rows - 1, 5));
    if (lines.size() <= room) return;
    const size_t cut = lines.size() - room + 1;
    lines.erase(lines.end() - 2 - std::ptrdiff_t(cut), lines.end() - 2);
    lines.insert(lines.end() - 2, "  ...");
}

// The first `columns` characters of a UTF-8 text.
std::string fitToWidth(const std::string& text, int columns) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // just before the first byte of a character and never inside one. A negative count would
        // never match and would return the whole text, so callers must not pass one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == columns) {
            return text.substr(0, i);
        }
    }
    return text;
}

// ---------------------------------------------------------------- raw mode
// The terminal's own settings, put back on every way out: the guard's end,
// and a signal that ends the program while a key is awaited.
termios savedSettings;
// Kept outside the guard object because a signal handler can reach only globals. The guard fills
// this and savedSettings before it installs the handler.
int savedFd = -1;
volatile std::sig_atomic_t rawActive = 0;

// Restores the terminal, then raises the signal again under its default action, so the process
// still ends by that signal and its parent sees the true cause.
extern "C" void restoreAndReraise(int signal) {
    if (rawActive) tcsetattr(savedFd, TCSANOW, &savedSettings);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Only one guard at a time owns the terminal. A nested one, as when a dialog's command handler
// shows a message box during runModal, finds rawActive set, changes nothing and restores nothing;
// the outer guard stays in charge.
class RawMode {
public:
    explicit RawMode(int fd) {
        if (rawActive || tcgetattr(fd, &savedSettings) != 0) return;
        termios raw = savedSettings;
        // Ctrl-C arrives as a key (it cancels), so no signal leaves the mode on.
        raw.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
        // Without ICRNL the Enter key arrives as a carriage return, which is why the key handling
        // accepts both '\r' and '\n'. Without IXON, Ctrl-S and Ctrl-Q are ordinary bytes instead
        // of stopping and resuming output.
        raw.c_iflag &= ~tcflag_t(IXON | ICRNL | INLCR | IGNCR);
        raw.c_oflag |= tcflag_t(OPOST | ONLCR);  // a line feed starts a new line
        // A read blocks until one byte is there; time limits come from inputWaiting instead.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        savedFd = fd;
        for (size_t i = 0; i < std::size(kSignals); ++i) {
            previous_[i] = std::signal(kSignals[i], restoreAndReraise);
        }
        // Set before the settings change: a signal that arrives right after tcsetattr must already
        // find the flag, or the handler would leave the terminal raw.
        rawActive = 1;
        if (tcsetattr(fd, TCSANOW, &raw) == 0) {
            owner_ = true;
        } else {
            release();
        }
    }
    ~RawMode() {
        if (owner_) {
            // The settings go back while the handlers are still installed, so a signal between the
            // two steps still restores the terminal.
            tcsetattr(savedFd, TCSANOW, &savedSettings);
            release();
        }
    }
    RawMode(const RawMode&) = delete;
    RawMode& operator=(const RawMode&) = delete;

private:
    // ISIG is off, so the keyboard does not raise SIGINT or SIGQUIT in this mode, but another
    // process can still send them.
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

    // Puts back only the flag and the handlers, not the terminal settings; the constructor also
    // uses it when the switch to raw mode failed.
    void release() {
        rawActive = 0;
        for (size_t i = 0; i < std::size(kSignals); ++i) std::signal(kSignals[i], previous_[i]);
    }

    bool owner_ = false;
    void (*previous_[std::size(kSignals)])(int) = {};
};

// False on a timeout, on an error, and on a hangup that leaves nothing to read.
bool inputWaiting(int fd, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, milliseconds) > 0 && (p.revents & POLLIN);
}

// One key: a byte, kEscape for the Escape key alone (the escape sequences of
// arrow and function keys are read and dropped), kEndOfInput when the
// terminal is gone.
int readKey(int fd) {
    for (;;) {
        unsigned char c = 0;
        ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kEndOfInput;
        if (c != kEscape) return c;
        // The rest of an escape sequence follows its first byte almost at once, so 30 ms of
        // silence means the Escape key itself.
        if (!inputWaiting(fd, 30)) return kEscape;
        while (inputWaiting(fd, 5)) {
            if (::read(fd, &c, 1) <= 0) break;
            // '[' and 'O' lie in the range of final bytes but also introduce sequences, so they
            // are passed over. The up arrow, Escape [ A, ends at 'A'; the outer loop then waits
            // for a real key.
            if (c >= 0x40 && c <= 0x7E && c != '[' && c != 'O') break;  // the sequence's last byte
        }
    }
}

// ---------------------------------------------------------------- reading dialogs
std::string textOf(HWND window) {
    // Holds at most 1023 UTF-16 units and the terminator; a longer window text is cut there.
    WCHAR buffer[1024];
    int n = GetWindowTextW(window, buffer, int(std::size(buffer)));
    return ToUtf8(std::u16string_view(buffer, size_t(n > 0 ? n : 0)));
}

// Compares without regard to ASCII case, as window class names are matched.
bool isClass(HWND window, std::u16string_view name) {
    std::u16string own = GetWindowClassName(window);
    if (own.size() != name.size()) return false;
    for (size_t i = 0; i < own.size(); ++i)
        if (platform::asciiLower(own[i]) != platform::asciiLower(name[i])) return false;
    return true;
}

// The button type is a number in the low style bits, not a set of flags, so it is masked out and
// compared as a whole.
DWORD buttonType(HWND window) { return GetWindowStyle(window) & BS_TYPEMASK; }
bool isCheckBox(HWND w) {
    return isClass(w, u"Button") && (buttonType(w) == BS_AUTOCHECKBOX || buttonType(w) == BS_CHECKBOX);
}
bool isPushButton(HWND w) {
    return isClass(w, u"Button") && (buttonType(w) == BS_PUSHBUTTON || buttonType(w) == BS_DEFPUSHBUTTON);
}

// A null member means the dialog has no such control at the moment.
struct DialogParts {
    HWND checkBox = nullptr;       // the first visible check box, toggled by Space
    HWND defaultButton = nullptr;  // pressed by Enter
    HWND cancelButton = nullptr;
    HWND aboutButton = nullptr;  // may be hidden: a key still reaches it
};

// Runs anew for every drawing and every key, because a command may have hidden, shown or destroyed
// controls since the last time. For the check box and the default button the first match wins, for
// the other two the last.
DialogParts partsOf(HWND dialog) {
    DialogParts parts;
    for (HWND child : GetChildWindows(dialog)) {
        bool visible = IsWindowVisible(child);
        if (visible && !parts.checkBox && isCheckBox(child)) parts.checkBox = child;
        if (!isPushButton(child)) continue;
        if (visible && !parts.defaultButton && buttonType(child) == BS_DEFPUSHBUTTON) {
            parts.defaultButton = child;
        }
        if (visible && GetDlgCtrlID(child) == IDCANCEL) parts.cancelButton = child;
        if (textOf(child) == "About") parts.aboutButton = child;
    }
    return parts;
}

// Breaks after a fixed number of characters, not at words: 45 characters at 20 columns give lines
// of 20, 20 and 5. An empty line in the text stays as one; a line break at the very end adds none.
// The column count must be positive, or flush would never get shorter.
void appendWrapped(std::vector<std::string>& lines, const std::string& text, int columns) {
    std::string line;
    auto flush = [&] {
        while (true) {
            std::string head = fitToWidth(line, columns);
            lines.push_back("  " + head);
            if (head.size() == line.size()) break;
            line.erase(0, head.size());
        }
        line.clear();
    };
    for (char c : text) {
        if (c == '\n') {
            flush();
        } else if (c == '\t') {
            line += "    ";
        } else {
            line += c;
        }
    }
    if (!line.empty()) flush();
}

std::vector<std::string> drawDialog(HWND dialog, int width) {
    // Two columns for the indent and one left free at the right edge, so the terminal does not
    // wrap and the line count matches the rows used: 80 columns give 77 characters of text.
    const int columns = std::max(20, width - 3);
    std::vector<std::string> lines;
    std::string caption = textOf(dialog);
    lines.push_back(fitToWidth("== " + caption + " ==", width - 1));
    std::string buttons;
    for (HWND child : GetChildWindows(dialog)) {
        if (!IsWindowVisible(child)) continue;
        if (isCheckBox(child)) {
            bool checked = SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED;
            lines.push_back(
                fitToWidth(std::string("  [") + (checked ? "x" : " ") + "] " + textOf(child), width - 1));
        } else if (isPushButton(child)) {
            bool isDefault = buttonType(child) == BS_DEFPUSHBUTTON;
            buttons += (isDefault ? "  < " : "  [ ") + textOf(child) + (isDefault ? " >" : " ]");
        } else if (isClass(child, u"RichEdit20A") || isClass(child, u"RichEdit20W")) {
            appendWrapped(lines, ToUtf8(GetRichEditText(child)), columns);
        } else if (isClass(child, u"Static") || isClass(child, u"Edit")) {
            appendWrapped(lines, textOf(child), columns);
        }
    }
    // Buttons are collected during the walk and added after all texts, with the keys last, because
    // fitToHeight protects exactly the last two lines.
    if (!buttons.empty()) lines.push_back(fitToWidth(buttons, width - 1));

    DialogParts parts = partsOf(dialog);
    std::string keys;
    auto key = [&keys](const std::string& k) { keys += (keys.empty() ? "  " : "   ") + k; };
    if (parts.checkBox) key("Space or x: toggle");
    if (parts.defaultButton) key("Enter: " + textOf(parts.defaultButton));
    if (parts.cancelButton) key("Escape or q: " + textOf(parts.cancelButton));
    if (parts.aboutButton) key("a: " + textOf(parts.aboutButton));
    lines.push_back(fitToWidth(keys, width - 1));
    return lines;
}

// The low word of WM_COMMAND's wParam is the control's id and the high word the notification code.
// The mask keeps the high word zero, which is BN_CLICKED, even for a negative id.
WPARAM commandOf(HWND button) { return WPARAM(GetDlgCtrlID(button) & 0xFFFF); }

// ---------------------------------------------------------------- the front end
class TerminalFrontEnd : public WindowFrontEnd {
public:
    TerminalFrontEnd(int inputFd, int outputFd, const TerminalOptions& options)
        : in_(inputFd),
          out_(outputFd),
          progressOnTerminal_(options.drawProgress && isatty(STDERR_FILENO) != 0),
          showMessageBoxes_(options.showMessageBoxes) {}

    int messageBox(HWND, const std::u16string& text, const std::u16string& caption, UINT) override {
        if (!showMessageBoxes_) return IDOK;
        // Its lines as they are, what a name in them brings escaped.
        std::string body, line;
        // The added line break sends the last line through the same path as the others, and its
        // trace is removed after the loop. It also means body is never empty there.
        for (char c : ToUtf8(text) + "\n") {
            if (c == '\r') continue;
            if (c != '\n') {
                line += c;
                continue;
            }
            // Escaping works line by line, so the text's own line breaks are not part of what is
            // escaped.
            body += platform::visibleText(line) + "\n";
            line.clear();
        }
        body.pop_back();
        // A caption is one line: its line breaks (the summary box's caption
        // is the summary itself) become single blanks.
        std::string title;
        // A carriage return and line feed together give one blank, since the second finds a blank
        // already there: "Done\r\n3 files" becomes "Done 3 files".
        for (char c : ToUtf8(caption)) {
            bool lineBreak = c == '\r' || c == '\n';
            if (!lineBreak) {
                title += c;
            } else if (!title.empty() && title.back() != ' ') {
                title += ' ';
            }
        }
        // A box whose caption is its text (the summary's) shows the text once.
        std::string folded;
        for (char c : body) {
            if (c != '\n') folded += c;
            else if (!folded.empty() && folded.back() != ' ') folded += ' ';
        }
        title = platform::visibleText(title);
        while (!title.empty() && title.back() == ' ') title.pop_back();
        while (!folded.empty() && folded.back() == ' ') folded.pop_back();
        // Both sides have been escaped and folded to one line in the same way, so a caption that
        // differs from the text only in its line breaks counts as equal.
        const std::string heading = title == folded ? std::string() : "== " + title + " ==\n";
        RawMode raw(in_);
        writeAll(out_, "\n" + heading + body + "\nPress Enter\n");
        for (;;) {
            int k = readKey(in_);
            // End of input counts as the answer too; otherwise the loop would spin on a terminal
            // that is gone.
            if (k == '\r' || k == '\n' || k == kEndOfInput) break;
        }
        return IDOK;
    }

    void runModal(HWND dialog) override {
        RawMode raw(in_);
        int drawn = 0;
        // Tested after each key, because the command that press sends may end or destroy the
        // dialog.
        while (IsWindow(dialog) && !IsDialogEnded(dialog)) {
            drawn = redraw(dialog, drawn);
            int k = readKey(in_);
            if (k == kEndOfInput) {
                // Nobody is left to answer: cancel, as the Escape key does; a
                // dialog that ignores it is ended by the window layer.
                press(dialog, kEscape);
                // Reading on would only report the end of input again.
                break;
            }
            press(dialog, k);
        }
        erase(drawn);
    }

    void windowChanged(HWND window) override {
        if (!progressOnTerminal_) return;
        if (!IsWindow(window)) {
            // A destroyed window can no longer be asked for its parent or class, so only its
            // handle is compared with those remembered.
            if (window == progressWindow_ || window == progressBar_) endProgressLine();
            return;
        }
        // A change to a label or to the bar is traced up to its top-level window, whose children
        // are then searched for a bar.
        HWND top = window;
        while (IsWindow(top) && (GetWindowStyle(top) & WS_CHILD)) top = GetParent(top);
        HWND bar = nullptr;
        for (HWND child : GetChildWindows(top)) {
            if (isClass(child, u"msctls_progress32")) bar = child;
        }
        if (!bar) {
            if (top == progressWindow_) endProgressLine();
            return;
        }
        bool justCreated = bar != progressBar_ && window == bar;
        progressWindow_ = top;
        progressBar_ = bar;
        // A new bar has the control's default range until it is set.
        if (!justCreated) drawProgressLine();
    }

private:
    // Asks for the terminal size each time, so a resize takes effect at the next key. The returned
    // line count must be passed to the next erase.
    int redraw(HWND dialog, int drawn) {
        erase(drawn);
        winsize size = terminalSize(out_);
        std::vector<std::string> lines = drawDialog(dialog, size.ws_col);
        fitToHeight(lines, size.ws_row);
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        writeAll(out_, text);
        return int(lines.size());
    }

    void erase(int lines) {
        // Moves up by the number of lines and clears from there to the end of the screen. Zero is
        // excluded because terminals take a count of 0 as 1.
        if (lines > 0) writeAll(out_, "\r\x1b[" + std::to_string(lines) + "A\x1b[J");
    }

    void press(HWND dialog, int k) {
        DialogParts parts = partsOf(dialog);
        switch (k) {
        case ' ':
        case 'x':
        case 'X':
            if (parts.checkBox) {
                // As a click does: an automatic check box flips itself, then
                // the dialog hears of it.
                if (buttonType(parts.checkBox) == BS_AUTOCHECKBOX) {
                    UINT state = UINT(SendMessageW(parts.checkBox, BM_GETCHECK, 0, 0));
                    SendMessageW(parts.checkBox, BM_SETCHECK,
                                 state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
                }
                // Sent after the flip, so a handler that asks for the check state gets the new
                // one. A plain BS_CHECKBOX is not flipped here; changing it is up to the dialog.
                SendMessageW(dialog, WM_COMMAND, commandOf(parts.checkBox),
                             reinterpret_cast<LPARAM>(parts.checkBox));
            }
            break;
        case '\r':
        case '\n':
            // Without a default button, Enter still sends IDOK, with a null control handle.
            SendMessageW(dialog, WM_COMMAND, parts.defaultButton ? commandOf(parts.defaultButton) : IDOK,
                         reinterpret_cast<LPARAM>(parts.defaultButton));
            break;
        case kEscape:
        case kCtrlC:
        case 'q':
        case 'Q':
            // What the Escape key sends to every dialog; the dialog decides.
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, reinterpret_cast<LPARAM>(parts.cancelButton));
            break;
        case 'a':
        case 'A':
            if (parts.aboutButton) {
                SendMessageW(dialog, WM_COMMAND, commandOf(parts.aboutButton),
                             reinterpret_cast<LPARAM>(parts.aboutButton));
            }
            break;
        default: break;
        }
    }

    void drawProgressLine() {
        if (!IsWindowVisible(progressWindow_)) return;
        std::string label;
        for (HWND child : GetChildWindows(progressWindow_)) {
            if (!isClass(child, u"Static") || !IsWindowVisible(child)) continue;
            std::string t = textOf(child);
            while (!t.empty() && t.back() == ' ') t.pop_back();
            while (!t.empty() && t.front() == ' ') t.erase(0, 1);
            if (!t.empty()) label += (label.empty() ? "" : " ") + t;
        }
        ProgressState p = GetProgressState(progressBar_);
        const int total = std::max(0, p.high - p.low);
        // Counts from the low end of the range and stays inside it. For a range of 10 to 60 and
        // position 35, total is 50, done is 25 and 10 of the 20 cells are filled.
        const int done = std::clamp(p.position - p.low, 0, total);
        const int filled = total > 0 ? int(long(done) * kBarWidth / total) : 0;
        std::string bar = " [" + std::string(size_t(filled), '#') +
                          std::string(size_t(kBarWidth - filled), ' ') + "] " + std::to_string(done) + "/" +
                          std::to_string(total);
        // The bar is shown whole and the label gives way. With "25/50" the bar takes 29
        // characters, which leaves 50 for the label on 80 columns, the last column staying free.
        const int room = terminalWidth(STDERR_FILENO) - 1 - int(bar.size());
        std::string line = fitToWidth(platform::visibleText(label), std::max(0, room)) + bar;

        auto now = std::chrono::steady_clock::now();
        // A large scene changes the line for every node; the terminal need
        // not see every one.
        bool due = !lineShown_ || total != lastTotal_ || done == total ||
                   now - lastDraw_ >= std::chrono::milliseconds(30);
        // A skipped line is not remembered, so a later notice can still draw it. The first line, a
        // new total and the finished state do not wait for the 30 ms.
        if (line == lastLine_ || !due) return;
        // Overwrites from the start of the row, then clears what a longer earlier line left
        // behind.
        writeAll(STDERR_FILENO, "\r" + line + "\x1b[K");
        lineShown_ = true;
        lastLine_ = line;
        lastTotal_ = total;
        lastDraw_ = now;
    }

    // Forgetting the last line and total makes the next progress window draw at once, even if its
    // text is the same.
    void endProgressLine() {
        if (lineShown_) writeAll(STDERR_FILENO, "\r\x1b[K");
        lineShown_ = false;
        lastLine_.clear();
        lastTotal_ = -1;
        progressWindow_ = nullptr;
        progressBar_ = nullptr;
    }

    // The descriptors belong to the caller; this class does not close them.
    int in_;
    int out_;
    bool progressOnTerminal_;
    bool showMessageBoxes_;
    HWND progressWindow_ = nullptr;
    HWND progressBar_ = nullptr;
    bool lineShown_ = false;
    std::string lastLine_;
    int lastTotal_ = -1;
    // Meaningful only while lineShown_ is true, which drawProgressLine checks first.
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace

// Null unless both input and output are terminals. Standard error is tested separately, in the
// constructor, and affects only the progress line.
std::unique_ptr<WindowFrontEnd> makeTerminalFrontEnd(int inputFd, int outputFd,
                                                     const TerminalOptions& options) {
    if (!isatty(inputFd) || !isatty(outputFd)) return nullptr;
    return std::make_unique<TerminalFrontEnd>(inputFd, outputFd, options);
}

// A write may take only part of the text, so it continues from where the last one stopped. An
// interrupted write is repeated; after another failure the rest is dropped without notice to the
// caller.
void writeToTerminal(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}
