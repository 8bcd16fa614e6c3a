// Turning the TGA textures of the working folder into PNG files.
#pragma once

#include "geometry/output.h"
#include "host/nametab.h"
#include "host/strclass.h"
#include "platform/wintypes.h"

#include <vector>

class ExportLog;
struct DecidedTextures;

// Runs the converter once in the working folder over the TGA copies planned
// for it (decided.sources), before any material file is written: its failure
// line and what it said are kept for the log, and every PNG it made is
// recorded, so that a material names the PNG only when it is there; the
// run is listed among the programs the export ran. The
// converter is the one the export found (empty: none), or, for a caller that
// has not looked, toolName beside module.
void convertTextures(ExportLog& log, const WStr& converter, const MCHAR* workFolder,
                     DecidedTextures& decided);
void convertTextures(ExportLog& log, HINSTANCE module, const MCHAR* toolName, const MCHAR* workFolder,
                     DecidedTextures& decided);
// The conversion's lines, logged after the walk: the failure, what the
// converter said, and each PNG a texture the walk collected was to be
// referenced as that the converter did not make (its TGA was referenced
// instead), in the order collected. Nothing when no collected texture was to
// be converted. False when the converter had to be ended at its time limit
// (the export then fails, keeping its data).
bool reportConversion(ExportLog& log, const DecidedTextures& decided,
                      const std::vector<GeometryFiles>& written);

// Seconds an outside program may take over files of this many bytes: ten,
// and one more for every started MiB.
unsigned toolTimeLimit(unsigned long long bytes);
// The total size of the files; anything but a file (a link too) and a name
// that cannot be looked at count 0.
unsigned long long filesSize(const NameTab& files);
