/*
 * Checks an exported package against its scene by computing the world geometry of both
 * independently. For the package, exportAndRebuild runs the exporter and unzip, lets a Resolver
 * walk the design's instances in content.xml and append an entry for each geometry file shown, and
 * then reads each OBJ file and takes its points and normals through the entry's chain of
 * placements. For the scene, sceneWorldMeshes reads the file with the host's own readers and
 * applies node matrices and the unit factor. The functions at the end measure points, angles,
 * volumes and normals on the results.
 */
#include "rebuild.h"

#include "host/inode.h"
#include "host/mesh.h"
#include "host/object.h"
#include "qvxhost/model_reader.h"
#include "qvxhost/scene_reader.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <sstream>

namespace placetest {

namespace {

// "7", "7//3", "7/2/3" or "7/2": the vertex and normal numbers from 0.
void readCorner(const std::string& text, int& vertex, int& normal) {
    // stoi stops at the first character that is no digit, so "7//3" reads as 7 and gives vertex 6.
    vertex = std::stoi(text) - 1;
    normal = -1;
    const size_t first = text.find('/');
    if (first == std::string::npos) return;
    const size_t second = text.find('/', first + 1);
    // "7//3" has its slashes at 1 and 2, so the text from 3 on gives normal 2. "7/2" has no second
    // slash and keeps -1. The size test keeps an empty text from stoi, which would throw.
    if (second != std::string::npos && second + 1 < text.size())
        normal = std::stoi(text.substr(second + 1)) - 1;
}

qvxcheck::Placement placementOf(const pugi::xml_node& element) {
    qvxcheck::Placement placement;
    const std::string position = element.attribute("position").value();
    const std::string axisAngle = element.attribute("axisangle").value();
    // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failure
    // the caller still gets a placement and goes on.
    EXPECT_TRUE(qvxcheck::parsePlacement(position, axisAngle, placement))
        << element.name() << " position=\"" << position << "\" axisangle=\"" << axisAngle << "\"";
    return placement;
}

pugi::xml_node byId(const pugi::xml_node& parent, const char* child, int id) {
    return parent.find_child_by_attribute(child, "id", std::to_string(id).c_str());
}

// The nodes are handles into the parsed document and out is the caller's list, so both must
// outlive the resolver.
struct Resolver {
    pugi::xml_node geometries, templates;
    std::vector<PlacedGeometry>& out;

    void emit(const std::string& name, const pugi::xml_node& showing,
              std::vector<qvxcheck::Placement> chain) {
        PlacedGeometry placed;
        placed.name = name;
        placed.file = showing.attribute("file").value();
        placed.chain = std::move(chain);
        out.push_back(std::move(placed));
    }

    // An instance and what it shows, its placement outside those of the
    // elements it shows (outer: the chain of its enclosing instances).
    void instance(const pugi::xml_node& element, const std::vector<qvxcheck::Placement>& outer, int depth) {
        // A template can hold an instance of itself, directly or through others. Depths 0 to 15
        // pass; at 16 this call returns and its callers go on with their next child.
        ASSERT_LT(depth, 16) << "instances nest without end";
        const pugi::xml_node tmpl = byId(templates, "template", element.attribute("templateid").as_int());
        ASSERT_TRUE(tmpl) << "instance " << element.attribute("id").value() << " names no template";
        // The chain runs from the innermost placement outwards: for B inside A, outer is {A} and
        // this chain becomes {B, A}.
        std::vector<qvxcheck::Placement> chain{placementOf(element)};
        chain.insert(chain.end(), outer.begin(), outer.end());
        const std::string name =
            element.attribute("name") ? element.attribute("name").value() : tmpl.attribute("name").value();
        // Not an alternative to the child instances below: a template may have both a geometry and
        // children.
        if (tmpl.attribute("geometryid")) {
            const pugi::xml_node geometry =
                byId(geometries, "geometry", tmpl.attribute("geometryid").as_int());
            ASSERT_TRUE(geometry) << "template " << tmpl.attribute("id").value() << " names no geometry";
            if (geometry.attribute("file")) emit(name, geometry, chain);
            for (const pugi::xml_node& component : geometry.children("component")) {
                // A component lies inside the instance, so its placement goes in front:
                // {component, B, A}.
                std::vector<qvxcheck::Placement> inner{placementOf(component)};
                inner.insert(inner.end(), chain.begin(), chain.end());
                emit(component.attribute("name").value(), component, inner);
            }
        }
        // Children get chain, not outer, as this instance's own placement applies to them too.
        for (const pugi::xml_node& child : tmpl.children("instance")) instance(child, chain, depth + 1);
    }
};

}  // namespace

ObjMesh readObj(const path& file) {
    ObjMesh mesh;
    std::istringstream in(qvxtest::readFile(file));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        // The whole first word is compared, so "vt", "usemtl" and comment lines are passed over.
        if (kind == "v" || kind == "vn") {
            Vec3 p;
            // A stream takes no "inf" or "nan", as OBJ readers take none.
            words >> p.x >> p.y >> p.z;
            EXPECT_FALSE(words.fail()) << "not three numbers in " << file << ": " << line;
            (kind == "v" ? mesh.vertices : mesh.normals).push_back(p);
        } else if (kind == "f") {
            Triangle t;
            std::string corner;
            for (int c = 0; c < 3; ++c) {
                words >> corner;
                readCorner(corner, t.v[c], t.n[c]);
            }
            EXPECT_FALSE(words >> corner) << "a face of more than three corners in " << file;
            mesh.triangles.push_back(t);
        }
    }
    return mesh;
}

Package exportAndRebuild(const path& scene, const path& dir, const std::vector<std::string>& options) {
    Package package;
    const path output = dir / "out.qvx";
    std::vector<std::string> argv{(qvxtest::binDir() / "qvxhost").string(), "--no-prompt"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(scene.string());
    argv.push_back(output.string());
    const qvxtest::ProcessResult run = qvxtest::runProcess(argv);
    EXPECT_EQ(run.status, 0) << run.err;
    // Read before unzipping, so that a failure to unzip can show the log.
    if (qvxtest::fs::exists(dir / "out.qvx.log")) package.log = qvxtest::readFile(dir / "out.qvx.log");
    const path unpacked = dir / "unpacked";
    const qvxtest::ProcessResult unzip =
        qvxtest::runProcess({"/usr/bin/unzip", "-q", output.string(), "-d", unpacked.string()});
    EXPECT_EQ(unzip.status, 0) << unzip.err << "\nlog:\n" << package.log;
    if (unzip.status != 0) return package;
    package.entries = qvxtest::listFolder(unpacked);
    package.contentXml = qvxtest::readFile(unpacked / "content.xml");

    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(package.contentXml.c_str())) << package.contentXml;
    const pugi::xml_node library = doc.child("project").child("library");
    Resolver resolver{library.child("geometries"), library.child("templates"), package.placed};
    for (const pugi::xml_node& element : doc.child("project").child("design").children("instance"))
        resolver.instance(element, {}, 0);

    // Runs after the walk has finished adding entries, and by reference, so that the meshes are
    // stored in the package itself.
    for (PlacedGeometry& placed : package.placed) {
        EXPECT_TRUE(qvxtest::fs::exists(unpacked / placed.file)) << placed.file;
        placed.mesh = readObj(unpacked / placed.file);
        // The copy keeps the triangles, whose numbers then hold for both meshes; just the
        // coordinates change.
        placed.world = placed.mesh;
        for (Vec3& v : placed.world.vertices) v = qvxcheck::placePoint(placed.chain, v);
        for (Vec3& n : placed.world.normals) n = qvxcheck::placeNormal(placed.chain, n);
    }
    return package;
}

std::map<std::string, SceneMesh> sceneWorldMeshes(const path& sceneFile) {
    std::map<std::string, SceneMesh> meshes;
    std::u16string error;
    std::unique_ptr<Scene> scene = isModelFileName(qvxtest::u16(sceneFile))
                                       ? readModelFile(qvxtest::u16(sceneFile), u"", &error)
                                       : readSceneFile(qvxtest::u16(sceneFile), &error);
    EXPECT_TRUE(scene) << qvxtest::u8(error);
    if (!scene) return meshes;
    // Metres per unit, by the host's unit table.
    static const double kMetres[] = {0.0254, 0.3048, 1609.344, 0.001, 0.01, 1.0, 1000.0};
    // Metres per scene unit: type 4 with a multiplier of 10 gives 0.01 * 10 = 0.1. A type outside
    // the table counts as metres.
    const double factor = (scene->unitType >= 0 && scene->unitType <= 6 ? kMetres[scene->unitType] : 1.0) *
                          double(scene->unitMultiplier);
    std::vector<INode*> pending{scene->root()};
    while (!pending.empty()) {
        INode* node = pending.back();
        pending.pop_back();
        // Pushed last to first, so that the first child is popped first. This comes before the
        // test below, so a skipped node's children are still visited.
        for (int i = node->NumberOfChildren(); i-- > 0;) pending.push_back(node->GetChildNode(i));
        Object* object = node->GetObjectRef();
        // The class test is what makes the cast to TriObject valid.
        if (node->IsRootNode() || !object || object->ClassID() != triObjectClassID) continue;
        const Mesh& mesh = static_cast<TriObject*>(object)->mesh;
        const Matrix3 tm = node->GetObjTMAfterWSM(0);
        SceneMesh& out = meshes[qvxtest::u8(node->GetName())];
        out.name = qvxtest::u8(node->GetName());
        for (const Point3& p : mesh.verts) {
            // In double, so that the comparison measures the package alone.
            Vec3 w{0, 0, 0};
            const double in[3] = {p.x, p.y, p.z};
            double r[3];
            for (int c = 0; c < 3; ++c) {
                // Points are row vectors here: row 3 of the matrix is the translation, and the
                // point's component k multiplies row k.
                r[c] = double(tm.m[3][c]);
                for (int k = 0; k < 3; ++k) r[c] += in[k] * double(tm.m[k][c]);
            }
            w = {r[0] * factor, r[1] * factor, r[2] * factor};
            out.vertices.push_back(w);
        }
        for (const Face& f : mesh.faces) out.faces.push_back({int(f.v[0]), int(f.v[1]), int(f.v[2])});
    }
    return meshes;
}

double signedVolume(const std::vector<Vec3>& v, const std::vector<Triangle>& triangles) {
    double volume = 0.0;
    for (const Triangle& t : triangles) {
        const Vec3 &a = v[size_t(t.v[0])], &b = v[size_t(t.v[1])], &c = v[size_t(t.v[2])];
        // a · (b × c), six times the signed volume of the tetrahedron from the origin. For the
        // unit points on x, y and z it is 1, so the volume is 1/6.
        volume +=
            a.x * (b.y * c.z - b.z * c.y) - a.y * (b.x * c.z - b.z * c.x) + a.z * (b.x * c.y - b.y * c.x);
    }
    return volume / 6.0;
}

double distance(Vec3 a, Vec3 b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

double angleDegrees(Vec3 a, Vec3 b) {
    const double la = std::hypot(a.x, a.y, a.z), lb = std::hypot(b.x, b.y, b.z);
    // A vector without length has no direction and counts as the worst angle.
    if (la == 0.0 || lb == 0.0) return 180.0;
    // Rounding can take the cosine just past 1, where acos gives NaN.
    const double c = std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb), -1.0, 1.0);
    return std::acos(c) * 180.0 / std::numbers::pi;
}

double worstNormalAngle(const ObjMesh& mesh) {
    double worst = 0.0;
    for (const Triangle& t : mesh.triangles) {
        const Vec3 &a = mesh.vertices[size_t(t.v[0])], &b = mesh.vertices[size_t(t.v[1])],
                   &c = mesh.vertices[size_t(t.v[2])];
        const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, w{c.x - a.x, c.y - a.y, c.z - a.z};
        // The cross product follows the winding, so a reversed face shows up as an angle near 180.
        // Its length does not matter to angleDegrees.
        const Vec3 face{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
        for (int k = 0; k < 3; ++k)
            if (t.n[k] >= 0) worst = std::max(worst, angleDegrees(face, mesh.normals[size_t(t.n[k])]));
    }
    return worst;
}

}  // namespace placetest
