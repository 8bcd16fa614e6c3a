// Packages made from files that Blender wrote (glTF, FBX, COLLADA), rebuilt
// by the placement rule and compared with Blender's own world geometry,
// which the script that made the files wrote beside them
// (blender/make_scene.py, blender/scene.world.json).
#include "placement/rebuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace placetest;

namespace {

constexpr double kDistance = 1e-4;  // metres
constexpr double kAngle = 1.0;      // degrees

struct BlenderObject {
    std::string name;
    bool mirrored = false;
    std::vector<Vec3> vertices;
    std::vector<std::pair<Vec3, Vec3>> corners;  // position, normal
};

std::vector<BlenderObject> blenderWorld() {
    const nlohmann::json world = nlohmann::json::parse(
        qvxtest::readFile(path(QVX_TEST_SOURCE_DIR) / "tools/placement/blender/scene.world.json"));
    std::vector<BlenderObject> objects;
    for (const auto& o : world.at("objects")) {
        BlenderObject b;
        b.name = o.at("name").get<std::string>();
        b.mirrored = o.at("mirrored").get<bool>();
        for (const auto& v : o.at("vertices")) b.vertices.push_back({v[0], v[1], v[2]});
        for (const auto& c : o.at("corners")) b.corners.push_back({{c[0], c[1], c[2]}, {c[3], c[4], c[5]}});
        objects.push_back(std::move(b));
    }
    return objects;
}

double nearest(const std::vector<Vec3>& points, Vec3 p) {
    double best = std::numeric_limits<double>::infinity();
    for (const Vec3& q : points) best = std::min(best, distance(p, q));
    return best;
}

// The largest distance from a point of either set to the other set.
double hausdorff(const std::vector<Vec3>& a, const std::vector<Vec3>& b) {
    double worst = 0.0;
    for (const Vec3& p : a) worst = std::max(worst, nearest(b, p));
    for (const Vec3& p : b) worst = std::max(worst, nearest(a, p));
    return worst;
}

// The vertices that faces use (a mesh may hold others).
std::vector<Vec3> usedVertices(const ObjMesh& mesh) {
    std::vector<Vec3> used;
    for (const Triangle& t : mesh.triangles)
        for (int v : t.v) used.push_back(mesh.vertices[size_t(v)]);
    return used;
}

// Every corner of the rebuilt mesh has a corner of Blender's at its place
// whose normal is within the angle of its own; the worst angle found.
double worstCornerNormal(const ObjMesh& mesh, const BlenderObject& b) {
    double worst = 0.0;
    for (const Triangle& t : mesh.triangles)
        for (int c = 0; c < 3; ++c) {
            const Vec3 p = mesh.vertices[size_t(t.v[c])];
            const Vec3 n = mesh.normals[size_t(t.n[c])];
            double best = 180.0;
            for (const auto& [q, m] : b.corners)
                if (distance(p, q) < kDistance) best = std::min(best, angleDegrees(n, m));
            worst = std::max(worst, best);
        }
    return worst;
}

struct FormatCase {
    const char* file;
    const char* label;
};

class BlenderScene : public ::testing::TestWithParam<std::tuple<FormatCase, const char*>> {};

TEST_P(BlenderScene, EveryObjectRebuildsToBlendersWorldGeometry) {
    const auto& [format, mode] = GetParam();
    const std::vector<BlenderObject> objects = blenderWorld();
    ASSERT_EQ(objects.size(), 21u);
    qvxtest::TempDir dir;
    const Package package = exportAndRebuild(
        path(QVX_TEST_SOURCE_DIR) / "tools/placement/blender" / format.file, dir.path(), {mode});
    EXPECT_EQ(package.placed.size(), objects.size()) << package.contentXml;

    std::vector<int> shownBy(objects.size(), 0);
    for (const PlacedGeometry& placed : package.placed) {
        SCOPED_TRACE(placed.name + " (" + placed.file + ")");
        const std::vector<Vec3> used = usedVertices(placed.world);
        // The Blender object whose surface this is.
        size_t match = objects.size();
        double closest = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < objects.size(); ++i) {
            const double d = hausdorff(used, objects[i].vertices);
            if (d < closest) closest = d, match = i;
        }
        ASSERT_LT(closest, kDistance) << "no object of the scene lies where this geometry lands";
        const BlenderObject& b = objects[match];
        ++shownBy[match];
        EXPECT_EQ(placed.name, b.name);
        EXPECT_GT(signedVolume(placed.world.vertices, placed.world.triangles), 0.0)
            << (b.mirrored ? "mirrored, " : "") << "faces inward";
        // The mirrored objects are flat-shaded: each corner's normal is its
        // face's. (The smooth ones are checked against Blender's normals.)
        if (b.mirrored) {
            EXPECT_LT(worstNormalAngle(placed.world), kAngle) << "normals against their faces";
        }
        EXPECT_LT(worstCornerNormal(placed.world, b), kAngle) << b.name;
    }
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(shownBy[i], 1) << objects[i].name << " is shown " << shownBy[i] << " times";
}

INSTANTIATE_TEST_SUITE_P(Formats, BlenderScene,
                         ::testing::Combine(::testing::Values(FormatCase{"scene.gltf", "gltf"},
                                                              FormatCase{"scene.fbx", "fbx"},
                                                              FormatCase{"scene.dae", "collada"}),
                                            ::testing::Values("--separate-objects", "--single-object")),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    (std::string(std::get<1>(info.param)) == "--single-object" ? "Single"
                                                                                               : "Separate");
                         });

// The objects Blender leaves unturned are templates that stand as they do in
// Blender: placed without a turn, their geometry file holding them as in
// the world (the sofa, stretched 2 x 1 x 0.5, is 0.5 high along z).
class BlenderTemplates : public ::testing::TestWithParam<FormatCase> {};

TEST_P(BlenderTemplates, UnturnedObjectsAreUprightTemplatesWithoutATurn) {
    qvxtest::TempDir dir;
    const Package package =
        exportAndRebuild(path(QVX_TEST_SOURCE_DIR) / "tools/placement/blender" / GetParam().file, dir.path(),
                         {"--separate-objects"});
    int turned = 0;
    for (const PlacedGeometry& placed : package.placed) {
        for (const qvxcheck::Placement& p : placed.chain)
            if (p.angle != 0.0) ++turned;
        if (placed.name != "Crate" && placed.name != "Sofa" && placed.name != "Door 1_2" &&
            placed.name != "chair 1")
            continue;
        SCOPED_TRACE(placed.name);
        for (const qvxcheck::Placement& p : placed.chain) EXPECT_EQ(p.angle, 0.0) << "a turned template";
        // The geometry file's own heights are the world's, less the position.
        double low = 1e9, high = -1e9, worldLow = 1e9, worldHigh = -1e9;
        for (const Vec3& v : placed.mesh.vertices) low = std::min(low, v.z), high = std::max(high, v.z);
        for (const Vec3& v : placed.world.vertices)
            worldLow = std::min(worldLow, v.z), worldHigh = std::max(worldHigh, v.z);
        EXPECT_NEAR(high - low, worldHigh - worldLow, kDistance);
        if (placed.name == "Sofa") {
            EXPECT_NEAR(high - low, 0.5, kDistance);
        }
    }
    // Blender turns 16 of the 21 objects (or their parents); the file's own
    // frame turns none.
    EXPECT_EQ(turned, 16) << package.contentXml;
}

INSTANTIATE_TEST_SUITE_P(Formats, BlenderTemplates,
                         ::testing::Values(FormatCase{"scene.gltf", "gltf"}, FormatCase{"scene.fbx", "fbx"},
                                           FormatCase{"scene.dae", "collada"}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
