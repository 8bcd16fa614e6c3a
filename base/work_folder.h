// The export's working folder: where every file of the export is placed,
// the list of those that go into the package, and what the outside tools
// found at the start make of the textures collected there.
#pragma once

#include "host/nametab.h"
#include "host/strclass.h"
#include "platform/folder_hold.h"

class ExportLog;

struct WorkFolder {
    WStr workFolder;                // ends with the folder separator
    platform::FolderHold workHold;  // the time-stamped folder, held while the export runs
    // Full path of every file packaging lists and clean-up deletes, made in
    // one place from what the walk wrote (listPackageFiles).
    NameTab packageFiles;
    WStr assetList;        // the archiver's list of packageFiles once written; clean-up deletes it too
    NameTab textureNames;  // the texture file names already collected
};

// What packaging works with: the log it reports through and the working
// folder with its list.
struct PackageOutput {
    ExportLog& log;
    WorkFolder& folder;
};
