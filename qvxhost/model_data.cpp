/*
 * Converts a ModelData to a byte string and back, and turns one into a Scene. encodeModel and
 * decodeModel walk the same fields in the same order through Writer and Reader; the bytes carry no
 * field names, so a change to one side needs the matching change on the other. decodeModel ends
 * with validate, whose rules SceneBuilder relies on when it indexes materials, geometries and
 * parent nodes without tests of its own. The builder goes through the nodes once, makes geometries
 * and materials when a node first needs them, and finds texture files under the limits of the
 * TexturePolicy. Decoding reports failure by its return value, while scene building throws when an
 * embedded texture cannot be written.
 */
#include "qvxhost/model_data.h"

#include "host/mtl.h"
#include "host/object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// The loops that write and compare this stop at the terminating zero, so nine characters go into
// the data and no zero follows them.
constexpr char kMagic[] = "QVXMODEL1";

// Numbers go out with the lowest byte first whatever the machine's own order: 0x01020304 becomes
// 04 03 02 01.
class Writer {
public:
    void u8(uint8_t v) { out_.push_back(char(v)); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(char((v >> (8 * i)) & 0xFF));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    // The bit pattern is copied rather than the value converted, so negative zero and NaN come
    // back as they were; memcpy does this without breaking the aliasing rules.
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    // The length goes first and no terminator is written, so the string may hold zero bytes. Image
    // contents are written this way too.
    void text(const std::string& s) {
        u32(uint32_t(s.size()));
        out_ += s;
    }
    // Unlike list, this writes no count: the reader has to ask for the same n.
    void floats(const float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) f32(v[i]);
    }
    template <class T, class F>
    void list(const std::vector<T>& items, F each) {
        u32(uint32_t(items.size()));
        for (const T& item : items) each(item);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Carries a reason from any depth of the decoding up to decodeModel, which catches it. It does not
// derive from std::exception, so a handler for that type would not see it.
struct Malformed {
    std::string reason;
};

// Reads from a view, so the bytes must outlive the reader; the strings it returns are copies. at_
// never passes the end of the input, because reads call need before they advance, and the
// subtractions in need and count depend on that.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    uint8_t u8() {
        need(1);
        return uint8_t(in_[at_++]);
    }
    uint32_t u32() {
        need(4);
        uint32_t v = 0;
        // The cast to uint8_t comes before the widening because char may be signed: a byte FF
        // would otherwise become FFFFFFFF and set the higher bits as well.
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(in_[at_ + i])) << (8 * i);
        at_ += 4;
        return v;
    }
    int32_t i32() { return int32_t(u32()); }
    float f32() {
        uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
    std::string text() {
        uint32_t n = u32();
        // substr would silently return a shorter string when too few bytes are left, and at_ would
        // then move past the end.
        need(n);
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }
    void floats(float* v, size_t n) {
        for (size_t i = 0; i < n; ++i) v[i] = f32();
    }
    // A count of items of at least itemBytes each: never more than the bytes
    // left can hold, so that no claim allocates beyond the input.
    uint32_t count(size_t itemBytes) {
        uint32_t n = u32();
        // Dividing the bytes left avoids the overflow that multiplying n could bring. With 100
        // bytes left and items of 24, a count of 4 passes and 5 is refused.
        if (itemBytes && n > (in_.size() - at_) / itemBytes) throw Malformed{"a count beyond the data"};
        return n;
    }
    template <class T>
    void values(std::vector<T>& out, size_t per) {
        uint32_t n = count(4 * per);
        out.resize(size_t(n) * per);
        for (T& v : out) {
            if constexpr (std::is_same_v<T, float>) v = f32();
            else if constexpr (std::is_same_v<T, int32_t>) v = i32();
            else v = u32();
        }
    }
    bool atEnd() const { return at_ == in_.size(); }

private:
    void need(size_t n) {
        // Written as a subtraction because at_ + n could wrap around where size_t has 32 bits.
        if (in_.size() - at_ < n) throw Malformed{"the data ends early"};
    }
    std::string_view in_;
    size_t at_ = 0;
};

void writeMap(Writer& w, const ModelMap& m) {
    w.i32(m.embedded);
    w.text(m.reference);
    w.f32(m.amount);
}

ModelMap readMap(Reader& r) {
    ModelMap m;
    m.embedded = r.i32();
    m.reference = r.text();
    m.amount = r.f32();
    return m;
}

// Takes a plain character pointer so that the many checks that pass build no string.
void check(bool ok, const char* what) {
    if (!ok) throw Malformed{what};
}

// Checks the references between the lists, which is possible only once they have been read. It
// assumes that verts come in threes and faces in fives, as decodeModel has checked by then;
// otherwise g.faces[f + 4] could lie past the end.
void validate(const ModelData& model) {
    const size_t materials = model.materials.size();
    for (const ModelGeometry& g : model.geometries) {
        const size_t verts = g.verts.size() / 3;
        // Texture vertices are either absent or one per vertex, since the scene builder uses a
        // face's vertex indices for its texture face too.
        check(g.tverts.empty() || g.tverts.size() == g.verts.size(),
              "texture vertices do not match the vertices");
        check(g.normals.size() == g.normalVerts.size() * 3, "normals do not match their vertices");
        for (uint32_t v : g.normalVerts) check(v < verts, "a normal of a vertex that is not there");
        check(!g.materials.empty(), "a geometry without a material slot");
        // -1 stands for no material. Testing m < 0 first keeps a negative number from turning into
        // a huge size_t in the comparison.
        for (int32_t m : g.materials)
            check(m >= -1 && (m < 0 || size_t(m) < materials), "a material that is not there");
        // A face is five numbers: three vertex indices, the smoothing group and the material slot.
        // The smoothing group refers to nothing in the model and so is not checked.
        for (size_t f = 0; f < g.faces.size(); f += 5) {
            for (int k = 0; k < 3; ++k) check(g.faces[f + k] < verts, "a face of a vertex that is not there");
            check(g.faces[f + 4] < g.materials.size(), "a face of a material slot that is not there");
        }
    }
    // A parent has to come before its child, so one pass settles the depths and a cycle cannot
    // occur. Parents -1, 0, 1 give depths 1, 2, 3. The first node can only have parent -1.
    std::vector<int> depth(model.nodes.size(), 0);
    for (size_t i = 0; i < model.nodes.size(); ++i) {
        const ModelNode& n = model.nodes[i];
        check(n.parent >= -1 && n.parent < int32_t(i), "a node whose parent does not come before it");
        depth[i] = n.parent < 0 ? 1 : depth[size_t(n.parent)] + 1;
        if (depth[i] > kMaxModelDepth)
            throw Malformed{"nodes are nested deeper than " + std::to_string(kMaxModelDepth) + " levels"};
        check(n.kind <= ModelNodeKind::light, "a node of no known kind");
        // The geometry index matters for mesh nodes only; the other kinds may hold any number
        // there, as the builder does not read it.
        check(n.kind != ModelNodeKind::mesh ||
                  (n.geometry >= 0 && size_t(n.geometry) < model.geometries.size()),
              "a node of a geometry that is not there");
    }
}

std::u16string wide(const std::string& utf8) { return FromUtf8(utf8); }
std::u16string wide(const fs::path& p) { return FromUtf8(p.string()); }

// Turns "a%20b" into "a b". A percent sign without two hex digits after it stays as it is, so
// "50%" is unchanged. The result is not decoded again: "%2541" gives "%41".
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        auto hex = [](char c) {
            return c >= '0' && c <= '9'   ? c - '0'
                   : c >= 'a' && c <= 'f' ? c - 'a' + 10
                   : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                          : -1;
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

// True when path lies in the folder's tree: the two compared as the file
// system resolves them (links followed, "..", "." gone), so that neither a
// climbing name nor a link inside the folder reaches out of it.
bool inside(const fs::path& path, const fs::path& folder) {
    // weakly_canonical also accepts a path whose last parts do not exist, so a missing file can be
    // judged too. When either path cannot be resolved the answer is false.
    std::error_code ec;
    fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    fs::path full = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto b = base.begin(), f = full.begin();
    // Comparing whole components, not characters, keeps a sibling with a longer name out: for the
    // folder /m/a, the path /m/ab/x fails at "a" against "ab".
    for (; b != base.end(); ++b, ++f) {
        if (b->empty()) continue;  // the trailing separator of a folder
        if (f == full.end() || *f != *b) return false;
    }
    return true;
}

// Only ASCII letters change, so the bytes of other characters in a UTF-8 name stay intact.
std::string foldedCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return s;
}

// A name written on another system: a drive letter ("D:/...", "D:...") or
// a network share ("//server/...").
bool foreignAbsolute(const std::string& name) {
    const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    if (name.size() >= 2 && ((first | 32) >= 'a' && (first | 32) <= 'z') && name[1] == ':') return true;
    return name.rfind("//", 0) == 0;
}

// The entries of folder named name but for letter case (ASCII letters, as
// the authoring systems' file systems fold them), files or folders as
// asked: the exact name first, then the others in the byte order of their
// names, so that the choice does not depend on the order of the folder.
std::vector<fs::path> caseVariants(const fs::path& folder, const std::string& name, bool file) {
    std::vector<fs::path> found;
    std::error_code ec;
    const std::string wanted = foldedCase(name);
    // A folder that is missing or cannot be read ends the loop through ec and leaves the list as
    // it stands, without an exception.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (foldedCase(entry) != wanted) continue;
        // A separate error code, because ec ends the loop: an entry whose type cannot be read is
        // skipped and the listing goes on.
        std::error_code typeError;
        if (file ? fs::is_regular_file(it->path(), typeError) : fs::is_directory(it->path(), typeError))
            found.push_back(it->path());
    }
    // For "Wood.png" among WOOD.png, Wood.png and wood.png the order is Wood.png, WOOD.png,
    // wood.png.
    std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
        const bool exactA = a.filename() == name, exactB = b.filename() == name;
        return exactA != exactB ? exactA : a.filename().string() < b.filename().string();
    });
    return found;
}

// The files at relative below base with each component matched ignoring
// letter case, the one to take first; a folder that several names match is
// taken by the same order.
std::vector<fs::path> findIgnoringCase(const fs::path& base, const fs::path& relative) {
    std::vector<fs::path> parts;
    for (const fs::path& part : relative)
        if (!part.empty()) parts.push_back(part);
    fs::path at = base;
    for (size_t i = 0; i < parts.size(); ++i) {
        // Dot components are appended without a search, as no directory listing contains them. A
        // path that ends in one names no file, so the loop runs out and the result is empty.
        if (parts[i] == "." || parts[i] == "..") {
            at /= parts[i];
            continue;
        }
        const bool last = i + 1 == parts.size();
        std::vector<fs::path> variants = caseVariants(at, parts[i].string(), last);
        if (variants.empty()) return {};
        if (last) return variants;
        at = variants.front();
    }
    return {};
}

// Keeps references to the model, the policy and the scene, which must outlive it. New objects and
// materials are handed to the scene by unique_ptr, and the plain pointers kept here serve to share
// them between nodes and geometries.
class SceneBuilder {
public:
    SceneBuilder(const ModelData& model, const TexturePolicy& policy, Scene& scene)
        : model_(model),
          policy_(policy),
          scene_(scene),
          materials_(model.materials.size(), nullptr),
          geometries_(model.geometries.size()) {}

    void build() {
        // Holds the node made for each index. Since parents come first, made[source.parent] is
        // already set when a child asks for it.
        std::vector<INode*> made(model_.nodes.size(), nullptr);
        for (size_t i = 0; i < model_.nodes.size(); ++i) {
            const ModelNode& source = model_.nodes[i];
            INode& parent = source.parent < 0 ? *scene_.root() : *made[size_t(source.parent)];
            INode* node = made[i] = parent.AddChild(wide(source.name).c_str());
            const float* m = source.tm;
            node->SetObjTM(Matrix3(Point3(m[0], m[1], m[2]), Point3(m[3], m[4], m[5]),
                                   Point3(m[6], m[7], m[8]), Point3(m[9], m[10], m[11])));
            switch (source.kind) {
            case ModelNodeKind::mesh: {
                // Nodes with the same geometry index receive the same object and the same
                // material, not copies.
                const Shared& shared = geometry(size_t(source.geometry));
                node->SetObject(shared.object);
                node->SetMtl(shared.material);
                break;
            }
            case ModelNodeKind::camera: node->SetObject(scene_.addObject(MakeCameraObject())); break;
            case ModelNodeKind::light: node->SetObject(scene_.addObject(MakeLightObject())); break;
            case ModelNodeKind::dummy: node->SetObject(scene_.addObject(MakeDummyObject())); break;
            }
            for (const auto& [key, value] : source.properties)
                node->SetUserPropString(MSTR(wide(key)), MSTR(wide(value)));
        }
    }

private:
    struct Shared {
        Object* object = nullptr;
        Mtl* material = nullptr;
    };

    // Builds the geometry at its first use, so one that no node refers to never enters the scene.
    // A set object pointer marks it as built. geometries_ gets its full size in the constructor
    // and is not resized, which keeps the returned references valid.
    const Shared& geometry(size_t index) {
        if (geometries_[index].object) return geometries_[index];
        const ModelGeometry& g = model_.geometries[index];
        auto tri = std::make_unique<TriObject>();
        Mesh& mesh = tri->mesh;
        for (size_t v = 0; v < g.verts.size(); v += 3)
            mesh.verts.emplace_back(g.verts[v], g.verts[v + 1], g.verts[v + 2]);
        for (size_t v = 0; v < g.tverts.size(); v += 3)
            mesh.tVerts.emplace_back(g.tverts[v], g.tverts[v + 1], g.tverts[v + 2]);
        // Normal n belongs to vertex normalVerts[n] and its three floats start at 3 * n, so the
        // second normal is floats 3 to 5.
        for (size_t n = 0; n < g.normalVerts.size(); ++n)
            mesh.setSpecifiedNormal(int(g.normalVerts[n]),
                                    Point3(g.normals[3 * n], g.normals[3 * n + 1], g.normals[3 * n + 2]));
        for (size_t f = 0; f < g.faces.size(); f += 5) {
            Face face;
            face.setVerts(g.faces[f], g.faces[f + 1], g.faces[f + 2]);
            face.setSmGroup(g.faces[f + 3]);
            face.setMatID(MtlID(g.faces[f + 4]));
            mesh.faces.push_back(face);
            if (!g.tverts.empty()) {
                TVFace tface;
                tface.setTVerts(face.v[0], face.v[1], face.v[2]);
                mesh.tvFace.push_back(tface);
            }
        }
        Shared& shared = geometries_[index];
        shared.object = scene_.addObject(std::move(tri));
        // A single slot needs no MultiMtl, and its faces can only have material number 0. With
        // several, the slots keep the order of g.materials because the faces' material numbers
        // index them; a -1 becomes a null slot rather than being dropped, which would shift those
        // after it.
        if (g.materials.size() == 1) {
            shared.material = material(g.materials[0]);
        } else {
            auto multi = std::make_unique<MultiMtl>();
            for (int32_t m : g.materials) multi->slots.push_back(material(m));
            shared.material = scene_.addMaterial(std::move(multi));
        }
        return shared;
    }

    // Makes each material once, so geometries that name the same index share one StdMat. A
    // negative index gives null.
    StdMat* material(int32_t index) {
        if (index < 0) return nullptr;
        if (materials_[size_t(index)]) return materials_[size_t(index)];
        const ModelMaterial& source = model_.materials[size_t(index)];
        auto mat = std::make_unique<StdMat>();
        if (source.named) mat->SetName(MSTR(wide(source.name)));
        auto color = [](const float* c) { return Color(c[0], c[1], c[2]); };
        mat->ambient = color(source.ambient);
        // Without a diffuse colour in the model, the one a new StdMat starts with is kept; the
        // name and the self-illumination are likewise set only when given.
        if (source.hasDiffuse) mat->diffuse = color(source.diffuse);
        mat->specular = color(source.specular);
        mat->glossiness = source.glossiness;
        mat->specularLevel = source.specularLevel;
        if (source.selfIllumOn) {
            mat->selfIllumColorOn = true;
            mat->selfIllumColor = color(source.selfIllum);
        }
        mat->opacity = source.opacity;
        if (source.hasDiffuseMap) addMap(*mat, ID_DI, source.diffuseMap);
        if (source.hasReflectionMap) addMap(*mat, ID_RL, source.reflectionMap);
        materials_[size_t(index)] = scene_.addMaterial(std::move(mat));
        return materials_[size_t(index)];
    }

    // An embedded image takes precedence over the reference. An empty path means that no file is
    // to be used, and the material is then left without this map.
    void addMap(StdMat& mat, int mapId, const ModelMap& map) {
        fs::path file = map.embedded >= 0 ? embeddedFile(map.embedded) : texturePath(map.reference);
        if (file.empty()) return;
        auto tex = std::make_unique<BitmapTex>();
        tex->SetMapName(wide(file).c_str());
        mat.SetSubTexmap(mapId, scene_.addMaterial(std::move(tex)), true, map.amount);
    }

    // One lookup per name the model gives, so that each says so once.
    fs::path texturePath(const std::string& reference) {
        auto found = textures_.find(reference);
        // Empty results are stored as well, so a refused name is not looked up or warned about
        // again. The key is the name as the model writes it, so two spellings of one file are
        // looked up separately.
        if (found == textures_.end()) found = textures_.emplace(reference, lookUpTexture(reference)).first;
        return found->second;
    }

    // A file name is taken relative to the model's folder; when it is not
    // there as written, it is looked for as the authoring system would have
    // found it: ignoring letter case, and by its last component in the
    // model's folder (a path from another machine, such as D:\maps\wood.png),
    // each file so found named in the log. A model from elsewhere must not
    // reach the machine's other files: a name that climbs out of the
    // model's folder or an absolute one is taken only as a file inside the
    // model's folder, else left out with a warning (unless textures may
    // come from anywhere).
    fs::path lookUpTexture(const std::string& reference) {
        std::string text = reference;
        if (text.rfind("file://", 0) == 0) text = text.substr(7);
        // Has to come before the drive and share test and before the splitting into components:
        // D:\maps\wood.png would otherwise be a single component where the backslash is no
        // separator, and its last component could not be found.
        std::replace(text.begin(), text.end(), '\\', '/');
        const fs::path& folder = policy_.modelFolder;
        auto resolve = [&](const fs::path& p) { return p.is_absolute() ? p : folder / p; };
        const bool foreign = foreignAbsolute(text);
        const std::string decoded = percentDecoded(text);
        const fs::path given = resolve(fs::path(text));
        std::error_code ec;
        bool refused = false;
        // Remembers in refused that a file exists but lies outside the folder. The fallback at the
        // end needs this to tell a forbidden file from a missing one.
        auto usable = [&](const fs::path& candidate) {
            if (!fs::is_regular_file(candidate, ec)) return false;
            if (policy_.anywhere || inside(candidate, folder)) return true;
            refused = true;
            return false;
        };
        // The name as written goes before its decoded form, so a file that really has "%20" in its
        // name wins over one with a space.
        if (!foreign)
            for (const fs::path& candidate : {given, resolve(fs::path(decoded))})
                if (usable(candidate)) return candidate.lexically_normal();
        // Ignoring case: a relative name below the model's folder, then the
        // last component of any name in the model's folder itself.
        std::vector<fs::path> tries;
        if (!foreign && !fs::path(text).is_absolute()) tries = {fs::path(text), fs::path(decoded)};
        for (const std::string& name : {text, decoded})
            if (!fs::path(name).filename().empty()) tries.push_back(fs::path(name).filename());
        for (const fs::path& relative : tries) {
            const std::vector<fs::path> matches = findIgnoringCase(folder, relative);
            // The first usable match wins. The note lists the remaining matches: if "Wood.png"
            // finds WOOD.png and wood.png, WOOD.png is taken and the note ends with "(wood.png
            // also matches the name but for letter case)".
            for (const fs::path& match : matches) {
                if (!usable(match)) continue;
                std::string note =
                    "the texture " + reference + " is taken as " + match.lexically_normal().string();
                std::string others;
                size_t count = 0;
                for (const fs::path& other : matches)
                    if (other != match) others += (count++ ? ", " : "") + other.filename().string();
                if (count > 0)
                    note += " (" + others + (count == 1 ? " also matches" : " also match") +
                            " the name but for letter case)";
                if (policy_.notes) policy_.notes->push_back(note);
                return match.lexically_normal();
            }
        }
        // Nothing usable was found. A relative name that stays inside the folder is still
        // returned, so the scene keeps the path of a missing file, and no warning is given:
        // "maps/wood.png" becomes that path below the model's folder.
        if (policy_.anywhere || (!refused && !fs::path(text).is_absolute() && inside(given, folder)))
            return given.lexically_normal();
        if (policy_.warnings)
            policy_.warnings->push_back("the texture " + reference +
                                        " lies outside the model's folder and is left out "
                                        "(--textures-anywhere takes it)");
        return {};
    }

    // Writes the image to disk at its first use and returns the same path afterwards. With the
    // stem "chair", index 2 and the extension "png", the file is chair_embedded2.png.
    fs::path embeddedFile(int32_t index) {
        if (auto found = embedded_.find(index); found != embedded_.end()) return found->second;
        const ModelImage* image = nullptr;
        // Images are found by the index they carry, not by their position in the list. If two
        // carry the same index, the later one is used.
        for (const ModelImage& candidate : model_.images)
            if (candidate.index == index) image = &candidate;
        // Comes before the test for a folder problem, so a map that refers to an absent image is
        // left out and does not stop the build.
        if (!image) return {};
        const std::string name = policy_.stem + "_embedded" + std::to_string(index) + "." + image->extension;
        if (!policy_.embeddedFolderProblem.empty())
            throw std::runtime_error("cannot write the embedded texture " + name + ": " +
                                     policy_.embeddedFolderProblem);
        if (policy_.embeddedFolder.empty()) return {};
        fs::path file = policy_.embeddedFolder / name;
        std::error_code ec;
        // The error is not looked at here: without the folder the stream below fails to open, and
        // that is reported.
        fs::create_directories(policy_.embeddedFolder, ec);
        bool written = image->writable;
        if (written) {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(image->bytes.data(), std::streamsize(image->bytes.size()));
            // Closing flushes what is still buffered, so the stream is tested only afterwards; a
            // full disk may show up no earlier than this.
            out.close();
            written = bool(out);
        }
        if (!written) throw std::runtime_error("cannot write the embedded texture " + file.string());
        embedded_[index] = file;
        return file;
    }

    const ModelData& model_;
    const TexturePolicy& policy_;
    Scene& scene_;
    // Indexed like model.materials; an entry is null until material() makes it.
    std::vector<StdMat*> materials_;
    std::vector<Shared> geometries_;
    std::map<int32_t, fs::path> embedded_;
    std::map<std::string, fs::path> textures_;
};

}  // namespace

// Does not check the model: inconsistent indices are written as they are and are refused only on
// decoding.
std::string encodeModel(const ModelData& model) {
    Writer w;
    for (const char* c = kMagic; *c; ++c) w.u8(uint8_t(*c));
    w.i32(model.unitType);
    w.f32(model.unitMultiplier);
    w.list(model.materials, [&](const ModelMaterial& m) {
        w.text(m.name);
        // Packs five flags into one byte, which decodeModel takes apart with the masks 1, 2, 4, 8
        // and 16. A named material with only a diffuse map gives 1 + 8 = 9.
        w.u8(uint8_t(m.named | m.hasDiffuse << 1 | m.selfIllumOn << 2 | m.hasDiffuseMap << 3 |
                     m.hasReflectionMap << 4));
        w.floats(m.ambient, 3);
        w.floats(m.diffuse, 3);
        w.floats(m.specular, 3);
        w.floats(m.selfIllum, 3);
        w.f32(m.glossiness);
        w.f32(m.specularLevel);
        w.f32(m.opacity);
        writeMap(w, m.diffuseMap);
        writeMap(w, m.reflectionMap);
    });
    w.list(model.geometries, [&](const ModelGeometry& g) {
        // The count is of single numbers, not of vertices: four vertices write a count of 12.
        w.list(g.verts, [&](float v) { w.f32(v); });
        w.list(g.tverts, [&](float v) { w.f32(v); });
        w.list(g.normalVerts, [&](uint32_t v) { w.u32(v); });
        w.list(g.normals, [&](float v) { w.f32(v); });
        w.list(g.faces, [&](uint32_t v) { w.u32(v); });
        w.list(g.materials, [&](int32_t v) { w.i32(v); });
    });
    w.list(model.nodes, [&](const ModelNode& n) {
        w.text(n.name);
        w.i32(n.parent);
        w.floats(n.tm, 12);
        w.u8(uint8_t(n.kind));
        w.i32(n.geometry);
        w.list(n.properties, [&](const std::pair<std::string, std::string>& p) {
            w.text(p.first);
            w.text(p.second);
        });
    });
    w.list(model.images, [&](const ModelImage& i) {
        w.i32(i.index);
        w.text(i.extension);
        w.text(i.bytes);
        w.u8(i.writable);
    });
    w.list(model.warnings, [&](const std::string& line) { w.text(line); });
    w.text(model.nothingExportable);
    return w.take();
}

// Fills a local model and moves it out only after the last check, so *model is unchanged on
// failure. error may be null and is left alone on success. Exceptions other than Malformed, such
// as running out of memory, pass through to the caller.
bool decodeModel(std::string_view bytes, ModelData* model, std::string* error) {
    try {
        Reader r(bytes);
        for (const char* c = kMagic; *c; ++c)
            if (r.u8() != uint8_t(*c)) throw Malformed{"not the importer's data"};
        ModelData m;
        m.unitType = r.i32();
        m.unitMultiplier = r.f32();
        // The number given to count must not exceed the smallest size an entry can have, or valid
        // data would be refused. A lower one is allowed and only makes the limit looser; here it
        // covers just the length of the name.
        m.materials.resize(r.count(4));
        for (ModelMaterial& mat : m.materials) {
            mat.name = r.text();
            uint8_t flags = r.u8();
            mat.named = flags & 1;
            mat.hasDiffuse = flags & 2;
            mat.selfIllumOn = flags & 4;
            mat.hasDiffuseMap = flags & 8;
            mat.hasReflectionMap = flags & 16;
            r.floats(mat.ambient, 3);
            r.floats(mat.diffuse, 3);
            r.floats(mat.specular, 3);
            r.floats(mat.selfIllum, 3);
            mat.glossiness = r.f32();
            mat.specularLevel = r.f32();
            mat.opacity = r.f32();
            mat.diffuseMap = readMap(r);
            mat.reflectionMap = readMap(r);
        }
        // 24 bytes are the six counts of a geometry whose lists are empty.
        m.geometries.resize(r.count(24));
        for (ModelGeometry& g : m.geometries) {
            r.values(g.verts, 1);
            r.values(g.tverts, 1);
            r.values(g.normalVerts, 1);
            r.values(g.normals, 1);
            r.values(g.faces, 1);
            r.values(g.materials, 1);
            // Has to be settled before validate, which steps through faces by five and divides the
            // vertices by three.
            check(g.verts.size() % 3 == 0 && g.tverts.size() % 3 == 0 && g.faces.size() % 5 == 0,
                  "a geometry list of the wrong length");
        }
        // 61 is the name length 4, parent 4, matrix 48, kind 1 and geometry 4. The count of
        // properties adds 4 more, so the limit stays below the true minimum.
        m.nodes.resize(r.count(61));
        for (ModelNode& n : m.nodes) {
            n.name = r.text();
            n.parent = r.i32();
            r.floats(n.tm, 12);
            uint8_t kind = r.u8();
            // The byte is tested before the cast, so n.kind never holds a value beyond the known
            // kinds.
            check(kind <= uint8_t(ModelNodeKind::light), "a node of no known kind");
            n.kind = ModelNodeKind(kind);
            n.geometry = r.i32();
            n.properties.resize(r.count(8));
            for (auto& [key, value] : n.properties) {
                key = r.text();
                value = r.text();
            }
        }
        // 13 is the index 4, two text lengths of 4 each and the writable byte.
        m.images.resize(r.count(13));
        for (ModelImage& i : m.images) {
            i.index = r.i32();
            i.extension = r.text();
            i.bytes = r.text();
            i.writable = r.u8() != 0;
            // The extension becomes part of a file name in embeddedFile; allowing only lower-case
            // letters and digits keeps separators and dots out of it.
            check(!i.extension.empty() && i.extension.find_first_not_of(
                                              "abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos,
                  "an image of no usable file extension");
        }
        m.warnings.resize(r.count(4));
        for (std::string& line : m.warnings) line = r.text();
        m.nothingExportable = r.text();
        // Bytes left over mean that writer and reader disagree about the layout, so the data is
        // refused even though each field could be read.
        check(r.atEnd(), "data after the end");
        validate(m);
        *model = std::move(m);
        return true;
    } catch (const Malformed& e) {
        if (error) *error = e.reason;
        return false;
    }
}

// Expects a model that meets the rules of validate, as one from decodeModel does. If an embedded
// texture cannot be written, the exception leaves here and the unfinished scene is freed, but
// texture files already written stay on disk.
std::unique_ptr<Scene> buildModelScene(const ModelData& model, const TexturePolicy& textures) {
    auto scene = std::make_unique<Scene>();
    scene->unitType = model.unitType;
    scene->unitMultiplier = model.unitMultiplier;
    SceneBuilder(model, textures, *scene).build();
    return scene;
}
