// Reading the geometry files of a package: each OBJ through Assimp (a reader
// this project did not write, so a file the checker passes is one that other
// programs read too), and the file names that an OBJ and its MTL file give.
#pragma once

#include "tools/qvxcheck/package_files.h"
#include "tools/qvxcheck/placement.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace Assimp {
class IOSystem;
}

namespace qvxcheck {

// A material of an OBJ's material library as Assimp reads it, for a
// program that draws the geometry. Colours are linear RGB from 0 to 1.
struct ObjMaterial {
    std::string name;
    std::optional<std::array<float, 3>> ambient, diffuse, specular, emissive;
    std::optional<float> shininess, opacity;
    std::string diffuseMap;  // the file name of its diffuse map; empty for none
};

// The triangles of one material group, one entry per corner (three per
// triangle), in the OBJ's own frame: x y z per position, x y z per normal
// (empty when the file has none), u v per texture coordinate (empty when
// none).
struct ObjGroup {
    std::size_t material = 0;  // into ObjGeometry::materials
    std::vector<float> positions, normals, uvs;
};

struct ObjGeometry {
    // The positions of the faces' corners, as written (the OBJ's own frame).
    std::vector<Vec3> points;
    std::size_t triangles = 0;
    // Only when asked for (they are what a viewer draws): the triangles by
    // material group, and the materials.
    std::vector<ObjGroup> groups;
    std::vector<ObjMaterial> materials;
};

// Reads the OBJ file name of the package (whose text is objText) with
// Assimp, its material library served from the package too; with drawable,
// the groups and materials are kept as well. Nullopt, with
// error set to Assimp's reason, when the file cannot be read, or has faces
// of which none is a triangle.
//
// An OBJ without any face line is read as an empty geometry without asking
// Assimp, which refuses such a file: the exporter writes one for a mesh
// whose faces are all hidden, and it is a valid part of a package.
std::optional<ObjGeometry> readObj(PackageFiles& package, const std::string& name, const std::string& objText,
                                   std::string& error, bool drawable = false);

// The names of the "mtllib" lines of an OBJ text, in order. The name runs to
// the end of its line, so a name with blanks stays whole, as the exporter
// writes it.
std::vector<std::string> materialLibraries(const std::string& objText);

// A texture reference of an MTL text: its statement ("map_Kd", "refl", ...)
// and the file name it gives, its options left out.
struct TextureReference {
    std::string statement;
    std::string name;
};
std::vector<TextureReference> textureReferences(const std::string& mtlText);

// Whether an OBJ text has any face line. A file without one is an empty
// geometry, which Assimp would refuse.
bool hasFaceLines(const std::string& objText);

// The diffuse map ("map_Kd") of each material ("newmtl") of an MTL text that
// has one; the file name read as textureReferences reads it.
struct DiffuseMap {
    std::string material, file;
};
std::vector<DiffuseMap> diffuseMaps(const std::string& mtlText);

// The package's files as Assimp opens them, for another reading of an OBJ
// (the glTF writer's): its material library served from the package and
// nothing from outside it. The importer given it takes ownership.
Assimp::IOSystem* newPackageIOSystem(PackageFiles& package, const std::string& objName,
                                     const std::string& objText);

}  // namespace qvxcheck
