// Reads a 3D model file (glTF 2.0, Wavefront OBJ, FBX, 3DS, COLLADA, PLY,
// STL) into the host's scene, so that a model exports like a saved scene.
#pragma once

#include "host/interface.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// True when the file's extension is one of the model formats read here
// (.gltf .glb .obj .fbx .3ds .dae .ply .stl, in any case).
bool isModelFileName(const std::u16string& path);

// Builds the host scene of the model at path: the node tree with names and
// world transforms, vertices and normals in the host's z-up frame (the
// format's up axis turned by a change of basis, so that a node keeps only
// the turn the file gives it), one shared object per distinct set of meshes, standard
// materials (several meshes of a node under a multi material), cameras,
// lights, user properties from the file's metadata and the file's unit.
// Textures embedded in the file are written as files into
// embeddedTextureFolder (created when missing) and referenced from there.
// On failure gives nullptr and sets *error to a one-line message naming the
// file: a format not read here, a file the importer refuses (with its
// reason), a file that holds no scene, or an embedded texture that cannot be
// written.
std::unique_ptr<Scene> readModelFile(const std::u16string& path, const std::u16string& embeddedTextureFolder,
                                     std::u16string* error);

// The importer runs in a process of its own within these limits; a crash, a
// limit reached or a scene it hands back malformed is the importer's failure
// ("the importer failed (REASON)"), never the program's.
struct ModelLimits {
    // Wall-clock time; 0: modelTimeLimit of the file, so that a large model
    // has the time it needs and a small one that hangs is ended soon.
    double seconds = 0;
    size_t memoryBytes = size_t(4) << 30;  // address space (0: none)
};

// The importer's time for the model at path: 60 seconds plus one for every
// started MiB of the files it reads: the model and the files beside it of the
// same name (a glTF file's buffers, an OBJ file's materials), as an outside
// program's limit grows with what it reads.
double modelTimeLimit(const std::u16string& path);

struct ModelReadOptions {
    std::u16string embeddedTextureFolder;
    std::string embeddedFolderProblem;  // why there is none: an embedded image fails the read
    // Texture files named by the model are taken only from the model's own
    // folder tree unless this is set (see docs/reliability.md).
    bool texturesAnywhere = false;
    ModelLimits limits;
    std::vector<std::string>* warnings = nullptr;  // textures and pieces left out, one line each
    // Texture files found other than as the model names them (in another
    // letter case, by the last component of another system's path), one
    // line each.
    std::vector<std::string>* notes = nullptr;
    // Set to the reason when the model holds no surface at all (only points
    // and lines, cameras, lights, or no nodes); the scene then has none.
    std::string* nothingExportable = nullptr;
    // Told what the reading is at: the stage ("parsing", "post-processing",
    // "receiving", "building the scene") with done of total (total 0: a
    // count without a total, such as bytes; both 0: no count). Called from
    // the reading thread, also every fraction of a second while the
    // importer is quiet, so that a display can show the time pass.
    std::function<void(const char* stage, long long done, long long total)> progress;
};

std::unique_ptr<Scene> readModelFile(const std::u16string& path, const ModelReadOptions& options,
                                     std::u16string* error);

struct aiTexture;
// An embedded image that the importer hands over as texels (BGRA, top row
// first) as the bytes of an uncompressed 32-bit TGA file, which the texture
// converter reads; false (and no bytes) when a side is longer than the
// format holds.
bool embeddedImageAsTga(const aiTexture& texture, std::string& out);
