/*
 * Draws one progress line on a terminal and rewrites it in place as work goes on. show() words the
 * count with progressCount(), cuts the text to the terminal's width and writes it only when it is
 * due and has changed; clear() wipes it, and the destructor calls that too. What was last drawn is
 * kept in the object, but the flag that says a line is up is static and so shared by all
 * instances.
 */
#include "qvxhost/progress_line.h"

#include "qvxhost/terminal_ui.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

volatile std::sig_atomic_t ProgressLine::shown = 0;

namespace {

int columns(int fd) {
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

// The first n characters of a UTF-8 text.
std::string firstCharacters(const std::string& text, int n) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == n) return text.substr(0, i);
    return text;
}

}  // namespace

std::string progressCount(long long done, long long total, ProgressLine::Unit unit, double seconds) {
    if (unit == ProgressLine::Unit::Bytes) return std::to_string(done >> 20) + " MiB";
    if (total > 0) {
        // Rounded down, so 100% appears only once done reaches total: 339 of 340 gives 99%.
        const long long percent = done >= total ? 100 : done * 100 / total;
        return std::to_string(done) + " of " + std::to_string(total) + " (" + std::to_string(percent) + "%)";
    }
    if (done > 0) return std::to_string(done);
    // A step without a count shows its time once there is some to show.
    return seconds >= 1 ? std::to_string((long long)seconds) + " s" : std::string();
}

ProgressLine::ProgressLine(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::show(const std::string& step, long long done, long long total, Unit unit) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    const bool newStep = step != step_;
    if (newStep) {
        step_ = step;
        stepStart_ = now;
    }
    // A large scene reports every node; the terminal need not see each one.
    if (!newStep && shown && now - drawn_ < std::chrono::milliseconds(100) && !(total > 0 && done == total))
        return;
    const double seconds = std::chrono::duration<double>(now - stepStart_).count();
    const std::string count = progressCount(done, total, unit, seconds);
    // One column stays free, so that the cursor does not wrap and \r still returns to the line's
    // start: 80 columns leave 79 characters.
    const std::string line =
        firstCharacters("qvxhost: " + step + (count.empty() ? "" : " " + count), columns(fd_) - 1);
    if (line == last_ && shown) return;
    writeToTerminal(fd_, "\r" + line + "\x1b[K");
    shown = 1;
    last_ = line;
    drawn_ = now;
}

void ProgressLine::clear() {
    if (!enabled_ || !shown) return;
    writeToTerminal(fd_, "\r\x1b[K");
    shown = 0;
    last_.clear();
}
