// The content description's own state, what it is built with, and its fixed
// frame and project header.
#pragma once

#include "geometry/numbers.h"
#include "geometry/output.h"
#include "host/nametab.h"
#include "host/strclass.h"
#include "scene/state.h"

#include <memory>
#include <vector>

class Interface;
struct ContentDocument;
class ExportLog;
struct OwnerCache;
struct WalkProgress;
struct WorkFolder;

// What the description is made of beyond its document and the scene: the
// host, the names the output gives, what the walk has counted and found.
struct ContentState {
    ContentState();
    ~ContentState();
    ContentState(const ContentState&) = delete;
    ContentState& operator=(const ContentState&) = delete;

    Interface* ip = nullptr;
    WStr baseName;            // the output's file name without folder and extension
    NameTab libraryNames;     // the templates offered as library objects, in the order made
    float unitFactor = 1.0f;  // metres per unit of the system unit's type, without its multiplier
    int exportedCount = 0;
    std::unique_ptr<OwnerCache> owners;  // single-object mode: the owner look-ups
    // What the geometry writer made, in the order the walk asked for it: the
    // package's file list is made of it.
    std::vector<GeometryFiles> written;
    bool showProgress = true;
};

// Everything the description is built with: each part of the export's
// state it reads or fills, and where the walk reports its progress (null:
// nowhere).
struct ContentBuild {
    const NumberStyle& style;
    ExportLog& log;
    WorkFolder& folder;
    ContentDocument& document;
    SceneTables& tables;
    ContentState& state;
    WalkProgress* progress;
    GeometryWriters* writers = nullptr;  // geometry files side by side; null: one after another

    const ExportSettings& settings() const { return style; }
    ScenePass scene() const { return {settings(), tables}; }
    GeometryOutput geometry() const { return {style, log, folder, tables, writers}; }
};

// project (library (textures, geometries, templates), design); in
// single-object mode also the scene template and its design instance.
void createContentSkeleton(ContentBuild build);
// The attributes of "project".
void writeProjectHeader(ContentBuild build);
