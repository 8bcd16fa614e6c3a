// The placement rule of packages, and the exporter's packages rebuilt by it.
#include "placement/rebuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>

using namespace placetest;
using qvxcheck::Placement;

namespace {

constexpr double kPi = std::numbers::pi;

void expectNear(Vec3 actual, Vec3 expected, double tolerance = 1e-12) {
    EXPECT_LT(distance(actual, expected), tolerance)
        << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != (" << expected.x << ", "
        << expected.y << ", " << expected.z << ")";
}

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
        p.position = {9, 9, 9};  // unchanged on failure
        EXPECT_EQ(qvxcheck::parsePlacement(c.position, c.axisAngle, p), c.ok)
            << '"' << c.position << "\" \"" << c.axisAngle << '"';
        const Placement& want = c.ok ? c.expected : Placement{{9, 9, 9}, {1, 0, 0}, 0};
        expectNear(p.position, want.position);
        expectNear(p.axis, want.axis);
        EXPECT_EQ(p.angle, want.angle);
    }
}

TEST(PlacePoint, TurnsRightHandedAboutTheWrittenAxisThenMoves) {
    const Placement quarterAboutZ{{10, 0, 0}, {0, 0, 1}, kPi / 2};
    expectNear(qvxcheck::placePoint(quarterAboutZ, {1, 0, 0}), {10, 1, 0});
    expectNear(qvxcheck::placeNormal(quarterAboutZ, {1, 0, 0}), {0, 1, 0});
    // A third of a turn about the diagonal carries x onto y, y onto z.
    const double third = 2 * kPi / 3, d = 1 / std::sqrt(3.0);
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
    expectNear(qvxcheck::placePoint(chain, {0, 0, 1}),
               qvxcheck::placePoint(part, qvxcheck::placePoint(component, {0, 0, 1})));
    expectNear(qvxcheck::placeNormal(chain, {0, 0, 1}), {0, -1, 0});
    expectNear(qvxcheck::placePoint(std::vector<Placement>{}, {1, 2, 3}), {1, 2, 3});
}

// The viewer draws with the chain's matrix; it must put every point where
// the chain does (a turned part within a turned and moved object), and an
// empty chain is the identity.
TEST(PlacementMatrix, MapsPointsAsTheChainPlacesThem) {
    const std::vector<Placement> chain{{{0, -0.2, 0.5}, {0, 0, 1}, 0.3},
                                       {{-1.1, 0, 0}, {0.6, 0, 0.8}, -1.5708},
                                       {{5, 5, 0}, {0, 0, -1}, 2.5}};
    const qvxcheck::Matrix34 matrix = qvxcheck::placementMatrix(chain);
    const auto& m = matrix.m;
    for (Vec3 v : {Vec3{0, 0, 0}, Vec3{1, 0, 0}, Vec3{0.225, -0.02, 0.45}, Vec3{-3, 7, 11}}) {
        const Vec3 mapped{m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3],
                          m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
                          m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
        expectNear(mapped, qvxcheck::placePoint(chain, v));
    }
    const qvxcheck::Matrix34 none = qvxcheck::placementMatrix(std::vector<Placement>{});
    const qvxcheck::Matrix34 identity;
    for (int i = 0; i < 12; ++i) EXPECT_EQ(none.m[i], identity.m[i]) << i;
}

// The rows of a host transform: the linear part m (applied to row vectors)
// scaled, then translated.
struct Transform {
    double m[3][3];
    Vec3 t;
};

Transform rotation(Vec3 axis, double angle, Vec3 scale = {1, 1, 1}, Vec3 t = {}) {
    Transform out{};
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
    s.precision(17);
    s << "[";
    for (int i = 0; i < 3; ++i) s << "[" << t.m[i][0] << "," << t.m[i][1] << "," << t.m[i][2] << "],";
    s << "[" << t.t.x << "," << t.t.y << "," << t.t.z << "]]";
    return s.str();
}

// a then b, as the host composes row-vector transforms (a * b).
Transform then(const Transform& a, const Transform& b) {
    Transform out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out.m[i][j] += a.m[i][k] * b.m[k][j];
    const double t[3] = {a.t.x, a.t.y, a.t.z};
    double r[3] = {b.t.x, b.t.y, b.t.z};
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[j] += t[k] * b.m[k][j];
    out.t = {r[0], r[1], r[2]};
    return out;
}

Transform scaling(Vec3 s) { return rotation({0, 0, 1}, 0.0, s); }
Transform moving(Vec3 t) { return rotation({0, 0, 1}, 0.0, {1, 1, 1}, t); }
Transform shearing(double xy, double xz) {
    Transform out = scaling({1, 1, 1});
    out.m[0][1] = xy;  // x moves y along
    out.m[0][2] = xz;
    return out;
}

std::string node(const std::string& name, const std::string& object, const Transform& world,
                 const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "object": ")" + object + R"(", "transform": )" + json(world) +
           (extra.empty() ? "" : ", " + extra) + "}";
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
    EXPECT_EQ(package.placed.size(), expectedCount) << package.contentXml;
    for (const PlacedGeometry& placed : package.placed) {
        SCOPED_TRACE(placed.name + " (" + placed.file + ")");
        auto it = scene.find(placed.name);
        ASSERT_NE(it, scene.end());
        const SceneMesh& want = it->second;
        ASSERT_EQ(placed.world.vertices.size(), want.vertices.size());
        double worst = 0.0;
        for (size_t i = 0; i < want.vertices.size(); ++i)
            worst = std::max(worst, distance(placed.world.vertices[i], want.vertices[i]));
        EXPECT_LT(worst, 1e-4) << package.contentXml;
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
        qvxtest::TempDir dir;
        const path scene = dir / "scene.json";
        qvxtest::writeFile(scene,
                           std::string("{\"objects\": {") + kBoxObject + "}, \"nodes\": [" + nodes + "]}");
        const Package package = exportAndRebuild(scene, dir.path(), {mode.option});
        expectRebuildsScene(package, scene, 6);
    }
}

// A tetrahedron whose faces each have their own three vertices with the
// face's normal given on the mesh, as glTF, FBX and COLLADA files give them:
// none of its faces is parallel to an axis, so a normal that does not follow
// the stretch shows.
const char* kTetraObject = R"("tetra": {"kind": "mesh", "mesh": {
  "vertices": [[0,0,0],[0,1,0],[1,0,0], [0,0,0],[1,0,0],[0,0,1], [0,0,0],[0,0,1],[0,1,0], [1,0,0],[0,1,0],[0,0,1]],
  "faces": [{"v":[0,1,2],"smooth":1},{"v":[3,4,5],"smooth":1},{"v":[6,7,8],"smooth":1},{"v":[9,10,11],"smooth":1}],
  "normals": {"0":[0,0,-1],"1":[0,0,-1],"2":[0,0,-1],"3":[0,-1,0],"4":[0,-1,0],"5":[0,-1,0],
              "6":[-1,0,0],"7":[-1,0,0],"8":[-1,0,0],
              "9":[0.57735,0.57735,0.57735],"10":[0.57735,0.57735,0.57735],"11":[0.57735,0.57735,0.57735]}}})";

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string sceneText(const std::string& nodes, const std::string& extra = "") {
    return std::string("{") + extra + "\"objects\": {" + kBoxObject + ", " + kTetraObject +
           "}, \"nodes\": [" + nodes + "]}";
}

struct SceneCase {
    const char* label;
    std::string nodes;
    size_t placed;
    std::string extra = "";  // more top-level keys, each followed by a comma
};

const Transform kMirrorX = scaling({-1, 1, 1});

std::vector<SceneCase> sceneCases() {
    const Transform helper = then(scaling({1, -1, 1}), moving({0, 4, 0}));
    const Transform parent = then(scaling({2, 1, 0.5}), rotation({0, 0, 1}, 0.6, {1, 1, 1}, {1, 2, 3}));
    const Transform child = then(rotation({1, 0, 0}, 0.9, {1, 1, 1}, {0, 1, 0}), parent);
    const Transform grandchild = then(rotation({0, 1, 1}, 0.4, {1, 3, 1}, {0.5, 0, 0}), child);
    const Transform top = rotation({0, 0, 1}, 0.3, {1.6, 0.9, 0.05}, {2, 1, 0.75});
    return {
        {"Mirrored",
         node("Widget", "box", then(kMirrorX, moving({9, -3, 1}))) + "," +
             node("Unmirrored", "box", moving({0, 0, 5})) + "," +
             node("MirroredTurned", "box",
                  then(then(kMirrorX, scaling({1, 2, 1})), rotation({1, 1, 0}, 0.8, {1, 1, 1}, {-4, 2, 0}))) +
             "," +
             node("TetraMirrored", "tetra",
                  then(scaling({-1, -1, -1}), rotation({0, 0, 1}, 2.0, {1, 1, 1}, {3, 3, 3}))) +
             "," + R"({"name": "Helper", "transform": )" + json(helper) + R"(, "children": [)" +
             node("UnderHelper", "box", then(moving({1, 1, 1}), helper)) + "]}",
         5},
        {"StretchedAndSheared",
         node("Sofa", "tetra", scaling({2, 1, 0.5})) + "," + R"({"name": "Parent", "transform": )" +
             json(parent) + R"(, "children": [)" +
             node("Child", "tetra", child,
                  R"("children": [)" + node("Grandchild", "tetra", grandchild) + "]") +
             "]}," + node("Sheared", "tetra", then(shearing(0.7, -0.3), moving({0, -6, 0}))),
         4},
        {"ScaledOwner",
         node("Table", "box", top,
              R"("userProps": {"QVXPart": "Table"}, "children": [)" +
                  node("Leg1", "box",
                       then(rotation({0, 0, 1}, 0.3, {0.05, 0.05, 0.7}, {0.1, 0.1, 0}), moving({2, 1, 0}))) +
                  "," +
                  node("Leg2", "tetra",
                       then(rotation({0, 0, 1}, -0.2, {0.05, 0.05, 0.7}, {1.4, 0.7, 0}), moving({2, 1, 0}))) +
                  "]") +
             "," +
             // A mirrored owner: its part is placed rigidly, its own
             // component and its child's carry the mirror.
             node(
                 "Bench", "tetra",
                 then(scaling({-3, 1, 0.5}), rotation({0, 0, 1}, 0.5, {1, 1, 1}, {-2, 4, 0})),
                 R"("userProps": {"QVXPart": "Bench"}, "children": [)" +
                     node("BenchLeg", "box",
                          then(scaling({-0.1, 0.1, 1}), rotation({0, 0, 1}, 0.5, {1, 1, 1}, {-2, 4.5, -1}))) +
                     "]"),
         5},
        {"CollidingNames",
         node("Door 1/2", "box", moving({0, 0, 0})) + "," + node("Door 1_2", "tetra", moving({2, 0, 0})) +
             "," +
             // Stretched, so that each writes a geometry of its own.
             node("Chair 1", "box", rotation({0, 0, 1}, 1.0, {1.5, 1.5, 1.5}, {4, 0, 0})) + "," +
             node("chair 1", "tetra", rotation({0, 0, 1}, 0.0, {2, 2, 2}, {6, 0, 0})),
         4},
        // Names too long for file names once "_geom.obj" is added: 83 CJK
        // characters are 249 bytes, and 247 ASCII characters.
        {"LongNames",
         node(repeated("\xe6\x9c\xa8", 83), "box", moving({0, 0, 0})) + "," +
             node(std::string(247, 'x'), "tetra", moving({3, 0, 0})) + "," +
             node(std::string(247, 'x') + "y", "tetra", rotation({0, 0, 1}, 0.0, {2, 2, 2}, {6, 0, 0})),
         3},
        {"UnitMultiplier",
         node("Crate", "box", rotation({1, 0, 0}, 0.5, {1, 1, 1}, {40, 0, 0})) + "," +
             node("Wedge", "tetra", scaling({100, 100, 100})),
         2, R"("units": {"type": 4, "multiplier": 2.5}, )"},
    };
}

// Each scene of the faults: every placed geometry lands on its node's world
// geometry, faces outward and has normals that agree with its faces.
TEST(PackagePlacement, ScenesOfTheFaultsRebuildToTheirWorldGeometryInBothModes) {
    for (const SceneCase& c : sceneCases())
        for (const ModeCase& mode : kModes) {
            SCOPED_TRACE(std::string(c.label) + ", " + mode.name);
            qvxtest::TempDir dir;
            const path scene = dir / "scene.json";
            qvxtest::writeFile(scene, sceneText(c.nodes, c.extra));
            const Package package = exportAndRebuild(scene, dir.path(), {mode.option});
            expectRebuildsScene(package, scene, c.placed);
        }
}

// Names that make one file name after the replacement of refused characters
// or ignoring case get files of their own; the archiver takes the package.
TEST(PackagePlacement, CollidingNamesGetFilesOfTheirOwn) {
    qvxtest::TempDir dir;
    const path scene = dir / "scene.json";
    const std::vector<SceneCase> cases = sceneCases();
    const auto colliding = std::find_if(cases.begin(), cases.end(), [](const SceneCase& c) {
        return std::string(c.label) == "CollidingNames";
    });
    ASSERT_NE(colliding, cases.end());
    qvxtest::writeFile(scene, sceneText(colliding->nodes));
    const Package package = exportAndRebuild(scene, dir.path(), {"--separate-objects"});
    std::set<std::string> folded;
    for (const std::string& entry : package.entries) {
        std::string upper = entry;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(folded.insert(upper).second) << entry;
    }
    EXPECT_THAT(package.entries, ::testing::IsSupersetOf({"Door 1_2_geom.obj", "Door 1_2_2_geom.obj",
                                                          "Chair 1_geom.obj", "chair 1_2_geom.obj"}));
    // Template and instance names stay as the nodes have them.
    EXPECT_THAT(package.contentXml, ::testing::HasSubstr(R"(name="Door 1/2")"));
    EXPECT_THAT(package.contentXml, ::testing::HasSubstr(R"(name="chair 1")"));
}

// Two nodes of one object with different materials get a geometry and MTL
// each; two with one material still share one.
TEST(PackagePlacement, InstancesWithOtherMaterialsGetTheirOwnGeometry) {
    const std::string materials = R"("materials": {"red": {"class": "standard", "diffuse": [1, 0, 0]},)"
                                  R"( "blue": {"class": "standard", "diffuse": [0, 0, 1]}}, )";
    const std::string nodes = node("Red1", "box", moving({0, 0, 0}), R"("material": "red")") + "," +
                              node("Blue", "box", moving({2, 0, 0}), R"("material": "blue")") + "," +
                              node("Red2", "box", moving({4, 0, 0}), R"("material": "red")");
    for (const ModeCase& mode : kModes) {
        SCOPED_TRACE(mode.name);
        qvxtest::TempDir dir;
        const path scene = dir / "scene.json";
        qvxtest::writeFile(scene, sceneText(nodes, materials));
        const Package package = exportAndRebuild(scene, dir.path(), {mode.option});
        expectRebuildsScene(package, scene, 3);
        std::map<std::string, std::string> fileOf;
        for (const PlacedGeometry& placed : package.placed) fileOf[placed.name] = placed.file;
        EXPECT_EQ(fileOf["Red1"], fileOf["Red2"]);
        EXPECT_NE(fileOf["Blue"], fileOf["Red1"]);
        for (const auto& [name, colour] :
             {std::pair<std::string, std::string>{"Red1", "Kd 1 0 0"}, {"Blue", "Kd 0 0 1"}}) {
            const std::string obj = fileOf[name];
            const std::string mtl =
                qvxtest::readFile(dir / "unpacked" / (obj.substr(0, obj.size() - 3) + "mtl"));
            EXPECT_THAT(mtl, ::testing::HasSubstr(colour)) << name;
        }
    }
}

}  // namespace

namespace {

// A model whose positions are not numbers (the OBJ reader takes "inf"): the
// package holds 0 in their place, readable by OBJ readers, and the log warns.
TEST(PackagePlacement, PositionsThatAreNotNumbersArriveAsZeroWithAWarning) {
    qvxtest::TempDir dir;
    const path model = dir / "broken.obj";
    qvxtest::writeFile(model, "o Tri\nv inf 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 -inf\nf 1 2 3\nf 2 4 3\n");
    const Package package = exportAndRebuild(model, dir.path(), {"--separate-objects"});
    ASSERT_EQ(package.placed.size(), 1u);
    for (const Vec3& v : package.placed[0].mesh.vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    for (const Vec3& n : package.placed[0].mesh.normals) EXPECT_LE(std::hypot(n.x, n.y, n.z), 1.0001);
    EXPECT_THAT(package.log,
                ::testing::HasSubstr("Warning: object Tri has 2 vertices whose positions are not "
                                     "numbers; they are written as 0.\n"));
}

}  // namespace
