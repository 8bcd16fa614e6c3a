// The up axis of each text format turned onto the host's z up: glTF and OBJ
// are y-up, COLLADA says so in <up_axis> (y-up when it does not), PLY and
// STL have no convention and keep their coordinates. Only node placements
// turn; meshes keep their object space.
#include "model_checks.h"

#include "host/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace {

using namespace modeltest;
using qvxtest::TempDir;
using qvxtest::writeFile;

// Two top nodes without meshes: "Up" at (0, 2, 0), a quarter turn about
// the file's up axis y (x to -z), and "Still" where the file leaves it.
const char* twoNodesGltf = R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "Up", "translation": [0, 2, 0], "rotation": [0, 0.70710678, 0, 0.70710678]},
            {"name": "Still"}]})";

std::string collada(const std::string& asset) {
    return R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset>)" +
           asset + R"(</asset>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene"><node id="Box" name="Box"><translate>1 2 3</translate></node></visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

const char* triangleObj = "o Tri\nv 1 2 3\nv 2 2 3\nv 1 3 3\nf 1 2 3\n";
const char* trianglePly =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "element face 1\nproperty list uchar int vertex_indices\nend_header\n1 2 3\n2 2 3\n1 3 3\n3 0 1 2\n";
const char* triangleStl =
    "solid tri\nfacet normal 0 0 1\nouter loop\nvertex 1 2 3\nvertex 2 2 3\nvertex 1 3 3\nendloop\n"
    "endfacet\nendsolid tri\n";

// The host's world transform of the node: its rows, the images of the
// object's x, y and z axes and the position.
struct UpAxisCase {
    const char* name;
    const char* file;
    std::string text;
    const char* nodePath;
    Point3 rows[4];
};

void PrintTo(const UpAxisCase& c, std::ostream* os) { *os << c.name; }

const Point3 kept[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
const Point3 turned[4] = {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 0, 0}};

UpAxisCase withRows(UpAxisCase c, const Point3 (&rows)[4]) {
    for (int i = 0; i < 4; ++i) c.rows[i] = rows[i];
    return c;
}

class UpAxis : public ::testing::TestWithParam<UpAxisCase> {};

TEST_P(UpAxis, NodePlacementInTheHostsZUp) {
    const UpAxisCase& c = GetParam();
    TempDir dir;
    writeFile(dir / c.file, c.text);
    auto scene = readModel(dir / c.file);
    ASSERT_TRUE(scene);
    INode* node = findNode(scene->root(), c.nodePath);
    ASSERT_TRUE(node) << ::testing::PrintToString(childNames(scene->root()));
    Matrix3 tm = node->GetObjTMAfterWSM(0);
    for (int row = 0; row < 4; ++row) expectRow(tm, row, c.rows[row]);
}

INSTANTIATE_TEST_SUITE_P(Formats, UpAxis,
                         ::testing::Values(
                             // The file's (0, 2, 0) is the host's (0, 0, 2); the turn about y is
                             // one about the host's z: the object's x, at the file's -z, is the host's y.
                             UpAxisCase{"gltf_moved_and_turned",
                                        "model.gltf",
                                        twoNodesGltf,
                                        "Up",
                                        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 2}}},
                             withRows({"gltf_in_place", "model.gltf", twoNodesGltf, "Still", {}}, turned),
                             withRows({"obj", "model.obj", triangleObj, "Tri", {}}, turned),
                             // A z-up COLLADA file keeps its coordinates.
                             UpAxisCase{"collada_z_up",
                                        "model.dae",
                                        collada("<up_axis>Z_UP</up_axis>"),
                                        "Box",
                                        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}}},
                             UpAxisCase{"collada_y_up",
                                        "model.dae",
                                        collada("<up_axis>Y_UP</up_axis>"),
                                        "Box",
                                        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, -3, 2}}},
                             // COLLADA's default is y up.
                             UpAxisCase{"collada_without_up_axis",
                                        "model.dae",
                                        collada(""),
                                        "Box",
                                        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {1, -3, 2}}},
                             // x up: the file's x is the host's z, its y the host's -x (the file's
                             // right is -y), its z the host's -y.
                             UpAxisCase{"collada_x_up",
                                        "model.dae",
                                        collada("<up_axis>X_UP</up_axis>"),
                                        "Box",
                                        {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {-2, -3, 1}}},
                             withRows({"ply", "tri.ply", trianglePly, "tri", {}}, kept),
                             withRows({"stl", "model.stl", triangleStl, "tri", {}}, kept)),
                         [](const auto& param) { return std::string(param.param.name); });

// The turn is the node's alone: an OBJ's vertices stay as stored, and the
// host places the vertex (1, 2, 3) at (1, -3, 2).
TEST(UpAxisObj, MeshesStayInObjectSpace) {
    TempDir dir;
    writeFile(dir / "model.obj", triangleObj);
    auto scene = readModel(dir / "model.obj");
    ASSERT_TRUE(scene);
    INode* tri = findNode(scene->root(), "Tri");
    ASSERT_TRUE(tri);
    Mesh& mesh = meshOf(tri);
    ASSERT_EQ(mesh.getNumVerts(), 3);
    EXPECT_EQ(mesh.getVert(0), Point3(1, 2, 3));
    Point3 world = mesh.getVert(0) * tri->GetObjTMAfterWSM(0);
    EXPECT_NEAR(world.x, 1, 1e-6f);
    EXPECT_NEAR(world.y, -3, 1e-6f);
    EXPECT_NEAR(world.z, 2, 1e-6f);
}

}  // namespace
