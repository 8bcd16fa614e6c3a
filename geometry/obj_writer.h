// The OBJ writer's helpers (the writer itself is Exporter::writeGeometryFiles).
#pragma once

#include "host/strclass.h"

// The name with each of \ / : ? " < > | * replaced by an underscore. The
// whole name is kept, however long: a name the file system refuses fails
// when its file is opened, and is never cut to one that may belong to
// another node.
WStr sanitizeFileName(const MCHAR* name);

// One face line ("f ...\n") from 1-based indices: vertices always, texture
// vertices and normals when given (null when the file has none). out holds at
// least kFaceLineSize characters; returns the end of the line.
constexpr int kFaceLineSize = 3 * 3 * 11 + 16;
char* faceLineText(char* out, const long long* vertex, const long long* texture, const long long* normal);
