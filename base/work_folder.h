// The export's working folder: where every file of the export is placed,
// the list of those that go into the package, and what the outside tools
// found at the start make of the textures collected there.
#pragma once

#include "host/nametab.h"
#include "host/strclass.h"
#include "platform/folder_hold.h"

#include <cstddef>
#include <vector>

class ExportLog;

struct WorkFolder {
    WStr workFolder;                // ends with the folder separator
    platform::FolderHold workHold;  // the time-stamped folder, held while the export runs
    // Full path of every file packaging lists and clean-up deletes, made in
    // one place from what the walk wrote (listPackageFiles).
    NameTab packageFiles;
    WStr assetList;        // the archiver's list of packageFiles once written; clean-up deletes it too
    NameTab textureNames;  // the texture file names already collected
    // Folders inside workFolder (each ending with the separator) that the
    // geometry files are spread over while they are written side by side:
    // a folder takes one new entry at a time, so files made in one folder
    // wait for each other however many threads make them. Empty: every
    // file goes into workFolder itself. The package names each file by its
    // plain name, so the spreading shows nowhere but here.
    std::vector<WStr> spreadFolders;
    size_t spreadNext = 0;  // the folder the next geometry's files go into
};

// What packaging works with: the log it reports through and the working
// folder with its list.
struct PackageOutput {
    ExportLog& log;
    WorkFolder& folder;
};
