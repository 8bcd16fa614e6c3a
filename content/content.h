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

// What the description is made of beyond its document, the scene and the
// settings: the host, what the walk has counted and found.
struct ContentState {
    ContentState();
    ~ContentState();
    ContentState(const ContentState&) = delete;
    ContentState& operator=(const ContentState&) = delete;

    Interface* ip = nullptr;
    NameTab libraryNames;  // the templates offered as library objects, in the order made
    int exportedCount = 0;
    std::unique_ptr<OwnerCache> owners;  // single-object mode: the owner look-ups
    // What the geometry writer made, in the order the walk asked for it: the
    // package's file list is made of it.
    std::vector<GeometryFiles> written;
};

// Everything the description is built with: the settings it reads, each
// part of the export's state it fills, and where the walk reports its
// progress (null: nowhere).
struct ContentBuild {
    const ExportSettings& settings;
    ExportLog& log;
    WorkFolder& folder;
    const DecidedTextures& decided;  // before the walk; only read
    ContentDocument& document;
    SceneTables& tables;
    ContentState& state;
    WalkProgress* progress;
    GeometryWriters* writers = nullptr;  // geometry files side by side; null: one after another

    NumberStyle style() const { return NumberStyle(settings); }
    GeometryOutput geometry() const { return {settings, log, folder, decided, tables, writers}; }
};

// project (library (textures, geometries, templates), design); in
// single-object mode also the scene template and its design instance.
void createContentSkeleton(ContentBuild build);
// The attributes of "project"; pluginVersion is the module's version text
// (empty when its file has none).
void writeProjectHeader(ContentBuild build, const WStr& pluginVersion);
