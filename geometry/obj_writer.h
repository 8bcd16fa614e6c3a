// The OBJ and MTL files of one node's geometry.
#pragma once

#include "base/textures.h"
#include "geometry/output.h"
#include "host/strclass.h"
#include "scene/state.h"

#include <memory>
#include <vector>

class INode;
class Object;

// An object the geometry writer deletes once the files made of it are
// written: a triangle mesh converted for the export.
struct ObjectDeleter {
    void operator()(Object* object) const;
};
using OwnedObject = std::unique_ptr<Object, ObjectDeleter>;

// Writes the node's geometry and material files into the working folder;
// 1 when both were written (made.fileName then names the geometry file), 0
// when the node was skipped (the reason is in the log). With out.writers the
// files are written side by side with others: 1 then says they were handed
// over (and made where they are written, when they go into a sub-folder of
// the working folder), and a failure to make or write them is reported, and
// fails the export, when the writers report it. owned is deleted once the files are
// written. made says what was written and collected, also when the node was
// skipped or an error ends the call: textures collected before stay collected.
int writeGeometryFiles(GeometryOutput out, INode* node, Object* meshObject, int mirrored, GeometryFiles& made,
                       OwnedObject owned = nullptr);

// Before the walk: the textures the planned geometries' material blocks use,
// in the walk's order, copied into the working folder once per file name,
// with the TGA copies set aside for the converter (which the driver then
// runs once), so that every material file is written once with the names
// its textures end with. Returns what was decided, which the geometry writer
// then only reads; logs nothing.
DecidedTextures decideTextures(const ExportSettings& settings, const WStr& workFolder,
                               const std::vector<PlannedGeometry>& geometries);
