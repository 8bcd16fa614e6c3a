// Packing the working folder into the output file, and removing it.
#pragma once

#include "package/outside_tools.h"
#include "package/work_folder.h"

// 1 when the package was made, 0 otherwise (the working folder then stays).
// The archiver is the one tools found; a caller that has not looked yet
// gets a fresh look.
int packageWorkFolder(PackageOutput out, const char16_t* outputPath,
                      const OutsideTools& tools = findOutsideTools(nullptr));
// Deletes the listed files, on up to threads threads at once, and then the
// folder when nothing else is left in it.
void cleanUpWorkFolder(WorkFolder& folder, int threads = 1);
