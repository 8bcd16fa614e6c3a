#include "scene/state.h"

#include "base/file_names.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"

SceneTables::SceneTables()
    : geometryTable(std::make_unique<GeometryTable>()),
      nodeNames(std::make_unique<NodeNameTable>()),
      fileNames(std::make_unique<FileNameTable>()) {}

// The file names first, then the names, then the records, as they were made
// the other way round.
SceneTables::~SceneTables() {
    fileNames.reset();
    nodeNames.reset();
    geometryTable.reset();
}
