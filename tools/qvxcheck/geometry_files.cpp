#include "tools/qvxcheck/geometry_files.h"

#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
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
                                   std::string& error) {
    bool hasFaces = false;
    forEachStatement(objText,
                     [&](std::string_view keyword, std::string_view) { hasFaces |= keyword == "f"; });
    if (!hasFaces) return ObjGeometry{};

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
    }
    if (geometry.triangles == 0) {
        error = "it holds no triangle";
        return std::nullopt;
    }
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
