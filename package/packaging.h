// Packing the working folder into the output file, and removing it.
#pragma once

#include "geometry/output.h"
#include "package/outside_tools.h"
#include "base/work_folder.h"

#include <chrono>
#include <vector>

// The one place the package's file list is made, from what the walk wrote:
// for each geometry in the walk's order the textures its materials collected
// first (each TGA followed by the PNG the converter made of it), then its
// material and geometry file when they were written; last the content
// description (empty: none yet). Without a packer the list stays empty:
// the shared data folder is no one's to clean up.
void listPackageFiles(WorkFolder& folder, const std::vector<GeometryFiles>& written, const WStr& contentFile);

// 1 when the package was made, 0 otherwise (the working folder then stays).
// The archiver is the one tools found; a caller that has not looked yet
// gets a fresh look.
int packageWorkFolder(PackageOutput out, const char16_t* outputPath,
                      const OutsideTools& tools = findOutsideTools(nullptr));
// Deletes the listed files and the archiver's list, and then the folder when
// nothing else is left in it. When deleting turns out slow (more than slowDelete a file over the
// first few hundred), up to threads threads delete the rest side by side.
constexpr std::chrono::microseconds kSlowDelete{100};
void cleanUpWorkFolder(WorkFolder& folder, int threads = 1,
                       std::chrono::microseconds slowDelete = kSlowDelete);
