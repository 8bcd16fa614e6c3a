// The scene file reader. The file is checked strictly: every key must be
// known and every name and index must resolve, so that a typo is an error
// that names its place rather than a scene that quietly differs.
#include "qvxhost/scene_reader.h"
#include "qvxhost/scene_document.h"

#include "host/object.h"
#include "host/strclass.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

using scenedoc::Member;
using Document = scenedoc::Value;

// Content the format does not allow, at a JSON path.
struct ContentError {
    // Empty when the fault lies with the document as a whole; readSceneFile() then leaves the
    // place out of the message.
    std::string place;
    std::string message;
};

// Does not return: the exception unwinds out of the Reader to the catch in readSceneFile(), so
// code after a failed check can rely on what was checked.
[[noreturn]] void fail(const std::string& place, std::string message) {
    throw ContentError{place, std::move(message)};
}

// A place in the document, as a chain of keys and indices on the stack; its
// text is only made for a message, so reading a large mesh builds none.
class Place {
public:
    // A Place holds a pointer to its parent and a view of its key, not copies. Both must therefore
    // outlive it, which is why the readers below keep the parent place and the key text in named
    // locals for as long as a child place is in use.
    Place() = default;  // the document itself
    Place(const Place& parent, std::string_view key) : parent_(&parent), key_(key), isKey_(true) {}
    Place(const Place& parent, size_t index) : parent_(&parent), index_(index) {}

    // Goes up to the document first and appends on the way back, so the steps come out in reading
    // order. For the key "object" in the third node, the parents give "nodes", then "nodes[2]",
    // and this step makes it "nodes[2].object".
    std::string str() const {
        if (!parent_) return {};
        std::string place = parent_->str();
        if (isKey_) scenedoc::appendMemberPlace(place, key_);
        else scenedoc::appendItemPlace(place, index_);
        return place;
    }

private:
    // Null only for the document itself, which ends the recursion in str().
    const Place* parent_ = nullptr;
    std::string_view key_;
    size_t index_ = 0;
    bool isKey_ = false;
};

// The point where a chain of places becomes text; the readers pass the Place along and pay for the
// string only when something is refused.
[[noreturn]] void fail(const Place& place, std::string message) { fail(place.str(), std::move(message)); }

Place member(const Place& place, std::string_view key) { return Place(place, key); }
Place element(const Place& place, size_t index) { return Place(place, index); }

// The JSON library does the escaping, so a quote or a line break inside a name shows as an escape
// and the message stays on one line. dump() throws on bytes that are not UTF-8, one reason why
// readSceneFile() also catches json::exception.
std::string quote(const std::string& text) { return json(text).dump(); }

// One takes the singular and every other number the plural, zero included: "1 face", "0 faces",
// "12 faces".
std::string count(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The words follow "found" in a message. The default branch stands for the three number kinds,
// which wrongType() words itself with the number's own text.
const char* typeName(const Document& v) {
    switch (v.kind()) {
    case Document::Kind::Null: return "null";
    case Document::Kind::Boolean: return "true or false";
    case Document::Kind::String: return "a text";
    case Document::Kind::List: return "a list";
    case Document::Kind::Object: return "an object";
    default: return "a number";
    }
}

// A number is shown with its value and other kinds by sort only, for instance "expected a list,
// found the number 3" or "expected a text, found null".
[[noreturn]] void wrongType(const Document& v, const Place& place, const char* expected) {
    std::string found = v.isNumber() ? "the number " + v.numberText() : typeName(v);
    fail(place, std::string("expected ") + expected + ", found " + found);
}

// Hands the value back so that a check can be nested in a call. It has to come before members() or
// allowKeys(), which take for granted that the value is an object.
const Document& object(const Document& v, const Place& place) {
    if (!v.isObject()) wrongType(v, place, "an object");
    return v;
}

// Needed before indexing: operator[] on a value checks neither its kind nor its bounds.
const Document& list(const Document& v, const Place& place) {
    if (!v.isList()) wrongType(v, place, "a list");
    return v;
}

// Gathers every unknown key before failing, so one run reports them all. With "colour" and "size"
// in a face the text is: unknown keys "colour", "size" (a face takes v smooth mtl hidden). The
// value must already be known to be an object.
void allowKeys(const Document& v, const Place& place, std::initializer_list<const char*> keys,
               const char* what) {
    std::vector<std::string> unknown;
    for (const Member& m : v.members()) {
        bool known = false;
        for (const char* k : keys) known = known || scenedoc::sameKey(m.key, k);
        if (!known) unknown.push_back(quote(std::string(m.key)));
    }
    if (unknown.empty()) return;
    std::string message = unknown.size() == 1 ? "unknown key " : "unknown keys ";
    for (size_t i = 0; i < unknown.size(); ++i) message += (i ? ", " : "") + unknown[i];
    message += std::string(" (") + what + " takes";
    for (const char* k : keys) message += std::string(" ") + k;
    fail(place, message + ")");
}

// Returns a copy, so the result does not depend on the document or on the file's bytes staying
// alive.
std::string text(const Document& v, const Place& place) {
    if (!v.isString()) wrongType(v, place, "a text");
    return std::string(v.asString());
}

// Names are compared and reported as UTF-8 here and turned into UTF-16 only where they are handed
// to the scene.
std::u16string wide(const std::string& utf8) { return FromUtf8(utf8); }

bool boolean(const Document& v, const Place& place) {
    if (!v.isBoolean()) wrongType(v, place, "true or false");
    return v.asBoolean();
}

// The scene stores floats, so the finite test is made after narrowing: 1e39 is an ordinary double
// but becomes infinite as a float and is refused. A whole number is accepted as well as one with a
// fraction.
float number(const Document& v, const Place& place) {
    if (!v.isNumber()) wrongType(v, place, "a number");
    double d = v.asDouble();
    if (!std::isfinite(float(d))) fail(place, "the number " + v.numberText() + " is too large");
    return float(d);
}

// Both bounds are allowed values. A number written with a fraction or an exponent is refused even
// when its value is whole, so 3.0 and 1e2 are wrong types here.
long long integer(const Document& v, const Place& place, long long low, long long high) {
    if (v.isUnsigned()) {
        // Compared as unsigned, because a number above the signed 64-bit range would turn negative
        // if it were cast first. Only the upper bound is tested on this path: an unsigned number
        // is at least 0, and each caller passes a low of 0 or less. A new caller with a positive
        // low would need a test here too.
        if (v.asUnsigned() > static_cast<unsigned long long>(high))
            fail(place, "the number " + v.numberText() + " is out of range " + std::to_string(low) + " to " +
                            std::to_string(high));
        return static_cast<long long>(v.asUnsigned());
    }
    if (!v.isWholeNumber()) wrongType(v, place, "a whole number");
    long long n = v.asInteger();
    if (n < low || n > high)
        fail(place, "the number " + v.numberText() + " is out of range " + std::to_string(low) + " to " +
                        std::to_string(high));
    return n;
}

// An index into a list of count items; out of range is the caller's to word.
long long index(const Document& v, const Place& place) {
    // A number beyond 2^62 comes back as -1, which spares the cast from overflowing and still
    // lands outside any list. Negative numbers are returned as they are, so the caller has to test
    // for below zero as well as for too high.
    if (v.isUnsigned()) return v.asUnsigned() > (1ull << 62) ? -1 : static_cast<long long>(v.asUnsigned());
    if (!v.isWholeNumber()) wrongType(v, place, "a whole number");
    return v.asInteger();
}

// Both limits are allowed lengths. A wrong kind and a wrong length share one message, so the text
// passed as expected should name the length, as "a list of three numbers" does. After this check,
// indices below low can be read without a further test.
const Document& sized(const Document& v, const Place& place, size_t low, size_t high, const char* expected) {
    if (!v.isList() || v.size() < low || v.size() > high) wrongType(v, place, expected);
    return v;
}

// The braces evaluate from left to right, so the first bad coordinate is the one reported. Callers
// that read a point as part of something larger pass their own wording for a list of the wrong
// shape.
Point3 point(const Document& v, const Place& place, const char* expected = "a list of three numbers") {
    sized(v, place, 3, 3, expected);
    return {number(v[0], element(place, 0)), number(v[1], element(place, 1)),
            number(v[2], element(place, 2))};
}

// Components are checked only as numbers that fit a float; no range such as 0 to 1 is imposed.
Color color(const Document& v, const Place& place) {
    Point3 p = point(v, place, "a colour of three numbers (red, green, blue)");
    return {p.x, p.y, p.z};
}

// Null means the key is absent. A key written with the value null is found and then meets the type
// check of its reader, so "units": null is an error and not the same as leaving units out.
const Document* find(const Document& v, const char* key) { return v.find(key); }

// The member that says which sort an entry is (an object's "kind", a
// material's "class", a map's "type"): an object entry must give it as text.
std::string sortOf(const Document& entry, const Place& place, const char* key, const char* what) {
    // Has to come first, since an entry that is no object has no members to search. Callers also
    // rely on it: they pass the same entry to allowKeys() without checking its kind again.
    object(entry, place);
    const Document* value = find(entry, key);
    if (!value) fail(place, std::string("the ") + what + " has no \"" + key + "\"");
    return text(*value, member(place, key));
}

// ---------------------------------------------------------------- the reader

class Reader {
public:
    // The folder must end in a separator, because resolve() joins it to a file name with nothing
    // in between.
    Reader(Scene& scene, std::u16string folder) : scene_(scene), folder_(std::move(folder)) {}

    // The order of the steps is fixed by the names: nodes look up objects and materials in the
    // maps that the earlier steps fill. The order of keys in the file does not matter, as each is
    // fetched by name.
    void read(const Document& doc) {
        const Place top;
        object(doc, top);
        allowKeys(doc, top, {"file", "units", "animationStart", "objects", "materials", "nodes"}, "a scene");
        if (const Document* v = find(doc, "file")) scene_.fileName = wide(text(*v, member(top, "file")));
        if (const Document* v = find(doc, "units")) readUnits(*v, member(top, "units"));
        if (const Document* v = find(doc, "animationStart"))
            scene_.animationStart = TimeValue(integer(*v, member(top, "animationStart"), INT_MIN, INT_MAX));
        if (const Document* v = find(doc, "objects"))
            readObjects(object(*v, member(top, "objects")), member(top, "objects"));
        if (const Document* v = find(doc, "materials"))
            readMaterials(object(*v, member(top, "materials")), member(top, "materials"));
        const Document* nodes = find(doc, "nodes");
        // The one key a scene must have. Without it an empty file object would pass for an empty
        // scene.
        if (!nodes) fail(top, "the scene has no \"nodes\" (give [] for an empty scene)");
        // The nodes at the top are children of the scene's root and count as depth 1.
        readChildren(*nodes, member(top, "nodes"), scene_.root(), 1);
    }

private:
    void readUnits(const Document& v, const Place& place) {
        object(v, place);
        allowKeys(v, place, {"type", "multiplier"}, "units");
        if (const Document* t = find(v, "type"))
            scene_.unitType = int(integer(*t, member(place, "type"), INT_MIN, INT_MAX));
        if (const Document* m = find(v, "multiplier"))
            scene_.unitMultiplier = number(*m, member(place, "multiplier"));
    }

    // ------------------------------------------------------------ objects

    void readObjects(const Document& objects, const Place& objectsPlace) {
        for (const Member& entry : objects.members()) {
            // A copy of the key that lives through the whole turn of the loop; the Place below
            // keeps only a view of it.
            const std::string name(entry.key);
            const Document& def = entry.value;
            const Place place = member(objectsPlace, name);
            const std::string kind = sortOf(def, place, "kind", "object");
            // Holds the object until the scene takes it over, so an error while its mesh is read
            // frees it.
            std::unique_ptr<Object> made;
            if (kind == "mesh" || kind == "editable") {
                allowKeys(def, place, {"kind", "renderable", "mesh"}, "a mesh object");
                // Points into the object that made takes over. Moving the owning pointer does not
                // move the object, so the address stays good for readMesh().
                Mesh* mesh = nullptr;
                if (kind == "mesh") {
                    auto tri = std::make_unique<TriObject>();
                    mesh = &tri->mesh;
                    made = std::move(tri);
                } else {
                    auto editable = std::make_unique<EditableObject>();
                    mesh = &editable->mesh;
                    made = std::move(editable);
                }
                // A mesh object without "mesh" is allowed and keeps the mesh it was made with.
                if (const Document* m = find(def, "mesh")) readMesh(*m, member(place, "mesh"), name, *mesh);
            } else if (kind == "none") {
                allowKeys(def, place, {"kind"}, "an object of kind none");
                // The name is recorded with a null object, so a node may refer to it and gets no
                // object at all. That differs from a name missing from the map, which is an error,
                // and from a node without "object", which is given a dummy.
                objects_[name] = nullptr;
                continue;
            } else {
                // These kinds are made whole by their factory functions, so a "mesh" key on them
                // is refused as unknown.
                allowKeys(def, place, {"kind", "renderable"}, "an object of this kind");
                if (kind == "shape") made = MakeShapeObject();
                else if (kind == "dummy") made = MakeDummyObject();
                else if (kind == "light") made = MakeLightObject();
                else if (kind == "camera") made = MakeCameraObject();
                else
                    fail(member(place, "kind"), "unknown kind " + quote(kind) +
                                                    " (mesh, editable, shape, dummy, light, camera or none)");
            }
            if (const Document* r = find(def, "renderable"))
                made->SetRenderable(boolean(*r, member(place, "renderable")));
            // The scene owns the object from here on. The map keeps a plain pointer, and nodes
            // that give the same name share the one object.
            objects_[name] = scene_.addObject(std::move(made));
        }
    }

    // Vertices and texture vertices are read before the faces that index them, because corners()
    // checks each index against the list as filled so far. Normals need the vertices for the same
    // reason. Moving a face step ahead of its vertices would make valid indices fail as out of
    // range.
    void readMesh(const Document& v, const Place& place, const std::string& name, Mesh& mesh) {
        object(v, place);
        allowKeys(v, place, {"vertices", "faces", "tverts", "tfaces", "normals"}, "a mesh");
        // Made once per mesh and passed down, so that reading a face builds no text unless it
        // fails.
        const std::string who = "object " + quote(name);
        if (const Document* verts = find(v, "vertices")) {
            const Place at = member(place, "vertices");
            list(*verts, at);
            mesh.verts.reserve(verts->size());
            for (size_t i = 0; i < verts->size(); ++i)
                mesh.verts.push_back(point((*verts)[i], element(at, i)));
        }
        if (const Document* tverts = find(v, "tverts")) {
            const Place at = member(place, "tverts");
            list(*tverts, at);
            mesh.tVerts.reserve(tverts->size());
            for (size_t i = 0; i < tverts->size(); ++i) {
                const Place tat = element(at, i);
                const Document& t =
                    sized((*tverts)[i], tat, 2, 3, "a list of two or three numbers (u, v, w)");
                // A missing third number becomes 0: [0.5, 0.25] is stored as (0.5, 0.25, 0).
                mesh.tVerts.push_back({number(t[0], element(tat, 0)), number(t[1], element(tat, 1)),
                                       t.size() == 3 ? number(t[2], element(tat, 2)) : 0.0f});
            }
        }
        if (const Document* faces = find(v, "faces")) {
            const Place at = member(place, "faces");
            list(*faces, at);
            mesh.faces.reserve(faces->size());
            for (size_t i = 0; i < faces->size(); ++i)
                mesh.faces.push_back(readFace((*faces)[i], element(at, i), who, i, mesh));
        }
        if (const Document* tfaces = find(v, "tfaces")) {
            const Place at = member(place, "tfaces");
            list(*tfaces, at);
            // Texture faces pair with faces by position, so the two lists must be equally long.
            // The faces were read just above; a mesh without any accepts only an empty list here.
            if (tfaces->size() != mesh.faces.size())
                fail(at, who + " has " + count(mesh.faces.size(), "face", "faces") + " and " +
                             count(tfaces->size(), "texture face", "texture faces") + " (give one per face)");
            mesh.tvFace.reserve(tfaces->size());
            for (size_t i = 0; i < tfaces->size(); ++i) {
                DWORD t[3];
                corners((*tfaces)[i], element(at, i), mesh.tVerts.size(), "texture vertex",
                        "texture vertices", who, i, t);
                TVFace face;
                face.setTVerts(t[0], t[1], t[2]);
                mesh.tvFace.push_back(face);
            }
        }
        if (const Document* normals = find(v, "normals")) {
            const Place at = member(place, "normals");
            object(*normals, at);
            for (const Member& entry : normals->members()) {
                // Copied so that it can be checked and converted as a string, and so that the
                // place below has a key that stays put.
                const std::string key(entry.key);
                const Document& n = entry.value;
                const Place nat = member(at, key);
                // Nine digits at most give 999999999, which std::stoul reads without overflow and
                // which still fits the int passed on below. The digit test also turns away signs
                // and spaces, which std::stoul would accept, as in "+1" or " 1".
                bool digits = !key.empty() && key.size() < 10;
                for (char c : key) digits = digits && c >= '0' && c <= '9';
                if (!digits) fail(nat, "a normal is given by its vertex index, not " + quote(key));
                size_t vertex = std::stoul(key);
                // Valid vertex indices run from 0 to one less than the count, so with 8 vertices
                // "7" passes and "8" is refused.
                if (vertex >= mesh.verts.size())
                    fail(nat, "vertex index " + key + " of a normal is out of range: " + who + " has " +
                                  count(mesh.verts.size(), "vertex", "vertices"));
                mesh.setSpecifiedNormal(int(vertex), point(n, nat));
            }
        }
    }

    // Only "v" is required; a key left out keeps what a new Face starts with. The argument number
    // is the face's position in the list and serves the messages alone. The mesh must already hold
    // its vertices.
    Face readFace(const Document& v, const Place& place, const std::string& who, size_t number,
                  const Mesh& mesh) {
        object(v, place);
        allowKeys(v, place, {"v", "smooth", "mtl", "hidden"}, "a face");
        const Document* corner = find(v, "v");
        if (!corner) fail(place, "face " + std::to_string(number) + " of " + who + " has no \"v\"");
        DWORD idx[3];
        corners(*corner, member(place, "v"), mesh.verts.size(), "vertex", "vertices", who, number, idx);
        Face face;
        face.setVerts(idx[0], idx[1], idx[2]);
        // Taken as a whole 32-bit mask: 4294967295 sets all the bits, while -1 is out of range and
        // not another way to write that.
        if (const Document* s = find(v, "smooth"))
            face.setSmGroup(DWORD(integer(*s, member(place, "smooth"), 0, 0xFFFFFFFFll)));
        // Checked against 0 to 65535 before the cast, so a larger number is reported and not cut
        // down to some other id.
        if (const Document* m = find(v, "mtl"))
            face.setMatID(MtlID(integer(*m, member(place, "mtl"), 0, 0xFFFF)));
        if (const Document* h = find(v, "hidden")) face.SetHide(boolean(*h, member(place, "hidden")));
        return face;
    }

    // Three indices of one face into a list of count items.
    static void corners(const Document& v, const Place& place, size_t count, const char* what,
                        const char* whatPlural, const std::string& who, size_t face, DWORD out[3]) {
        // Makes the three reads below valid; a face with four corners is refused here, not split.
        sized(v, place, 3, 3, "a list of three indices");
        for (size_t c = 0; c < 3; ++c) {
            long long i = index(v[c], element(place, c));
            // The sign is tested first, since the cast to unsigned would turn a negative index
            // into a huge one. Index 8 in a mesh of 8 vertices gives "vertex index 8 is out of
            // range in face 0 of object "Box" (it has 8 vertices)". The number is printed from the
            // document because index() may have replaced it by -1.
            if (i < 0 || static_cast<unsigned long long>(i) >= count)
                fail(element(place, c), std::string(what) + " index " + v[c].numberText() +
                                            " is out of range in face " + std::to_string(face) + " of " +
                                            who + " (it has " + ::count(count, what, whatPlural) + ")");
            // No digits are lost: the index is below the length of a list, and a value's length is
            // held in 32 bits.
            out[c] = DWORD(i);
        }
    }

    // ------------------------------------------------------------ materials

    void readMaterials(const Document& materials, const Place& materialsPlace) {
        // Every material exists before any is filled in, so that a multi
        // material may name one that comes later in the file.
        for (const Member& entry : materials.members()) {
            const std::string name(entry.key);
            const Document& def = entry.value;
            const Place place = member(materialsPlace, name);
            const std::string cls = sortOf(def, place, "class", "material");
            // A plain pointer to a material the scene owns, kept in the map under the material's
            // name.
            Mtl* made = nullptr;
            if (cls == "standard") made = scene_.addMaterial(std::make_unique<StdMat>(DMTL_CLASS_ID));
            else if (cls == "standard2")
                made = scene_.addMaterial(std::make_unique<StdMat>(STDMAT2_CLASS_ID));
            else if (cls == "multi") made = scene_.addMaterial(std::make_unique<MultiMtl>());
            else if (cls == "other") made = scene_.addMaterial(std::make_unique<OtherMtl>());
            else
                fail(member(place, "class"),
                     "unknown class " + quote(cls) + " (standard, standard2, multi or other)");
            made->SetName(wide(name));
            // The class text is kept beside the pointer, because the second pass picks the type to
            // cast to by it.
            materials_[name] = {made, cls};
        }
        for (const Member& entry : materials.members()) {
            const std::string name(entry.key);
            const Document& def = entry.value;
            const Place place = member(materialsPlace, name);
            // The first pass went over the same members, so the entry exists and the brackets add
            // nothing to the map.
            Material& m = materials_[name];
            // Both standard classes are made as StdMat, so they share readStandard(). They differ
            // in the allowed keys: "maps" on a standard2 material is stopped here, before
            // readStandard() would look for it.
            if (m.cls == "standard" || m.cls == "standard2") {
                if (m.cls == "standard")
                    allowKeys(def, place,
                              {"class", "ambient", "diffuse", "specular", "glossiness", "specularLevel",
                               "selfIllum", "selfIllumColorOn", "selfIllumColor", "opacity", "maps"},
                              "a standard material");
                else
                    allowKeys(def, place,
                              {"class", "ambient", "diffuse", "specular", "glossiness", "specularLevel",
                               "selfIllum", "selfIllumColorOn", "selfIllumColor", "opacity"},
                              "a standard2 material (it has no maps)");
                readStandard(def, place, *static_cast<StdMat*>(m.mtl));
            } else if (m.cls == "multi") {
                allowKeys(def, place, {"class", "slots"}, "a multi material");
                if (const Document* slots = find(def, "slots"))
                    readSlots(*slots, member(place, "slots"), *static_cast<MultiMtl*>(m.mtl));
            } else {
                allowKeys(def, place, {"class"}, "a material of class other");
            }
        }
        // Has to wait until every material's slots are filled; any earlier, a loop closed by a
        // later material would go unseen.
        for (const auto& [name, m] : materials_) checkNoCycle(name, m.mtl);
    }

    // Keys that are absent leave the material's own starting values alone, so each is assigned
    // only when found. The allowed keys were checked by the caller.
    void readStandard(const Document& def, const Place& place, StdMat& mtl) {
        if (const Document* v = find(def, "ambient")) mtl.ambient = color(*v, member(place, "ambient"));
        if (const Document* v = find(def, "diffuse")) mtl.diffuse = color(*v, member(place, "diffuse"));
        if (const Document* v = find(def, "specular")) mtl.specular = color(*v, member(place, "specular"));
        if (const Document* v = find(def, "glossiness"))
            mtl.glossiness = number(*v, member(place, "glossiness"));
        if (const Document* v = find(def, "specularLevel"))
            mtl.specularLevel = number(*v, member(place, "specularLevel"));
        if (const Document* v = find(def, "selfIllum"))
            mtl.selfIllum = number(*v, member(place, "selfIllum"));
        if (const Document* v = find(def, "selfIllumColorOn"))
            mtl.selfIllumColorOn = boolean(*v, member(place, "selfIllumColorOn"));
        if (const Document* v = find(def, "selfIllumColor"))
            mtl.selfIllumColor = color(*v, member(place, "selfIllumColor"));
        if (const Document* v = find(def, "opacity")) mtl.opacity = number(*v, member(place, "opacity"));
        if (const Document* maps = find(def, "maps"))
            readMaps(object(*maps, member(place, "maps")), member(place, "maps"), mtl);
    }

    void readMaps(const Document& maps, const Place& place, StdMat& mtl) {
        // The document refuses a key given twice, but two different keys can mean one map:
        // "diffuse" and the number equal to ID_DI, or "3" and "03". Only the converted id shows
        // that.
        std::set<int> given;
        for (const Member& entry : maps.members()) {
            const std::string key(entry.key);
            const Document& def = entry.value;
            const Place at = member(place, key);
            // Stays -1 for a key that is neither a known name nor a number, so one range test
            // below refuses both unknown names and numbers that are too high.
            int id = -1;
            if (key == "diffuse") id = ID_DI;
            else if (key == "reflection") id = ID_RL;
            else if (!key.empty() && key.size() <= 2 && std::all_of(key.begin(), key.end(), ::isdigit))
                id = std::stoi(key);
            if (id < 0 || id >= STD_NUM_MAPS)
                fail(at, "unknown map " + quote(key) + " (diffuse, reflection or a map number 0 to " +
                             std::to_string(STD_NUM_MAPS - 1) + ")");
            // insert() reports whether the id was new, so the test and the recording are one step.
            if (!given.insert(id).second) fail(at, "map " + std::to_string(id) + " is given twice");
            const std::string type = sortOf(def, at, "type", "map");
            Texmap* map = nullptr;
            if (type == "bitmap") {
                allowKeys(def, at, {"type", "file", "enabled", "amount", "name"}, "a bitmap map");
                auto bitmap = std::make_unique<BitmapTex>();
                // A bitmap without "file" is accepted and is given no map name.
                if (const Document* f = find(def, "file"))
                    bitmap->SetMapName(resolve(text(*f, member(at, "file"))).c_str());
                // Like materials, maps are owned by the scene; the material is only given the
                // pointer.
                map = scene_.addMaterial(std::move(bitmap));
            } else if (type == "procedural") {
                allowKeys(def, at, {"type", "enabled", "amount", "name"}, "a procedural map");
                map = scene_.addMaterial(std::make_unique<ProceduralTex>());
            } else {
                fail(member(at, "type"), "unknown map type " + quote(type) + " (bitmap or procedural)");
            }
            if (const Document* n = find(def, "name")) map->SetName(wide(text(*n, member(at, "name"))));
            // What a map gets when the file says nothing: switched on, at full amount.
            bool enabled = true;
            float amount = 1.0f;
            if (const Document* e = find(def, "enabled")) enabled = boolean(*e, member(at, "enabled"));
            if (const Document* a = find(def, "amount")) amount = number(*a, member(at, "amount"));
            mtl.SetSubTexmap(id, map, enabled, amount);
        }
    }

    // A relative file name is taken from the scene file's folder.
    std::u16string resolve(const std::string& file) const {
        std::u16string name = wide(file);
        // An empty name is kept empty, since joining it would yield the folder itself. With the
        // folder "/scenes/", "wood.png" becomes "/scenes/wood.png", while "/tex/wood.png" stays as
        // written.
        if (name.empty() || name[0] == u'/') return name;
        return folder_ + name;
    }

    // Slots are kept by position: a null holds its place, so the slots after it keep their
    // numbers. Materials are named by text and must be known, which the first pass of
    // readMaterials() ensures for those later in the file.
    void readSlots(const Document& slots, const Place& place, MultiMtl& mtl) {
        list(slots, place);
        for (size_t i = 0; i < slots.size(); ++i) {
            if (slots[i].isNull()) {
                mtl.slots.push_back(nullptr);
                continue;
            }
            if (!slots[i].isString()) wrongType(slots[i], element(place, i), "a material name or null");
            mtl.slots.push_back(material(std::string(slots[i].asString()), element(place, i)));
            // Stored as text because the Place chain is gone by the time checkNoCycle() runs. Null
            // slots add no entry here, and checkNoCycle() counts in the same way; the two must
            // stay in step.
            slotPlaces_[&mtl].push_back(element(place, i).str());
        }
    }

    // Used for slots and for nodes, so both report an unknown name alike. The pointer returned
    // remains the scene's.
    Mtl* material(const std::string& name, const Place& place) const {
        auto it = materials_.find(name);
        if (it == materials_.end()) fail(place, "unknown material " + quote(name));
        return it->second.mtl;
    }

    // A multi material that holds itself, however deep, would send every
    // walk over its slots round forever.
    void checkNoCycle(const std::string& name, Mtl* start) const {
        // A list of materials still to visit in place of recursion, so deep nesting uses no call
        // stack. The text beside each is the slot of the starting material through which it was
        // reached, and is empty for the start itself.
        std::vector<std::pair<Mtl*, std::string>> todo;
        std::set<Mtl*> seen;
        todo.push_back({start, ""});
        while (!todo.empty()) {
            // Taken by value: the entry is removed on the next line, and the list may move its
            // contents when more is pushed.
            auto [mtl, place] = todo.back();
            todo.pop_back();
            // Only multi materials have slots to follow. The seen set visits a shared material
            // once and also ends a loop that does not pass through start; that loop is reported
            // when one of its own materials is the start.
            if (!mtl || !mtl->IsMultiMtl() || !seen.insert(mtl).second) continue;
            auto* multi = static_cast<MultiMtl*>(mtl);
            auto known = slotPlaces_.find(multi);
            // Nothing was recorded for a multi material without slots or with null slots only, so
            // there is nothing to follow.
            if (known == slotPlaces_.end()) continue;
            const auto& places = known->second;
            size_t p = 0;
            for (Mtl* sub : multi->slots) {
                if (!sub) continue;
                // The first step picks the slot's own place and deeper steps hand it on. If A
                // holds B and B holds A, the walk from A reports materials.A.slots[0], the slot in
                // A that leads back to it.
                const std::string& at = place.empty() ? places[p] : place;
                if (sub == start) fail(at, "material " + quote(name) + " contains itself");
                todo.push_back({sub, at});
                // Counts the slots that are not null, to match the entries made in readSlots():
                // for [null, "B"] the material B is at places[0], whose text says slots[1].
                ++p;
            }
        }
    }

    // ------------------------------------------------------------ nodes

    void readChildren(const Document& v, const Place& place, INode* parent, int depth) {
        list(v, place);
        // The export walks the tree recursively; a tree this deep is no scene.
        if (depth > kMaxDepth)
            fail(place, "nodes are nested deeper than " + std::to_string(kMaxDepth) + " levels");
        // Recurses through readNode() for the children of each node. The depth test above runs
        // first, so it bounds this recursion as well.
        for (size_t i = 0; i < v.size(); ++i) readNode(v[i], element(place, i), parent, depth);
    }

    // The node is added to its parent before the rest of its keys are read. An error further on
    // leaves it half filled, which does no harm because readSceneFile() then drops the whole
    // scene.
    void readNode(const Document& v, const Place& place, INode* parent, int depth) {
        object(v, place);
        allowKeys(v, place,
                  {"name", "object", "transform", "hidden", "wireColor", "material", "userProps", "children"},
                  "a node");
        std::u16string name;
        if (const Document* n = find(v, "name")) name = wide(text(*n, member(place, "name")));
        // A node without "name" is added with an empty one.
        INode* node = parent->AddChild(name.c_str());
        if (const Document* o = find(v, "object")) {
            const std::string objectName = text(*o, member(place, "object"));
            auto it = objects_.find(objectName);
            if (it == objects_.end()) fail(member(place, "object"), "unknown object " + quote(objectName));
            // May be null, for an object of kind none.
            node->SetObject(it->second);
        } else {
            // Each node without "object" gets a dummy of its own, not a shared one.
            node->SetObject(scene_.addObject(MakeDummyObject()));
        }
        if (const Document* t = find(v, "transform")) {
            const Place at = member(place, "transform");
            // Used for the whole list and for each row, so a row of two numbers is reported with
            // the full layout. A shift by 10 along the first axis is
            // [[1,0,0],[0,1,0],[0,0,1],[10,0,0]].
            const char* expected = "four rows of three numbers (the linear part, then the translation)";
            sized(*t, at, 4, 4, expected);
            Point3 rows[4];
            for (size_t r = 0; r < 4; ++r) rows[r] = point((*t)[r], element(at, r), expected);
            node->SetObjTM(Matrix3(rows[0], rows[1], rows[2], rows[3]));
        } else {
            node->SetObjTM(Matrix3(1));
        }
        if (const Document* h = find(v, "hidden")) node->SetHidden(boolean(*h, member(place, "hidden")));
        if (const Document* w = find(v, "wireColor")) {
            const Place at = member(place, "wireColor");
            sized(*w, at, 3, 3, "a colour of three whole numbers 0 to 255 (red, green, blue)");
            int rgb[3];
            // Whole numbers only: 128 is accepted, while 128.0 is a wrong type and 256 is out of
            // range.
            for (size_t c = 0; c < 3; ++c) rgb[c] = int(integer((*w)[c], element(at, c), 0, 255));
            node->SetWireColor(RGB(rgb[0], rgb[1], rgb[2]));
        }
        if (const Document* m = find(v, "material")) {
            const Place at = member(place, "material");
            node->SetMtl(material(text(*m, at), at));
        }
        if (const Document* props = find(v, "userProps")) {
            const Place at = member(place, "userProps");
            object(*props, at);
            for (const Member& entry : props->members()) {
                const std::string key(entry.key);
                const Document& value = entry.value;
                // Null marks a property that exists but cannot be read. Other values must be
                // texts, so a number has to be written in quotes, as "5".
                if (value.isNull()) node->SetUnreadableUserProp(wide(key));
                else node->SetUserPropString(wide(key), wide(text(value, member(at, key))));
            }
        }
        if (const Document* c = find(v, "children"))
            readChildren(*c, member(place, "children"), node, depth + 1);
    }

    // A node at level 1000 is still accepted, but a "children" list on it is refused, even an
    // empty one, because the test comes before the list is walked.
    static constexpr int kMaxDepth = 1000;

    struct Material {
        Mtl* mtl = nullptr;
        std::string cls;
    };

    // Borrowed; the scene has to outlive the reader, which readSceneFile() ensures by holding
    // both.
    Scene& scene_;
    // Ends in a separator; see resolve().
    std::u16string folder_;
    std::map<std::string, Object*> objects_;  // null for kind none
    // Filled completely by the first pass over the materials, before slots or nodes look anything
    // up.
    std::map<std::string, Material> materials_;
    // For each multi material, the places of its slots that are not null, in slot order.
    std::map<const MultiMtl*, std::vector<std::string>> slotPlaces_;
};

// 268435456 bytes; a file of exactly this size is still read. The messages in both versions of
// readBytes() spell the figure out as 256 MiB and have to change along with it.
constexpr size_t kSceneFileLimit = size_t(256) * 1024 * 1024;

#ifdef _WIN32
// The system's narrow file names are in the process's code page, so the file
// is opened by its wide name; a folder or a device is refused, and no more
// than the limit is read.
bool readBytes(const std::string& path, std::string& bytes, std::string& reason) {
    const std::u16string name = FromUtf8(path);
    // Both types are 16 bits wide on Windows, so the text can be passed on without converting it.
    const wchar_t* wideName = reinterpret_cast<const wchar_t*>(name.c_str());
    struct _stat64 st {};
    if (::_wstat64(wideName, &st) == 0 && (st.st_mode & _S_IFDIR)) {
        reason = "is a folder, not a scene file";
        return false;
    }
    if (::_wstat64(wideName, &st) == 0 && !(st.st_mode & _S_IFREG)) {
        reason = "not a regular file";
        return false;
    }
    std::FILE* f = ::_wfopen(wideName, L"rb");
    if (!f) {
        reason = std::string("cannot read the scene file: ") + std::strerror(errno);
        return false;
    }
    bytes.reserve(size_t(std::min<long long>(st.st_size, static_cast<long long>(kSceneFileLimit))) + 1);
    char buffer[64 * 1024];
    bool ok = true;
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        // Tested before the append, so the text does not grow past the limit even when the file
        // turns out longer than its reported size.
        if (bytes.size() + n > kSceneFileLimit) {
            reason = "a scene file may hold at most 256 MiB";
            ok = false;
            break;
        }
        bytes.append(buffer, n);
    }
    // fread() gives 0 at the end of the file and on an error alike, so the stream has to be asked.
    // The test on ok keeps the reason already set for a file over the limit.
    if (ok && std::ferror(f)) {
        reason = std::string("cannot read the scene file: ") + std::strerror(errno);
        ok = false;
    }
    std::fclose(f);
    return ok;
}
#else
bool readBytes(const std::string& path, std::string& bytes, std::string& reason) {
    struct stat st {};
    // Serves to give a folder its own message. If stat() fails, nothing is reported yet: open()
    // below meets the trouble and its errno words the reason.
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        reason = "is a folder, not a scene file";
        return false;
    }
    // Opened without waiting, and read only as a regular file and only up to
    // the limit: a pipe or a device would be read for ever.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = std::string("cannot read the scene file: ") + std::strerror(errno);
        return false;
    }
    // Asks about the opened descriptor and not the path, so the file that was checked is the one
    // being read even if the name has since come to mean another.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        reason = "not a regular file";
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The size is only a hint for the allocation. A file may grow while it is read, so the loop
    // below does its own counting.
    bytes.reserve(size_t(std::min<off_t>(st.st_size, off_t(kSceneFileLimit))) + 1);
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before anything was read; this is no failure, and the read
        // is simply tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::string("cannot read the scene file: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        // Here n is above zero, so the cast is exact.
        if (bytes.size() + size_t(n) > kSceneFileLimit) {
            reason = "a scene file may hold at most 256 MiB";
            ok = false;
            break;
        }
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return ok;
}
#endif

}  // namespace

// Returns the scene, or null with the reason in *error when one is wanted. The reason starts with
// the path, followed by the line and column of a syntax error or the place of a content error, as
// in "a.json: nodes[0].object: unknown object "Box"".
std::unique_ptr<Scene> readSceneFile(const std::u16string& path, std::u16string* error) {
    // Puts the path directly in front, so each message brings its own colon and space. Returning
    // null from here lets the callers refuse in a single statement.
    auto report = [&](const std::string& message) -> std::unique_ptr<Scene> {
        if (error) *error = path + FromUtf8(message);
        return nullptr;
    };
    const std::string path8 = ToUtf8(path);
    // The parsed values may point into bytes, so it is declared outside the block that holds the
    // document and must not be changed while that document is in use.
    std::string bytes, reason;
    if (path.empty()) return report("(no scene file named)");
    if (!readBytes(path8, bytes, reason)) return report(": " + reason);
    try {
        scenedoc::Document doc;
        std::string where, place, message;
        if (!doc.parse(bytes, scenedoc::Parser::Fast, &where, &place, &message)) {
            // A filled where marks a syntax error. Otherwise a key was given twice, and its place
            // is empty when that happened in the outermost object.
            if (!where.empty()) return report(":" + where + ": " + message);
            return report(place.empty() ? ": " + message : ": " + place + ": " + message);
        }
        // Selects the form of fs::absolute() that records a failure here and does not throw;
        // neither catch below takes filesystem errors.
        std::error_code ec;
        // Owned here while the reader fills it, so an exception frees the partly built scene and
        // the caller sees a complete one or none.
        auto scene = std::make_unique<Scene>();
#ifdef _WIN32
        // The wide name: a narrow one would be taken in the process's code page.
        fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
        std::u16string folderText = folder.u16string();
        if (folderText.empty() || (folderText.back() != u'\\' && folderText.back() != u'/'))
            folderText += u'\\';
        scene->folder = WStr(folderText);
#else
        fs::path folder = fs::absolute(fs::path(path8), ec).parent_path();
        std::string folderText = folder.string();
        // For "/scenes/a.json" the parent is "/scenes" and becomes "/scenes/". The root folder
        // already ends in a slash and gets no second one.
        if (folderText.empty() || folderText.back() != '/') folderText += '/';
        scene->folder = FromUtf8(folderText);
#endif
        Reader(*scene, scene->folder.str()).read(doc.root());
        return scene;
    } catch (const ContentError& e) {
        // Errors thrown by fail() at any depth of the reader end up here and are worded in the
        // same form as those of the parser.
        return report(e.place.empty() ? ": " + e.message : ": " + e.place + ": " + e.message);
    } catch (const json::exception& e) {
        return report(std::string(": ") + e.what());
    }
}
