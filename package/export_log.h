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

    bool logOpen = false;
    MaxSDK::Util::TextFile::Writer log;
    WStr logFileName;
    bool logFailed = false;
    bool writeFailed = false;
    WStr writeFailure;
    NameTab warnings;  // each warning once, however many geometries meet it
};

// The system's text for an error code, without the closing full stop.
std::u16string systemErrorText(DWORD code);
