// Packing the working folder into the output file, and removing it.
#pragma once

#include "package/outside_tools.h"

class Exporter;

// 1 when the package was made, 0 otherwise (the working folder then stays).
// The archiver is the one tools found; a caller that has not looked yet
// gets a fresh look.
int packageWorkFolder(Exporter& e, const char16_t* outputPath,
                      const OutsideTools& tools = findOutsideTools(nullptr));
void cleanUpWorkFolder(Exporter& e);
