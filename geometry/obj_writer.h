// The OBJ and MTL files of one node's geometry.
#pragma once

#include "geometry/output.h"
#include "host/strclass.h"
#include "scene/state.h"

#include <vector>

class INode;
class Object;

// Writes the node's geometry and material files into the working folder;
// 1 when both were written (outName then names the geometry file), 0 when
// the node was skipped (the reason is in the log).
int writeGeometryFiles(GeometryOutput out, INode* node, Object* meshObject, int mirrored, WStr& outName);

// Before the walk: the textures the planned geometries' material blocks use,
// in the walk's order, copied into the working folder once per file name
// and converted once, so that every material file is written once with the
// names its textures end with.
void decideTextures(GeometryOutput out, const std::vector<PlannedGeometry>& geometries);

// One face line ("f ...\n") from 1-based indices: vertices always, texture
// vertices and normals when given (null when the file has none). out holds at
// least kFaceLineSize characters; returns the end of the line.
constexpr int kFaceLineSize = 3 * 3 * 11 + 16;
char* faceLineText(char* out, const long long* vertex, const long long* texture, const long long* normal);
