// The programs an export hands work to, found once at its start, and the
// files that lie beside the module.
#pragma once

#include "host/strclass.h"
#include "platform/wintypes.h"

// The product version of the module's file as "a.b.c.d"; false (text
// unchanged) when the file has no version.
bool pluginVersionText(HMODULE module, WStr& text);

// The full path of fileName in the folder of the module's file (the host's
// executable for a null module); empty when the two do not fit a path of
// MAX_PATH characters, so that the file is never found.
WStr pathBesideModule(HMODULE module, const MCHAR* fileName);

// What the export may run: each is present or not for the whole export, so
// that the working folder, the texture names and packaging all act on the
// same answer.
struct OutsideTools {
    WStr maxzip;          // the host's own archiver beside the host program, when it is there
    bool winZip = false;  // WinZip is registered (its command is read when packaging)
    WStr converter;       // the texture converter beside the module, when it is there

    bool archiver() const { return !maxzip.isNull() || winZip; }
    bool hasConverter() const { return !converter.isNull(); }
};

// Looks for maxzip.exe beside the host program, then for a registered
// WinZip, and for texsmith.exe beside converterModule.
OutsideTools findOutsideTools(HMODULE converterModule);
