// The host program's progress on the terminal: one line on standard error,
// rewritten in place with the step and its count, and gone before any other
// line is written. Nothing of it is written unless it is enabled, which the
// program does only for a terminal, so a pipe or a file never sees it.
#pragma once

#include <chrono>
#include <csignal>
#include <string>

class ProgressLine {
public:
    enum class Unit { Count, Bytes };
    ProgressLine(int fd, bool enabled);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool enabled() const { return enabled_; }
    // The step with done of total (total 0: a count alone; both 0: the
    // step's time so far). Drawn at most a few times a second, and always
    // when the step changes.
    void show(const std::string& step, long long done, long long total, Unit unit = Unit::Count);
    // Takes the line off the terminal.
    void clear();

    // Whether a line is on the terminal now, for a signal handler that
    // writes a line of its own (it then writes "\r\x1b[K" first).
    static volatile std::sig_atomic_t shown;

private:
    int fd_;
    bool enabled_;
    std::string step_, last_;
    std::chrono::steady_clock::time_point stepStart_, drawn_;
};

// "12 of 340 (3%)", "120 MiB", "5 s": the count as the line shows it.
std::string progressCount(long long done, long long total, ProgressLine::Unit unit, double seconds);
