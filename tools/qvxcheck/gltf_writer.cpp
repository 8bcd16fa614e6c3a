/*
 * Turns a checked design into the bytes of one binary glTF file. The checker's walk first fills a
 * GltfDesign with a flat list of nodes that refer to each other by index. A Writer then makes one
 * pass over that list for the meshes, which pull in their materials and textures as they need
 * them, and a second pass for the node objects, which look the meshes up. Vertices, indices and
 * images are appended to a single binary chunk, and the JSON refers to them by index, so nothing
 * already added may be moved or removed. The first error ends the work and leaves an empty result.
 */
#include "tools/qvxcheck/gltf_writer.h"

#include "tools/qvxcheck/geometry_files.h"
#include "tools/qvxcheck/placement.h"
#include "tools/texsmith/tga.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>

namespace qvxcheck {

using Json = nlohmann::ordered_json;

// The root is node 0 and stays open for the whole walk, so the first element entered becomes its
// child.
GltfDesign::GltfDesign(std::string rootName) : rootName_(std::move(rootName)) {
    nodes_.push_back({});
    open_.push_back(0);
}

// The new node's index is taken before it is appended, then noted in the innermost open node. Open
// nodes are kept as indexes because nodes_ may move its elements when it grows. Entering A,
// entering B, leaving twice and entering C gives the root the children 1 and 3, and A the child 2.
void GltfDesign::enter(const DesignElement& element) {
    const std::size_t index = nodes_.size();
    nodes_.push_back({element, {}});
    nodes_[open_.back()].children.push_back(index);
    open_.push_back(index);
}

// The root is never closed, so open_.back() in enter() has a node to name even after one leave too
// many.
void GltfDesign::leave() {
    if (open_.size() > 1) open_.pop_back();
}

namespace {

// glTF's numbers for what the file holds.
constexpr int kFloat = 5126, kUnsignedShort = 5123, kUnsignedInt = 5125;
constexpr int kArrayBuffer = 34962, kElementArrayBuffer = 34963;

// The package's frame is z up, glTF's y up: the root turns (x, y, z) into
// (x, z, -y), columns first.
const Json kZUpToYUp = Json::array({1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1});

// The whole file's length is a 32-bit number.
constexpr std::uint64_t kMaxGlbBytes = std::numeric_limits<std::uint32_t>::max();

// The binary chunk: every view starts on four bytes, as the accessors'
// components need.
class BinaryChunk {
public:
    // Appends bytes as a new buffer view; its index.
    std::size_t view(const void* data, std::size_t size, int target = 0) {
        while (bytes_.size() % 4 != 0) bytes_.push_back('\0');
        // The offset is read after the padding and before the append. If the chunk holds 10 bytes,
        // two zeros are added and the view starts at 12; byteLength counts the data alone.
        Json v = {{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", size}};
        // Target 0 stands for none and is left out, as for image data, which is neither vertices
        // nor indices.
        if (target) v["target"] = target;
        bytes_.append(static_cast<const char*>(data), size);
        views_.push_back(std::move(v));
        return views_.size() - 1;
    }
    // Given out for changing so that run() can pad the end; bytes may only be added behind the
    // last view, or the stored offsets no longer fit.
    std::string& bytes() { return bytes_; }
    Json& views() { return views_; }

private:
    std::string bytes_;
    Json views_ = Json::array();
};

// Vertices in parallel arrays, with three indices per triangle. Normals and uvs are each either
// empty or hold an entry for every position.
struct Primitive {
    std::vector<float> positions, normals, uvs;  // 3, 3 and 2 per vertex
    std::vector<std::uint32_t> indices;
    std::string materialKey;
};

// The values a glTF material is made from. The defaults stay where the OBJ's material gives no
// value of its own: a mid grey, no emission, fully opaque.
struct MaterialSource {
    std::string name;
    float diffuse[3] = {0.6f, 0.6f, 0.6f};
    float emission[3] = {0.0f, 0.0f, 0.0f};
    float opacity = 1.0f;
    std::string diffuseMap;  // a file of the package; empty for none
};

// Brings a colour or opacity into the range glTF allows: 1.5 becomes 1 and -0.2 becomes 0.
// Infinities and NaN become 0, as JSON has no way to write them.
float unit(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; }

// The length is tested first, since memcmp would read past the end of a shorter file.
bool isPng(const std::string& b) {
    return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}
bool isJpeg(const std::string& b) { return b.size() >= 3 && std::memcmp(b.data(), "\xFF\xD8\xFF", 3) == 0; }
// A TGA file has no signature at its start, so its name has to tell it; upper case counts too. The
// lambda takes unsigned char because tolower is undefined for negative values.
bool endsWithTga(const std::string& name) {
    if (name.size() < 4) return false;
    std::string end = name.substr(name.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return std::tolower(c); });
    return end == ".tga";
}

// Holds the glTF arrays while they grow. It serves for one run: the arrays, the lookup maps and
// the counts are not reset between runs.
class Writer {
public:
    Writer(PackageFiles& package, const GltfDesign& design, GltfCounts& counts, std::string& error)
        : package_(package), design_(design), counts_(counts), error_(error) {}

    std::string run(const std::string& generator) {
        // One mesh per geometry file, in the order the design first shows them.
        for (const GltfDesign::Node& node : design_.nodes()) {
            const std::string& file = node.element.geometryFile;
            if (file.empty() || meshOfFile_.count(file)) continue;
            // Stays empty for a file without triangles, and is stored so all the same: the file is
            // not read again, and nodeJson finds an entry for it.
            std::optional<std::size_t> mesh;
            if (!addMesh(file, mesh)) return {};
            meshOfFile_[file] = mesh;
        }
        Json nodes = Json::array();
        // The root is told by the array still being empty when its node is made. Nodes keep the
        // order of design_.nodes(), so the child indexes of the design hold in the glTF too.
        for (const GltfDesign::Node& node : design_.nodes()) nodes.push_back(nodeJson(node, nodes.empty()));
        counts_.nodes = nodes.size();
        counts_.meshes = meshes_.size();
        counts_.materials = materials_.size();
        counts_.images = images_.size();

        Json doc = {{"asset", {{"version", "2.0"}, {"generator", generator}}},
                    {"scene", 0},
                    {"scenes", Json::array({{{"name", design_.rootName()}, {"nodes", {0}}}})},
                    {"nodes", std::move(nodes)}};
        // glTF does not allow empty top-level arrays, so each is written only when it has an
        // entry.
        if (!meshes_.empty()) doc["meshes"] = meshes_;
        if (!materials_.empty()) doc["materials"] = materials_;
        if (!textures_.empty()) doc["textures"] = textures_;
        if (!images_.empty()) doc["images"] = images_;
        if (!accessors_.empty()) doc["accessors"] = accessors_;
        if (!bin_.views().empty()) doc["bufferViews"] = bin_.views();
        std::string& bin = bin_.bytes();
        while (bin.size() % 4 != 0) bin.push_back('\0');
        // The length includes the padding just added, so that it agrees with the length of the
        // binary chunk. The JSON text is padded too, with blanks, as chunks must end on four
        // bytes.
        if (!bin.empty()) doc["buffers"] = Json::array({{{"byteLength", bin.size()}}});
        // A name that is not UTF-8 is shown with its bad bytes replaced
        // rather than failing the file.
        std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
        while (text.size() % 4 != 0) text.push_back(' ');
        return glb(text, bin);
    }

private:
    // Puts the 12-byte header and the chunks, each with an 8-byte head, into one string. Both
    // arguments must already be padded to four bytes. With 100 bytes of JSON and 40 of binary data
    // the total is 12 + 8 + 100 + 8 + 40 = 168.
    std::string glb(const std::string& json, const std::string& bin) {
        const std::uint64_t total = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
        // Tested on the 64-bit sum, before u32 would cut it to its low 32 bits. The chunk lengths
        // are smaller than the total, so this one test covers them.
        if (total > kMaxGlbBytes) {
            error_ = "the design needs " + std::to_string(total) +
                     " bytes, more than a glTF file can hold (4 GiB)";
            return {};
        }
        std::string out;
        out.reserve(total);
        // Writes the lowest byte first, as the format asks, whatever the machine's own order: 168
        // becomes A8 00 00 00.
        auto u32 = [&](std::uint64_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        out += "glTF";
        u32(2);
        u32(total);
        u32(json.size());
        out += "JSON";
        out += json;
        if (!bin.empty()) {
            u32(bin.size());
            // The length is given because the chunk's type ends in a zero byte, which appending a
            // plain C string would drop.
            out.append("BIN\0", 4);
            out += bin;
        }
        return out;
    }

    // Must run once per node and after all meshes are added, since it also sums the triangles
    // shown. A mesh of 100 triangles placed by three nodes counts as 300, though the file stores
    // it once.
    Json nodeJson(const GltfDesign::Node& node, bool root) {
        Json n = Json::object();
        if (root) {
            if (!design_.rootName().empty()) n["name"] = design_.rootName();
            n["matrix"] = kZUpToYUp;
        } else {
            const DesignElement& e = node.element;
            if (!e.name.empty()) n["name"] = e.name;
            if (Json m = matrixOf(e.placement); !m.is_null()) n["matrix"] = std::move(m);
            // The lookup with at() relies on run() having entered every non-empty file name. An
            // entry without a mesh leaves the node in place, with its name, transform and
            // children.
            if (!e.geometryFile.empty())
                if (auto mesh = meshOfFile_.at(e.geometryFile)) {
                    n["mesh"] = *mesh;
                    counts_.triangles += meshTriangles_[*mesh];
                }
            Json extras = {{"id", e.id}};
            if (e.kind == DesignElement::Kind::Instance) extras["template"] = e.templateName;
            else extras["component"] = true;
            n["extras"] = std::move(extras);
        }
        // An empty list of children is not valid glTF, so a leaf has none.
        if (!node.children.empty()) n["children"] = node.children;
        return n;
    }

    // The element's transform as the placement rule gives it: the images of
    // the axes and of the origin under placePoint. Null for no placement.
    static Json matrixOf(const Placement& p) {
        // A node without a matrix has the identity in glTF, so an element that is neither turned
        // nor moved needs none.
        if (p.angle == 0.0 && p.position.x == 0.0 && p.position.y == 0.0 && p.position.z == 0.0) return {};
        const Vec3 origin = placePoint(p, Vec3{});
        Json m = Json::array();
        // glTF stores matrices column by column. Each axis gives a column ending in 0, as a
        // direction is not moved, and the origin gives the last one, ending in 1. An origin that
        // lands on (5, 0, 0) ends the matrix with 5, 0, 0, 1.
        for (Vec3 axis : {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}) {
            const Vec3 c = placeNormal(p, axis);
            m.insert(m.end(), {c.x, c.y, c.z, 0.0});
        }
        m.insert(m.end(), {origin.x, origin.y, origin.z, 1.0});
        return m;
    }

    // --- meshes ---------------------------------------------------------------

    // Reads a geometry file again (the checker read it already and found it
    // sound) and adds its mesh; none for a file without faces.
    bool addMesh(const std::string& file, std::optional<std::size_t>& mesh) {
        std::string why;
        auto objText = package_.read(file, why);
        if (!objText) return fail(file + ": cannot be read: " + why);
        // Diffuse map by material name, over all libraries of the OBJ. When two libraries give a
        // map for the same name, the one read first wins.
        std::map<std::string, std::string> maps;
        for (const std::string& library : materialLibraries(*objText)) {
            auto mtlText = package_.read(library, why);
            if (!mtlText) return fail(library + ": cannot be read: " + why);
            // A material given a map twice keeps the first.
            for (const DiffuseMap& map : diffuseMaps(*mtlText)) maps.emplace(map.material, map.file);
        }
        if (!hasFaceLines(*objText)) return true;  // all faces hidden: a node with no mesh

        Assimp::Importer importer;
        importer.SetIOHandler(newPackageIOSystem(package_, file, *objText));
        // The scene belongs to the importer and goes with it at the end of this method, so all
        // that is needed is copied out in the loop below. Triangulation must be asked for:
        // primitiveOf takes only faces of three corners, and a quad would otherwise be lost.
        const aiScene* scene =
            importer.ReadFile(file, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
        if (!scene) return fail(file + ": not readable as OBJ: " + importer.GetErrorString());

        Json primitives = Json::array();
        std::size_t triangles = 0;
        for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
            Primitive p = primitiveOf(*scene->mMeshes[m]);
            if (p.indices.empty()) continue;  // points and lines place no surface
            triangles += p.indices.size() / 3;
            const aiMaterial* source = scene->mMaterials[scene->mMeshes[m]->mMaterialIndex];
            std::optional<std::size_t> material = materialOf(*source, maps, file, !p.uvs.empty());
            // The error text is what tells a failed texture here, so error_ has to be empty when
            // the run starts.
            if (!error_.empty()) return false;
            primitives.push_back(primitiveJson(p, material));
        }
        if (primitives.empty()) return true;
        // The index is taken before the append, and meshTriangles_ gets its entry in the same
        // step, as nodeJson uses one index for both.
        mesh = meshes_.size();
        meshes_.push_back({{"name", file}, {"primitives", std::move(primitives)}});
        meshTriangles_.push_back(triangles);
        return true;
    }

    // The triangles of an Assimp mesh with their corners joined: Assimp's
    // OBJ reader makes a vertex of every corner of every face, and one vertex
    // per distinct position, normal and texture coordinate is what the file
    // needs. (Assimp's own joining step takes five times as long.)
    static Primitive primitiveOf(const aiMesh& mesh) {
        Primitive p;
        // Normals are kept for all vertices or for none: an attribute needs a value per vertex,
        // and glTF wants unit length. A single normal that is zero or not finite drops them for
        // this mesh, and readers then work out flat ones. The test also keeps the division further
        // down from dividing by zero.
        bool normalsUsable = mesh.HasNormals();
        for (unsigned v = 0; v < mesh.mNumVertices && normalsUsable; ++v) {
            const aiVector3D& n = mesh.mNormals[v];
            const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
            normalsUsable = std::isfinite(length) && length > 1e-12;
        }
        const bool hasUvs = mesh.HasTextureCoords(0);
        using Corner = std::array<float, 8>;
        // Mixes the bit patterns of the eight floats into one number.
        struct CornerHash {
            std::size_t operator()(const Corner& c) const {
                std::uint64_t h = 1469598103934665603ull;
                for (float f : c) {
                    std::uint32_t bits;
                    std::memcpy(&bits, &f, sizeof bits);
                    h = (h ^ bits) * 1099511628211ull;
                }
                // Multiplying carries a change only towards the higher bits, so these are folded
                // back onto the low ones, which a table may pick its bucket by.
                return static_cast<std::size_t>(h ^ (h >> 29));
            }
        };
        std::unordered_map<Corner, std::uint32_t, CornerHash> indexOf;
        // An Assimp vertex gives one corner value at most, so this many entries suffice and the
        // table need not grow on the way.
        indexOf.reserve(mesh.mNumVertices);
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            if (mesh.mFaces[f].mNumIndices != 3) continue;  // points and lines
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned v = mesh.mFaces[f].mIndices[k];
                const aiVector3D& q = mesh.mVertices[v];
                // Parts the mesh does not have stay 0 in every corner and so keep no two corners
                // apart.
                Corner c{q.x, q.y, q.z, 0, 0, 0, 0, 0};
                if (normalsUsable) {
                    const aiVector3D& n = mesh.mNormals[v];
                    const double length =
                        std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
                    // Scaled before the lookup, so that corners whose normals differ only in
                    // length can share a vertex: (0, 0, 2) and (0, 0, 1) are both stored as (0, 0,
                    // 1).
                    c[3] = float(n.x / length);
                    c[4] = float(n.y / length);
                    c[5] = float(n.z / length);
                }
                // OBJ counts v from the image's bottom, glTF from its top.
                if (hasUvs) {
                    c[6] = mesh.mTextureCoords[0][v].x;
                    // A v of 0.25 from the bottom becomes 0.75 from the top.
                    c[7] = 1.0f - mesh.mTextureCoords[0][v].y;
                }
                // The size before the insertion is the next free vertex number, which a new corner
                // takes; a known corner keeps its old one. Two triangles sharing an edge have six
                // corners but four vertices, with indices such as 0 1 2 0 2 3.
                auto [at, added] = indexOf.emplace(c, static_cast<std::uint32_t>(indexOf.size()));
                if (added) {
                    p.positions.insert(p.positions.end(), c.begin(), c.begin() + 3);
                    if (normalsUsable) p.normals.insert(p.normals.end(), c.begin() + 3, c.begin() + 6);
                    if (hasUvs) p.uvs.insert(p.uvs.end(), c.begin() + 6, c.end());
                }
                p.indices.push_back(at->second);
            }
        }
        return p;
    }

    // Copies the data into the binary chunk, so the caller's array may go afterwards. Count is in
    // elements, not numbers: 4 positions of 3 floats take 4 * 4 * 3 = 48 bytes. The bounds, when
    // given, are a pair of the lowest and the highest values.
    std::size_t accessor(const void* data, std::size_t count, int componentType, const char* type,
                         std::size_t componentBytes, std::size_t components, int target, Json minMax = {}) {
        std::size_t view = bin_.view(data, count * componentBytes * components, target);
        Json a = {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}};
        if (!minMax.is_null()) {
            a["min"] = minMax[0];
            a["max"] = minMax[1];
        }
        accessors_.push_back(std::move(a));
        return accessors_.size() - 1;
    }

    // Needs at least one vertex, since the bounds start from the first; addMesh skips primitives
    // without indices, and an index implies a vertex.
    Json primitiveJson(const Primitive& p, std::optional<std::size_t> material) {
        const std::size_t vertices = p.positions.size() / 3;
        // POSITION needs its bounds, exactly as the floats stored.
        float lo[3], hi[3];
        for (int c = 0; c < 3; ++c) lo[c] = hi[c] = p.positions[std::size_t(c)];
        for (std::size_t v = 0; v < vertices; ++v)
            for (int c = 0; c < 3; ++c) {
                lo[c] = std::min(lo[c], p.positions[v * 3 + std::size_t(c)]);
                hi[c] = std::max(hi[c], p.positions[v * 3 + std::size_t(c)]);
            }
        Json bounds = {{lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}};
        Json attributes = {
            {"POSITION", accessor(p.positions.data(), vertices, kFloat, "VEC3", 4, 3, kArrayBuffer, bounds)}};
        if (!p.normals.empty())
            attributes["NORMAL"] = accessor(p.normals.data(), vertices, kFloat, "VEC3", 4, 3, kArrayBuffer);
        if (!p.uvs.empty())
            attributes["TEXCOORD_0"] = accessor(p.uvs.data(), vertices, kFloat, "VEC2", 4, 2, kArrayBuffer);
        std::size_t indices;
        // 16-bit indices when they fit; 65535 itself is kept free, as the
        // format reserves it.
        if (vertices < 65535) {
            // The largest index is one less than the number of vertices, so at most 65533 here,
            // and the narrowing loses nothing. From 65535 vertices on, the indices take 32 bits.
            std::vector<std::uint16_t> small(p.indices.begin(), p.indices.end());
            indices =
                accessor(small.data(), small.size(), kUnsignedShort, "SCALAR", 2, 1, kElementArrayBuffer);
        } else {
            indices = accessor(p.indices.data(), p.indices.size(), kUnsignedInt, "SCALAR", 4, 1,
                               kElementArrayBuffer);
        }
        Json primitive = {{"attributes", std::move(attributes)}, {"indices", indices}};
        if (material) primitive["material"] = *material;
        return primitive;
    }

    // --- materials and images -------------------------------------------------

    // The glTF material of an OBJ's material; one per material of each file,
    // shared by its primitives. A primitive without texture coordinates
    // gets the material without its map, which it could not show.
    std::optional<std::size_t> materialOf(const aiMaterial& source,
                                          const std::map<std::string, std::string>& maps,
                                          const std::string& objFile, bool hasUvs) {
        MaterialSource m;
        aiString name;
        if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) m.name = name.C_Str();
        aiColor3D colour;
        if (source.Get(AI_MATKEY_COLOR_DIFFUSE, colour) == AI_SUCCESS) {
            m.diffuse[0] = colour.r;
            m.diffuse[1] = colour.g;
            m.diffuse[2] = colour.b;
        }
        if (source.Get(AI_MATKEY_COLOR_EMISSIVE, colour) == AI_SUCCESS) {
            m.emission[0] = colour.r;
            m.emission[1] = colour.g;
            m.emission[2] = colour.b;
        }
        float opacity = 1.0f;
        if (source.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) m.opacity = opacity;
        // The map comes from the MTL text read in addMesh and is matched by the material's name.
        if (auto map = maps.find(m.name); map != maps.end() && hasUvs) m.diffuseMap = map->second;

        // The same material can be needed with and without its map, so the flag is part of the
        // key: "a.obj", "0" and "uv" name one glTF material, "a.obj" and "0" without the flag
        // another. The line breaks keep the parts from running together.
        const std::string key = objFile + '\n' + m.name + '\n' + (hasUvs ? "uv" : "");
        if (auto known = materialOfKey_.find(key); known != materialOfKey_.end()) return known->second;

        // The metallic factor has to be written out: glTF takes 1 when it is absent, which would
        // show the surface as metal. With a texture, the base colour multiplies it, so a diffuse
        // colour of 0.5 halves the image's brightness in linear terms.
        Json pbr = {{"baseColorFactor",
                     {unit(m.diffuse[0]), unit(m.diffuse[1]), unit(m.diffuse[2]), unit(m.opacity)}},
                    {"metallicFactor", 0.0},
                    {"roughnessFactor", 1.0}};
        if (!m.diffuseMap.empty()) {
            std::optional<std::size_t> texture = textureOf(m.diffuseMap);
            // Leaves before anything is stored for this key; textureOf has set the error, which
            // addMesh looks at.
            if (!texture) return std::nullopt;
            pbr["baseColorTexture"] = {{"index", *texture}};
        }
        // Materials are named by their OBJ's file, as the MTL's own names
        // ("0", "1", ...) repeat in every file.
        std::string stem = objFile.ends_with(".obj") ? objFile.substr(0, objFile.size() - 4) : objFile;
        Json material = {{"name", stem + " " + m.name}, {"pbrMetallicRoughness", std::move(pbr)}};
        if (unit(m.emission[0]) > 0 || unit(m.emission[1]) > 0 || unit(m.emission[2]) > 0)
            material["emissiveFactor"] = {unit(m.emission[0]), unit(m.emission[1]), unit(m.emission[2])};
        // By default glTF treats a material as opaque and ignores its alpha, so an opacity of 0.5
        // would have no effect without this.
        if (unit(m.opacity) < 1.0f) material["alphaMode"] = "BLEND";
        materials_.push_back(std::move(material));
        return materialOfKey_[key] = materials_.size() - 1;
    }

    // The texture of a package file, embedded once however many materials
    // use it.
    std::optional<std::size_t> textureOf(const std::string& file) {
        if (auto known = textureOfFile_.find(file); known != textureOfFile_.end()) return known->second;
        std::string why;
        auto bytes = package_.read(file, why);
        if (!bytes) {
            fail("texture " + file + ": cannot be read: " + why);
            return std::nullopt;
        }
        std::string mime = "image/png";
        // The content decides between PNG and JPEG, whatever the file is called; the name is asked
        // only when neither signature fits.
        if (isJpeg(*bytes)) {
            mime = "image/jpeg";
        } else if (!isPng(*bytes)) {
            if (!endsWithTga(file)) {
                fail("texture " + file + " is neither a PNG, a JPEG nor a TGA file, which glTF cannot carry");
                return std::nullopt;
            }
            texsmith::Image image;
            std::vector<unsigned char> tga(bytes->begin(), bytes->end()), png;
            // An empty problem means success, so encoding runs only on an image that was decoded,
            // and one test covers both steps.
            texsmith::Problem problem = texsmith::decodeTga(tga, image);
            if (problem.empty()) problem = texsmith::encodePng(image, png);
            if (!problem.empty()) {
                fail("texture " + file + ": not converted to PNG: " + problem);
                return std::nullopt;
            }
            // The PNG takes the place of the TGA bytes, which makes the type set at the start the
            // right one.
            bytes->assign(png.begin(), png.end());
        }
        // No target, as glTF keeps that for vertex and index data.
        std::size_t view = bin_.view(bytes->data(), bytes->size());
        images_.push_back({{"name", file}, {"bufferView", view}, {"mimeType", mime}});
        // No sampler is named, so readers repeat the image outside 0 to 1, which is glTF's
        // default.
        textures_.push_back({{"source", images_.size() - 1}});
        return textureOfFile_[file] = textures_.size() - 1;
    }

    // Keeps the first reason, which is nearest to the cause, and returns false so that a caller
    // can pass the failure on in one statement.
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    // The package, design, counts and error belong to the caller and must outlive the writer.
    PackageFiles& package_;
    const GltfDesign& design_;
    GltfCounts& counts_;
    std::string& error_;
    BinaryChunk bin_;
    Json meshes_ = Json::array(), materials_ = Json::array(), textures_ = Json::array(),
         images_ = Json::array(), accessors_ = Json::array();
    // Triangles per mesh, at the same index as in meshes_.
    std::vector<std::size_t> meshTriangles_;
    // An entry without a value is a file that was read and has no triangles; no entry means it was
    // not read yet.
    std::map<std::string, std::optional<std::size_t>> meshOfFile_;
    std::map<std::string, std::size_t> materialOfKey_, textureOfFile_;
};

}  // namespace

std::string gltfBytes(PackageFiles& package, const GltfDesign& design, const std::string& generator,
                      GltfCounts& counts, std::string& error) {
    // Cleared before the writer starts, because it adds to the triangle count, keeps an error it
    // finds already set, and takes any error text as a failure of its own.
    counts = {};
    error.clear();
    std::string bytes = Writer(package, design, counts, error).run(generator);
    if (!error.empty()) return {};
    return bytes;
}

}  // namespace qvxcheck
