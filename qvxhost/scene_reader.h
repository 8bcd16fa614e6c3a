// Reads a host scene file (JSON) into the host's scene: objects, materials,
// maps and the node tree. The file format is described in docs/scene-format.md.
#pragma once

#include "host/interface.h"

#include <memory>
#include <string>

// The scene of the file at path, or null with a one-line message in *error
// that names the file and the place: "FILE:LINE:COLUMN: ..." for a JSON
// syntax error, "FILE: PATH: ..." (a JSON path such as nodes[1].transform)
// for content the format does not allow.
std::unique_ptr<Scene> readSceneFile(const std::u16string& path, std::u16string* error);
