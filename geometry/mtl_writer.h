// One material block of a geometry's MTL file: decided first, then written.
#pragma once

#include "geometry/output.h"
#include "host/maxtypes.h"
#include "host/point3.h"
#include "host/strclass.h"
#include "host/textfile.h"

#include <vector>

class INode;
class LineWriter;
class StdMat;

// The lines of one block. A node without a material of a readable class
// gets only its wire colour as Kd.
struct MaterialBlock {
    int index = 0;
    bool readable = false;
    Color ka, kd;
    bool specular = false;  // Ks and Ns
    Color ks;
    float ns = 0.0f;
    bool emissive = false;  // Ke
    Color ke;
    int illum = 0;          // 0: no illum line
    bool dissolve = false;  // d
    float d = 1.0f;
    WStr reflectionMap, diffuseMap;  // empty: no line
};

// The block of a readable material from its values at time t and the names
// its two maps are referenced by (empty for none); reads, changes nothing.
MaterialBlock materialBlock(StdMat& mtl, TimeValue t, int index, const WStr& diffuseMap,
                            const WStr& reflectionMap);
void writeMaterialBlock(LineWriter& lines, const MaterialBlock& block);

// The block of the node's material number index, its textures registered
// (texture collection): what is logged and described of them is done here,
// before the file that holds the block is written.
MaterialBlock decideMaterial(GeometryOutput out, INode* node, int index,
                             std::vector<CollectedTexture>& collected);
// The block decided and its lines written.
void writeMaterial(GeometryOutput out, LineWriter& lines, INode* node, int index,
                   std::vector<CollectedTexture>& collected);
// Before the walk: the textures the block of the node's material number
// index will use, planned in the order the block registers them.
void planMaterialTextures(const ExportSettings& settings, const WStr& workFolder, DecidedTextures& decided,
                          INode* node, int index);
// Whether any block of the node's material can use a texture at all: false
// spares the planning a look at the geometry.
bool mayUseTextures(INode* node);
// The same into a file of its own.
void writeMaterial(GeometryOutput out, MaxSDK::Util::TextFile::Writer& file, INode* node, int index,
                   std::vector<CollectedTexture>& collected);
