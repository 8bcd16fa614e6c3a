// What the passes over the scene read and make: the settings of the export,
// fixed for its whole run, and the tables of names and geometry records.
#pragma once

#include "host/maxtypes.h"
#include "host/strclass.h"

#include <memory>
#include <vector>

class FileNameTable;
class GeometryTable;
class INode;
class NodeNameTable;
class Object;

// What an export is asked to do, decided once by the driver before the
// first pass (from the plug-in's option, the scene, the output's name and
// the outside tools found) and then only read: every pass and writer below
// the driver takes it by const reference.
struct ExportSettings {
    TimeValue time = 0;         // the scene time every object, transform and material is read at
    bool exportHidden = false;  // hidden nodes are exported too
    bool singleObject = true;   // the whole scene is one library object
    // Significant digits of every number written as text, and so also the
    // tolerance of every test of zero or identity (digitTolerance).
    int precision = 6;
    // The threads the geometry files are formatted on, the files side by
    // side and the line blocks within each together; 0 for one per
    // processor the export may run on. The files are the same for any number.
    int geometryThreads = 0;
    float scale = 1.0f;       // metres per system unit: every written position and vertex
    bool zUp = true;          // host axes; else (x, z, -y)
    float unitFactor = 1.0f;  // metres per unit of the system unit's type, without its multiplier
    WStr baseName;            // the output's file name without folder and extension
    bool packaged = false;    // an archiver is there: the files are listed for a package
    bool converting = false;  // the texture converter is there: TGA textures become PNG files
};

// A geometry the export walk will write: the first node it exports of a
// record, and that node's object.
struct PlannedGeometry {
    INode* node = nullptr;
    Object* object = nullptr;
};

// The tables the passes make, owned for one export and freed with it;
// handed on from pass to pass and to the driver by moving them. A record,
// name or text handed out stays where it is through a move.
struct SceneTables {
    SceneTables();
    ~SceneTables();
    SceneTables(const SceneTables&) = delete;
    SceneTables& operator=(const SceneTables&) = delete;
    SceneTables(SceneTables&& other) noexcept;
    SceneTables& operator=(SceneTables&& other) noexcept;

    std::unique_ptr<GeometryTable> geometryTable;
    std::unique_ptr<NodeNameTable> nodeNames;
    // The geometry files' stems; the naming pass claims every node's plain
    // one before any file is written.
    std::unique_ptr<FileNameTable> fileNames;
    // The geometries the walk will write, in its order (the instancing
    // pass): their materials' textures are decided before the walk.
    std::vector<PlannedGeometry> plannedGeometries;
};

// What a pass works with: the settings it reads, the tables it fills.
struct ScenePass {
    const ExportSettings& settings;
    SceneTables& tables;
};
