#include "host/qvxhost/model_reader.h"

#include "host/mtl.h"
#include "host/object.h"

#include <assimp/GltfMaterial.h>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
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
    {".gltf", Format::gltf}, {".glb", Format::gltf}, {".obj", Format::obj},
    {".fbx", Format::fbx}, {".3ds", Format::max3ds}, {".dae", Format::collada},
    {".ply", Format::ply}, {".stl", Format::stl},
}};

const Extension* findExtension(const std::u16string& path) {
    std::string ext = fs::path(ToUtf8(path)).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    for (const Extension& e : extensions)
        if (ext == e.text) return &e;
    return nullptr;
}

std::u16string wide(const std::string& utf8) { return FromUtf8(utf8); }
std::u16string wide(const aiString& s) { return FromUtf8(std::string(s.C_Str(), s.length)); }
std::u16string wide(const fs::path& p) { return FromUtf8(p.string()); }

// Assimp's matrices act on column vectors; the host's on row vectors.
Matrix3 hostMatrix(const aiMatrix4x4& a) {
    if (a == aiMatrix4x4()) return Matrix3(1);
    return Matrix3(Point3(a.a1, a.b1, a.c1), Point3(a.a2, a.b2, a.c2), Point3(a.a3, a.b3, a.c3),
                   Point3(a.a4, a.b4, a.c4));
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

void collectMetadata(const aiMetadata& data, const std::string& prefix, Format format,
                     Properties* out) {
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
            collectMetadata(*static_cast<const aiMetadata*>(entry.mData), prefix + key + ".", format,
                            out);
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
    if (!hint.empty() && hint.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") ==
                             std::string::npos)
        return hint == "jpeg" ? "jpg" : hint;
    const auto* bytes = reinterpret_cast<const unsigned char*>(tex.pcData);
    if (tex.mWidth >= 4 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G')
        return "png";
    if (tex.mWidth >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return "jpg";
    return "bin";
}

// An uncompressed embedded image (BGRA texels, top row first) as a 32-bit TGA.
bool writeTga(const aiTexture& tex, std::ofstream& out) {
    if (tex.mWidth > 0xFFFF || tex.mHeight > 0xFFFF) return false;
    unsigned char header[18] = {};
    header[2] = 2;  // uncompressed true colour
    header[12] = (unsigned char)(tex.mWidth & 0xFF);
    header[13] = (unsigned char)(tex.mWidth >> 8);
    header[14] = (unsigned char)(tex.mHeight & 0xFF);
    header[15] = (unsigned char)(tex.mHeight >> 8);
    header[16] = 32;
    header[17] = 0x28;  // 8 alpha bits, top-left origin
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    for (size_t i = 0, n = size_t(tex.mWidth) * tex.mHeight; i < n; ++i) {
        const aiTexel& t = tex.pcData[i];
        const char texel[4] = {char(t.b), char(t.g), char(t.r), char(t.a)};
        out.write(texel, 4);
    }
    return true;
}

std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        };
        if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
            out += char(hex(s[i + 1]) * 16 + hex(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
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
    return aiMatrix4x4(m[0][0], m[0][1], m[0][2], 0, m[1][0], m[1][1], m[1][2], 0, m[2][0], m[2][1],
                       m[2][2], 0, 0, 0, 0, 1);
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

struct SharedGeometry {
    Object* object = nullptr;
    Mtl* material = nullptr;
};

class ModelBuilder {
public:
    ModelBuilder(const aiScene& ai, Format format, Scene& scene, fs::path modelFolder, std::string stem,
                 fs::path textureFolder)
        : ai_(ai), format_(format), scene_(scene), modelFolder_(std::move(modelFolder)),
          stem_(std::move(stem)), textureFolder_(std::move(textureFolder)),
          materials_(ai.mNumMaterials, nullptr) {
        for (unsigned i = 0; i < ai.mNumCameras; ++i) cameraNames_.insert(ai.mCameras[i]->mName.C_Str());
        for (unsigned i = 0; i < ai.mNumLights; ++i) lightNames_.insert(ai.mLights[i]->mName.C_Str());
    }

    // The file's root node stands for the host's root unless it carries
    // something of its own: meshes, properties or a camera or light. Its
    // transform (readers put their unit or axis change there) still reaches
    // every node below it, and above it all the turn to the host's z up, so
    // that meshes stay in their object space and only placements turn.
    void build() {
        const aiNode& root = *ai_.mRootNode;
        bool plain = root.mNumMeshes == 0 && userProperties(root, format_).empty() &&
                     !cameraNames_.count(root.mName.C_Str()) && !lightNames_.count(root.mName.C_Str());
        const aiMatrix4x4 above = upAxisTurn(ai_, format_);
        if (plain) {
            for (unsigned i = 0; i < root.mNumChildren; ++i)
                addNode(*root.mChildren[i], above * root.mTransformation, *scene_.root());
        } else {
            INode* node = addNode(root, above, *scene_.root());
            // Single-mesh formats leave their one node unnamed.
            if (root.mName.length == 0) node->SetName(wide(stem_).c_str());
        }
        // A binary STL has no solid name: its one mesh sits in an unnamed
        // node under a root the importer names "<STL_BINARY>".
        if (format_ == Format::stl)
            for (int i = 0; i < scene_.root()->NumberOfChildren(); ++i) {
                INode* node = scene_.root()->GetChildNode(i);
                if (!node->GetName() || !node->GetName()[0]) node->SetName(wide(stem_).c_str());
            }
    }

private:
    INode* addNode(const aiNode& source, const aiMatrix4x4& parentWorld, INode& parent) {
        aiMatrix4x4 world = parentWorld * source.mTransformation;
        INode* node = parent.AddChild(wide(source.mName).c_str());
        node->SetObjTM(hostMatrix(world));
        std::string name = source.mName.C_Str();
        SharedGeometry geometry;
        if (source.mNumMeshes > 0) geometry = meshGeometry(source);
        if (geometry.object) {
            node->SetObject(geometry.object);
            node->SetMtl(geometry.material);
        } else if (cameraNames_.count(name)) {
            node->SetObject(scene_.addObject(MakeCameraObject()));
        } else if (lightNames_.count(name)) {
            node->SetObject(scene_.addObject(MakeLightObject()));
        } else {
            node->SetObject(scene_.addObject(MakeDummyObject()));
        }
        for (const auto& [key, value] : userProperties(source, format_))
            node->SetUserPropString(MSTR(wide(key)), MSTR(wide(value)));
        for (unsigned i = 0; i < source.mNumChildren; ++i) addNode(*source.mChildren[i], world, *node);
        return node;
    }

    // Nodes that use the same meshes share one object (and its material).
    SharedGeometry meshGeometry(const aiNode& source) {
        std::vector<unsigned> set;
        for (unsigned i = 0; i < source.mNumMeshes; ++i) {
            unsigned index = source.mMeshes[i];
            if (index < ai_.mNumMeshes && (ai_.mMeshes[index]->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
                set.push_back(index);
        }
        if (set.empty()) return {};
        std::sort(set.begin(), set.end());
        auto found = geometries_.find(set);
        if (found != geometries_.end()) return found->second;

        auto tri = std::make_unique<TriObject>();
        Mesh& mesh = tri->mesh;
        bool anyUV = std::any_of(set.begin(), set.end(),
                                 [&](unsigned m) { return ai_.mMeshes[m]->HasTextureCoords(0); });
        for (size_t slot = 0; slot < set.size(); ++slot) {
            const aiMesh& m = *ai_.mMeshes[set[slot]];
            DWORD base = DWORD(mesh.verts.size());
            for (unsigned v = 0; v < m.mNumVertices; ++v) {
                mesh.verts.emplace_back(m.mVertices[v].x, m.mVertices[v].y, m.mVertices[v].z);
                if (anyUV) {
                    aiVector3D uv = m.HasTextureCoords(0) ? m.mTextureCoords[0][v] : aiVector3D();
                    mesh.tVerts.emplace_back(uv.x, uv.y, uv.z);
                }
                if (m.HasNormals()) {
                    const aiVector3D& n = m.mNormals[v];
                    if (std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z))
                        mesh.setSpecifiedNormal(int(base + v), Point3(n.x, n.y, n.z));
                }
            }
            for (unsigned f = 0; f < m.mNumFaces; ++f) {
                const aiFace& face = m.mFaces[f];
                if (face.mNumIndices != 3) continue;
                Face hostFace;
                hostFace.setVerts(base + face.mIndices[0], base + face.mIndices[1], base + face.mIndices[2]);
                hostFace.setSmGroup(m.HasNormals() ? 0 : 1);
                hostFace.setMatID(MtlID(slot));
                mesh.faces.push_back(hostFace);
                if (anyUV) {
                    TVFace tface;
                    tface.setTVerts(hostFace.v[0], hostFace.v[1], hostFace.v[2]);
                    mesh.tvFace.push_back(tface);
                }
            }
        }

        SharedGeometry geometry;
        geometry.object = scene_.addObject(std::move(tri));
        if (set.size() == 1) {
            geometry.material = material(ai_.mMeshes[set[0]]->mMaterialIndex);
        } else {
            auto multi = std::make_unique<MultiMtl>();
            for (unsigned m : set) multi->slots.push_back(material(ai_.mMeshes[m]->mMaterialIndex));
            geometry.material = scene_.addMaterial(std::move(multi));
        }
        geometries_.emplace(set, geometry);
        return geometry;
    }

    StdMat* material(unsigned index) {
        if (index >= ai_.mNumMaterials) return nullptr;
        if (materials_[index]) return materials_[index];
        const aiMaterial& am = *ai_.mMaterials[index];
        auto mat = std::make_unique<StdMat>();
        aiString name;
        if (am.Get(AI_MATKEY_NAME, name) == AI_SUCCESS) mat->SetName(MSTR(wide(name)));
        auto color = [&](const char* key, unsigned type, unsigned idx, Color fallback) {
            aiColor3D c;
            if (am.Get(key, type, idx, c) != AI_SUCCESS) return fallback;
            return Color(c.r, c.g, c.b);
        };
        mat->ambient = color(AI_MATKEY_COLOR_AMBIENT, Color());
        mat->diffuse = color(AI_MATKEY_COLOR_DIFFUSE, mat->diffuse);
        mat->specular = color(AI_MATKEY_COLOR_SPECULAR, Color());
        // The host's glossiness g gives the Phong exponent 4 * 2^(10 g).
        float shininess = 0;
        mat->glossiness = 0;
        if (am.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && shininess > 4)
            mat->glossiness = std::clamp(float(std::log2(shininess / 4.0) / 10.0), 0.0f, 1.0f);
        float strength = 1;
        mat->specularLevel = am.Get(AI_MATKEY_SHININESS_STRENGTH, strength) == AI_SUCCESS ? strength : 1.0f;
        Color emission = color(AI_MATKEY_COLOR_EMISSIVE, Color());
        if (!(emission == Color())) {
            mat->selfIllumColorOn = true;
            mat->selfIllumColor = emission;
        }
        // An opaque glTF material ignores the alpha of its base colour,
        // which Assimp still hands on as the opacity.
        aiString alphaMode;
        bool opaque = format_ == Format::gltf && am.Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS &&
                      std::string(alphaMode.C_Str()) == "OPAQUE";
        float opacity = 1;
        if (!opaque && am.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity))
            mat->opacity = std::clamp(opacity, 0.0f, 1.0f);

        addMap(am, *mat, ID_DI, {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR});
        addMap(am, *mat, ID_RL, {aiTextureType_REFLECTION});
        materials_[index] = scene_.addMaterial(std::move(mat));
        return materials_[index];
    }

    void addMap(const aiMaterial& am, StdMat& mat, int mapId, std::initializer_list<aiTextureType> types) {
        for (aiTextureType type : types) {
            aiString path;
            if (am.GetTextureCount(type) == 0 || am.GetTexture(type, 0, &path) != AI_SUCCESS ||
                path.length == 0)
                continue;
            fs::path file = texturePath(path.C_Str());
            if (file.empty()) return;
            float amount = 1;
            if (am.Get(AI_MATKEY_TEXBLEND(type, 0), amount) != AI_SUCCESS || !std::isfinite(amount))
                amount = 1;
            auto tex = std::make_unique<BitmapTex>();
            tex->SetMapName(wide(file).c_str());
            mat.SetSubTexmap(mapId, scene_.addMaterial(std::move(tex)), true, amount);
            return;
        }
    }

    // An embedded image becomes a file in the texture folder; a file name
    // is taken relative to the model's folder, and when it is not there
    // (a path from another machine), the same name in the model's folder.
    fs::path texturePath(const std::string& reference) {
        if (auto [tex, index] = ai_.GetEmbeddedTextureAndIndex(reference.c_str()); tex)
            return embeddedFile(*tex, index);
        std::string text = reference;
        if (text.rfind("file://", 0) == 0) text = text.substr(7);
        std::replace(text.begin(), text.end(), '\\', '/');
        auto resolve = [&](const fs::path& p) { return p.is_absolute() ? p : modelFolder_ / p; };
        fs::path given = resolve(fs::path(text));
        std::error_code ec;
        for (const fs::path& candidate :
             {given, resolve(fs::path(percentDecoded(text))), modelFolder_ / fs::path(text).filename()}) {
            if (fs::is_regular_file(candidate, ec)) return candidate.lexically_normal();
        }
        return given.lexically_normal();
    }

    fs::path embeddedFile(const aiTexture& tex, int index) {
        if (auto found = embedded_.find(index); found != embedded_.end()) return found->second;
        if (textureFolder_.empty()) return {};
        bool compressed = tex.mHeight == 0;
        fs::path file = textureFolder_ / (stem_ + "_embedded" + std::to_string(index) + "." +
                                          (compressed ? embeddedExtension(tex) : std::string("tga")));
        std::error_code ec;
        fs::create_directories(textureFolder_, ec);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        bool written = out.good();
        if (written && compressed)
            out.write(reinterpret_cast<const char*>(tex.pcData), std::streamsize(tex.mWidth));
        else if (written)
            written = writeTga(tex, out);
        out.close();
        if (!written || !out) throw std::runtime_error("cannot write the embedded texture " + file.string());
        embedded_[index] = file;
        return file;
    }

    const aiScene& ai_;
    Format format_;
    Scene& scene_;
    fs::path modelFolder_;
    std::string stem_;
    fs::path textureFolder_;
    std::vector<StdMat*> materials_;
    std::map<std::vector<unsigned>, SharedGeometry> geometries_;
    std::map<int, fs::path> embedded_;
    std::set<std::string> cameraNames_, lightNames_;
};

}  // namespace

bool isModelFileName(const std::u16string& path) { return findExtension(path) != nullptr; }

std::unique_ptr<Scene> readModelFile(const std::u16string& path,
                                     const std::u16string& embeddedTextureFolder,
                                     std::u16string* error) {
    auto fail = [&](std::string reason) -> std::unique_ptr<Scene> {
        // One line, whatever the importer's text holds.
        std::replace_if(reason.begin(), reason.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        if (error) *error = u"Cannot read model file " + path + u": " + wide(trim(reason));
        return nullptr;
    };
    const Extension* ext = findExtension(path);
    if (!ext)
        return fail("not a model format read here (.gltf, .glb, .obj, .fbx, .3ds, .dae, .ply, .stl)");

    fs::path file(ToUtf8(path));
    if (ext->format == Format::ply && !plyHeaderEnds(file))
        return fail("the PLY header has no end_header line");
    Assimp::Importer importer;
    // Pivot helpers would show as extra nodes; points and lines are no surfaces.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, false);
    // A file of nodes without geometry is no skeleton to be shown as a mesh.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_NO_SKELETON_MESHES, true);
    // COLLADA scenes turned to y up by their <up_axis> (then on to the
    // host's z up like every y-up scene), nodes by the names users gave them.
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, false);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_COLLADA_USE_COLLADA_NAMES, true);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    try {
        const aiScene* ai = importer.ReadFile(file.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                                 aiProcess_SortByPType |
                                                                 aiProcess_ValidateDataStructure);
        if (!ai) {
            std::string reason = importer.GetErrorString();
            return fail(reason.empty() ? std::string("the importer gave no scene") : reason);
        }
        if (!ai->mRootNode || (ai->mNumMeshes == 0 && ai->mRootNode->mNumChildren == 0))
            return fail("it holds no scene (no meshes and no nodes)");

        auto scene = std::make_unique<Scene>();
        std::error_code ec;
        fs::path absolute = fs::absolute(file, ec);
        if (ec) absolute = file;
        scene->fileName = MSTR(wide(absolute.filename()));
        std::string folder = absolute.parent_path().string();
        if (folder.empty() || folder.back() != '/') folder += '/';
        scene->folder = MSTR(wide(folder));
        scene->unitType = 5;
        if (ext->format == Format::fbx) setFbxUnit(*ai, scene.get());

        ModelBuilder builder(*ai, ext->format, *scene, absolute.parent_path(), absolute.stem().string(),
                             fs::path(ToUtf8(embeddedTextureFolder)));
        builder.build();
        return scene;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
