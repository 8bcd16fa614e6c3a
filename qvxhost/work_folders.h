// The folders an export works in beside its output, as the host program
// sees them: the fresh one it writes a model's embedded images into, and the
// ones earlier exports left when they were interrupted.
#pragma once

#include "platform/folder_hold.h"

#include <string>
#include <vector>

// A fresh folder of this run's own beside the output, made when the object
// is and removed with it, for the images a model file embeds. Its name is a
// working folder's ("_qvx<time>_embedded_XXXXXX"), so one that an
// interrupted run leaves is found like the exporter's.
class EmbeddedImageFolder {
public:
    explicit EmbeddedImageFolder(const std::string& outputName);
    ~EmbeddedImageFolder();
    EmbeddedImageFolder(const EmbeddedImageFolder&) = delete;
    EmbeddedImageFolder& operator=(const EmbeddedImageFolder&) = delete;
    const std::string& folder() const { return folder_; }    // empty when it could not be made
    const std::string& problem() const { return problem_; }  // why not

private:
    std::string folder_, problem_;
    platform::FolderHold hold_;
};

// The working folders beside the output (named "_qvx<time>_...") that were
// last changed more than a day ago and that no running process holds: left
// by an export that was interrupted. Full paths, sorted.
std::vector<std::string> staleWorkingFolders(const std::string& outputName);

// The log's line naming them, or "" when there are none.
std::string staleFoldersNote(const std::vector<std::string>& folders, const std::string& outputName);
