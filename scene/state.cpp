#include "scene/state.h"

#include "base/file_names.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"

#include <utility>

SceneTables::SceneTables()
    : geometryTable(std::make_unique<GeometryTable>()),
      nodeNames(std::make_unique<NodeNameTable>()),
      fileNames(std::make_unique<FileNameTable>()) {}

SceneTables::SceneTables(SceneTables&& other) noexcept
    : geometryTable(std::move(other.geometryTable)),
      nodeNames(std::move(other.nodeNames)),
      fileNames(std::move(other.fileNames)),
      plannedGeometries(std::move(other.plannedGeometries)) {}

// The tables held so far are freed as the destructor frees them.
SceneTables& SceneTables::operator=(SceneTables&& other) noexcept {
    if (this == &other) return *this;
    fileNames.reset();
    nodeNames.reset();
    geometryTable.reset();
    geometryTable = std::move(other.geometryTable);
    nodeNames = std::move(other.nodeNames);
    fileNames = std::move(other.fileNames);
    plannedGeometries = std::move(other.plannedGeometries);
    return *this;
}

// The file names first, then the names, then the records, as they were made
// the other way round.
SceneTables::~SceneTables() {
    fileNames.reset();
    nodeNames.reset();
    geometryTable.reset();
}
