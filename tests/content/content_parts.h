// The parts of an export the content description is built with, under
// their own names, and nothing else of an export: the settings, the log, the
// working folder, the document, the scene's tables and the description's
// own state.
#pragma once

#include "base/export_log.h"
#include "base/textures.h"
#include "base/work_folder.h"
#include "base/xml.h"
#include "content/content.h"
#include "content/document.h"
#include "scene/state.h"

namespace contenttest {

struct ContentParts {
    ExportSettings settings;
    ExportLog log;
    WorkFolder folder;
    DecidedTextures decided;
    ContentDocument document;
    SceneTables tables;
    ContentState state;

    operator ContentBuild() { return {settings, log, folder, decided, document, tables, state, nullptr}; }
};

}  // namespace contenttest
