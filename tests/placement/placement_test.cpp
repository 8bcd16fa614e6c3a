// The placement rule of packages, and the exporter's packages rebuilt by it.
#include "rebuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

using namespace placetest;
using qvxcheck::Placement;

namespace {

constexpr double kPi = std::numbers::pi;

// The whole vector is judged by one distance, so errors in x, y and z count together against a
// single tolerance. The strict comparison also fails when a coordinate is NaN. As an EXPECT it
// lets the caller go on after a mismatch.
void expectNear(Vec3 actual, Vec3 expected, double tolerance = 1e-12) {
    EXPECT_LT(distance(actual, expected), tolerance)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

// Two empty texts are valid and give the default placement: no move, axis x, angle 0. Otherwise a
// position needs exactly three finite numbers and an axis with angle exactly four, with nothing
// after them. 1e999 is refused because it overflows a double.
TEST(ParsePlacement, ReadsTheWrittenTextsAndRefusesMalformedOnes) {
    struct Case {
        const char* position;
        const char* axisAngle;
        bool ok;
        Placement expected;
    } cases[] = {
        {"", "", true, {}},
        {"1 -2 3.5", "", true, {{1, -2, 3.5}, {1, 0, 0}, 0}},
        {"", "0 0 -1 -1.5708", true, {{}, {0, 0, -1}, -1.5708}},
        {"  4e-3\t0 0 ", "0 0 2 0.5", true, {{0.004, 0, 0}, {0, 0, 1}, 0.5}},  // axis normalised
        {"+1 0 0", "", true, {{1, 0, 0}, {1, 0, 0}, 0}},
        {"1 2", "", false, {}},
        {"1 2 3 4", "", false, {}},
        {"1,5 0 0", "", false, {}},
        {"1 2 x", "", false, {}},
        {"1 2 3x", "", false, {}},
        {"inf 0 0", "", false, {}},
        {"nan 0 0", "", false, {}},
        {"", "0 0 1", false, {}},
        {"", "0 0 0 1", false, {}},  // no axis to turn about
        {"", "0 0 1 1e999", false, {}},
    };
    for (const Case& c : cases) {
        Placement p;
        // The 9s also test success: for an empty position text the parser has to write zeros over
        // them.
        p.position = {9, 9, 9};  // unchanged on failure
        EXPECT_EQ(qvxcheck::parsePlacement(c.position, c.axisAngle, p), c.ok)
            << '"' << c.position << "\" \"" << c.axisAngle << '"';
        // One arm is an existing object and the other a temporary, so the conditional yields a
        // temporary copy. Binding it to a const reference keeps it alive until the end of the
        // iteration.
        const Placement& want = c.ok ? c.expected : Placement{{9, 9, 9}, {1, 0, 0}, 0};
        expectNear(p.position, want.position);
        expectNear(p.axis, want.axis);
        // Compared exactly, because normalising the axis must leave the angle alone: "0 0 2 0.5"
        // gives axis (0,0,1) and still 0.5.
        EXPECT_EQ(p.angle, want.angle);
    }
}

TEST(PlacePoint, TurnsRightHandedAboutTheWrittenAxisThenMoves) {
    // A quarter turn about z carries (1,0,0) to (0,1,0). The point is then moved to (10,1,0),
    // while a normal is only turned and stays (0,1,0).
    const Placement quarterAboutZ{{10, 0, 0}, {0, 0, 1}, kPi / 2};
    expectNear(qvxcheck::placePoint(quarterAboutZ, {1, 0, 0}), {10, 1, 0});
    expectNear(qvxcheck::placeNormal(quarterAboutZ, {1, 0, 0}), {0, 1, 0});
    // A third of a turn about the diagonal carries x onto y, y onto z.
    const double third = 2 * kPi / 3, d = 1 / std::sqrt(3.0);
    // With d = 1/sqrt(3) the axis has length 1, as parsePlacement would have left it.
    const Placement aboutDiagonal{{0, 0, 0}, {d, d, d}, third};
    expectNear(qvxcheck::placePoint(aboutDiagonal, {1, 0, 0}), {0, 1, 0});
    expectNear(qvxcheck::placePoint(aboutDiagonal, {0, 1, 0}), {0, 0, 1});
    // The negated axis with the negated angle is the same turn.
    const Placement flipped{{0, 0, 0}, {-d, -d, -d}, -third};
    expectNear(qvxcheck::placePoint(flipped, {0, 2, 0}), {0, 0, 2});
}

TEST(PlacePoint, AChainAppliesItsInnermostPlacementFirst) {
    const Placement component{{1, 0, 0}, {0, 0, 1}, kPi / 2};
    const Placement part{{0, 0, 5}, {1, 0, 0}, kPi / 2};
    const std::vector<Placement> chain{component, part};
    // (0,1,0) -> turned about z to (-1,0,0), moved to (0,0,0); then turned
    // about x (stays), moved to (0,0,5).
    expectNear(qvxcheck::placePoint(chain, {0, 1, 0}), {0, 0, 5});
    // By numbers: component leaves (0,0,1) on its axis and moves it to (1,0,1); part turns that to
    // (1,-1,0) and moves it to (1,-1,5).
    expectNear(qvxcheck::placePoint(chain, {0, 0, 1}),
               qvxcheck::placePoint(part, qvxcheck::placePoint(component, {0, 0, 1})));
    expectNear(qvxcheck::placeNormal(chain, {0, 0, 1}), {0, -1, 0});
    expectNear(qvxcheck::placePoint(std::vector<Placement>{}, {1, 2, 3}), {1, 2, 3});
}

// The rows of a host transform: the linear part m (applied to row vectors)
// scaled, then translated.
struct Transform {
    // Row i is the image of the i-th local axis, so a point v goes to v.x * m[0] + v.y * m[1] +
    // v.z * m[2] + t.
    double m[3][3];
    Vec3 t;
};

// The scale acts along the local axes before the turn. A quarter turn about z with scale (2,1,1)
// therefore gives the first row (0,2,0).
Transform rotation(Vec3 axis, double angle, Vec3 scale = {1, 1, 1}, Vec3 t = {}) {
    Transform out{};
    // Callers may pass an axis of any length but zero, such as (1,2,3), since it is divided by n
    // here.
    const double n = std::hypot(axis.x, axis.y, axis.z);
    const Placement turn{{}, {axis.x / n, axis.y / n, axis.z / n}, angle};
    const Vec3 basis[3] = {{scale.x, 0, 0}, {0, scale.y, 0}, {0, 0, scale.z}};
    for (int i = 0; i < 3; ++i) {
        const Vec3 r = qvxcheck::placeNormal(turn, basis[i]);
        out.m[i][0] = r.x;
        out.m[i][1] = r.y;
        out.m[i][2] = r.z;
    }
    out.t = t;
    return out;
}

std::string json(const Transform& t) {
    std::ostringstream s;
    // 17 significant digits bring a double back unchanged when parsed, so the text adds no
    // rounding error of its own.
    s.precision(17);
    s << "[";
    for (int i = 0; i < 3; ++i) s << "[" << t.m[i][0] << "," << t.m[i][1] << "," << t.m[i][2] << "],";
    s << "[" << t.t.x << "," << t.t.y << "," << t.t.z << "]]";
    return s.str();
}

// A unit box of flat faces (every face its own smoothing group), corner at
// the origin.
const char* kBoxObject = R"("box": {"kind": "mesh", "mesh": {
  "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,0,1],[1,0,1],[1,1,1],[0,1,1]],
  "faces": [{"v":[0,3,2],"smooth":1},{"v":[0,2,1],"smooth":1},{"v":[4,5,6],"smooth":2},{"v":[4,6,7],"smooth":2},
            {"v":[0,1,5],"smooth":4},{"v":[0,5,4],"smooth":4},{"v":[1,2,6],"smooth":8},{"v":[1,6,5],"smooth":8},
            {"v":[2,3,7],"smooth":16},{"v":[2,7,6],"smooth":16},{"v":[3,0,4],"smooth":32},{"v":[3,4,7],"smooth":32}]}})";

// Every placed geometry of the package against the scene node of its name,
// vertex by vertex (the writer keeps the mesh's vertex order), and its
// surface facing outward with normals that agree with its faces.
void expectRebuildsScene(const Package& package, const path& sceneFile, size_t expectedCount) {
    const auto scene = sceneWorldMeshes(sceneFile);
    // The loop below goes from the package to the scene, so a node the package has lost would show
    // only in this count.
    EXPECT_EQ(package.placed.size(), expectedCount) << package.contentXml;
    for (const PlacedGeometry& placed : package.placed) {
        SCOPED_TRACE(placed.name + " (" + placed.file + ")");
        auto it = scene.find(placed.name);
        ASSERT_NE(it, scene.end());
        const SceneMesh& want = it->second;
        // The loop indexes both lists by i, so unequal sizes must end the check here.
        ASSERT_EQ(placed.world.vertices.size(), want.vertices.size());
        double worst = 0.0;
        for (size_t i = 0; i < want.vertices.size(); ++i)
            worst = std::max(worst, distance(placed.world.vertices[i], want.vertices[i]));
        EXPECT_LT(worst, 1e-4) << package.contentXml;
        // The signed volume of a closed mesh is positive only when its triangles wind outward, so
        // a mirrored or inside-out box fails even with its vertices in place.
        EXPECT_GT(signedVolume(placed.world.vertices, placed.world.triangles), 0.0);
        EXPECT_LT(worstNormalAngle(placed.world), 1.0);
    }
}

struct ModeCase {
    const char* name;
    const char* option;
};
const ModeCase kModes[] = {{"separate", "--separate-objects"}, {"single", "--single-object"}};

TEST(PackagePlacement, RotatedScaledAndMovedInstancesRebuildToTheSceneInBothModes) {
    // Leg is a child of Chair, which makes six nodes with geometry. A Placement as used above has
    // no scale, so the factors of Large and Stretched must already be in the rebuilt vertices.
    const std::string nodes =
        R"({"name": "Plain", "object": "box"},)"
        R"({"name": "Turned", "object": "box", "transform": )" +
        json(rotation({1, 2, 3}, 0.7, {1, 1, 1}, {4, -5, 6})) + R"(},)" +
        R"({"name": "Large", "object": "box", "transform": )" +
        json(rotation({0, 1, 0}, -2.5, {2, 2, 2}, {-3, 1, 0.25})) + R"(},)" +
        R"({"name": "Stretched", "object": "box", "transform": )" +
        json(rotation({0, 0, 1}, 0.0, {1, 2, 3}, {0, 7, 0})) + R"(},)" +
        R"({"name": "Chair", "object": "box", "userProps": {"QVXPart": "Chair"}, "transform": )" +
        json(rotation({0, 0, 1}, 1.2, {1, 1, 1}, {2, 2, 0})) + R"(, "children": [)" +
        R"({"name": "Leg", "object": "box", "transform": )" +
        json(rotation({1, 1, 0}, 2.9, {1, 1, 1}, {2.5, 2, -1})) + R"(}]})";
    for (const ModeCase& mode : kModes) {
        SCOPED_TRACE(mode.name);
        // A new folder for each mode keeps the files of the first export out of the second
        // rebuild.
        qvxtest::TempDir dir;
        const path scene = dir / "scene.json";
        qvxtest::writeFile(scene, std::string("{\"objects\": {") + kBoxObject + "}, \"nodes\": [" + nodes + "]}");
        const Package package = exportAndRebuild(scene, dir.path(), {mode.option});
        expectRebuildsScene(package, scene, 6);
    }
}

}  // namespace
