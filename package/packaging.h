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
// description (empty: none yet). Without a packer (packaged false, as the
// settings say) the list stays empty: the shared data folder is no one's to
// clean up.
void listPackageFiles(WorkFolder& folder, bool packaged, const std::vector<GeometryFiles>& written,
                      const WStr& contentFile);

// 1 when the package was made, 0 otherwise (the working folder then stays).
// The archiver is the one tools found; a caller that has not looked yet
// gets a fresh look.
// The listed files are looked at on up to threads threads when they are
// spread over sub-folders.
int packageWorkFolder(PackageOutput out, const char16_t* outputPath,
                      const OutsideTools& tools = findOutsideTools(nullptr), int threads = 1);
// Makes up to count folders inside the working folder for the geometry
// files to be spread over while they are written side by side, each under
// a short name that no planned texture has (taken) and nothing there has
// yet; the folders made go into folder.spreadFolders. Fewer, or none, when
// they cannot be made: the files then go where there is room.
void spreadWorkFolder(WorkFolder& folder, int count, const NameTab& taken);
// Moves the spread geometry files back into the working folder itself and
// removes the emptied sub-folders, so that the data a failed export keeps
// lies in one folder beside its content description, as the description's
// file names say; the paths in written follow the files.
void gatherWorkFolder(WorkFolder& folder, std::vector<GeometryFiles>& written);
// Deletes the listed files and the archiver's list, and then the folder when
// nothing else is left in it. Spread files are deleted a sub-folder to a
// thread, up to threads at once. Otherwise, when deleting turns out slow
// (more than slowDelete a file over the first few hundred), up to threads
// threads delete the rest side by side.
constexpr std::chrono::microseconds kSlowDelete{100};
void cleanUpWorkFolder(WorkFolder& folder, int threads = 1,
                       std::chrono::microseconds slowDelete = kSlowDelete);
