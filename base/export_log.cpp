/*
 * Log lines, warnings and write failures of one export end up in shared state here. A warning is
 * listed first and then passes through the log. A failed log write closes the log for good and is
 * recorded as a write failure, of which the first alone is kept, worded by the system's text for
 * its code.
 */
#include "base/export_log.h"

#include "platform/unicode.h"
#include "platform/winapi.h"

void ExportLog::logLine(const MCHAR* text) {
    if (!logOpen) return;
    // A name or message from the scene shows its control characters escaped.
    const std::u16string visible = platform::visibleText(text ? text : u"", platform::Tabs::kept);
    if (!log.Printf(u"%s\n", visible.c_str()) || !log.Flush()) {
        // What is lost is lost; the export fails, but says so elsewhere.
        const DWORD reason = GetLastError();
        // The error code is read before this call, since closing may overwrite it.
        log.Close();
        logOpen = false;
        logFailed = true;
        noteWriteFailure(logFileName.data(), reason);
    }
}

void ExportLog::noteWriteFailure(const MCHAR* path, DWORD reason) {
    if (writeFailed) return;
    writeFailed = true;
    writeFailureCode = reason;
    writeFailure.printf(u"the file %s could not be written (%s)", path ? path : u"",
                        systemErrorText(reason).c_str());
}

void ExportLog::warn(const ExportWarning& warning, const MCHAR* logText) {
    // Warnings count as equal by log text alone; a repeat with another kind or file is dropped.
    if (warnings.FindName(logText) >= 0) return;
    warnings.AddName(logText);
    warningList.push_back(warning);
    logLine(logText);
}

std::vector<std::u16string> ExportLog::toolMessages(std::string_view output) const {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // "a\r\n\nb" gives "a" and "b": the empty line is skipped, and the unended last one sets
        // start to 6, past the size of 5, ending the loop.
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) lines.push_back(WStr::FromUTF8(std::string(line).c_str()).str());
        start = end + 1;
    }
    return lines;
}

std::u16string systemErrorText(DWORD code) {
    WCHAR text[512];
    // Inserts such as %1 stay as text, because no arguments are passed to fill them.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                             text, 512, nullptr);
    std::u16string reason = n ? std::u16string(text, n) : FormatWide(u"system error %d", int(code));
    while (!reason.empty() && (reason.back() == u'.' || reason.back() == u' ')) reason.pop_back();
    return reason;
}
