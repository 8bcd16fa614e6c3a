#include "tools/qvxcheck/geometry_files.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/material.h>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

namespace qvxcheck {

namespace {

// An open file of the package for Assimp: the bytes, read once.
class BytesStream : public Assimp::IOStream {
public:
    explicit BytesStream(std::string bytes) : bytes_(std::move(bytes)) {}

    size_t Read(void* buffer, size_t size, size_t count) override {
        if (size == 0) return 0;
        size_t whole = std::min(count, (bytes_.size() - pos_) / size);
        std::memcpy(buffer, bytes_.data() + pos_, whole * size);
        pos_ += whole * size;
        return whole;
    }
    size_t Write(const void*, size_t, size_t) override { return 0; }
    aiReturn Seek(size_t offset, aiOrigin origin) override {
        size_t base = origin == aiOrigin_SET ? 0 : origin == aiOrigin_CUR ? pos_ : bytes_.size();
        size_t target = origin == aiOrigin_END ? base - std::min(offset, base) : base + offset;
        if ((origin == aiOrigin_END && offset > base) || target > bytes_.size()) return aiReturn_FAILURE;
        pos_ = target;
        return aiReturn_SUCCESS;
    }
    size_t Tell() const override { return pos_; }
    size_t FileSize() const override { return bytes_.size(); }
    void Flush() override {}

private:
    std::string bytes_;
    size_t pos_ = 0;
};

// Serves Assimp the package's files by plain name, so that the OBJ reader
// finds the material library where the package keeps it (in the zip, or in
// the data folder) and nowhere else.
class PackageIOSystem : public Assimp::IOSystem {
public:
    // The OBJ's own text, read already, is served as it is rather than read
    // (and in a zip, inflated) a second time.
    PackageIOSystem(PackageFiles& package, const std::string& objName, const std::string& objText)
        : package_(package), objName_(objName), objText_(objText) {}

    bool Exists(const char* file) const override { return package_.has(plain(file)); }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override {
        if (mode && std::strchr(mode, 'w')) return nullptr;
        std::string name = plain(file);
        if (name == objName_) return new BytesStream(objText_);
        std::string error;
        auto bytes = package_.read(name, error);
        return bytes ? new BytesStream(std::move(*bytes)) : nullptr;
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    // Assimp names a material library relative to the OBJ's folder, which
    // for a file of the package is "./" or nothing.
    static std::string plain(const char* file) {
        std::string name = file ? file : "";
        while (name.starts_with("./")) name.erase(0, 2);
        return name;
    }

    PackageFiles& package_;
    const std::string& objName_;
    const std::string& objText_;
};

std::string trimmed(std::string_view text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    size_t last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

// Calls visit(keyword, rest of line) for every line of a text.
template <class Visit>
void forEachStatement(const std::string& text, Visit visit) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            line.remove_prefix(first);
            size_t gap = line.find_first_of(" \t\r");
            std::string_view keyword = line.substr(0, gap);
            std::string_view rest = gap == std::string_view::npos ? std::string_view() : line.substr(gap);
            visit(keyword, rest);
        }
        start = end + 1;
    }
}

bool isNumber(std::string_view token) {
    if (token.empty()) return false;
    char* end = nullptr;
    std::string copy(token);
    std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size();
}

// The file name of a texture statement: the options of the MTL format come
// first, each with its fixed count of values (-o, -s and -t with one to
// three numbers); what follows them, to the end of the line, is the name.
std::string textureName(std::string_view rest) {
    static const std::map<std::string_view, int> fixedCounts = {
        {"-blendu", 1}, {"-blendv", 1}, {"-cc", 1},    {"-clamp", 1},   {"-mm", 2},
        {"-texres", 1}, {"-bm", 1},     {"-boost", 1}, {"-imfchan", 1}, {"-type", 1}};
    auto skipBlanks = [&] {
        size_t first = rest.find_first_not_of(" \t");
        rest.remove_prefix(first == std::string_view::npos ? rest.size() : first);
    };
    auto nextToken = [&] {
        size_t gap = rest.find_first_of(" \t\r");
        return rest.substr(0, gap);
    };
    auto dropToken = [&] {
        rest.remove_prefix(nextToken().size());
        skipBlanks();
    };
    skipBlanks();
    while (rest.starts_with("-")) {
        std::string_view option = nextToken();
        if (auto known = fixedCounts.find(option); known != fixedCounts.end()) {
            dropToken();
            for (int i = 0; i < known->second && !rest.empty(); ++i) dropToken();
        } else if (option == "-o" || option == "-s" || option == "-t") {
            dropToken();
            for (int i = 0; i < 3 && isNumber(nextToken()); ++i) dropToken();
        } else {
            break;  // not an option after all: a name that begins with "-"
        }
    }
    return trimmed(rest);
}

bool isTextureStatement(std::string_view keyword) {
    return keyword.starts_with("map_") || keyword == "refl" || keyword == "bump" || keyword == "disp" ||
           keyword == "decal" || keyword == "norm";
}

// The blank-separated words of a line, into words (cleared first). A loop
// of its own: the files run to millions of lines.
void splitWords(std::string_view text, std::vector<std::string_view>& words) {
    words.clear();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p != end) {
        while (p != end && blank(*p)) ++p;
        const char* start = p;
        while (p != end && !blank(*p)) ++p;
        if (p != start) words.emplace_back(start, static_cast<size_t>(p - start));
    }
}

// A finite decimal number, the whole word. Only a large exponent can take a
// number of that form out of the doubles; such a one is read to see.
bool isFiniteNumber(std::string_view word) {
    if (word.empty() || decimalLength(word) != word.size()) return false;
    const size_t exponent = word.find_first_of("eE");
    if (exponent == std::string_view::npos || word.size() - exponent < 4) return true;  // |exponent| < 100
    return std::isfinite(std::strtod(std::string(word).c_str(), nullptr));
}

// An index of a face corner: a whole number other than 0, negative ones
// counting back from the last element read so far.
std::optional<long long> cornerIndex(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value == 0)
        return std::nullopt;
    return value;
}

enum ElementKind { kPosition, kTextureCoordinate, kNormal, kOther };

ElementKind kindOf(std::string_view keyword) {
    if (keyword == "v") return kPosition;
    if (keyword == "vt") return kTextureCoordinate;
    if (keyword == "vn") return kNormal;
    return kOther;
}

// Calls visit(line number, words) for every line of a text.
template <class Visit>
void forEachLine(const std::string& text, Visit visit) {
    std::vector<std::string_view> words;
    std::size_t number = 0, start = 0;
    while (start < text.size()) {
        ++number;
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        splitWords(std::string_view(text).substr(start, end - start), words);
        start = end + 1;
        if (!words.empty() && !visit(number, words)) return;
    }
}

// The first line of an OBJ text that other readers would take differently
// or not at all, told as "line N: what is wrong"; nullopt when there is
// none. Assimp reads a short vertex line by taking the next line's numbers
// and a word that is no number as 0, so these are checked here, line by
// line: v with 3 numbers (4 with a weight, 6 or 7 with a colour), vn with
// 3, vt with 1 to 3, every number finite, and every face corner naming a
// position (texture coordinate, normal) that the file has.
std::optional<std::string> statementFault(const std::string& text) {
    static const char* const names[] = {"position", "texture coordinate", "normal"};
    // The counts of the whole file first: a corner may name an element
    // written after its face.
    std::size_t totals[3] = {0, 0, 0};
    forEachStatement(text, [&](std::string_view keyword, std::string_view) {
        if (ElementKind kind = kindOf(keyword); kind != kOther) ++totals[kind];
    });
    std::size_t counts[3] = {0, 0, 0};
    std::optional<std::string> fault;
    forEachLine(text, [&](std::size_t line, const std::vector<std::string_view>& words) {
        auto tell = [&](const std::string& what) {
            fault = "line " + std::to_string(line) + ": " + what;
            return false;
        };
        const std::string_view keyword = words[0];
        const std::size_t numbers = words.size() - 1;
        if (ElementKind kind = kindOf(keyword); kind != kOther) {
            const bool countOk = kind == kPosition
                                     ? numbers == 3 || numbers == 4 || numbers == 6 || numbers == 7
                                 : kind == kTextureCoordinate ? numbers >= 1 && numbers <= 3
                                                              : numbers == 3;
            if (!countOk) {
                const char* wanted = kind == kPosition ? "3 (4 with a weight, 6 or 7 with a colour)"
                                     : kind == kTextureCoordinate ? "1 to 3"
                                                                  : "3";
                return tell(std::string(keyword) + " has " + std::to_string(numbers) + " numbers, not " +
                            wanted);
            }
            for (std::size_t i = 1; i < words.size(); ++i)
                if (!isFiniteNumber(words[i])) {
                    // Appended piece by piece: GCC 12 at -O3 takes a literal
                    // joined with a temporary for an overlapping copy.
                    std::string what(1, '"');
                    what.append(words[i]).append("\" is not a number");
                    return tell(what);
                }
            ++counts[kind];
            return true;
        }
        if (keyword != "f") return true;
        for (std::size_t i = 1; i < words.size(); ++i) {
            const std::string_view corner = words[i];
            auto quoted = [&] { return "face corner \"" + std::string(corner) + "\""; };
            std::size_t from = 0;
            for (int k = 0; k < 3; ++k) {
                const size_t slash = corner.find('/', from);
                const std::string_view part = corner.substr(
                    from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
                // v//vn leaves the texture coordinate out; some writers end
                // a corner with a slash.
                if (!(part.empty() && k > 0)) {
                    auto index = cornerIndex(part);
                    if (!index) return tell(quoted() + " is not v, v/vt, v//vn or v/vt/vn");
                    if (*index < 0 && static_cast<unsigned long long>(-*index) > counts[k])
                        return tell(quoted() + " counts back past the first " + names[k]);
                    if (*index > 0 && static_cast<unsigned long long>(*index) > totals[k])
                        return tell(quoted() + " names " + names[k] + " " + std::to_string(*index) +
                                    ", but the file has " + std::to_string(totals[k]));
                }
                if (slash == std::string_view::npos) break;
                if (k == 2) return tell(quoted() + " is not v, v/vt, v//vn or v/vt/vn");
                from = slash + 1;
            }
        }
        return true;
    });
    return fault;
}

// The triangles of a mesh, corner by corner, as a renderer takes them.
ObjGroup drawableGroup(const aiMesh& mesh) {
    ObjGroup group;
    group.material = mesh.mMaterialIndex;
    const bool normals = mesh.HasNormals(), uvs = mesh.HasTextureCoords(0);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        if (face.mNumIndices != 3) continue;
        for (unsigned c = 0; c < 3; ++c) {
            const unsigned i = face.mIndices[c];
            const aiVector3D& p = mesh.mVertices[i];
            group.positions.insert(group.positions.end(), {p.x, p.y, p.z});
            if (normals) {
                const aiVector3D& n = mesh.mNormals[i];
                group.normals.insert(group.normals.end(), {n.x, n.y, n.z});
            }
            if (uvs) {
                const aiVector3D& t = mesh.mTextureCoords[0][i];
                group.uvs.insert(group.uvs.end(), {t.x, t.y});
            }
        }
    }
    return group;
}

ObjMaterial drawableMaterial(const aiMaterial& material) {
    ObjMaterial out;
    aiString text;
    if (material.Get(AI_MATKEY_NAME, text) == aiReturn_SUCCESS) out.name = text.C_Str();
    auto colour = [&](const char* key, unsigned type, unsigned index,
                      std::optional<std::array<float, 3>>& to) {
        aiColor3D c;
        if (material.Get(key, type, index, c) == aiReturn_SUCCESS) to = std::array<float, 3>{c.r, c.g, c.b};
    };
    colour(AI_MATKEY_COLOR_AMBIENT, out.ambient);
    colour(AI_MATKEY_COLOR_DIFFUSE, out.diffuse);
    colour(AI_MATKEY_COLOR_SPECULAR, out.specular);
    colour(AI_MATKEY_COLOR_EMISSIVE, out.emissive);
    float value = 0.0f;
    if (material.Get(AI_MATKEY_SHININESS, value) == aiReturn_SUCCESS) out.shininess = value;
    if (material.Get(AI_MATKEY_OPACITY, value) == aiReturn_SUCCESS) out.opacity = value;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &text) == aiReturn_SUCCESS)
        out.diffuseMap = text.C_Str();
    return out;
}

}  // namespace

std::vector<std::string> materialLibraries(const std::string& objText) {
    std::vector<std::string> names;
    forEachStatement(objText, [&](std::string_view keyword, std::string_view rest) {
        if (keyword == "mtllib") names.push_back(trimmed(rest));
    });
    return names;
}

std::vector<TextureReference> textureReferences(const std::string& mtlText) {
    std::vector<TextureReference> references;
    forEachStatement(mtlText, [&](std::string_view keyword, std::string_view rest) {
        if (isTextureStatement(keyword)) references.push_back({std::string(keyword), textureName(rest)});
    });
    return references;
}

std::optional<ObjGeometry> readObj(PackageFiles& package, const std::string& name, const std::string& objText,
                                   std::string& error, bool drawable) {
    bool hasFaces = false;
    forEachStatement(objText,
                     [&](std::string_view keyword, std::string_view) { hasFaces |= keyword == "f"; });
    if (!hasFaces) return ObjGeometry{};
    if (auto fault = statementFault(objText)) {
        error = *fault;
        return std::nullopt;
    }

    Assimp::Importer importer;
    importer.SetIOHandler(new PackageIOSystem(package, name, objText));  // the importer owns it
    // Triangulation counts a polygon that another writer left as such by its
    // triangles; the exporter's own faces are triangles already.
    const aiScene* scene = importer.ReadFile(name, aiProcess_Triangulate | aiProcess_ValidateDataStructure);
    if (!scene) {
        error = importer.GetErrorString();
        if (error.empty()) error = "no reason given";
        return std::nullopt;
    }
    ObjGeometry geometry;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        std::size_t triangles = 0;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) triangles += mesh->mFaces[f].mNumIndices == 3;
        if (triangles == 0) continue;  // points and lines place no surface
        geometry.triangles += triangles;
        // The OBJ reader makes the vertices of a mesh from its faces' corners,
        // so every one of them is a corner of a face.
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            const aiVector3D& p = mesh->mVertices[v];
            geometry.points.push_back({p.x, p.y, p.z});
        }
        if (drawable) geometry.groups.push_back(drawableGroup(*mesh));
    }
    if (geometry.triangles == 0) {
        error = "it holds no triangle";
        return std::nullopt;
    }
    if (drawable)
        for (unsigned m = 0; m < scene->mNumMaterials; ++m)
            geometry.materials.push_back(drawableMaterial(*scene->mMaterials[m]));
    return geometry;
}

bool hasFaceLines(const std::string& objText) {
    bool hasFaces = false;
    forEachStatement(objText,
                     [&](std::string_view keyword, std::string_view) { hasFaces |= keyword == "f"; });
    return hasFaces;
}

std::vector<DiffuseMap> diffuseMaps(const std::string& mtlText) {
    std::vector<DiffuseMap> maps;
    std::string material;
    forEachStatement(mtlText, [&](std::string_view keyword, std::string_view rest) {
        if (keyword == "newmtl") material = trimmed(rest);
        else if (keyword == "map_Kd") maps.push_back({material, textureName(rest)});
    });
    return maps;
}

Assimp::IOSystem* newPackageIOSystem(PackageFiles& package, const std::string& objName,
                                     const std::string& objText) {
    return new PackageIOSystem(package, objName, objText);
}

}  // namespace qvxcheck
