// Turning the TGA textures of the working folder into PNG files.
#pragma once

#include "host/nametab.h"
#include "host/strclass.h"
#include "platform/wintypes.h"

struct PackageOutput;

// Runs the converter when it lies beside the module. A PNG it did not make is
// logged and its TGA takes its place: in the package list, in the content
// description and in the material files. False only when the converter had
// to be ended at its time limit (the export then fails, keeping its data).
// The converter is the one the export found (empty: none), or, for a caller
// that has not looked, toolName beside module.
bool convertTextures(PackageOutput out, const WStr& converter, const MCHAR* workFolder);
bool convertTextures(PackageOutput out, HINSTANCE module, const MCHAR* toolName, const MCHAR* workFolder);

// Seconds an outside program may take over files of this many bytes: ten,
// and one more for every started MiB.
unsigned toolTimeLimit(unsigned long long bytes);
// The total size of the files; anything but a file (a link too) and a name
// that cannot be looked at count 0.
unsigned long long filesSize(const NameTab& files);
