#include "qvxhost/model_reader.h"

#include "qvxhost/model_data.h"

#include "host/mtl.h"
#include "host/object.h"

#include <assimp/GltfMaterial.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/ProgressHandler.hpp>
#include <assimp/MemoryIOWrapper.h>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

// The TGA writer of stb_image_write, compiled into this file with its names
// kept to it; only the writing to memory is used.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>
#include <optional>
#include <set>
#include <unordered_map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

enum class Format { gltf, obj, fbx, max3ds, collada, ply, stl };

struct Extension {
    const char* text;
    Format format;
};
constexpr std::array<Extension, 8> extensions{{
    {".gltf", Format::gltf},
    {".glb", Format::gltf},
    {".obj", Format::obj},
    {".fbx", Format::fbx},
    {".3ds", Format::max3ds},
    {".dae", Format::collada},
    {".ply", Format::ply},
    {".stl", Format::stl},
}};

const Extension* findExtension(const std::u16string& path) {
    std::string ext = fs::path(ToUtf8(path)).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const Extension& e : extensions)
        if (ext == e.text) return &e;
    return nullptr;
}

std::string text(const aiString& s) { return std::string(s.C_Str(), s.length); }

// Assimp's matrices act on column vectors; the host's on row vectors.
void hostRows(const aiMatrix4x4& a, float* rows) {
    const float values[12] = {a.a1, a.b1, a.c1, a.a2, a.b2, a.c2, a.a3, a.b3, a.c3, a.a4, a.b4, a.c4};
    std::copy(values, values + 12, rows);
}

std::string numberText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The text of one metadata value as a user property holds it; nested
// metadata is flattened into "outer.inner" keys instead.
bool metadataText(const aiMetadataEntry& entry, std::string* text) {
    switch (entry.mType) {
    case AI_BOOL: *text = *static_cast<const bool*>(entry.mData) ? "true" : "false"; return true;
    case AI_INT32: *text = std::to_string(*static_cast<const int32_t*>(entry.mData)); return true;
    case AI_UINT64: *text = std::to_string(*static_cast<const uint64_t*>(entry.mData)); return true;
    case AI_FLOAT: *text = numberText(*static_cast<const float*>(entry.mData)); return true;
    case AI_DOUBLE: *text = numberText(*static_cast<const double*>(entry.mData)); return true;
    case AI_AISTRING: {
        const auto* s = static_cast<const aiString*>(entry.mData);
        *text = std::string(s->C_Str(), s->length);
        return true;
    }
    case AI_AIVECTOR3D: {
        const auto* v = static_cast<const aiVector3D*>(entry.mData);
        *text = numberText(v->x) + " " + numberText(v->y) + " " + numberText(v->z);
        return true;
    }
    default: return false;
    }
}

std::string trim(std::string s) {
    auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.back())) s.pop_back();
    size_t start = 0;
    while (start < s.size() && blank(s[start])) ++start;
    return s.substr(start);
}

using Properties = std::vector<std::pair<std::string, std::string>>;

// Entries that Assimp's readers add to nodes themselves.
bool readersOwnEntry(Format format, const std::string& key) {
    if (format == Format::fbx)
        return key == "IsNull" || key == "DefaultAttributeIndex" || key == "InheritType" ||
               key == "RotationActive";
    if (format == Format::collada) return key == "Collada_id" || key == "Collada_sid";
    return false;
}

void collectMetadata(const aiMetadata& data, const std::string& prefix, Format format, Properties* out) {
    for (unsigned i = 0; i < data.mNumProperties; ++i) {
        std::string key(data.mKeys[i].C_Str(), data.mKeys[i].length);
        const aiMetadataEntry& entry = data.mValues[i];
        if (!entry.mData) continue;
        if (prefix.empty() && readersOwnEntry(format, key)) continue;
        if (format == Format::fbx && prefix.empty()) {
            // The user's properties come as the "key = value" lines of one text.
            if (key == "UserProperties" && entry.mType == AI_AISTRING) {
                const auto* s = static_cast<const aiString*>(entry.mData);
                std::string lines(s->C_Str(), s->length);
                size_t start = 0;
                while (start <= lines.size()) {
                    size_t end = lines.find('\n', start);
                    if (end == std::string::npos) end = lines.size();
                    std::string line = lines.substr(start, end - start);
                    size_t eq = line.find('=');
                    if (eq != std::string::npos && !trim(line.substr(0, eq)).empty())
                        out->emplace_back(trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
                    start = end + 1;
                }
                continue;
            }
        }
        if (entry.mType == AI_AIMETADATA) {
            collectMetadata(*static_cast<const aiMetadata*>(entry.mData), prefix + key + ".", format, out);
            continue;
        }
        std::string text;
        if (metadataText(entry, &text)) out->emplace_back(prefix + key, text);
    }
}

Properties userProperties(const aiNode& node, Format format) {
    Properties props;
    if (node.mMetaData) collectMetadata(*node.mMetaData, "", format, &props);
    return props;
}

// FBX keeps its unit as centimetres per file unit.
void setFbxUnit(const aiScene& ai, Scene* scene) {
    if (!ai.mMetaData) return;
    double factor = 0;
    if (float f; ai.mMetaData->Get("UnitScaleFactor", f)) factor = f;
    else if (double d; ai.mMetaData->Get("UnitScaleFactor", d)) factor = d;
    else if (int32_t n; ai.mMetaData->Get("UnitScaleFactor", n)) factor = n;
    if (!(factor > 0) || !std::isfinite(factor)) return;
    struct Unit {
        double centimetres;
        int type;
    };
    constexpr Unit units[] = {{2.54, 0}, {30.48, 1}, {160934.4, 2}, {0.1, 3},
                              {1.0, 4},  {100.0, 5}, {100000.0, 6}};
    for (const Unit& u : units) {
        if (std::fabs(factor - u.centimetres) <= u.centimetres * 1e-6) {
            scene->unitType = u.type;
            scene->unitMultiplier = 1.0f;
            return;
        }
    }
    scene->unitType = 4;
    scene->unitMultiplier = float(factor);
}

std::string lowerText(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// The file extension of an embedded image: the importer's hint, else the
// image's own signature.
std::string embeddedExtension(const aiTexture& tex) {
    std::string hint = lowerText(tex.achFormatHint);
    if (!hint.empty() && hint.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos)
        return hint == "jpeg" ? "jpg" : hint;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tex.pcData);
    if (tex.mWidth >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "png";
    if (tex.mWidth >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "jpg";
    return "bin";
}

// Assimp's PLY reader never returns from a header without its end line, so
// such a file is refused before it gets there. Headers are short; the end
// line must come within the first 64 KiB.
bool plyHeaderEnds(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return true;  // the importer names the reason
    std::string head(65536, '\0');
    in.read(head.data(), std::streamsize(head.size()));
    head.resize(size_t(in.gcount()));
    for (size_t at = head.find("end_header"); at != std::string::npos; at = head.find("end_header", at + 1)) {
        bool lineStart = at > 0 && (head[at - 1] == '\n' || head[at - 1] == '\r');
        size_t after = at + 10;
        bool lineEnd = after < head.size() && (head[after] == '\n' || head[after] == '\r' ||
                                               head[after] == ' ' || head[after] == '\t');
        if (lineStart && lineEnd) return true;
    }
    return false;
}

// The turn, in Assimp's column form, that takes a y-up scene into the
// host's z-up world: +y becomes +z and +z becomes -y.
const aiMatrix4x4 yUpToHost(1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1);

// An axis of an FBX file: index 0, 1 or 2 (x, y, z) and sign.
struct FbxAxis {
    int index;
    int sign;
};

int fbxSetting(const aiScene& ai, const char* key, int fallback) {
    if (!ai.mMetaData) return fallback;
    int32_t n = 0;
    return ai.mMetaData->Get(key, n) ? n : fallback;
}

// FBX names its axes in its global settings: the up axis, the front axis
// (towards a viewer in front of the model) and the right axis (CoordAxis).
// The host's are +z, -y and +x. The right axis follows from the other two
// in a right-handed system, so CoordAxis is not read: a file that claims a
// left-handed one is turned like its right-handed twin, not mirrored. Without settings, or with an
// up axis that is no axis, the file is y-up (front +z); a front axis that is
// no axis or repeats the up axis is taken as +z for y-up and x-up files and
// -y for z-up ones.
aiMatrix4x4 fbxToHost(const aiScene& ai) {
    int upIndex = fbxSetting(ai, "UpAxis", 1);
    if (upIndex < 0 || upIndex > 2) upIndex = 1;
    FbxAxis up{upIndex, fbxSetting(ai, "UpAxisSign", 1) < 0 ? -1 : 1};
    FbxAxis front{fbxSetting(ai, "FrontAxis", -1), fbxSetting(ai, "FrontAxisSign", 1) < 0 ? -1 : 1};
    if (front.index < 0 || front.index > 2 || front.index == up.index)
        front = up.index == 2 ? FbxAxis{1, -1} : FbxAxis{2, 1};
    // The file's up, front and right directions, and where the host wants them.
    float fileUp[3] = {}, fileFront[3] = {};
    fileUp[up.index] = float(up.sign);
    fileFront[front.index] = float(front.sign);
    const float fileRight[3] = {fileUp[1] * fileFront[2] - fileUp[2] * fileFront[1],
                                fileUp[2] * fileFront[0] - fileUp[0] * fileFront[2],
                                fileUp[0] * fileFront[1] - fileUp[1] * fileFront[0]};
    const float* file[3] = {fileRight, fileUp, fileFront};
    const float host[3][3] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
    // The turn is host * file^T: each file direction goes to its host one.
    float m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += host[k][i] * file[k][j];
    return aiMatrix4x4(m[0][0], m[0][1], m[0][2], 0, m[1][0], m[1][1], m[1][2], 0, m[2][0], m[2][1], m[2][2],
                       0, 0, 0, 0, 1);
}

// The turn from the scene as Assimp gives it to the host's z-up world.
// glTF (y-up by definition) and OBJ (by convention) come as stored; Assimp
// turns 3DS (z-up) and COLLADA (its <up_axis>) to y up; FBX says so in its
// settings; PLY and STL have no convention and stay as stored.
aiMatrix4x4 upAxisTurn(const aiScene& ai, Format format) {
    switch (format) {
    case Format::gltf:
    case Format::obj:
    case Format::max3ds:
    case Format::collada: return yUpToHost;
    case Format::fbx: return fbxToHost(ai);
    case Format::ply:
    case Format::stl: return aiMatrix4x4();
    }
    return aiMatrix4x4();
}

// Identical vertices of one mesh joined, exactly as Assimp's joining step
// (aiProcess_JoinIdenticalVertices, Assimp 5.2) joins them, without its
// memory: it keeps a copy of every vertex with all eight texture channels
// and colour sets (some 280 bytes), twice over, which made reading a model
// of millions of triangles take more than a gigabyte. Here a vertex is the
// five channels the step compares, and the result is a renumbering of the
// mesh's own vertices rather than new arrays.
//
// The step puts each vertex that a face uses, in the mesh's order, into a
// hash table keyed by the vertex, hashed by its exact position and compared
// within 1e-5 on position, normal, first texture channel, tangent and
// bitangent: a vertex equal to one already in its bucket takes that one's
// number, others take the next. The table here is the same standard table
// with the same hash, comparison and reserved size, filled in the same
// order, so that its buckets, and with them which vertices meet, are the
// same. Unused vertices are dropped; a mesh without faces is left whole.
struct JoinedVertices {
    std::vector<uint32_t> number;  // the joined number of each vertex (unused: none)
    std::vector<unsigned> first;   // the first vertex of each joined number
};

struct JoinKey {
    aiVector3D position, normal, uv, tangent, bitangent;
};

inline void combineHash(std::size_t& seed, float value) {
    seed ^= std::hash<float>()(value) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

struct JoinKeyHash {
    std::size_t operator()(const JoinKey& key) const noexcept {
        std::size_t seed = 0;
        combineHash(seed, key.position.x);
        combineHash(seed, key.position.y);
        combineHash(seed, key.position.z);
        return seed;
    }
};

struct JoinKeyEqual {
    bool operator()(const JoinKey& a, const JoinKey& b) const {
        const float squareEpsilon = 1e-5f * 1e-5f;
        return !((a.position - b.position).SquareLength() > squareEpsilon ||
                 (a.normal - b.normal).SquareLength() > squareEpsilon ||
                 (a.uv - b.uv).SquareLength() > squareEpsilon ||
                 (a.tangent - b.tangent).SquareLength() > squareEpsilon ||
                 (a.bitangent - b.bitangent).SquareLength() > squareEpsilon);
    }
};

JoinedVertices joinVertices(const aiMesh& m) {
    JoinedVertices joined;
    const unsigned count = m.mNumVertices;
    if (!m.mVertices || m.mNumFaces == 0) {
        joined.number.resize(count);
        joined.first.resize(count);
        for (unsigned v = 0; v < count; ++v) joined.number[v] = joined.first[v] = v;
        return joined;
    }
    std::vector<bool> used(count, false);
    for (unsigned f = 0; f < m.mNumFaces; ++f)
        for (unsigned k = 0; k < m.mFaces[f].mNumIndices; ++k)
            if (m.mFaces[f].mIndices[k] < count) used[m.mFaces[f].mIndices[k]] = true;
    const bool tangents = m.HasTangentsAndBitangents();
    std::unordered_map<JoinKey, uint32_t, JoinKeyHash, JoinKeyEqual> numbers;
    numbers.reserve(count);
    joined.number.assign(count, UINT32_MAX);
    for (unsigned v = 0; v < count; ++v) {
        if (!used[v]) continue;
        JoinKey key;
        key.position = m.mVertices[v];
        if (m.HasNormals()) key.normal = m.mNormals[v];
        if (tangents) {
            key.tangent = m.mTangents[v];
            key.bitangent = m.mBitangents[v];
        }
        if (m.HasTextureCoords(0)) key.uv = m.mTextureCoords[0][v];
        auto found = numbers.find(key);
        if (found == numbers.end()) {
            const auto next = uint32_t(joined.first.size());
            numbers[key] = next;
            joined.number[v] = next;
            joined.first.push_back(v);
        } else {
            joined.number[v] = found->second;
        }
    }
    return joined;
}

// A change of basis that is a turn by quarter turns: the host's axis i is
// sign[i] times the file's axis axis[i]. Applied by picking and negating
// coordinates, so it changes no number beyond its sign.
struct AxisFrame {
    int axis[3] = {0, 1, 2};
    int sign[3] = {1, 1, 1};
};

// The frame of a turn that takes each file axis onto a host axis, up to a
// uniform scale (a reader's unit change); none when the matrix is no such
// turn, or a mirror.
std::optional<AxisFrame> axisFrameOf(const aiMatrix4x4& m) {
    const float rows[3][3] = {{m.a1, m.a2, m.a3}, {m.b1, m.b2, m.b3}, {m.c1, m.c2, m.c3}};
    AxisFrame frame;
    bool used[3] = {};
    for (int i = 0; i < 3; ++i) {
        int j = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(rows[i][k]) > std::fabs(rows[i][j])) j = k;
        const float big = std::fabs(rows[i][j]);
        if (!(big > 0) || !std::isfinite(big) || used[j]) return std::nullopt;
        for (int k = 0; k < 3; ++k)
            if (k != j && !(std::fabs(rows[i][k]) <= big * 1e-6f)) return std::nullopt;
        used[j] = true;
        frame.axis[i] = j;
        frame.sign[i] = rows[i][j] < 0 ? -1 : 1;
    }
    // The sign of the permutation times the signs: +1 for a turn.
    int parity = frame.sign[0] * frame.sign[1] * frame.sign[2];
    for (int i = 0; i < 3; ++i)
        for (int k = i + 1; k < 3; ++k)
            if (frame.axis[i] > frame.axis[k]) parity = -parity;
    if (parity < 0) return std::nullopt;
    return frame;
}

// The frame the file's geometry is stored in, as the turn that takes it
// into the host's. Assimp makes the roots of 3DS and COLLADA scenes itself
// and puts its turn to y up (and COLLADA's unit) there, so their frame is
// that root's turn taken on to z up; a glTF root may be a node of the file
// and says nothing about the frame. Without a frame of quarter turns the
// geometry stays as stored and the placements carry the whole turn.
AxisFrame storedFrame(const aiScene& ai, Format format) {
    std::optional<AxisFrame> frame;
    switch (format) {
    case Format::gltf:
    case Format::obj: frame = axisFrameOf(yUpToHost); break;
    case Format::fbx: frame = axisFrameOf(fbxToHost(ai)); break;
    case Format::max3ds:
    case Format::collada:
        if (ai.mRootNode) frame = axisFrameOf(yUpToHost * ai.mRootNode->mTransformation);
        break;
    case Format::ply:
    case Format::stl: break;
    }
    return frame.value_or(AxisFrame());
}

// How upright the model's objects would stand in the frame: the sum, over
// the nodes that show geometry, of the host's up component of their z axis.
double uprightness(const ModelData& model, const AxisFrame& frame) {
    double sum = 0;
    for (const ModelNode& node : model.nodes) {
        if (node.kind != ModelNodeKind::mesh) continue;
        const float* z = node.tm + 3 * frame.axis[2];
        const double length = std::sqrt(double(z[0]) * z[0] + double(z[1]) * z[1] + double(z[2]) * z[2]);
        if (length > 0 && std::isfinite(length)) sum += frame.sign[2] * z[2] / length;
    }
    return sum;
}

// The format's frame, unless the file's own node turns already stand its
// objects up in the host's world: some writers (Blender's FBX export among
// them) keep each mesh as its authoring system's z-up and turn every node
// a quarter about x instead. Such geometry stays as stored.
AxisFrame chooseFrame(const ModelData& model, const AxisFrame& formats) {
    const AxisFrame asStored;
    return uprightness(model, asStored) > uprightness(model, formats) + 1e-3 ? asStored : formats;
}

// Brings the model's objects into the host's frame, so that each template
// stands as it does in the host's world: every vertex and normal goes into
// the frame (p' = F p) and every placement loses the frame's turn
// (T' = T F^-1), which leaves the world T' p' = T p as it was. A node the
// file does not turn keeps no turn; nodes keep their sharing, mirror, scale
// and shear, which the frame only re-expresses.
void intoHostFrame(ModelData& model, const AxisFrame& frame) {
    auto turn = [&](float* v) {
        const float in[3] = {v[0], v[1], v[2]};
        for (int i = 0; i < 3; ++i) v[i] = frame.sign[i] < 0 ? -in[frame.axis[i]] : in[frame.axis[i]];
    };
    for (ModelGeometry& g : model.geometries) {
        for (size_t v = 0; v + 2 < g.verts.size(); v += 3) turn(&g.verts[v]);
        for (size_t n = 0; n + 2 < g.normals.size(); n += 3) turn(&g.normals[n]);
    }
    // Host rows are the images of the object's axes: the new object axis i
    // is sign[i] times the old axis axis[i].
    for (ModelNode& node : model.nodes) {
        float rows[9];
        std::copy(node.tm, node.tm + 9, rows);
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 3; ++k) {
                const float value = rows[3 * frame.axis[i] + k];
                node.tm[3 * i + k] = frame.sign[i] < 0 ? -value : value;
            }
    }
}

// Turns Assimp's scene into the model the host program builds its scene
// from. It runs in the importer's process; nothing here touches files.
class ModelConverter {
public:
    ModelConverter(const aiScene& ai, Format format, std::string stem)
        : ai_(ai), format_(format), stem_(std::move(stem)) {
        for (unsigned i = 0; i < ai.mNumCameras; ++i) cameraNames_.insert(ai.mCameras[i]->mName.C_Str());
        for (unsigned i = 0; i < ai.mNumLights; ++i) lightNames_.insert(ai.mLights[i]->mName.C_Str());
    }

    // The file's root node stands for the host's root unless it carries
    // something of its own: meshes, properties or a camera or light. Its
    // transform (readers put their unit or axis change there) still reaches
    // every node below it, and above it all the turn to the host's z up;
    // intoHostFrame then takes that turn from the placements into the
    // meshes.
    // Nodes come parents first, in the file's order, without recursion.
    ModelData convert() {
        for (unsigned i = 0; i < ai_.mNumMaterials; ++i)
            model_.materials.push_back(material(*ai_.mMaterials[i]));
        const aiNode& root = *ai_.mRootNode;
        bool plain = root.mNumMeshes == 0 && userProperties(root, format_).empty() &&
                     !cameraNames_.count(root.mName.C_Str()) && !lightNames_.count(root.mName.C_Str());
        const aiMatrix4x4 above = upAxisTurn(ai_, format_);
        struct Pending {
            const aiNode* node;
            aiMatrix4x4 parentWorld;
            int32_t parent;
            int depth;
        };
        std::vector<Pending> pending;
        auto children = [&](const aiNode& node, const aiMatrix4x4& world, int32_t parent, int depth) {
            for (unsigned i = node.mNumChildren; i-- > 0;)
                if (node.mChildren[i]) pending.push_back({node.mChildren[i], world, parent, depth});
        };
        if (plain) children(root, above * root.mTransformation, -1, 1);
        else pending.push_back({&root, above, -1, 1});
        while (!pending.empty()) {
            Pending next = pending.back();
            pending.pop_back();
            if (next.depth > kMaxModelDepth)
                throw std::runtime_error("nodes are nested deeper than " + std::to_string(kMaxModelDepth) +
                                         " levels");
            aiMatrix4x4 world = next.parentWorld * next.node->mTransformation;
            int32_t index = addNode(*next.node, world, next.parent);
            // Single-mesh formats leave their one node unnamed.
            if (next.node == &root && root.mName.length == 0) model_.nodes[size_t(index)].name = stem_;
            children(*next.node, world, index, next.depth + 1);
        }
        // A binary STL has no solid name: its one mesh sits in an unnamed
        // node under a root the importer names "<STL_BINARY>".
        if (format_ == Format::stl)
            for (ModelNode& node : model_.nodes)
                if (node.parent < 0 && node.name.empty()) node.name = stem_;
        return std::move(model_);
    }

private:
    int32_t addNode(const aiNode& source, const aiMatrix4x4& world, int32_t parent) {
        ModelNode node;
        node.name = text(source.mName);
        node.parent = parent;
        if (!(world == aiMatrix4x4())) hostRows(world, node.tm);
        std::string name = source.mName.C_Str();
        node.geometry = source.mNumMeshes > 0 ? meshGeometry(source) : -1;
        node.kind = node.geometry >= 0         ? ModelNodeKind::mesh
                    : cameraNames_.count(name) ? ModelNodeKind::camera
                    : lightNames_.count(name)  ? ModelNodeKind::light
                                               : ModelNodeKind::dummy;
        node.properties = userProperties(source, format_);
        model_.nodes.push_back(std::move(node));
        return int32_t(model_.nodes.size() - 1);
    }

    // Nodes that use the same meshes share one geometry (and its material).
    int32_t meshGeometry(const aiNode& source) {
        std::vector<unsigned> set;
        for (unsigned i = 0; i < source.mNumMeshes; ++i) {
            unsigned index = source.mMeshes[i];
            if (index < ai_.mNumMeshes && (ai_.mMeshes[index]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
                set.push_back(index);
        }
        if (set.empty()) return -1;
        std::sort(set.begin(), set.end());
        auto found = geometries_.find(set);
        if (found != geometries_.end()) return found->second;

        ModelGeometry g;
        bool anyUV = std::any_of(set.begin(), set.end(),
                                 [&](unsigned m) { return ai_.mMeshes[m]->HasTextureCoords(0); });
        uint32_t base = 0;
        for (size_t slot = 0; slot < set.size(); ++slot) {
            const aiMesh& m = *ai_.mMeshes[set[slot]];
            const JoinedVertices joined = joinVertices(m);
            const auto joinedCount = uint32_t(joined.first.size());
            for (uint32_t j = 0; j < joinedCount; ++j) {
                const unsigned v = joined.first[j];
                g.verts.insert(g.verts.end(), {m.mVertices[v].x, m.mVertices[v].y, m.mVertices[v].z});
                if (anyUV) {
                    aiVector3D uv = m.HasTextureCoords(0) ? m.mTextureCoords[0][v] : aiVector3D();
                    g.tverts.insert(g.tverts.end(), {uv.x, uv.y, uv.z});
                }
                if (m.HasNormals()) {
                    const aiVector3D& n = m.mNormals[v];
                    if (std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) {
                        g.normalVerts.push_back(base + j);
                        g.normals.insert(g.normals.end(), {n.x, n.y, n.z});
                    }
                }
            }
            for (unsigned f = 0; f < m.mNumFaces; ++f) {
                const aiFace& face = m.mFaces[f];
                if (face.mNumIndices != 3) continue;
                uint32_t corner[3];
                for (int k = 0; k < 3; ++k)
                    corner[k] =
                        face.mIndices[k] < m.mNumVertices ? joined.number[face.mIndices[k]] : UINT32_MAX;
                g.faces.insert(g.faces.end(), {base + corner[0], base + corner[1], base + corner[2],
                                               m.HasNormals() ? 0u : 1u, uint32_t(slot)});
            }
            base += joinedCount;
        }
        for (unsigned m : set) {
            unsigned index = ai_.mMeshes[m]->mMaterialIndex;
            g.materials.push_back(index < ai_.mNumMaterials ? int32_t(index) : -1);
        }
        model_.geometries.push_back(std::move(g));
        int32_t index = int32_t(model_.geometries.size() - 1);
        geometries_.emplace(set, index);
        return index;
    }

    ModelMaterial material(const aiMaterial& am) {
        ModelMaterial mat;
        aiString name;
        if (am.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) {
            mat.name = text(name);
            mat.named = true;
        }
        auto color = [&](const char* key, unsigned type, unsigned idx, float* out) {
            aiColor3D c;
            if (am.Get(key, type, idx, c) != AI_SUCCESS) return false;
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            return true;
        };
        color(AI_MATKEY_COLOR_AMBIENT, mat.ambient);
        mat.hasDiffuse = color(AI_MATKEY_COLOR_DIFFUSE, mat.diffuse);
        color(AI_MATKEY_COLOR_SPECULAR, mat.specular);
        // The host's glossiness g gives the Phong exponent 4 * 2^(10 g).
        float shininess = 0;
        if (am.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && shininess > 4)
            mat.glossiness = std::clamp(float(std::log2(shininess / 4.0) / 10.0), 0.0f, 1.0f);
        float strength = 1;
        mat.specularLevel = am.Get(AI_MATKEY_SHININESS_STRENGTH, strength) == AI_SUCCESS ? strength : 1.0f;
        if (color(AI_MATKEY_COLOR_EMISSIVE, mat.selfIllum))
            mat.selfIllumOn = mat.selfIllum[0] != 0 || mat.selfIllum[1] != 0 || mat.selfIllum[2] != 0;
        // An opaque glTF material ignores the alpha of its base colour,
        // which Assimp still hands on as the opacity.
        aiString alphaMode;
        bool opaque = format_ == Format::gltf && am.Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS &&
                      std::string(alphaMode.C_Str()) == "OPAQUE";
        float opacity = 1;
        if (!opaque && am.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity))
            mat.opacity = std::clamp(opacity, 0.0f, 1.0f);

        mat.hasDiffuseMap = map(am, {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR}, mat.diffuseMap);
        mat.hasReflectionMap = map(am, {aiTextureType_REFLECTION}, mat.reflectionMap);
        return mat;
    }

    bool map(const aiMaterial& am, std::initializer_list<aiTextureType> types, ModelMap& out) {
        for (aiTextureType type : types) {
            aiString path;
            if (am.GetTextureCount(type) == 0 || am.GetTexture(type, 0, &path) != AI_SUCCESS ||
                path.length == 0)
                continue;
            float amount = 1;
            if (am.Get(AI_MATKEY_TEXBLEND(type, 0), amount) != AI_SUCCESS || !std::isfinite(amount))
                amount = 1;
            out.amount = amount;
            if (auto [tex, index] = ai_.GetEmbeddedTextureAndIndex(path.C_Str()); tex) {
                out.embedded = index;
                image(*tex, index);
            } else {
                out.reference = path.C_Str();
            }
            return true;
        }
        return false;
    }

    void image(const aiTexture& tex, int index) {
        if (!images_.insert(index).second) return;
        ModelImage image;
        image.index = index;
        if (tex.mHeight == 0) {
            image.extension = embeddedExtension(tex);
            image.bytes.assign(reinterpret_cast<const char*>(tex.pcData), tex.mWidth);
        } else {
            image.extension = "tga";
            image.writable = embeddedImageAsTga(tex, image.bytes);
        }
        model_.images.push_back(std::move(image));
    }

    const aiScene& ai_;
    Format format_;
    std::string stem_;
    ModelData model_;
    std::map<std::vector<unsigned>, int32_t> geometries_;
    std::set<int> images_;
    std::set<std::string> cameraNames_, lightNames_;
};

// Leaves out the meshes that would make the importer refuse the whole file
// although the rest is sound: a mesh without vertices (an empty STL solid)
// or without faces (a point cloud) is named in a warning; one of points and
// lines only goes as it would have gone anyway. The nodes' lists follow the
// new numbers. Anything else amiss is left for the validation to refuse.
// Gives the number of meshes that held points or lines only.
int dropUnsoundMeshes(aiScene& scene, std::vector<std::string>* warnings) {
    if (!scene.mMeshes) return 0;
    const unsigned count = scene.mNumMeshes;
    std::vector<unsigned> newIndex(count);
    unsigned kept = 0;
    int pointsAndLines = 0;
    for (unsigned i = 0; i < count; ++i) {
        aiMesh* mesh = scene.mMeshes[i];
        bool drop = false;
        if (mesh) {
            const std::string name =
                mesh->mName.length ? "the mesh " + text(mesh->mName) : "mesh " + std::to_string(i + 1);
            bool surface = false, faces = mesh->mNumFaces > 0 && mesh->mFaces;
            for (unsigned f = 0; faces && f < mesh->mNumFaces && !surface; ++f)
                surface = mesh->mFaces[f].mNumIndices >= 3 || mesh->mFaces[f].mNumIndices == 0;
            if (mesh->mNumVertices == 0) {
                warnings->push_back(name + " holds no vertices and is left out");
                drop = true;
            } else if (mesh->mNumFaces == 0) {
                warnings->push_back(name + " holds no faces and is left out");
                drop = true;
                ++pointsAndLines;
            } else if (faces && !surface) {
                drop = true;
                ++pointsAndLines;
            }
        }
        if (drop) {
            delete mesh;
            newIndex[i] = count;
        } else {
            scene.mMeshes[kept] = mesh;
            newIndex[i] = kept++;
        }
    }
    if (kept == count) return pointsAndLines;
    scene.mNumMeshes = kept;
    if (kept == 0) {
        delete[] scene.mMeshes;
        scene.mMeshes = nullptr;
    }
    const unsigned removed = count - kept;
    std::vector<aiNode*> nodes{scene.mRootNode};
    while (!nodes.empty()) {
        aiNode* node = nodes.back();
        nodes.pop_back();
        if (!node) continue;
        unsigned n = 0;
        for (unsigned i = 0; node->mMeshes && i < node->mNumMeshes; ++i) {
            const unsigned old = node->mMeshes[i];
            // A number beyond the meshes stays beyond them, for the validation.
            if (old >= count) node->mMeshes[n++] = old - removed;
            else if (newIndex[old] < count) node->mMeshes[n++] = newIndex[old];
        }
        if (node->mMeshes) node->mNumMeshes = n;
        for (unsigned i = 0; node->mChildren && i < node->mNumChildren; ++i)
            nodes.push_back(node->mChildren[i]);
    }
    return pointsAndLines;
}

// Why a model whose conversion shows no surface has nothing to export.
std::string nothingExportableReason(const ModelData& model, int pointsAndLines) {
    for (const ModelNode& node : model.nodes)
        if (node.kind == ModelNodeKind::mesh) return {};
    if (pointsAndLines > 0) return "the model holds only points and lines";
    if (model.nodes.empty()) return "the model holds no nodes";
    return "the model holds no surfaces, only cameras, lights or empty nodes";
}

// glTF files whose optional vertex attributes (a second texture-coordinate
// set, vertex colours) point outside their data: Assimp refuses such a file
// as a whole, so the attribute is taken out of the file's description
// first, with a warning. Positions and indices are no option; they stay for
// the importer to judge.
namespace gltf {

using nlohmann::json;

size_t componentBytes(int type) {
    switch (type) {
    case 5120:
    case 5121: return 1;
    case 5122:
    case 5123: return 2;
    case 5125:
    case 5126: return 4;
    default: return 0;
    }
}

size_t componentCount(const std::string& type) {
    static const std::map<std::string, size_t> counts{{"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4},
                                                      {"MAT2", 4},   {"MAT3", 9}, {"MAT4", 16}};
    auto found = counts.find(type);
    return found == counts.end() ? 0 : found->second;
}

// A non-negative integer member, or the fallback when it is absent; -1 when
// it is there but no such number.
long long number(const json& object, const char* key, long long fallback) {
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_number_integer() && !found->is_number_unsigned()) return -1;
    const long long value = found->get<long long>();
    return value < 0 ? -1 : value;
}

// The object at an index of one of the file's lists, or null.
const json* item(const json& file, const char* list, long long index) {
    auto found = file.find(list);
    if (found == file.end() || !found->is_array() || index < 0 || size_t(index) >= found->size())
        return nullptr;
    const json& entry = (*found)[size_t(index)];
    return entry.is_object() ? &entry : nullptr;
}

// True when the accessor's elements all lie inside its buffer view, and the
// view inside its buffer, as the file declares their lengths.
bool accessorSound(const json& file, const json& index) {
    if (!index.is_number_unsigned() && !index.is_number_integer()) return false;
    const json* accessor = item(file, "accessors", index.get<long long>());
    if (!accessor) return false;
    const long long count = number(*accessor, "count", -1);
    const auto type = accessor->find("type");
    const size_t components =
        type != accessor->end() && type->is_string() ? componentCount(type->get<std::string>()) : 0;
    const size_t element = componentBytes(int(number(*accessor, "componentType", -1))) * components;
    if (element == 0) return true;  // no layout known here: the importer's to judge
    if (count < 0) return false;
    if (!accessor->contains("bufferView")) return true;  // all zeros, or sparse: the importer's to read
    const json* view = item(file, "bufferViews", number(*accessor, "bufferView", -1));
    if (!view) return false;
    const long long viewLength = number(*view, "byteLength", -1), viewOffset = number(*view, "byteOffset", 0);
    const long long stride = number(*view, "byteStride", 0), offset = number(*accessor, "byteOffset", 0);
    if (viewLength < 0 || viewOffset < 0 || stride < 0 || offset < 0) return false;
    const double last =
        count == 0 ? 0.0
                   : double(offset) + double(count - 1) * double(stride ? stride : element) + double(element);
    if (last > double(viewLength)) return false;
    const json* buffer = item(file, "buffers", number(*view, "buffer", -1));
    if (!buffer) return false;
    const long long bufferLength = number(*buffer, "byteLength", -1);
    return bufferLength >= 0 && double(viewOffset) + double(viewLength) <= double(bufferLength);
}

// Takes the unsound optional attributes out of the description; false when
// none was.
bool dropBrokenAttributes(json& file, std::vector<std::string>* warnings) {
    bool changed = false;
    json& meshes = file["meshes"];
    if (!meshes.is_array()) return false;
    for (size_t m = 0; m < meshes.size(); ++m) {
        json& mesh = meshes[m];
        if (!mesh.is_object() || !mesh.contains("primitives") || !mesh["primitives"].is_array()) continue;
        const std::string name = mesh.contains("name") && mesh["name"].is_string()
                                     ? "the mesh " + mesh["name"].get<std::string>()
                                     : "mesh " + std::to_string(m + 1);
        for (json& primitive : mesh["primitives"]) {
            if (!primitive.is_object() || !primitive.contains("attributes") ||
                !primitive["attributes"].is_object())
                continue;
            json& attributes = primitive["attributes"];
            std::vector<std::string> broken;
            for (auto it = attributes.begin(); it != attributes.end(); ++it)
                if (it.key() != "POSITION" && !accessorSound(file, it.value())) broken.push_back(it.key());
            for (const std::string& key : broken) {
                attributes.erase(key);
                warnings->push_back(name + ": its attribute " + key +
                                    " lies outside its data and is left out");
                changed = true;
            }
        }
    }
    return changed;
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(bytes[at + size_t(i)])) << (8 * i);
    return v;
}

void putLe32(std::string& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
}

// The file's bytes with its unsound optional attributes taken out, or
// nothing when it has none (or is not read as far as that: the importer
// then says why).
std::optional<std::string> withoutBrokenAttributes(const fs::path& file, std::vector<std::string>* warnings) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    char magic[4] = {};
    in.read(magic, 4);
    const bool binary = in.gcount() == 4 && std::memcmp(magic, "glTF", 4) == 0;
    std::string head;
    if (binary) {
        // Header (magic, version, length), then the JSON chunk's length and type.
        head.assign(magic, 4);
        head.resize(20);
        in.read(head.data() + 4, 16);
        if (in.gcount() != 16 || std::memcmp(head.data() + 16, "JSON", 4) != 0) return std::nullopt;
    }
    std::string text;
    if (binary) {
        const uint32_t length = le32(head, 12);
        std::error_code ec;
        if (length > fs::file_size(file, ec) || ec) return std::nullopt;
        text.resize(length);
        in.read(text.data(), std::streamsize(length));
        if (size_t(in.gcount()) != length) return std::nullopt;
    } else {
        text.assign(magic, size_t(in.gcount()));
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    json description = json::parse(text, nullptr, false);
    if (description.is_discarded() || !description.is_object() ||
        !dropBrokenAttributes(description, warnings))
        return std::nullopt;
    std::string changed = description.dump();
    if (!binary) return changed;
    while (changed.size() % 4) changed.push_back(' ');
    std::string rest(std::istreambuf_iterator<char>(in), {});
    std::string out(head.data(), 8);
    putLe32(out, uint32_t(12 + 8 + changed.size() + rest.size()));
    putLe32(out, uint32_t(changed.size()));
    out.append("JSON", 4);
    return out + changed + rest;
}

// The importer's files as they are, but for the model file itself, whose
// bytes are given.
class ReplacedFile : public Assimp::IOSystem {
public:
    ReplacedFile(std::string path, std::string bytes) : path_(std::move(path)), bytes_(std::move(bytes)) {}
    bool Exists(const char* file) const override { return path_ == file || others_.Exists(file); }
    char getOsSeparator() const override { return others_.getOsSeparator(); }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (path_ == file)
            return new Assimp::MemoryIOStream(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size());
        return others_.Open(file, mode);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    std::string path_, bytes_;
    mutable Assimp::DefaultIOSystem others_;
};

}  // namespace gltf

bool writeAll(int fd, const char* data, size_t size);

// What the importer is at, sent to the reading process as records of a
// stage letter and two counts, each small enough to arrive whole.
class ProgressToParent : public Assimp::ProgressHandler {
public:
    explicit ProgressToParent(int fd) : fd_(fd) {}
    bool Update(float) override { return true; }
    void UpdateFileRead(int step, int steps) override { send('R', step, steps); }
    void UpdatePostProcess(int step, int steps) override { send('P', step, steps); }

private:
    void send(char stage, std::int32_t done, std::int32_t total) {
        if (fd_ < 0) return;
        char record[9];
        record[0] = stage;
        std::memcpy(record + 1, &done, 4);
        std::memcpy(record + 5, &total, 4);
        if (!writeAll(fd_, record, sizeof record)) fd_ = -1;
    }
    int fd_;
};

// The importer's work, in its own process: the file's scene as the bytes of
// a ModelData, or an error text.
bool importModel(const fs::path& file, Format format, const std::string& stem, std::string* out,
                 int progressFd = -1) {
    Assimp::Importer importer;
    ProgressToParent progress(progressFd);
    if (progressFd >= 0) importer.SetProgressHandler(&progress);
    // Pivot helpers would show as extra nodes; points and lines are no surfaces.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // A file of nodes without geometry is no skeleton to be shown as a mesh.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // COLLADA scenes turned to y up by their <up_axis> (then on to the
    // host's z up like every y-up scene), nodes by the names users gave them.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    auto failed = [&] {
        std::string reason = importer.GetErrorString();
        // Assimp turns running out of memory into an error text of its own.
        if (reason.find("bad_alloc") != std::string::npos) throw std::bad_alloc();
        *out = reason.empty() ? std::string("the importer gave no scene") : reason;
        return false;
    };
    std::vector<std::string> warnings;
    if (format == Format::gltf)
        if (auto bytes = gltf::withoutBrokenAttributes(file, &warnings))
            importer.SetIOHandler(new gltf::ReplacedFile(file.string(), std::move(*bytes)));
    // The file as read, before any step that would refuse all of it for
    // one unsound piece; those pieces go first, then the steps run.
    if (!importer.ReadFile(file.string(), 0) || !importer.GetScene()->mRootNode) return failed();
    aiScene& read = *const_cast<aiScene*>(importer.GetScene());
    const int pointsAndLines = dropUnsoundMeshes(read, &warnings);
    unsigned steps = aiProcess_ValidateDataStructure;
    // Identical vertices are joined by the converter (joinVertices), as
    // Assimp's own step would join them.
    if (read.mNumMeshes > 0) steps |= aiProcess_Triangulate | aiProcess_SortByPType;
    else read.mFlags |= AI_SCENE_FLAGS_INCOMPLETE;  // nodes without geometry are a scene still
    const aiScene* ai = importer.ApplyPostProcessing(steps);
    if (!ai) return failed();
    importer.SetProgressHandler(nullptr);
    ModelData model = ModelConverter(*ai, format, stem).convert();
    intoHostFrame(model, chooseFrame(model, storedFrame(*ai, format)));
    model.warnings = std::move(warnings);
    model.nothingExportable = nothingExportableReason(model, pointsAndLines);
    if (format == Format::fbx) {
        Scene units;
        setFbxUnit(*ai, &units);
        model.unitType = units.unitType;
        model.unitMultiplier = units.unitMultiplier;
    }
    importer.FreeScene();  // before the model's bytes are made beside the model
    *out = encodeModel(model);
    return true;
}

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// The sanitizers reserve terabytes of address space at start, so under
// them the importer's memory is not limited by address space.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressLimitWorks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif
#else
constexpr bool kAddressLimitWorks = true;
#endif

[[noreturn]] void importerProcess(int fd, int progressFd, const fs::path& file, Format format,
                                  const std::string& stem, const ModelLimits& limits) {
    struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    if (kAddressLimitWorks && limits.memoryBytes > 0) {
        struct rlimit memory = {rlim_t(limits.memoryBytes), rlim_t(limits.memoryBytes)};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    std::string out;
    char status = 'E';
    try {
        if (importModel(file, format, stem, &out, progressFd)) status = 'S';
    } catch (const std::bad_alloc&) {
        out = "it ran out of memory";
    } catch (const std::exception& e) {
        out = e.what();
    } catch (...) {
        out = "an unknown error";
    }
    bool sent = writeAll(fd, &status, 1) && writeAll(fd, out.data(), out.size());
    ::_exit(sent ? 0 : 1);
}

// The last line the importer wrote before it ended, as ": LINE", or "".
std::string lastWords(std::FILE* said) {
    if (!said) return {};
    long size = (std::fseek(said, 0, SEEK_END) == 0) ? std::ftell(said) : -1;
    if (size <= 0) return {};
    const long keep = std::min(size, 4096L);
    std::string tail(size_t(keep), '\0');
    if (std::fseek(said, size - keep, SEEK_SET) != 0) return {};
    tail.resize(std::fread(tail.data(), 1, tail.size(), said));
    while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r' || tail.back() == ' '))
        tail.pop_back();
    size_t start = tail.find_last_of("\r\n");
    std::string line = trim(start == std::string::npos ? tail : tail.substr(start + 1));
    if (line.size() > 300) line = line.substr(0, 300) + "...";
    return line.empty() ? std::string() : ": " + line;
}

std::string signalText(int signal) {
    const char* name = ::strsignal(signal);
    return name ? std::string(name) : "signal " + std::to_string(signal);
}

// Runs the importer in a child process within the limits and takes its
// bytes. False with *reason set when the importer failed.
// *fault tells the importer's faults (crash, limit, garbage) from its
// refusals of the file.
bool runImporter(const fs::path& file, Format format, const std::string& stem, const ModelLimits& limits,
                 const ModelReadOptions& options, std::string* bytes, std::string* reason, bool* fault) {
    *fault = true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        *reason = std::string("cannot start it: ") + std::strerror(errno);
        return false;
    }
    // The importer's progress comes on a pipe of its own, only when asked for.
    int progressFds[2] = {-1, -1};
    if (options.progress && ::pipe2(progressFds, O_CLOEXEC) != 0) progressFds[0] = progressFds[1] = -1;
    auto closeProgress = [&] {
        for (int& fd : progressFds)
            if (fd >= 0) ::close(std::exchange(fd, -1));
    };
    // What the importer says on its way down (an assertion's text) is kept
    // for the message rather than left on the terminal.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> said(std::tmpfile(), &std::fclose);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0) {
        *reason = std::string("cannot start it: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        closeProgress();
        return false;
    }
    if (child == 0) {
        // The importer ends with the program that waits for it: killed, that
        // one could no longer end it at its limit. A parent gone before the
        // request took effect has left the child to another, and then it
        // ends at once.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(1);
        ::close(fds[0]);
        if (progressFds[0] >= 0) ::close(progressFds[0]);
        if (said) ::dup2(::fileno(said.get()), 2);
        importerProcess(fds[1], progressFds[1], file, format, stem, limits);
    }
    ::close(fds[1]);
    if (progressFds[1] >= 0) ::close(std::exchange(progressFds[1], -1));
    const char* stage = "parsing";
    long long stageDone = 0, stageTotal = 0;
    std::string partial;  // a record that arrived in pieces
    auto tell = [&] {
        if (options.progress) options.progress(stage, stageDone, stageTotal);
    };
    tell();
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits.seconds));
    std::string received;
    bool timedOut = false, tooLarge = false;
    char buffer[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        struct pollfd p[2] = {{fds[0], POLLIN, 0}, {progressFds[0], POLLIN, 0}};
        const int quiet = options.progress ? 200 : 1000;
        int ready = ::poll(p, progressFds[0] >= 0 ? 2 : 1, int(std::min<long long>(left, quiet)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0 || (ready > 0 && !(p[0].revents & (POLLIN | POLLHUP | POLLERR)))) {
            if (ready > 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                char records[9 * 64];
                ssize_t got = ::read(progressFds[0], records, sizeof records);
                if (got <= 0) {
                    closeProgress();
                } else {
                    partial.append(records, size_t(got));
                    while (partial.size() >= 9) {
                        std::int32_t done = 0, total = 0;
                        std::memcpy(&done, partial.data() + 1, 4);
                        std::memcpy(&total, partial.data() + 5, 4);
                        if (partial[0] == 'P') {
                            stage = "post-processing";
                            stageDone = done;
                            stageTotal = total;
                        }
                        partial.erase(0, 9);
                    }
                }
            }
            tell();
            continue;
        }
        ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (limits.memoryBytes > 0 && received.size() + size_t(n) > limits.memoryBytes) {
            tooLarge = true;
            break;
        }
        received.append(buffer, size_t(n));
        if (stage[0] != 'r') {
            stage = "receiving";
            stageTotal = 0;
        }
        stageDone = (long long)received.size();
        tell();
    }
    ::close(fds[0]);
    closeProgress();
    if (timedOut || tooLarge) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", limits.seconds);
        *reason = std::string("it took longer than ") + seconds + " seconds";
        return false;
    }
    if (tooLarge) {
        *reason = "its scene is larger than the memory limit";
        return false;
    }
    if (WIFSIGNALED(status)) {
        int signal = WTERMSIG(status);
        *reason = signal == SIGXCPU ? "it took too long" : "it crashed: " + signalText(signal);
        *reason += lastWords(said.get());
        return false;
    }
    if (received.empty() || (received[0] != 'S' && received[0] != 'E')) {
        *reason = "it ended without a scene" + lastWords(said.get());
        return false;
    }
    if (received[0] == 'E') {
        *reason = received.substr(1);
        *fault = *reason == "it ran out of memory";
        if (*fault && kAddressLimitWorks && limits.memoryBytes > 0)
            *reason += " (the limit is " + std::to_string(limits.memoryBytes >> 20) + " MiB)";
        return false;
    }
    // Without its tag, in place: a copy would hold the scene's bytes twice.
    received.erase(0, 1);
    *bytes = std::move(received);
    return true;
}

}  // namespace

bool isModelFileName(const std::u16string& path) { return findExtension(path) != nullptr; }

double modelTimeLimit(const std::u16string& path) {
    constexpr unsigned long long kMiB = 1024 * 1024;
    const fs::path file(ToUtf8(path));
    std::error_code ec;
    unsigned long long startedMiB = 0;
    auto add = [&](const fs::path& p) {
        std::error_code sizeError;
        if (!fs::is_regular_file(p, sizeError)) return;
        const unsigned long long size = fs::file_size(p, sizeError);
        if (!sizeError) startedMiB += (size + kMiB - 1) / kMiB;
    };
    add(file);
    fs::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().stem() == file.stem() && it->path().filename() != file.filename()) add(it->path());
    return 60.0 + double(startedMiB);
}

namespace {

std::unique_ptr<Scene> readModel(const std::u16string& path, const ModelReadOptions& options,
                                 std::u16string* error) {
    auto fail = [&](std::string reason) -> std::unique_ptr<Scene> {
        // One line, whatever the importer's text holds.
        std::replace_if(
            reason.begin(), reason.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        if (error) *error = u"Cannot read model file " + path + u": " + FromUtf8(trim(reason));
        return nullptr;
    };
    const Extension* ext = findExtension(path);
    if (!ext) return fail("not a model format read here (.gltf, .glb, .obj, .fbx, .3ds, .dae, .ply, .stl)");

    fs::path file(ToUtf8(path));
    if (ext->format == Format::ply && !plyHeaderEnds(file))
        return fail("the PLY header has no end_header line");
    std::error_code ec;
    fs::path absolute = fs::absolute(file, ec);
    if (ec) absolute = file;
    std::string bytes, reason;
    bool fault = false;
    ModelLimits limits = options.limits;
    if (!(limits.seconds > 0)) limits.seconds = modelTimeLimit(path);
    if (!runImporter(file, ext->format, absolute.stem().string(), limits, options, &bytes, &reason, &fault))
        return fail(fault ? "the importer failed (" + reason + ")" : reason);
    if (options.progress) options.progress("building the scene", 0, 0);
    ModelData model;
    if (!decodeModel(bytes, &model, &reason)) {
        if (reason.rfind("nodes are nested", 0) == 0) return fail(reason);
        return fail("the importer failed (its scene is malformed: " + reason + ")");
    }
    try {
        TexturePolicy textures;
        textures.modelFolder = absolute.parent_path();
        textures.anywhere = options.texturesAnywhere;
        textures.embeddedFolder = fs::path(ToUtf8(options.embeddedTextureFolder));
        textures.embeddedFolderProblem = options.embeddedFolderProblem;
        textures.stem = absolute.stem().string();
        textures.warnings = options.warnings;
        textures.notes = options.notes;
        if (options.warnings)
            options.warnings->insert(options.warnings->end(), model.warnings.begin(), model.warnings.end());
        if (options.nothingExportable) *options.nothingExportable = model.nothingExportable;
        auto scene = buildModelScene(model, textures);
        scene->fileName = MSTR(FromUtf8(absolute.filename().string()));
        std::string folder = absolute.parent_path().string();
        if (folder.empty() || folder.back() != '/') folder += '/';
        scene->folder = MSTR(FromUtf8(folder));
        return scene;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

std::unique_ptr<Scene> readModelFile(const std::u16string& path, const ModelReadOptions& options,
                                     std::u16string* error) {
    std::unique_ptr<Scene> scene = readModel(path, options, error);
    // The importer's bytes and the decoded model, freed by now, were as
    // large as the scene. Once blocks of some megabytes have been freed the
    // C library serves blocks of that size from its heap instead of mapping
    // them, and keeps the heap's freed pages; the export, whose writer
    // threads take memory from heaps of their own, would then peak beside
    // them. They go back to the system before it starts.
    ::malloc_trim(0);
    return scene;
}

std::unique_ptr<Scene> readModelFile(const std::u16string& path, const std::u16string& embeddedTextureFolder,
                                     std::u16string* error) {
    ModelReadOptions options;
    options.embeddedTextureFolder = embeddedTextureFolder;
    return readModelFile(path, options, error);
}

bool embeddedImageAsTga(const aiTexture& texture, std::string& out) {
    out.clear();
    // The format keeps each side in 16 bits.
    if (texture.mWidth > 0xFFFF || texture.mHeight > 0xFFFF) return false;
    const size_t count = size_t(texture.mWidth) * texture.mHeight;
    std::vector<unsigned char> rgba(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const aiTexel& t = texture.pcData[i];
        rgba[4 * i] = t.r;
        rgba[4 * i + 1] = t.g;
        rgba[4 * i + 2] = t.b;
        rgba[4 * i + 3] = t.a;
    }
    // Uncompressed, as the image arrived: the packages' readers need not
    // decode run-length packets.
    stbi_write_tga_with_rle = 0;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
    };
    if (!stbi_write_tga_to_func(append, &out, int(texture.mWidth), int(texture.mHeight), 4, rgba.data())) {
        out.clear();
        return false;
    }
    return true;
}
