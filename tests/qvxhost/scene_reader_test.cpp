// The scene reader: what a scene file becomes in the host, and how a broken
// file is reported.
#include "qvxhost/scene_reader.h"
#include "support/support.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace qvxtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One faulty scene file and what its refusal must say. The message also holds the path of a
// temporary folder made for the run, so a case lists pieces of the message instead of the full
// text.
struct BrokenScene {
    // Becomes the last part of the test's name, so it must be unique in the table and use letters,
    // digits and underscores, which is what GoogleTest accepts there.
    std::string name;
    // The file's full text. It may be empty, as in EmptyFile, or hold bytes that are not UTF-8, as
    // in InvalidUtf8.
    std::string json;
    std::vector<std::string> fragments;  // all must appear in the message
};

// A mesh object "tri" of three vertices and one face, around which the mesh
// cases vary one key.
std::string triScene(const std::string& meshExtra, const std::string& faceExtra = "") {
    // Both extras are pasted in after a finished value, so one that isn't empty must begin with a
    // comma: a faceExtra of , "smooth": -1 makes the face {"v": [0,1,2], "smooth": -1}. The node
    // list stays empty, so a fault in the mesh has to be found although no node uses "tri".
    return R"({"objects": {"tri": {"kind": "mesh", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
        "faces": [{"v": [0,1,2])" +
           faceExtra + "}]" + meshExtra + R"(}}}, "nodes": []})";
}

// Changes the first match only, and from must occur in s: otherwise find gives npos and replace
// throws std::out_of_range. The calls below run while kBroken is being initialised, before main,
// so that exception would end the program without running a test. A change to the spacing in
// triScene can cause this.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    return s.replace(s.find(from), from.size(), to);
}

// Builds a chain of nodes, each the only child of the one before, the innermost with an empty
// list. One level gives {"nodes": [{"children": []}]}. A level adds a brace and a bracket, so the
// 1001 levels used below make 2004 nested brackets in the text, while the limit named in the
// message is 1000.
std::string deepNodes(int levels) {
    std::string s = R"({"nodes": [)";
    for (int i = 0; i < levels; ++i) s += R"({"children": [)";
    for (int i = 0; i < levels; ++i) s += "]}";
    return s + "]}";
}

// The expected fragments show two ways of naming a place. Faults in the text itself follow the
// file name as line and column, as in bad.json:2:, while faults in the content give a path through
// the document. In a path, plain names are joined by dots, and keys such as "my box" or "9" stand
// quoted in brackets. Several numbers lie just past a limit: vertex index 3 where the three
// vertices are 0 to 2, colour channel 256 where 255 is the largest, and 1001 levels where 1000 are
// allowed.
const BrokenScene kBroken[] = {
    {"SyntaxErrorHasLineAndColumn", "{\n  \"nodes\": [,]\n}", {"bad.json:2:", "syntax error"}},
    {"EmptyFile", "", {"bad.json:1:1:"}},
    {"InvalidUtf8", "{\"nodes\": [], \"file\": \"\xff\"}", {"bad.json:1:"}},
    {"NotAnObject", "[]", {"expected an object"}},
    {"MissingNodes", "{}", {"\"nodes\""}},
    {"UnknownTopKey", R"({"nodes": [], "colour": 1})", {"unknown key \"colour\""}},
    {"AllUnknownKeysNamed", R"({"nodes": [], "colour": 1, "size": 2})", {"\"colour\", \"size\""}},
    {"DuplicateKey",
     R"({"nodes": [], "objects": {"a": {"kind": "dummy"}, "a": {"kind": "light"}}})",
     {"objects: the key \"a\" is given twice"}},
    {"DuplicateKeyInsideAList",
     R"({"nodes": [{}, {"name": "a", "name": "b"}]})",
     {"nodes[1]: the key \"name\" is given twice"}},
    {"NodesNotAList", R"({"nodes": {}})", {"nodes: expected a list, found an object"}},
    {"NodeNameNotText", R"({"nodes": [{"name": 5}]})", {"nodes[0].name: expected a text"}},
    {"UnknownKeyInAChild",
     R"({"nodes": [{"children": [{"nmae": "x"}]}]})",
     {"nodes[0].children[0]: unknown key \"nmae\""}},
    {"TransformWithThreeRows",
     R"({"nodes": [{"children": [{}, {"transform": [[1,0,0],[0,1,0],[0,0,1]]}]}]})",
     {"nodes[0].children[1].transform: expected four rows"}},
    {"TransformEntryNotANumber",
     R"({"nodes": [{"transform": [[1,0,0],[0,1,"x"],[0,0,1],[0,0,0]]}]})",
     {"nodes[0].transform[1][2]: expected a number"}},
    {"NumberTooLargeForTheHost",
     R"({"nodes": [{"transform": [[1e39,0,0],[0,1,0],[0,0,1],[0,0,0]]}]})",
     {"nodes[0].transform[0][0]", "too large"}},
    {"HiddenNotABoolean", R"({"nodes": [{"hidden": 1}]})", {"nodes[0].hidden: expected true or false"}},
    {"WireColorChannelOutOfRange",
     R"({"nodes": [{"wireColor": [256, 0, 0]}]})",
     {"nodes[0].wireColor[0]", "out of range 0 to 255"}},
    {"UserPropNotText",
     R"({"nodes": [{"userProps": {"QVXPart": 3}}]})",
     {"nodes[0].userProps.QVXPart: expected a text"}},
    {"UnknownObject", R"({"nodes": [{"object": "nope"}]})", {"nodes[0].object: unknown object \"nope\""}},
    {"UnknownMaterial",
     R"({"nodes": [{"material": "nope"}]})",
     {"nodes[0].material: unknown material \"nope\""}},
    {"BadKind",
     R"({"objects": {"a": {"kind": "mesh2"}}, "nodes": []})",
     {"objects.a.kind: unknown kind \"mesh2\""}},
    {"MissingKind", R"({"objects": {"a": {}}, "nodes": []})", {"objects.a: the object has no \"kind\""}},
    {"MeshOnALight",
     R"({"objects": {"a": {"kind": "light", "mesh": {}}}, "nodes": []})",
     {"objects.a: unknown key \"mesh\""}},
    {"ObjectNameWithASpace",
     R"({"objects": {"my box": {"kind": 1}}, "nodes": []})",
     {"objects[\"my box\"].kind: expected a text"}},
    {"FaceIndexOutOfRange",
     replaced(triScene("", ""), "[0,1,2]", "[0,1,3]"),
     {"objects.tri.mesh.faces[0].v[2]", "face 0 of object \"tri\"", "3 vertices"}},
    {"NegativeFaceIndex",
     replaced(triScene(""), "[0,1,2]", "[-1,1,2]"),
     {"objects.tri.mesh.faces[0].v[0]", "vertex index -1", "face 0 of object \"tri\""}},
    {"FaceIndexNotWhole",
     replaced(triScene(""), "[0,1,2]", "[0,1.0,2]"),
     {"objects.tri.mesh.faces[0].v[1]: expected a whole number"}},
    {"FaceWithoutCorners",
     replaced(triScene(""), R"("v": [0,1,2])", R"("smooth": 1)"),
     {"objects.tri.mesh.faces[0]", "has no \"v\""}},
    {"SmoothingMaskNegative", triScene("", R"(, "smooth": -1)"), {"faces[0].smooth", "out of range"}},
    {"MaterialIdTooLarge", triScene("", R"(, "mtl": 65536)"), {"faces[0].mtl", "out of range"}},
    {"TextureFaceIndexOutOfRange",
     triScene(R"(, "tverts": [[0,0],[1,0]], "tfaces": [[0,1,2]])"),
     {"objects.tri.mesh.tfaces[0][2]", "texture vertex index 2", "face 0 of object \"tri\""}},
    {"TextureFacesWithoutTextureVertices",
     triScene(R"(, "tfaces": [[0,0,0]])"),
     {"mesh.tfaces[0][0]", "(it has 0 texture vertices)"}},
    {"TextureFaceCountDiffers",
     triScene(R"(, "tverts": [[0,0]], "tfaces": [[0,0,0],[0,0,0]])"),
     {"objects.tri.mesh.tfaces", "1 face and 2 texture faces"}},
    {"TextureVertexWithFourNumbers",
     triScene(R"(, "tverts": [[0,0,0,0]])"),
     {"mesh.tverts[0]", "two or three"}},
    {"NormalOfAMissingVertex",
     triScene(R"(, "normals": {"9": [0,0,1]})"),
     {"mesh.normals[\"9\"]", "vertex index 9", "object \"tri\""}},
    {"NormalKeyNotAnIndex", triScene(R"(, "normals": {"up": [0,0,1]})"), {"mesh.normals.up", "\"up\""}},
    {"UnknownMeshKey", triScene(R"(, "uvs": [])"), {"objects.tri.mesh: unknown key \"uvs\""}},
    {"BadMaterialClass",
     R"({"materials": {"m": {"class": "glass"}}, "nodes": []})",
     {"materials.m.class: unknown class \"glass\""}},
    {"Standard2HasNoMaps",
     R"({"materials": {"m": {"class": "standard2", "maps": {}}}, "nodes": []})",
     {"materials.m: unknown key \"maps\""}},
    {"ColourWithTwoNumbers",
     R"({"materials": {"m": {"class": "standard", "diffuse": [1, 0]}}, "nodes": []})",
     {"materials.m.diffuse: expected a colour"}},
    {"UnknownSlotMaterial",
     R"({"materials": {"set": {"class": "multi", "slots": ["set2", "glass"]},
        "set2": {"class": "other"}}, "nodes": []})",
     {"materials.set.slots[1]: unknown material \"glass\""}},
    {"MultiMaterialHoldingItself",
     R"({"materials": {"a": {"class": "multi", "slots": [null, "b"]},
        "b": {"class": "multi", "slots": ["a"]}}, "nodes": []})",
     {"materials.a.slots[1]", "contains itself"}},
    {"UnknownMapName",
     R"({"materials": {"m": {"class": "standard", "maps": {"bump": {"type": "bitmap"}}}}, "nodes": []})",
     {"materials.m.maps.bump: unknown map \"bump\""}},
    {"MapNumberTooLarge",
     R"({"materials": {"m": {"class": "standard", "maps": {"12": {"type": "bitmap"}}}}, "nodes": []})",
     {"materials.m.maps[\"12\"]: unknown map"}},
    {"MapGivenTwice",
     R"({"materials": {"m": {"class": "standard", "maps": {"diffuse": {"type": "bitmap"},
        "1": {"type": "procedural"}}}}, "nodes": []})",
     {"materials.m.maps", "map 1 is given twice"}},
    {"BadMapType",
     R"({"materials": {"m": {"class": "standard", "maps": {"diffuse": {"type": "noise"}}}}, "nodes": []})",
     {"materials.m.maps.diffuse.type: unknown map type \"noise\""}},
    {"FileOnAProceduralMap",
     R"({"materials": {"m": {"class": "standard", "maps": {"diffuse": {"type": "procedural", "file": "a.tga"}}}}, "nodes": []})",
     {"materials.m.maps.diffuse: unknown key \"file\""}},
    {"UnitTypeNotANumber",
     R"({"units": {"type": "metres"}, "nodes": []})",
     {"units.type: expected a whole number"}},
    {"AnimationStartNotWhole",
     R"({"animationStart": 1.5, "nodes": []})",
     {"animationStart: expected a whole number"}},
    {"TreeTooDeep", deepNodes(1001), {"nested deeper than 1000 levels"}},
    // A number is named as the file's parser holds it: a whole number too
    // large for 64 bits, or one written with an exponent, is a double.
    {"WholeNumberWrittenAsADouble",
     R"({"nodes": [{"wireColor": [1e2, 0, 0]}]})",
     {"nodes[0].wireColor[0]: expected a whole number, found the number 100.0"}},
    {"WholeNumberBeyond64Bits",
     R"({"animationStart": 18446744073709551616, "nodes": []})",
     {"animationStart: expected a whole number, found the number 1.8446744073709552e+19"}},
    {"LargestWholeNumber",
     R"({"animationStart": 18446744073709551615, "nodes": []})",
     {"animationStart: the number 18446744073709551615 is out of range -2147483648 to 2147483647"}},
    {"SmallestWholeNumber",
     R"({"animationStart": -9223372036854775808, "nodes": []})",
     {"animationStart: the number -9223372036854775808 is out of range -2147483648 to 2147483647"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenScene. Without it a failing case would be printed as the raw bytes of the struct, which
// has no output operator.
void PrintTo(const BrokenScene& scene, std::ostream* os) { *os << scene.name; }

// Holds nothing, because the parameter carries the case and the test body makes its own folder. No
// file is left over from one case to the next.
class BrokenScenes : public ::testing::TestWithParam<BrokenScene> {};

// Writes the case to a real file and reads it back through readSceneFile, so the reading of the
// file is tested along with the checks on its content. The checks are EXPECT, not ASSERT, so that
// one run shows a wrong result together with the message that came with it.
TEST_P(BrokenScenes, AreRefusedWithOneLineNamingFileAndPlace) {
    TempDir dir;
    writeFile(dir / "bad.json", GetParam().json);
    std::u16string error;
    EXPECT_EQ(readSceneFile(u16(dir / "bad.json"), &error), nullptr);
    std::string message = u8(error);
    // The path must appear as the caller gave it, folder included, and not just the file's own
    // name.
    EXPECT_THAT(message, HasSubstr((dir / "bad.json").string()));
    // Fragments are looked for one by one, so their order in the message is not checked, and a
    // missing one is reported separately.
    for (const auto& fragment : GetParam().fragments) EXPECT_THAT(message, HasSubstr(fragment));
    // The message must stay on one line even where the file has several, as in
    // SyntaxErrorHasLineAndColumn.
    EXPECT_THAT(message, Not(HasSubstr("\n")));
}

INSTANTIATE_TEST_SUITE_P(SceneReader, BrokenScenes, ::testing::ValuesIn(kBroken),
                         [](const auto& param) { return param.param.name; });

// The folder exists and only the file is absent, so the refusal comes from reading the file,
// before there is any text to parse.
TEST(SceneReader, AMissingFileIsNamed) {
    TempDir dir;
    std::u16string error;
    EXPECT_EQ(readSceneFile(u16(dir / "absent.json"), &error), nullptr);
    EXPECT_THAT(u8(error), HasSubstr((dir / "absent.json").string()));
    EXPECT_THAT(u8(error), HasSubstr("cannot read"));
}

// The reader itself reads only regular files, and never more than its
// limit, whatever a caller checked before: a pipe would keep it waiting.
TEST(SceneReader, APipeOrADeviceIsRefusedUnread) {
    // Opening a pipe for reading normally waits until someone opens it for writing, and /dev/zero
    // never comes to an end. A reader that tried to read either one could hang here instead of
    // failing.
    TempDir dir;
    // ASSERT, because without the pipe the loop would meet a missing file, which is refused in
    // other words.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0666), 0);
    for (const fs::path& file : {dir / "pipe.json", fs::path("/dev/zero")}) {
        std::u16string error;
        EXPECT_EQ(readSceneFile(u16(file), &error), nullptr) << file;
        // The message is compared whole: path, colon and reason, with no line or column, since no
        // text was read.
        EXPECT_EQ(u8(error), file.string() + ": not a regular file");
    }
}

// "nodes" is the one key a file must have, and an empty object is a full node. The values below
// are therefore what the reader fills in for keys left out.
TEST(SceneReader, TheSmallestSceneHasTheDefaults) {
    TempDir dir;
    writeFile(dir / "s.json", R"({"nodes": [{}]})");
    std::u16string error;
    auto scene = readSceneFile(u16(dir / "s.json"), &error);
    ASSERT_TRUE(scene) << u8(error);
    // A missing "file" leaves the name null, which FullScene can tell apart from a name that was
    // given.
    EXPECT_TRUE(scene->fileName.isNull());
    EXPECT_EQ(scene->unitType, 5);
    EXPECT_EQ(scene->unitMultiplier, 1.0f);
    EXPECT_EQ(scene->animationStart, 0);
    ASSERT_EQ(scene->root()->NumberOfChildren(), 1);
    INode* node = scene->root()->GetChildNode(0);
    EXPECT_EQ(std::u16string(node->GetName()), u"");
    EXPECT_EQ(node->GetWireColor(), RGB(128, 128, 128));
    EXPECT_EQ(node->GetMtl(), nullptr);
    EXPECT_FALSE(node->IsHidden());
}

// One scene using every part of the format, read once and checked through
// the host objects the exporter will see.
class FullScene : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The tests share one scene, so none of them may
    // change it, or the result would depend on the order they run in.
    static void SetUpTestSuite() {
        dir = new TempDir;
        // The tests find nodes by their position in "nodes", 0 for Box001 to 8 for Helper, so a
        // new node belongs at the end, and the count in NodesKeepTheirOrderAndParents must follow.
        // Some things are named twice on purpose: "box" by a node and its child, "glass" by a slot
        // and by a node. "set" names "wood" and "glass" before the file defines them, so the
        // reader can't depend on the order of the materials.
        writeFile(*dir / "scene.json", R"({
  "file": "room.max",
  "units": {"type": 0, "multiplier": 2.5},
  "animationStart": 160,
  "objects": {
    "box": {"kind": "mesh", "mesh": {
      "vertices": [[0,0,0], [1,0,0], [0,1,0], [1,1,0]],
      "faces": [{"v": [0,1,2], "smooth": 3, "mtl": 2, "hidden": true}, {"v": [1,3,2]}],
      "tverts": [[0,0], [1,0,0.5], [0,1]],
      "tfaces": [[0,1,2], [1,1,2]],
      "normals": {"3": [0,0,-1]}}},
    "copy": {"kind": "editable", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [{"v": [0,1,2]}]}},
    "curve": {"kind": "shape", "renderable": false},
    "helper": {"kind": "dummy"},
    "lamp": {"kind": "light"},
    "eye": {"kind": "camera"},
    "nothing": {"kind": "none"}
  },
  "materials": {
    "set": {"class": "multi", "slots": ["wood", null, "glass"]},
    "wood": {"class": "standard", "diffuse": [0.8, 0.6, 0.4], "opacity": 0.5, "selfIllumColorOn": true,
             "selfIllumColor": [1, 0, 0],
             "maps": {"diffuse": {"type": "bitmap", "file": "textures/wood.tga"},
                      "reflection": {"type": "bitmap", "file": "/abs/env.jpg", "enabled": false, "amount": 0.5},
                      "2": {"type": "procedural", "name": "Noise"}}},
    "glass": {"class": "standard2", "specularLevel": 0.7},
    "odd": {"class": "other"}
  },
  "nodes": [
    {"name": "Box001", "object": "box", "material": "set", "wireColor": [255, 0, 0],
     "transform": [[1,0,0], [0,1,0], [0,0,1], [10,0,0]],
     "userProps": {"QVXPart": "Chair", "Broken": null},
     "children": [{"name": "Box002", "object": "box", "hidden": true, "transform": [[1,0,0],[0,1,0],[0,0,1],[0,0,0]]}]},
    {"name": "Group"},
    {"name": "Group2"},
    {"name": "Copy", "object": "copy"},
    {"name": "Curve", "object": "curve"},
    {"name": "Lamp", "object": "lamp", "material": "odd"},
    {"name": "Eye", "object": "eye"},
    {"name": "Void", "object": "nothing"},
    {"name": "Helper", "object": "helper", "material": "glass"}
  ]
})");
        std::u16string error;
        // release hands ownership to the static pointer, and TearDownTestSuite deletes it. On
        // failure the pointer is null, and the next line reports the reader's message.
        scene = readSceneFile(u16(*dir / "scene.json"), &error).release();
        ASSERT_TRUE(scene) << u8(error);
    }
    // Deleting a null scene does nothing, so this also works when the set-up failed to read the
    // file.
    static void TearDownTestSuite() {
        delete scene;
        delete dir;
    }
    // Counts top-level nodes only. Box002 is reached through node(0)->GetChildNode(0).
    static INode* node(int i) { return scene->root()->GetChildNode(i); }
    // The object as the host evaluates it at time 0. It is null for a node whose object has the
    // kind "none", so callers must not follow the result unchecked for such a node.
    static Object* object(INode* n) { return n->EvalWorldState(0).obj; }

    // Static because GoogleTest makes a new fixture object for each test, while the folder and the
    // scene have to outlive them.
    static TempDir* dir;
    static Scene* scene;
};
TempDir* FullScene::dir = nullptr;
Scene* FullScene::scene = nullptr;

// The numbers differ from the defaults that TheSmallestSceneHasTheDefaults checks (5, 1 and 0), so
// a value the reader ignored would show up here.
TEST_F(FullScene, SceneSettings) {
    EXPECT_EQ(scene->fileName.str(), u"room.max");
    EXPECT_EQ(scene->unitType, 0);
    EXPECT_EQ(scene->unitMultiplier, 2.5f);
    EXPECT_EQ(scene->animationStart, 160);
    // The folder ends in a slash, so a relative file name can be appended to it directly.
    EXPECT_EQ(scene->folder.str(), u16(dir->path().string() + "/"));
}

TEST_F(FullScene, NodesKeepTheirOrderAndParents) {
    // Nine top-level nodes. The child Box002 is not counted, although the file holds ten nodes in
    // all.
    ASSERT_EQ(scene->root()->NumberOfChildren(), 9);
    EXPECT_EQ(std::u16string(node(0)->GetName()), u"Box001");
    EXPECT_EQ(std::u16string(node(8)->GetName()), u"Helper");
    ASSERT_EQ(node(0)->NumberOfChildren(), 1);
    INode* child = node(0)->GetChildNode(0);
    EXPECT_EQ(std::u16string(child->GetName()), u"Box002");
    EXPECT_EQ(child->GetParentNode(), node(0));
    // The parent of a top-level node is the scene's root, not null.
    EXPECT_EQ(node(0)->GetParentNode(), scene->root());
    // "hidden" belongs to the node that has it: the child is hidden and its parent isn't.
    EXPECT_TRUE(child->IsHidden());
    EXPECT_FALSE(node(0)->IsHidden());
}

// Compares addresses, not contents: two nodes that name "box" must give the same object, so a
// caller can recognise instances by pointer.
TEST_F(FullScene, InstancesShareTheVeryObject) {
    Object* box = object(node(0));
    EXPECT_EQ(object(node(0)->GetChildNode(0)), box);
    ASSERT_EQ(box->ClassID(), triObjectClassID);
    // A mesh object converts to itself, so the result is not a new object to be deleted. The
    // "editable" object in ObjectKinds does give a new one, so a caller has to compare the
    // pointers before freeing anything.
    EXPECT_EQ(box->ConvertToType(0, triObjectClassID), box);
}

TEST_F(FullScene, MeshContents) {
    // The cast relies on the object being a TriObject, which InstancesShareTheVeryObject checks
    // through its class ID.
    Mesh& mesh = static_cast<TriObject*>(object(node(0)))->mesh;
    ASSERT_EQ(mesh.getNumVerts(), 4);
    ASSERT_EQ(mesh.getNumFaces(), 2);
    EXPECT_EQ(mesh.faces[0].getVert(2), 2u);
    // "smooth" is a bit mask, not a number of a group: 3 is binary 11, so the face is in two
    // groups.
    EXPECT_EQ(mesh.faces[0].getSmGroup(), 3u);
    EXPECT_EQ(mesh.faces[0].getMatID(), 2);
    EXPECT_TRUE(mesh.faces[0].Hidden());
    // The second face gives only its corners, so these are the defaults: no smoothing group,
    // material 0, not hidden.
    EXPECT_EQ(mesh.faces[1].getSmGroup(), 0u);
    EXPECT_EQ(mesh.faces[1].getMatID(), 0);
    EXPECT_FALSE(mesh.faces[1].Hidden());
    // Texture vertices are a list of their own: three here, for a mesh of four vertices.
    ASSERT_EQ(mesh.getNumTVerts(), 3);
    EXPECT_EQ(mesh.tVerts[0], Point3(0, 0, 0)) << "w left out is 0";
    EXPECT_EQ(mesh.tVerts[1], Point3(1.0f, 0.0f, 0.5f));
    // There is one texture face for each mesh face, matched by position. Their corners may differ:
    // mesh face 1 is 1, 3, 2 and texture face 1 is 1, 1, 2.
    ASSERT_EQ(mesh.tvFace.size(), 2u);
    EXPECT_EQ(mesh.tvFace[1].getTVert(0), 1u);
    // Only the normals the file gives are stored, keyed by vertex index. The text key "3" has
    // become the number 3, and the other three vertices have no entry.
    ASSERT_EQ(mesh.specifiedNormals().size(), 1u);
    EXPECT_EQ(mesh.specifiedNormals().at(3), Point3(0, 0, -1));
}

TEST_F(FullScene, ObjectKinds) {
    Object* copy = object(node(3));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsRenderable());
    ASSERT_TRUE(copy->CanConvertToType(triObjectClassID));
    Object* converted = copy->ConvertToType(0, triObjectClassID);
    ASSERT_NE(converted, nullptr);
    EXPECT_NE(converted, copy) << "an editable object converts to a new copy";
    EXPECT_EQ(static_cast<TriObject*>(converted)->mesh.getNumFaces(), 1);
    // The conversion made this object for the caller, who has to get rid of it. The scene's own
    // object stays as it was.
    converted->DeleteThis();

    EXPECT_EQ(object(node(4))->SuperClassID(), SHAPE_CLASS_ID);
    EXPECT_FALSE(object(node(4))->IsRenderable()) << "renderable overrides the kind";
    // A shape can't be converted to a mesh, so a caller must ask before converting.
    EXPECT_FALSE(object(node(4))->CanConvertToType(triObjectClassID));
    EXPECT_EQ(object(node(5))->SuperClassID(), LIGHT_CLASS_ID);
    EXPECT_EQ(object(node(6))->SuperClassID(), CAMERA_CLASS_ID);
    // The kind "none" gives no object at all, unlike leaving "object" out, which gives a dummy.
    EXPECT_EQ(object(node(7)), nullptr) << "kind none";
    EXPECT_EQ(object(node(8))->SuperClassID(), HELPER_CLASS_ID);
    EXPECT_FALSE(object(node(8))->IsRenderable());
}

// A node that names no object still evaluates to one, a helper that isn't rendered. The two groups
// get separate dummies, so comparing pointers doesn't mistake them for instances of each other.
TEST_F(FullScene, NodesWithoutObjectAreDummiesOfTheirOwn) {
    Object* a = object(node(1));
    Object* b = object(node(2));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->SuperClassID(), HELPER_CLASS_ID);
    EXPECT_FALSE(a->IsRenderable());
    EXPECT_NE(a, b);
}

// The flags are a matrix's own claim to be an identity, kept apart from its numbers. Box002 spells
// out the identity in its rows and still has flags of 0, while node 1, which gives no transform,
// calls itself the identity.
TEST_F(FullScene, TransformsAndTheirIdentityFlags) {
    Matrix3 given = node(0)->GetObjTMAfterWSM(0);
    // The fourth row of "transform" is the translation.
    EXPECT_EQ(given.GetTrans(), Point3(10, 0, 0));
    EXPECT_EQ(given.GetRow(1), Point3(0, 1, 0));
    EXPECT_EQ(given.GetIdentFlags(), 0u);
    Matrix3 identityGiven = node(0)->GetChildNode(0)->GetObjTMAfterWSM(0);
    EXPECT_EQ(identityGiven.GetIdentFlags(), 0u) << "a given matrix promises nothing, even the identity";
    Matrix3 absent = node(1)->GetObjTMAfterWSM(0);
    EXPECT_TRUE(absent.IsIdentity());
    EXPECT_EQ(absent.GetRow(0), Point3(1, 0, 0));
}

TEST_F(FullScene, WireColourAndUserProperties) {
    // Red is the lowest byte of a colour, as in the RGB macro, so [255, 0, 0] becomes 0x0000FF and
    // not 0xFF0000.
    EXPECT_EQ(node(0)->GetWireColor(), DWORD(0x0000FF));
    MSTR value;
    ASSERT_TRUE(node(0)->GetUserPropString(MSTR(u"QVXPart"), value));
    EXPECT_EQ(value.str(), u"Chair");
    EXPECT_TRUE(node(0)->UserPropExists(u"Broken"));
    EXPECT_FALSE(node(0)->GetUserPropString(MSTR(u"Broken"), value)) << "null: exists, unreadable";
    EXPECT_FALSE(node(1)->UserPropExists(u"QVXPart"));
}

TEST_F(FullScene, MultiMaterialSlots) {
    Mtl* set = node(0)->GetMtl();
    ASSERT_NE(set, nullptr);
    ASSERT_TRUE(set->IsMultiMtl());
    EXPECT_EQ(set->ClassID(), MULTI_CLASS_ID);
    // A null slot counts and keeps its place, so "glass" stays at index 2.
    ASSERT_EQ(set->NumSubMtls(), 3);
    EXPECT_EQ(set->GetSubMtl(0)->GetName().str(), u"wood");
    EXPECT_EQ(set->GetSubMtl(1), nullptr);
    EXPECT_EQ(set->GetSubMtl(2)->ClassID(), STDMAT2_CLASS_ID);
    EXPECT_EQ(set->GetSubMtl(2), node(8)->GetMtl()) << "one material, however often named";
}

TEST_F(FullScene, StandardMaterialAndItsMaps) {
    // The cast relies on slot 0 holding "wood", whose class is "standard".
    auto* wood = static_cast<StdMat*>(node(0)->GetMtl()->GetSubMtl(0));
    EXPECT_EQ(wood->ClassID(), DMTL_CLASS_ID);
    EXPECT_EQ(wood->GetDiffuse(0), Color(0.8f, 0.6f, 0.4f));
    EXPECT_EQ(wood->GetAmbient(0), Color(0.2f, 0.2f, 0.2f)) << "left out: the host's default";
    EXPECT_EQ(wood->GetOpacity(0), 0.5f);
    EXPECT_TRUE(wood->GetSelfIllumColorOn());
    EXPECT_EQ(wood->GetSelfIllumColor(), Color(1, 0, 0));

    Texmap* diffuse = wood->GetSubTexmap(ID_DI);
    ASSERT_NE(diffuse, nullptr);
    ASSERT_EQ(diffuse->ClassID(), BMTEX_CLASS_ID);
    EXPECT_EQ(std::u16string(static_cast<BitmapTex*>(diffuse)->GetMapName()),
              u16(dir->path().string() + "/textures/wood.tga"))
        << "relative names are resolved against the scene file's folder";
    // "diffuse" gives neither "enabled" nor "amount", so these are the defaults: on, at full
    // strength.
    EXPECT_TRUE(wood->MapEnabled(ID_DI));
    EXPECT_EQ(wood->GetTexmapAmt(ID_DI, 0), 1.0f);

    Texmap* reflection = wood->GetSubTexmap(ID_RL);
    ASSERT_NE(reflection, nullptr);
    // A name that is already absolute is kept as written, without the scene's folder in front.
    EXPECT_EQ(std::u16string(static_cast<BitmapTex*>(reflection)->GetMapName()), u"/abs/env.jpg");
    // A map that is switched off is still in its slot with its amount, so a caller must ask
    // MapEnabled as well as look for the map.
    EXPECT_FALSE(wood->MapEnabled(ID_RL));
    EXPECT_EQ(wood->GetTexmapAmt(ID_RL, 0), 0.5f);

    // The file gives this map under the key "2", not by name, and it has to land in the slot
    // ID_SP.
    Texmap* byNumber = wood->GetSubTexmap(ID_SP);
    ASSERT_NE(byNumber, nullptr);
    EXPECT_EQ(byNumber->ClassID(), PROCEDURAL_TEX_CLASS_ID);
    EXPECT_EQ(byNumber->GetName().str(), u"Noise");
    EXPECT_EQ(wood->GetSubTexmap(0), nullptr);
}

TEST_F(FullScene, OtherClassesCarryNoMaps) {
    auto* glass = static_cast<StdMat*>(node(8)->GetMtl());
    EXPECT_EQ(glass->GetShinStr(0), 0.7f);
    // A "standard2" material reports no map slots at all, in line with the refusal of its "maps"
    // key in Standard2HasNoMaps.
    EXPECT_EQ(glass->NumSubTexmaps(), 0);
    EXPECT_EQ(node(5)->GetMtl()->ClassID(), OTHER_MTL_CLASS_ID);
}

TEST(SceneReader, ASceneNamedRelativelyResolvesMapsToAbsoluteNames) {
    // The export runs tools in other folders, so a map's name must not
    // depend on the current folder.
    TempDir dir;
    fs::create_directory(dir / "sub");
    writeFile(dir / "sub" / "s.json", R"({"materials": {"m": {"class": "standard",
        "maps": {"diffuse": {"type": "bitmap", "file": "t.tga"}}}}, "nodes": [{"material": "m"}]})");
    // The current folder belongs to the whole process. It is put back right after the read, before
    // an ASSERT can leave the test and before the temporary folder goes away.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    std::u16string error;
    auto scene = readSceneFile(u"sub/s.json", &error);
    fs::current_path(before);
    ASSERT_TRUE(scene) << u8(error);
    auto* mtl = static_cast<StdMat*>(scene->root()->GetChildNode(0)->GetMtl());
    auto* map = static_cast<BitmapTex*>(mtl->GetSubTexmap(ID_DI));
    // By now the current folder is the old one again. The expected name holds both the temporary
    // folder and "sub", so the reader must have joined the current folder with the folder part of
    // the name it was given.
    EXPECT_EQ(std::u16string(map->GetMapName()), u16(dir.path().string() + "/sub/t.tga"));
}

// Checks only that the example is accepted and has at least one top-level node, so its content can
// change without touching this test.
TEST(SceneReader, TheBundledExampleReads) {
    std::u16string error;
    auto scene = readSceneFile(u16(std::string(QVX_SOURCE_DIR) + "/examples/living-room.json"), &error);
    ASSERT_TRUE(scene) << u8(error);
    EXPECT_GT(scene->root()->NumberOfChildren(), 0);
}

}  // namespace
