// The log of one export and the first file it could not write: every
// subsystem reports through it, so it lies below all of them.
#pragma once

#include "host/nametab.h"
#include "host/strclass.h"
#include "host/textfile.h"
#include "platform/wintypes.h"

#include <string>
#include <string_view>
#include <vector>

// A warning of the export: something of the scene left out or changed. The
// kind is a fixed word a script may test (see docs/qvxhost.md), the file the
// one it names (empty when none), the summary the short text the host shows
// in its one line; the log keeps the full sentence.
struct ExportWarning {
    std::string kind;
    std::u16string file;
    std::u16string summary;
};

// An outside program the export ran, for the report: its file, its status
// (-1 when it could not be run or was ended, then `error` says why) and its
// time.
struct ProgramRun {
    std::u16string program;
    std::vector<std::u16string> arguments;
    int status = 0;
    std::u16string error;
    double seconds = 0;
};

class ExportLog {
public:
    // A log entry, written only while the log is open, and handed to the file
    // at once, so that it survives a hang, a kill or a full disk after it.
    void logLine(const MCHAR* text);
    // A file of the export that could not be written: the export fails.
    // The first one is kept with the system's reason (an error code).
    void noteWriteFailure(const MCHAR* path, DWORD reason);
    // The lines an outside program wrote, to go into the log.
    std::vector<std::u16string> toolMessages(std::string_view output) const;
    // A warning: logged as logLine and listed, each log line once however
    // many geometries meet it.
    void warn(const ExportWarning& warning, const MCHAR* logText);

    bool logOpen = false;
    MaxSDK::Util::TextFile::Writer log;
    WStr logFileName;
    bool logFailed = false;
    bool writeFailed = false;
    WStr writeFailure;           // the first such file and the system's reason, in words
    DWORD writeFailureCode = 0;  // the system's error code of it
    NameTab warnings;            // the log lines of the warnings, each once
    std::vector<ExportWarning> warningList;
    std::vector<ProgramRun> programsRun;
    long long trianglesWritten = 0;  // the faces of the geometry files written
};

// The system's text for an error code, without the closing full stop.
std::u16string systemErrorText(DWORD code);
