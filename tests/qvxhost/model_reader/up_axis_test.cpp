// The up axis of each text format turned onto the host's z up: glTF and OBJ
// are y-up, COLLADA says so in <up_axis> (y-up when it does not), PLY and
// STL have no convention and keep their coordinates. The turn goes into the
// geometry, so that each object stands in its own frame as in the host's
// world; a node keeps only the turn the file gives it.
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
                                        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 2}}},
                             withRows({"gltf_in_place", "model.gltf", twoNodesGltf, "Still", {}}, kept),
                             withRows({"obj", "model.obj", triangleObj, "Tri", {}}, kept),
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
                                        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -3, 2}}},
                             // COLLADA's default is y up.
                             UpAxisCase{"collada_without_up_axis",
                                        "model.dae",
                                        collada(""),
                                        "Box",
                                        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -3, 2}}},
                             // x up: the file's x is the host's z, its y the host's -x (the file's
                             // right is -y), its z the host's -y.
                             UpAxisCase{"collada_x_up",
                                        "model.dae",
                                        collada("<up_axis>X_UP</up_axis>"),
                                        "Box",
                                        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-2, -3, 1}}},
                             withRows({"ply", "tri.ply", trianglePly, "tri", {}}, kept),
                             withRows({"stl", "model.stl", triangleStl, "tri", {}}, kept)),
                         [](const auto& param) { return std::string(param.param.name); });

// The turn is in the geometry: the OBJ's vertex (1, 2, 3) is the host's
// (1, -3, 2) in the object's own frame, and lands there in the world.
TEST(UpAxisObj, GeometryTakesTheTurn) {
    TempDir dir;
    writeFile(dir / "model.obj", triangleObj);
    auto scene = readModel(dir / "model.obj");
    ASSERT_TRUE(scene);
    INode* tri = findNode(scene->root(), "Tri");
    ASSERT_TRUE(tri);
    Mesh& mesh = meshOf(tri);
    ASSERT_EQ(mesh.getNumVerts(), 3);
    EXPECT_EQ(mesh.getVert(0), Point3(1, -3, 2));
    Point3 world = mesh.getVert(0) * tri->GetObjTMAfterWSM(0);
    EXPECT_EQ(world, Point3(1, -3, 2));
}

// glTF and COLLADA files of one object, shown twice: once as the file
// leaves it, once turned a quarter about its up axis, mirrored in x and
// scaled 2 along it. Its geometry stands up in the host's frame (its height,
// the file's y or z by its up axis, along the host's z), the two nodes keep
// sharing it, and each vertex lands where the file puts it.
struct FrameCase {
    const char* name;
    const char* file;
    std::string text;
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

// A wedge 1 wide, 2 deep and 3 high in the file's frame, given as the
// up axis says: y up (file's y is height) or z up.
std::string wedgeGltf() {
    std::string buffer;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 3.f, 0.f, 0.f, 0.f, -2.f})
        buffer.append(reinterpret_cast<const char*>(&f), sizeof f);
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "Plain", "mesh": 0, "translation": [5, 0, 0]},
            {"name": "Turned", "mesh": 0, "translation": [0, 1, 0], "rotation": [0, 0.70710678, 0, 0.70710678],
             "scale": [-2, 1, 1]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 4}]}],
  "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,)" +
           base64(buffer + std::string("\0\0\1\0\2\0\0\0\3\0\1\0", 12)) + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, -2], "max": [1, 3, 0]},
    {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}]
})";
}

std::string wedgeCollada(const char* upAxis, const char* positions, const char* turn) {
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="0.5"/><up_axis>)") +
           upAxis + R"(</up_axis></asset>
  <library_geometries><geometry id="wedge" name="wedge"><mesh>
    <source id="p"><float_array id="pa" count="12">)" +
           positions + R"(</float_array>
      <technique_common><accessor source="#pa" count="4" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="v"><input semantic="POSITION" source="#p"/></vertices>
    <triangles count="2"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2 0 3 1</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="Scene" name="Scene">
    <node id="Plain" name="Plain"><translate>5 0 0</translate><instance_geometry url="#wedge"/></node>
    <node id="Turned" name="Turned">)" +
           turn + R"(<scale>-2 1 1</scale><instance_geometry url="#wedge"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
}

class UprightFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(UprightFrame, GeometryStandsUpNodesKeepTheFilesTurnWorldUnchanged) {
    TempDir dir;
    writeFile(dir / GetParam().file, GetParam().text);
    auto scene = readModel(dir / GetParam().file);
    ASSERT_TRUE(scene);
    INode* plain = findNode(scene->root(), "Plain");
    INode* turned = findNode(scene->root(), "Turned");
    ASSERT_TRUE(plain && turned) << ::testing::PrintToString(childNames(scene->root()));
    EXPECT_EQ(plain->GetObjectRef(), turned->GetObjectRef());
    Mesh& mesh = meshOf(plain);
    ASSERT_EQ(mesh.getNumVerts(), 4);
    // The COLLADA files' unit is half a metre.
    const float unit = std::string(GetParam().file) == "model.dae" ? 0.5f : 1.0f;
    // The object's own frame: 1 along x, 2 deep along y, 3 high along z.
    const Point3 frame[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 3}, {0, 2, 0}};
    for (int v = 0; v < 4; ++v) EXPECT_EQ(mesh.getVert(v), frame[v]) << v;
    // The plain node is only moved: (5, 0, 0), as the file's x is the host's.
    const Matrix3 p = plain->GetObjTMAfterWSM(0);
    expectRow(p, 0, Point3(unit, 0.f, 0.f));
    expectRow(p, 1, Point3(0.f, unit, 0.f));
    expectRow(p, 2, Point3(0.f, 0.f, unit));
    expectRow(p, 3, Point3(5 * unit, 0.f, 0.f));
    // The turned node: a quarter about the host's z (the file's x to the
    // file's -z, the host's y), after the mirror and scale along x; moved 1
    // up.
    const Matrix3 t = turned->GetObjTMAfterWSM(0);
    expectRow(t, 0, Point3(0.f, -2 * unit, 0.f));
    expectRow(t, 1, Point3(-unit, 0.f, 0.f));
    expectRow(t, 2, Point3(0.f, 0.f, unit));
    expectRow(t, 3, Point3(0.f, 0.f, unit));
    // The top of the wedge is 3 up in the world for both.
    EXPECT_NEAR((mesh.getVert(2) * p).z, 3 * unit, 1e-5f);
    EXPECT_NEAR((mesh.getVert(2) * t).z, 4 * unit, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, UprightFrame,
    ::testing::Values(FrameCase{"gltf", "model.gltf", wedgeGltf()},
                      FrameCase{"collada_y_up", "model.dae",
                                wedgeCollada("Y_UP", "0 0 0 1 0 0 0 3 0 0 0 -2",
                                             "<translate>0 1 0</translate><rotate>0 1 0 90</rotate>")},
                      FrameCase{"collada_z_up", "model.dae",
                                wedgeCollada("Z_UP", "0 0 0 1 0 0 0 0 3 0 2 0",
                                             "<translate>0 0 1</translate><rotate>0 0 1 90</rotate>")}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
