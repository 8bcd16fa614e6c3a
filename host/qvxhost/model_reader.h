// Reads a 3D model file (glTF 2.0, Wavefront OBJ, FBX, 3DS, COLLADA, PLY,
// STL) into the host's scene, so that a model exports like a saved scene.
#pragma once

#include "host/interface.h"

#include <memory>
#include <string>

// True when the file's extension is one of the model formats read here
// (.gltf .glb .obj .fbx .3ds .dae .ply .stl, in any case).
bool isModelFileName(const std::u16string& path);

// Builds the host scene of the model at path: the node tree with names and
// world transforms (turned from the format's up axis onto the host's z up;
// meshes stay in object space), one shared object per distinct set of meshes, standard
// materials (several meshes of a node under a multi material), cameras,
// lights, user properties from the file's metadata and the file's unit.
// Textures embedded in the file are written as files into
// embeddedTextureFolder (created when missing) and referenced from there.
// On failure gives nullptr and sets *error to a one-line message naming the
// file: a format not read here, a file the importer refuses (with its
// reason), a file that holds no scene, or an embedded texture that cannot be
// written.
std::unique_ptr<Scene> readModelFile(const std::u16string& path,
                                     const std::u16string& embeddedTextureFolder,
                                     std::u16string* error);
