// Models in the text formats, written here as files and read back through
// the host scene: glTF with an inline buffer, OBJ with MTL, COLLADA, PLY, STL.
#include "model_checks.h"

#include "host/mtl.h"
#include "host/object.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace modeltest;
using qvxtest::TempDir;
using qvxtest::writeFile;
using ::testing::ElementsAre;

template <class T>
void append(std::string& buffer, std::initializer_list<T> values) {
    // The bytes go in as the machine stores them, which matches glTF's little-endian buffers on a
    // little-endian machine. Naming T at the call makes literals such as 0 and 1 four-byte floats
    // instead of ints.
    for (T v : values) buffer.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// A dining set: a group "Set" (a part) holding two seats that show one mesh
// of two primitives (a textured, normal-carrying triangle and a quad), a
// lamp of one primitive, a camera and a light.
std::string diningGltf() {
    // The number before each colon is the block's byte offset, which the bufferViews below repeat
    // by hand. Changing the length of one block therefore means moving the offsets after it, here
    // and in the JSON; only the total, 164 bytes, is computed.
    std::string buffer;
    append<float>(buffer, {0, 0, 0, 1, 0, 0, 0, 1, 0});           // 0: triangle positions, 36
    append<float>(buffer, {0, 0, 1, 0, 0, 1, 0, 0, 1});           // 36: normals, 36
    append<float>(buffer, {0, 0, 1, 0, 0, 1});                    // 72: uvs, 24
    // Three indices take 6 bytes. The fourth value only fills the block to 8, so that the floats
    // after it start at 104, a multiple of four; the view and the accessor leave it out.
    append<unsigned short>(buffer, {0, 1, 2, 0});                 // 96: indices (padded), 8
    append<float>(buffer, {0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1});  // 104: quad positions, 48
    append<unsigned short>(buffer, {0, 1, 2, 0, 2, 3});           // 152: quad indices, 12
    // Seat1 and Seat2 both name mesh 0, while the lamp's mesh 1 reuses the quad's accessors and
    // material, so the tests can tell a shared mesh from an equal one. Paint has an alpha of 0.5
    // but no alphaMode, which in glTF means opaque. The quad carries neither normals nor texture
    // coordinates, unlike the triangle beside it in mesh 0.
    return R"({
  "asset": {"version": "2.0"},
  "scene": 0,
  "scenes": [{"nodes": [0, 3, 4, 5]}],
  "extensionsUsed": ["KHR_lights_punctual"],
  "extensions": {"KHR_lights_punctual": {"lights": [{"type": "point", "color": [1, 1, 1], "intensity": 2}]}},
  "nodes": [
    {"name": "Set", "translation": [10, 0, 0], "children": [1, 2],
     "extras": {"QVXPart": "Chair", "legs": 4, "style": {"wood": "oak"}}},
    {"name": "Seat1", "mesh": 0, "translation": [1, 2, 3]},
    {"name": "Seat2", "mesh": 0, "rotation": [0, 0, 0.70710678, 0.70710678], "scale": [2, 2, 2]},
    {"name": "Lamp", "mesh": 1},
    {"name": "Cam", "camera": 0},
    {"name": "Bulb", "extensions": {"KHR_lights_punctual": {"light": 0}}}
  ],
  "cameras": [{"type": "perspective", "perspective": {"yfov": 0.8, "znear": 0.1}}],
  "meshes": [
    {"primitives": [
      {"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0},
      {"attributes": {"POSITION": 4}, "indices": 5, "material": 1}]},
    {"primitives": [{"attributes": {"POSITION": 4}, "indices": 5, "material": 1}]}
  ],
  "materials": [
    {"name": "wood", "emissiveFactor": [0.2, 0.1, 0], "alphaMode": "BLEND",
     "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.4, 0.3, 0.8], "baseColorTexture": {"index": 0}}},
    {"name": "paint", "pbrMetallicRoughness": {"baseColorFactor": [0, 0, 1, 0.5]}}
  ],
  "textures": [{"source": 0}],
  "images": [{"uri": "tex/wood.png"}],
  "buffers": [{"byteLength": )" +
           std::to_string(buffer.size()) + R"(, "uri": "data:application/octet-stream;base64,)" +
           base64(buffer) + R"("}],
  "bufferViews": [
    {"buffer": 0, "byteOffset": 0, "byteLength": 36},
    {"buffer": 0, "byteOffset": 36, "byteLength": 36},
    {"buffer": 0, "byteOffset": 72, "byteLength": 24},
    {"buffer": 0, "byteOffset": 96, "byteLength": 6},
    {"buffer": 0, "byteOffset": 104, "byteLength": 48},
    {"buffer": 0, "byteOffset": 152, "byteLength": 12}
  ],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
    {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"},
    {"bufferView": 4, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 1], "max": [1, 1, 1]},
    {"bufferView": 5, "componentType": 5123, "count": 6, "type": "SCALAR"}
  ]
})";
}

// Writes the dining set to a fresh folder and reads it anew for each test, so a test may rely on
// the tree without regard to what another one did. The tests start from root and look nodes up by
// name.
class GltfModel : public ::testing::Test {
protected:
    void SetUp() override {
        qvxtest::fs::create_directories(dir / "tex");
        // The reader has to find a file at the path the glTF gives, but its content plays no part,
        // so plain text will do.
        writeFile(dir / "tex/wood.png", "not decoded by the reader");
        writeFile(dir / "model.gltf", diningGltf());
        scene = readModel(dir / "model.gltf");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use root
        // without checking it.
        ASSERT_TRUE(scene);
        root = scene->root();
    }
    // Members are destroyed in reverse order, so the scene goes before the folder it was read
    // from. The root pointer is borrowed from the scene and is valid only as long as that lives.
    TempDir dir;
    std::unique_ptr<Scene> scene;
    INode* root = nullptr;
};

TEST_F(GltfModel, KeepsTheNodeTreeWithNames) {
    // ElementsAre also checks the order, which is that of the scene's node list 0, 3, 4, 5. The
    // seats must not show up here, since they are children of Set.
    EXPECT_THAT(childNames(root), ElementsAre("Set", "Lamp", "Cam", "Bulb"));
    EXPECT_THAT(childNames(findNode(root, "Set")), ElementsAre("Seat1", "Seat2"));
    EXPECT_EQ(qvxtest::u8(scene->fileName.str()), "model.gltf");
    // Appending an empty name gives the path a trailing separator, and path comparison counts it:
    // the scene's folder is expected to end in one.
    EXPECT_EQ(qvxtest::fs::path(qvxtest::u8(scene->folder.str())), dir.path() / "");
}

// World transforms of the y-up file in the host's z-up frame: the file's
// (x, y, z) is the host's (x, -z, y), and a node keeps only the turn the
// file gives it.
TEST_F(GltfModel, ComposesWorldTransformsAsRowVectorMatrices) {
    Matrix3 seat1 = findNode(root, "Set/Seat1")->GetObjTMAfterWSM(0);
    expectRow(seat1, 0, {1, 0, 0});
    expectRow(seat1, 1, {0, 1, 0});
    // Row 3 is the position. The file's offsets add up to (10 + 1, 2, 3) = (11, 2, 3), and (x, -z,
    // y) makes that (11, -3, 2).
    expectRow(seat1, 3, {11, -3, 2});
    // A quarter turn about the file's z (x to y) is one about the host's -y
    // (x to z); the scale of 2 stays in the rows.
    Matrix3 seat2 = findNode(root, "Set/Seat2")->GetObjTMAfterWSM(0);
    // Host x is the file's x, which the turn takes to the file's y, the host's z; doubled, that is
    // (0, 0, 2).
    expectRow(seat2, 0, {0, 0, 2});
    // Host y lies along the axis of the turn, so it is only scaled.
    expectRow(seat2, 1, {0, 2, 0});
    // Host z is the file's y, which the turn takes to -x.
    expectRow(seat2, 2, {-2, 0, 0});
    // Seat2 has no translation of its own, so this is the group's alone.
    expectRow(seat2, 3, {10, 0, 0});
    // A node that the file leaves in place stays so.
    Matrix3 lamp = findNode(root, "Lamp")->GetObjTMAfterWSM(0);
    expectRow(lamp, 0, {1, 0, 0});
    expectRow(lamp, 1, {0, 1, 0});
    expectRow(lamp, 2, {0, 0, 1});
    expectRow(lamp, 3, {0, 0, 0});
}

TEST_F(GltfModel, NodesOfOneMeshShareOneObject) {
    Object* seat1 = findNode(root, "Set/Seat1")->GetObjectRef();
    ASSERT_NE(seat1, nullptr);
    // Pointers are compared, not contents: equal copies of the mesh would fail here.
    EXPECT_EQ(seat1, findNode(root, "Set/Seat2")->GetObjectRef());
    EXPECT_NE(seat1, findNode(root, "Lamp")->GetObjectRef());
    // A group without a mesh still has an object, of the helper kind, so GetObjectRef can be
    // followed without a null check here.
    EXPECT_EQ(findNode(root, "Set")->GetObjectRef()->SuperClassID(), HELPER_CLASS_ID);
    EXPECT_EQ(findNode(root, "Cam")->GetObjectRef()->SuperClassID(), CAMERA_CLASS_ID);
    EXPECT_EQ(findNode(root, "Bulb")->GetObjectRef()->SuperClassID(), LIGHT_CLASS_ID);
}

TEST_F(GltfModel, PrimitivesBecomeMaterialIdsUnderAMultiMaterial) {
    INode* seat = findNode(root, "Set/Seat1");
    Mesh& mesh = meshOf(seat);
    // The triangle gives one face and the quad's six indices give two, on 3 + 4 = 7 vertices. The
    // primitives are joined into one mesh in file order, so face 0 is the triangle and faces 1 and
    // 2 are the quad.
    ASSERT_EQ(mesh.getNumFaces(), 3);
    EXPECT_EQ(mesh.getNumVerts(), 7);
    EXPECT_EQ(mesh.faces[0].getMatID(), 0);
    EXPECT_EQ(mesh.faces[1].getMatID(), 1);
    EXPECT_EQ(mesh.faces[2].getMatID(), 1);
    // A face's material ID picks the slot of the multi-material, so IDs 0 and 1 above have to
    // agree with wood and paint below. The assertions come first because the slots are
    // dereferenced.
    ASSERT_TRUE(seat->GetMtl() && seat->GetMtl()->IsMultiMtl());
    ASSERT_EQ(seat->GetMtl()->NumSubMtls(), 2);
    EXPECT_EQ(qvxtest::u8(seat->GetMtl()->GetSubMtl(0)->GetName().str()), "wood");
    EXPECT_EQ(qvxtest::u8(seat->GetMtl()->GetSubMtl(1)->GetName().str()), "paint");
    // Both seats point to the same multi-material, as they do to the same object.
    EXPECT_EQ(seat->GetMtl(), findNode(root, "Set/Seat2")->GetMtl());
    // One mesh alone takes its material directly: the lamp's is the seats' second slot.
    EXPECT_EQ(findNode(root, "Lamp")->GetMtl(), seat->GetMtl()->GetSubMtl(1));
}

TEST_F(GltfModel, MaterialColoursAndTheResolvedTexture) {
    StdMat* wood = standard(findNode(root, "Set/Seat1")->GetMtl()->GetSubMtl(0));
    ASSERT_TRUE(wood);
    EXPECT_NEAR(wood->diffuse.r, 0.5f, 1e-6f);
    EXPECT_NEAR(wood->diffuse.b, 0.3f, 1e-6f);
    // Here the alpha of baseColorFactor counts, because wood asks for BLEND.
    EXPECT_NEAR(wood->opacity, 0.8f, 1e-6f);
    EXPECT_TRUE(wood->selfIllumColorOn);
    EXPECT_EQ(wood->selfIllumColor, Color(0.2f, 0.1f, 0.0f));
    // The file says "tex/wood.png"; the map has to hold the full path, resolved against the
    // model's folder since no texture folder is given.
    EXPECT_EQ(mapFile(wood, ID_DI), (dir / "tex/wood.png").string());
    EXPECT_FLOAT_EQ(mapAmount(wood, ID_DI), 1.0f);
    EXPECT_TRUE(wood->MapEnabled(ID_DI));
    StdMat* paint = standard(findNode(root, "Lamp")->GetMtl());
    ASSERT_TRUE(paint);
    EXPECT_FALSE(paint->selfIllumColorOn);  // black emission is none
    EXPECT_FLOAT_EQ(paint->opacity, 1.0f);  // opaque by default: its alpha does not count
    // mapFile also returns an empty string for a material of another class; the assertion on paint
    // rules that out, so this does mean that there is no bitmap.
    EXPECT_EQ(mapFile(paint, ID_DI), "");
}

TEST_F(GltfModel, GivenNormalsAreSpecifiedOthersSmooth) {
    Mesh& seat = meshOf(findNode(root, "Set/Seat1"));
    const auto& normals = seat.specifiedNormals();
    // Only the triangle brings normals, so there are three for a mesh of seven vertices. They come
    // first because its primitive does.
    ASSERT_EQ(normals.size(), 3u);
    // The file's +z, in the host's frame.
    for (int v = 0; v < 3; ++v) EXPECT_EQ(normals.at(v), Point3(0, -1, 0)) << v;
    // Smoothing group 0 leaves the triangle to its specified normals, while the quad's faces get
    // group 1 and are smoothed by the host.
    EXPECT_EQ(seat.faces[0].getSmGroup(), 0u);
    EXPECT_EQ(seat.faces[1].getSmGroup(), 1u);
    Mesh& lamp = meshOf(findNode(root, "Lamp"));
    EXPECT_TRUE(lamp.specifiedNormals().empty());
    for (const Face& f : lamp.faces) EXPECT_EQ(f.getSmGroup(), 1u);
}

TEST_F(GltfModel, TextureCoordinatesOfChannelZero) {
    Mesh& seat = meshOf(findNode(root, "Set/Seat1"));
    // The quad has no texture coordinates, yet the mesh keeps one entry per vertex, seven in all,
    // and one texture face per face. Faces of both primitives can then be indexed alike.
    ASSERT_EQ(seat.getNumTVerts(), seat.getNumVerts());
    ASSERT_EQ(seat.tvFace.size(), seat.faces.size());
    // glTF counts v from the top of the image, the host from the bottom.
    EXPECT_EQ(seat.tVerts[seat.tvFace[0].getTVert(1)], Point3(1, 1, 0));
    // The file's (0, 1) becomes (0, 1 - 1) = (0, 0).
    EXPECT_EQ(seat.tVerts[seat.tvFace[0].getTVert(2)], Point3(0, 0, 0));
    // Without a primitive that has coordinates the mesh gets no texture vertices at all, rather
    // than seven or four zeros.
    EXPECT_EQ(meshOf(findNode(root, "Lamp")).getNumTVerts(), 0);
}

TEST_F(GltfModel, ExtrasBecomeUserPropertiesAndUnitsAreMetres) {
    INode* set = findNode(root, "Set");
    EXPECT_EQ(prop(set, "QVXPart"), "Chair");
    // The values arrive as text, so the JSON number 4 reads "4", and the keys of a nested object
    // are joined with a dot.
    EXPECT_EQ(prop(set, "legs"), "4");
    EXPECT_EQ(prop(set, "style.wood"), "oak");
    // A child does not take over its parent's properties. UserPropExists is asked because prop
    // returns an empty string both for an absent property and for an empty one.
    EXPECT_FALSE(findNode(root, "Set/Seat1")->UserPropExists(u"QVXPart"));
    EXPECT_EQ(scene->unitType, 5);
}

// An OBJ with two objects: a table whose faces switch material, and a lamp.
TEST(ObjModel, ObjectsMaterialsAndATexturePathFromAnotherMachine) {
    TempDir dir;
    // The MTL names this texture by an absolute Windows path. The file exists only beside the
    // model, so the reader has to fall back on the bare file name in the model's folder.
    writeFile(dir / "wood.tga", "tga");
    writeFile(dir / "model.mtl",
              "newmtl wood\nKa 0.1 0.1 0.1\nKd 0.8 0.6 0.4\nKs 0.5 0.5 0.5\nNs 128\nKe 0.3 0 0\n"
              "d 0.5\nmap_Kd C:\\textures\\wood.tga\n"
              "newmtl paint\nKd 0 0 1\n");
    // OBJ numbers vertices through the whole file, so the lamp's face starts at 5, after the
    // table's four. The table changes material between its two faces, and the lamp has no normals.
    writeFile(dir / "model.obj",
              "mtllib model.mtl\no Table\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
              "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
              "usemtl wood\nf 1/1/1 2/2/1 3/3/1\nusemtl paint\nf 1/1/1 3/3/1 4/4/1\n"
              "o Lamp\nv 0 0 2\nv 1 0 2\nv 0 1 2\nusemtl paint\nf 5 6 7\n");
    auto scene = readModel(dir / "model.obj");
    ASSERT_TRUE(scene);
    EXPECT_THAT(childNames(scene->root()), ElementsAre("Table", "Lamp"));
    INode* table = findNode(scene->root(), "Table");
    Mesh& mesh = meshOf(table);
    ASSERT_EQ(mesh.getNumFaces(), 2);
    // The IDs follow the order in which the table uses its materials: wood, then paint.
    EXPECT_EQ(mesh.faces[0].getMatID(), 0);
    EXPECT_EQ(mesh.faces[1].getMatID(), 1);
    // Both faces of the table name a normal, so no vertex goes without one. Comparing with the
    // vertex count keeps the check independent of how many corners were joined.
    EXPECT_EQ(mesh.specifiedNormals().size(), size_t(mesh.getNumVerts()));
    ASSERT_TRUE(table->GetMtl() && table->GetMtl()->IsMultiMtl());
    StdMat* wood = standard(table->GetMtl()->GetSubMtl(0));
    ASSERT_TRUE(wood);
    EXPECT_EQ(wood->ambient, Color(0.1f, 0.1f, 0.1f));
    EXPECT_EQ(wood->specular, Color(0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(wood->specularLevel, 1.0f);
    EXPECT_NEAR(wood->glossiness, 0.5f, 1e-6f);  // Ns 128 is glossiness 0.5
    EXPECT_FLOAT_EQ(wood->opacity, 0.5f);
    EXPECT_TRUE(wood->selfIllumColorOn);
    EXPECT_EQ(wood->selfIllumColor, Color(0.3f, 0.0f, 0.0f));
    EXPECT_EQ(mapFile(wood, ID_DI), (dir / "wood.tga").string());
    INode* lamp = findNode(scene->root(), "Lamp");
    // With one material the node gets it directly, and it is the very object in the table's second
    // slot, not a copy.
    EXPECT_EQ(lamp->GetMtl(), table->GetMtl()->GetSubMtl(1));
    // The lamp's face names no normals and so falls back to smoothing, as the glTF quad does.
    for (const Face& f : meshOf(lamp).faces) EXPECT_EQ(f.getSmGroup(), 1u);
    EXPECT_EQ(scene->unitType, 5);
}

// A COLLADA 1.4.1 file of the libraries given, showing the visual scene
// "Scene", read into a host scene.
std::unique_ptr<Scene> readCollada(const TempDir& dir, const std::string& libraries) {
    // The libraries go in before the scene element, and they have to define a visual scene with
    // the id "Scene", which that element points to. The file name is fixed, so a second call with
    // the same folder would overwrite the first model.
    writeFile(dir / "model.dae",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
              "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n" +
                  libraries + "  <scene><instance_visual_scene url=\"#Scene\"/></scene>\n</COLLADA>\n");
    return readModel(dir / "model.dae");
}

// COLLADA in centimetres, z up: the reader scales the scene to metres and
// keeps the file's axes; nodes are named by their names, not their ids; two
// nodes instancing one geometry share an object.
TEST(ColladaModel, UnitScaledTreeWithInstancesAndTexture) {
    TempDir dir;
    writeFile(dir / "wood.png", "png");
    // The texture is reached in steps: the diffuse entry names the sampler "samp", that names the
    // surface "surf", that names the image "woodImage", and only the image names wood.png. The
    // second node has the id "node-B" but the name "B", so a lookup by id would show. Lengths are
    // in centimetres, with an edge of 100 for the triangle.
    auto scene =
        readCollada(dir, R"(  <asset><unit name="centimeter" meter="0.01"/><up_axis>Z_UP</up_axis></asset>
  <library_images><image id="woodImage"><init_from>wood.png</init_from></image></library_images>
  <library_effects>
    <effect id="woodEffect"><profile_COMMON>
      <newparam sid="surf"><surface type="2D"><init_from>woodImage</init_from></surface></newparam>
      <newparam sid="samp"><sampler2D><source>surf</source></sampler2D></newparam>
      <technique sid="common"><phong>
        <diffuse><texture texture="samp" texcoord="uv"/></diffuse>
        <specular><color>0.5 0.5 0.5 1</color></specular>
        <shininess><float>128</float></shininess>
      </phong></technique>
    </profile_COMMON></effect>
  </library_effects>
  <library_materials><material id="wood" name="wood"><instance_effect url="#woodEffect"/></material></library_materials>
  <library_geometries>
    <geometry id="tri" name="tri"><mesh>
      <source id="pos"><float_array id="posArray" count="9">0 0 0 100 0 0 0 100 0</float_array>
        <technique_common><accessor source="#posArray" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="verts"><input semantic="POSITION" source="#pos"/></vertices>
      <triangles count="1" material="woodSymbol"><input semantic="VERTEX" source="#verts" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene">
      <node id="Group" name="Group"><translate>100 0 0</translate>
        <node id="A" name="A"><instance_geometry url="#tri"><bind_material><technique_common>
          <instance_material symbol="woodSymbol" target="#wood"/></technique_common></bind_material></instance_geometry></node>
        <node id="node-B" name="B"><translate>0 0 50</translate><instance_geometry url="#tri"><bind_material><technique_common>
          <instance_material symbol="woodSymbol" target="#wood"/></technique_common></bind_material></instance_geometry></node>
      </node>
    </visual_scene>
  </library_visual_scenes>
)");
    ASSERT_TRUE(scene);
    EXPECT_THAT(childNames(scene->root()), ElementsAre("Group"));
    EXPECT_THAT(childNames(findNode(scene->root(), "Group")), ElementsAre("A", "B"));
    INode* a = findNode(scene->root(), "Group/A");
    INode* b = findNode(scene->root(), "Group/B");
    // One object is shared although the two nodes bind the material separately.
    EXPECT_EQ(a->GetObjectRef(), b->GetObjectRef());
    Matrix3 tm = b->GetObjTMAfterWSM(0);
    // The change of unit shows up in the node's matrix: 0.01 on each axis.
    expectRow(tm, 0, {0.01f, 0.0f, 0.0f});
    expectRow(tm, 1, {0.0f, 0.01f, 0.0f});
    expectRow(tm, 2, {0.0f, 0.0f, 0.01f});
    // The group's 100 and B's own 50 add up to (100, 0, 50), which times 0.01 is (1, 0, 0.5). Z is
    // up in the file already, so no axes are swapped.
    expectRow(tm, 3, {1.0f, 0.0f, 0.5f});
    EXPECT_EQ(scene->unitType, 5);
    // The geometry has a single material, so the node holds it without a multi-material around it.
    StdMat* wood = standard(a->GetMtl());
    ASSERT_TRUE(wood);
    EXPECT_EQ(mapFile(wood, ID_DI), (dir / "wood.png").string());
    // A shininess of 128 gives 0.5, just as Ns 128 does for OBJ.
    EXPECT_NEAR(wood->glossiness, 0.5f, 1e-6f);
}

// Assimp shows a COLLADA scene without geometry as a skeleton mesh of its
// own making; the host has only the file's nodes.
TEST(ColladaModel, NodesWithoutGeometryGetNoMadeUpMesh) {
    TempDir dir;
    // The one node has a position but no geometry, so there is nothing in the file to build a mesh
    // from.
    auto scene = readCollada(dir, R"(  <asset><up_axis>Z_UP</up_axis></asset>
  <library_visual_scenes>
    <visual_scene id="Scene" name="Scene"><node id="Box" name="Box"><translate>1 2 3</translate></node></visual_scene>
  </library_visual_scenes>
)");
    ASSERT_TRUE(scene);
    // The exact list would also catch an additional node made for a skeleton.
    EXPECT_THAT(childNames(scene->root()), ElementsAre("Box"));
    INode* box = findNode(scene->root(), "Box");
    ASSERT_TRUE(box);
    // The node is kept and shown as a helper, as a glTF group is; a made-up mesh would give it
    // another class.
    EXPECT_EQ(box->GetObjectRef()->SuperClassID(), HELPER_CLASS_ID);
}

// Single-mesh formats: one node named after the file (PLY, binary STL) or
// the solid (text STL); the normals they carry are specified on the host mesh.
struct SingleMeshCase {
    // The extension tells the format, and for PLY and binary STL the rest of the name becomes the
    // node's name.
    const char* file;
    std::string text;
    const char* nodePath;
};

// One triangle (0,0,0) (1,0,0) (0,1,0) facing +z, in the binary layout: an
// 80-byte header, a count, 50 bytes per facet (normal, corners, attribute).
std::string binaryStl() {
    std::string bytes(80, ' ');
    // The text is exactly 15 characters long, so the header stays at 80 bytes. It must not begin
    // with "solid", the word that opens a text STL.
    bytes.replace(0, 15, "binary, no name");
    auto put = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    const std::uint32_t count = 1;
    put(&count, 4);
    // The normal comes first, then the three corners: 12 floats are 48 bytes, and the 2 bytes of
    // the attribute make 50. The whole file has 80 + 4 + 50 = 134 bytes, which has to fit the
    // count of 1. Writing the fields one by one avoids the padding a struct could add.
    const float numbers[12] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
    put(numbers, sizeof numbers);
    const std::uint16_t attribute = 0;
    put(&attribute, 2);
    return bytes;
}

// GoogleTest finds this by the parameter's type and prints the file name when a case fails, in
// place of the raw bytes of the struct.
void PrintTo(const SingleMeshCase& c, std::ostream* os) { *os << c.file; }

class SingleMeshModel : public ::testing::TestWithParam<SingleMeshCase> {};

// The three formats describe the same triangle, so one set of expectations serves them all and
// only the node's name differs.
TEST_P(SingleMeshModel, OneNodeWithSpecifiedNormals) {
    TempDir dir;
    writeFile(dir / GetParam().file, GetParam().text);
    auto scene = readModel(dir / GetParam().file);
    ASSERT_TRUE(scene);
    INode* node = findNode(scene->root(), GetParam().nodePath);
    // On failure the names that do exist are printed, which shows what the reader called the node
    // instead.
    ASSERT_TRUE(node) << ::testing::PrintToString(childNames(scene->root()));
    Mesh& mesh = meshOf(node);
    ASSERT_EQ(mesh.getNumFaces(), 1);
    EXPECT_EQ(mesh.getNumVerts(), 3);
    // The corner is looked up through the face, so the check does not depend on the order in which
    // the vertices are stored.
    EXPECT_EQ(mesh.getVert(int(mesh.faces[0].getVert(1))), Point3(1, 0, 0));
    ASSERT_EQ(mesh.specifiedNormals().size(), 3u);
    // The normal stays +z: these files are taken in their own axes, without the turn a glTF file
    // gets.
    EXPECT_EQ(mesh.specifiedNormals().at(0), Point3(0, 0, 1));
    EXPECT_EQ(scene->unitType, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SingleMeshModel,
    ::testing::Values(
        SingleMeshCase{"part.ply",
                       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nproperty float nx\nproperty float ny\nproperty float nz\n"
                       "element face 1\nproperty list uchar int vertex_indices\nend_header\n"
                       "0 0 0 0 0 1\n1 0 0 0 0 1\n0 1 0 0 0 1\n3 0 1 2\n",
                       "part"},
        SingleMeshCase{"model.stl",
                       "solid bracket\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\n"
                       "vertex 0 1 0\nendloop\nendfacet\nendsolid bracket\n",
                       "bracket"},
        SingleMeshCase{"bracket.stl", binaryStl(), "bracket"}),
    [](const auto& param) {
        // The test is named after the extension: "ply", "stl" and "stlBinary". Two cases share
        // .stl and GoogleTest refuses duplicate names, so the binary one, at index 2, gets a
        // suffix; the index has to follow if the cases are reordered. The file name needs a dot,
        // as strchr would otherwise return null.
        return std::string(std::strchr(param.param.file, '.') + 1) + (param.index == 2 ? "Binary" : "");
    });

// Names and paths beyond ASCII travel as UTF-16 through the host scene.
TEST(ObjModel, NamesAndPathsBeyondAscii) {
    TempDir dir;
    // Folder, model, material library, object and texture path are all affected by the umlauts, so
    // a wrong conversion at one step makes a check below fail or the read itself.
    qvxtest::fs::path folder = dir / "möbel";
    qvxtest::fs::create_directories(folder);
    writeFile(folder / "holz.png", "png");
    writeFile(folder / "stühle.mtl", "newmtl eiche\nKd 1 1 1\nmap_Kd holz.png\n");
    writeFile(folder / "stühle.obj",
              "mtllib stühle.mtl\no Stühl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl eiche\nf 1 2 3\n");
    auto scene = readModel(folder / "stühle.obj");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->fileName.str(), u"stühle.obj");
    // The child is taken by position so that its UTF-16 name can be compared directly, without the
    // conversion to UTF-8 that findNode makes.
    INode* chair = scene->root()->GetChildNode(0);
    EXPECT_EQ(std::u16string(chair->GetName()), u"Stühl");
    EXPECT_EQ(mapFile(chair->GetMtl(), ID_DI), (folder / "holz.png").string());
}

}  // namespace

// The host program joins identical vertices itself, in place of Assimp's
// joining step, whose copy of every vertex cost more than a gigabyte on a
// model of millions of triangles. It must join exactly as that step does:
// the same vertices, in the same order, the faces pointing at the same ones.
// Assimp with its own step, on the same file, is the reference.
TEST(JoinedVertices, AsAssimpsOwnJoiningStep) {
    // The cases cover exact duplicates, seams, and differences near the tolerance. In the first,
    // stored vertices 3 and 4 repeat 0 and 2, so six become four and the second face, 3 4 5, has
    // to point at 0 2 3. The expected results are not written down for the other cases either:
    // they come from Assimp at run time.
    struct Case {
        const char* label;
        const char* file;
        std::string text;
    } cases[] = {
        // PLY, since its geometry stays in the frame it is stored in; each
        // vertex: position, normal, texture coordinates.
        {"corners shared by faces", "quad.ply",
         "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
         "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n1 1 0 0 0 1 1 1\n0 0 0 0 0 1 0 0\n1 1 0 0 0 1 1 1\n"
         "0 1 0 0 0 1 0 1\n3 0 1 2\n3 3 4 5\n"},
        {"one position, different texture coordinates or normals", "seams.ply",
         "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
         "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 0 0 0 0 1 0.5 0.5\n1 0 0 0 1 0 1 0\n"
         "0 1 0 0 0 1 0 1\n3 0 1 2\n3 3 5 4\n"},
        {"texture coordinates and normals within the tolerance", "close.ply",
         "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
         "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0 0 0 0 0 1 0.000001 0\n1 0 0 0 0.000001 1 1 0\n"
         "0 1 0 0 0 1 0 1\n3 0 1 2\n3 3 5 4\n"},
        {"positions within the tolerance, hashed apart", "near.ply",
         "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
         "property float nx\nproperty float ny\nproperty float nz\nproperty float s\nproperty float t\n"
         "element face 2\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0 0 0 1 0 0\n1 0 0 0 0 1 1 0\n0 1 0 0 0 1 0 1\n0.000001 0 0 0 0 1 0 0\n1 0.0001 0 0 0 1 1 0\n"
         "0 1 0 0 0 1 0 1\n3 0 1 2\n3 3 4 5\n"},
        {"negative zero, a polygon, a vertex no face uses", "solid.ply",
         "ply\nformat ascii 1.0\nelement vertex 7\nproperty float x\nproperty float y\nproperty float z\n"
         "element face 3\nproperty list uchar int vertex_indices\nend_header\n"
         "0 0 0\n1 0 0\n1 1 0\n-0 0 0\n0 1 0\n5 5 5\n1 1 0\n3 0 1 2\n4 3 2 4 0\n3 6 4 1\n"},
    };
    for (const Case& c : cases) {
        // Adds the label to failures inside the loop, including those that readModel reports.
        SCOPED_TRACE(c.label);
        TempDir dir;
        writeFile(dir / c.file, c.text);
        // The importer owns the scene it returns, so it has to outlive the reference mesh taken
        // from it below.
        Assimp::Importer importer;
        // Triangulating turns the four-cornered polygon of the last case into triangles, so faces
        // can be compared by three corners. Sorting by primitive type leaves these files, which
        // hold only faces, as one mesh.
        const aiScene* ai = importer.ReadFile((dir / c.file).string(),
                                              aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                  aiProcess_SortByPType | aiProcess_ValidateDataStructure);
        ASSERT_TRUE(ai && ai->mNumMeshes == 1) << importer.GetErrorString();
        const aiMesh& reference = *ai->mMeshes[0];
        auto scene = readModel(dir / c.file);
        ASSERT_TRUE(scene);
        ASSERT_EQ(scene->root()->NumberOfChildren(), 1);
        Mesh& mesh = meshOf(scene->root()->GetChildNode(0));
        // The counts are asserted because the loops index the host mesh by the reference's
        // numbers.
        ASSERT_EQ(mesh.getNumVerts(), int(reference.mNumVertices));
        for (unsigned v = 0; v < reference.mNumVertices; ++v) {
            const aiVector3D& p = reference.mVertices[v];
            // The comparison is exact even where the joining has a tolerance: of two close
            // vertices the same one has to survive, in the same place.
            EXPECT_EQ(mesh.getVert(int(v)), Point3(p.x, p.y, p.z)) << "vertex " << v;
        }
        ASSERT_EQ(mesh.getNumFaces(), int(reference.mNumFaces));
        for (unsigned f = 0; f < reference.mNumFaces; ++f)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(mesh.faces[f].getVert(k), reference.mFaces[f].mIndices[k]) << "face " << f;
        // The last case stores no texture coordinates and skips this. For the others a texture
        // vertex has to sit at the same index as its vertex, since both are looked up with v.
        if (reference.HasTextureCoords(0)) {
            ASSERT_EQ(mesh.getNumTVerts(), int(reference.mNumVertices));
            for (unsigned v = 0; v < reference.mNumVertices; ++v)
                EXPECT_EQ(mesh.tVerts[v].x, reference.mTextureCoords[0][v].x) << "texture vertex " << v;
        }
    }
}
