// The OBJ writer's helpers (the writer itself is Exporter::writeGeometryFiles).
#pragma once

#include "host/strclass.h"

// The name with each of \ / : ? " < > | * replaced by an underscore. The
// whole name is kept, however long: the file name table (file_names.h) cuts
// it where it must, and keeps the result apart from every other node's.
WStr sanitizeFileName(const MCHAR* name);

// One face line ("f ...\n") from 1-based indices: vertices always, texture
// vertices and normals when given (null when the file has none). out holds at
// least kFaceLineSize characters; returns the end of the line.
constexpr int kFaceLineSize = 3 * 3 * 11 + 16;
char* faceLineText(char* out, const long long* vertex, const long long* texture, const long long* normal);
