// A model as the importer hands it to the host program: a plain description
// of the nodes, geometries, materials and embedded images, made by the
// importer in a child process and sent to the host as bytes. The host trusts
// none of it: decodeModel checks every count, index and limit, so that a
// child that crashed half-way or a file made to mislead gives an error, not
// a fault.
#pragma once

#include "host/interface.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Nodes nest at most this deep, as in scene files.
constexpr int kMaxModelDepth = 1000;

struct ModelMap {
    int embedded = -1;      // the importer's index of an embedded image, or -1
    std::string reference;  // otherwise the file name as the model gives it
    float amount = 1;
};

struct ModelMaterial {
    std::string name;
    bool named = false;
    float ambient[3] = {}, diffuse[3] = {}, specular[3] = {}, selfIllum[3] = {};
    float glossiness = 0, specularLevel = 1, opacity = 1;
    bool selfIllumOn = false;
    bool hasDiffuse = false;  // else the host's default diffuse colour
    bool hasDiffuseMap = false, hasReflectionMap = false;
    ModelMap diffuseMap, reflectionMap;
};

struct ModelGeometry {
    std::vector<float> verts;           // x y z per vertex
    std::vector<float> tverts;          // u v w per vertex, or none
    std::vector<uint32_t> normalVerts;  // vertices with a normal of their own
    std::vector<float> normals;         // x y z per entry of normalVerts
    std::vector<uint32_t> faces;        // v0 v1 v2 smoothing material-slot per face
    std::vector<int32_t> materials;     // one: that material; more: a multi material; -1 none
};

enum class ModelNodeKind : uint8_t { dummy, mesh, camera, light };

struct ModelNode {
    std::string name;
    int32_t parent = -1;                                  // an earlier node, or -1 for the host's root
    float tm[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};  // host rows: x, y, z axes, translation
    ModelNodeKind kind = ModelNodeKind::dummy;
    int32_t geometry = -1;
    std::vector<std::pair<std::string, std::string>> properties;
};

struct ModelImage {
    int32_t index = 0;      // the importer's index, which names the file
    std::string extension;  // png, jpg, tga, ...
    std::string bytes;      // the file's contents
    bool writable = true;   // false: too large to be written as a TGA
};

struct ModelData {
    std::vector<ModelNode> nodes;  // parents before children
    std::vector<ModelGeometry> geometries;
    std::vector<ModelMaterial> materials;
    std::vector<ModelImage> images;
    int unitType = 5;
    float unitMultiplier = 1.0f;
    // Pieces of the file left out so that the rest could be read, one line
    // each; and, when no surface is left at all, why (else empty).
    std::vector<std::string> warnings;
    std::string nothingExportable;
};

std::string encodeModel(const ModelData& model);
// False with *error set when the bytes are no complete, consistent model.
bool decodeModel(std::string_view bytes, ModelData* model, std::string* error);

// Where texture files named by the model may come from.
struct TexturePolicy {
    // The model's folder: relative names resolve against it, and unless
    // anywhere is set, only files inside its tree are taken.
    std::filesystem::path modelFolder;
    bool anywhere = false;
    std::filesystem::path embeddedFolder;  // where embedded images are written
    // Why there is no folder for them (it could not be made): an embedded
    // image is then the model's failure, with this reason.
    std::string embeddedFolderProblem;
    std::string stem;  // the model's base name, for their names
    std::vector<std::string>* warnings = nullptr;
    std::vector<std::string>* notes = nullptr;  // textures found other than as written
};

// The host scene of a decoded model; throws std::runtime_error when an
// embedded image cannot be written.
std::unique_ptr<Scene> buildModelScene(const ModelData& model, const TexturePolicy& textures);
