// The export walk over scenes built in code: which nodes are exported, what
// their elements carry, and how failures of one node stay with that node.
#include "content/node_export.h"
#include "content_parts.h"
#include "geometry/geometry_writers.h"
#include "geometry/obj_writer.h"
#include "host/textfile.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using namespace qvxtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

Matrix3 rows(Point3 r0, Point3 r1, Point3 r2, Point3 t) { return Matrix3(r0, r1, r2, t); }
Matrix3 moved(float x, float y, float z) {
    return rows({1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {x, y, z});
}
Matrix3 scaled(float s, Point3 t) { return rows({s, 0.0f, 0.0f}, {0.0f, s, 0.0f}, {0.0f, 0.0f, s}, t); }

// The walk as the driver runs it without an archiver, from the parts it is
// handed: the frame, the two passes and the textures decided, then the walk
// over data/ with its log, and the description saved as the output file.
class WalkTest : public ::testing::Test {
protected:
    INode* mesh(INode* parent, const MCHAR* name, Object* object, const Matrix3& tm = Matrix3(1)) {
        INode* node = parent->AddChild(name);
        node->SetObject(object);
        node->SetObjTM(tm);
        return node;
    }
    INode* dummy(INode* parent, const MCHAR* name, const Matrix3& tm = Matrix3(1)) {
        return mesh(parent, name, scene.addObject(MakeDummyObject()), tm);
    }

    void run(int singleObject) {
        contenttest::ContentParts e;
        e.settings.singleObject = singleObject;
        e.settings.baseName = u"scene";
        e.settings.geometryThreads = 1;
        e.state.ip = &ip;
        fs::create_directories(out / "data");
        e.folder.workFolder = u16(out / "data") + u"/";
        e.log.logFileName = u16(out / "scene.qvx.log").c_str();
        e.log.logOpen = e.log.log.Open(e.log.logFileName, false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1);
        ASSERT_TRUE(e.log.logOpen);
        e.document.doc = std::make_unique<XmlDocument>();
        e.document.nextId = 1;
        createContentSkeleton(e);
        e.tables = instanceScene(e.settings, nameScene(e.settings, scene.root()), scene.root());
        e.decided = decideTextures(e.settings, e.folder.workFolder, e.tables.plannedGeometries);
        ContentBuild build = e;
        GeometryWriters writers(e.settings.geometryThreads);
        build.writers = &writers;
        exportNodeTree(build, scene.root());
        writers.finish();
        ASSERT_TRUE(saveDocument(u16(out / "scene.qvx").c_str(), *e.document.doc));
        e.log.log.Close();
        e.log.logOpen = false;
        exported = e.state.exportedCount;
        libraryObjects.clear();
        for (int i = 0; i < e.state.libraryNames.Count(); ++i)
            libraryObjects.push_back(u8(e.state.libraryNames[i]));
        content = readFile(out / "scene.qvx");
        log = readLines(out / "scene.qvx.log");
    }

    // The start tags of the elements of one kind, in document order.
    std::vector<std::string> elements(const std::string& kind) const {
        std::vector<std::string> found;
        std::regex tag("<" + kind + "( [^>]*?)?/?>");
        for (auto it = std::sregex_iterator(content.begin(), content.end(), tag);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1].str().empty() ? "" : (*it)[1].str().substr(1));
        return found;
    }

    TempDir out;
    Scene scene;
    Interface ip{scene};
    int exported = 0;
    std::vector<std::string> libraryObjects;  // the templates offered as library objects
    std::string content;
    std::vector<std::string> log;
};

// Whether a node is mirrored is its own world transform's say: the position
// is written as it is, and the mirrored node's file is mirrored itself.
TEST_F(WalkTest, MirroredNodesKeepTheirPositionAndMirrorTheirFiles) {
    Object* a = addBoxMesh(scene);
    Object* b = addTriangleMesh(scene);
    // A is mirrored by a negative uniform scale; B, its child, is placed
    // unmirrored in the world.
    INode* nodeA = mesh(scene.root(), u"A", a, scaled(-1.0f, {1.0f, 2.0f, 3.0f}));
    mesh(nodeA, u"B", b, moved(1.0f, 2.0f, 3.0f));
    run(0);
    EXPECT_THAT(elements("instance"), ElementsAre(R"(id="3" templateid="2" position="1 2 3")",
                                                  R"(id="6" templateid="5" position="1 2 3")"));
    std::string objA = readFile(out / "data" / "A_geom.obj");
    EXPECT_THAT(objA, HasSubstr("v 0 0 0\nv -1 0 0\nv -1 -1 0\n")) << "A's vertices are mirrored";
    std::string objB = readFile(out / "data" / "B_geom.obj");
    EXPECT_THAT(objB, HasSubstr("v 0 0 0\nv 1 0 0\nv 0 1 0\n")) << "B's are not";
    EXPECT_THAT(objB, HasSubstr("f 1//1 2//1 3//1\n"));
}

TEST_F(WalkTest, HiddenNodesAreNotExportedButTheirChildrenAre) {
    Object* box = addBoxMesh(scene);
    INode* hiddenLeaf = mesh(scene.root(), u"HiddenLeaf", addTriangleMesh(scene));
    hiddenLeaf->SetHidden(true);
    INode* hiddenParent = mesh(scene.root(), u"HiddenParent", box);
    hiddenParent->SetHidden(true);
    mesh(hiddenParent, u"Child", box, moved(0.0f, 0.0f, 4.0f));
    run(0);
    // The hidden parent came first with the shared object, so it names the template.
    EXPECT_THAT(elements("template"), ElementsAre(R"(id="2" name="HiddenParent" geometryid="1")"));
    EXPECT_THAT(elements("instance"), ElementsAre(R"(id="3" templateid="2" name="Child" position="0 0 4")"));
    EXPECT_FALSE(fs::exists(out / "data" / "HiddenLeaf_geom.obj"));
    EXPECT_EQ(exported, 1);
}

TEST_F(WalkTest, TransformAttributesOnlyWhenTheyMeanSomething) {
    Object* box = addBoxMesh(scene);
    mesh(scene.root(), u"Still", box);
    mesh(scene.root(), u"Computed", box, moved(0.0f, 0.0f, 0.0f));  // identity without its flags
    mesh(scene.root(), u"Moved", box, moved(1.5f, -2.0f, 0.000001f));
    mesh(scene.root(), u"Turned", box,
         rows({0.0f, 1.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}));
    run(0);
    EXPECT_THAT(elements("instance"),
                ElementsAre(R"(id="3" templateid="2")", R"(id="4" templateid="2" name="Computed")",
                            R"(id="5" templateid="2" name="Moved" position="1.5 -2 0")",
                            R"(id="6" templateid="2" name="Turned" axisangle="0 0 -1 -1.5708")"));
}

TEST_F(WalkTest, AGeometryThatFailedIsSkippedSilentlyLater) {
    auto empty = std::make_unique<TriObject>();
    empty->mesh.verts = {{0.0f, 0.0f, 0.0f}};
    Object* noFaces = scene.addObject(std::move(empty));
    mesh(scene.root(), u"First", noFaces);
    mesh(scene.root(), u"Second", noFaces, moved(1.0f, 0.0f, 0.0f));
    mesh(scene.root(), u"Good", addTriangleMesh(scene));
    run(0);
    EXPECT_THAT(log, ElementsAre("Skipped object First. Reason: object has no faces."));
    EXPECT_THAT(libraryObjects, ElementsAre("Good"));
    // The failed geometry still took its template's id.
    EXPECT_THAT(elements("geometry"), ElementsAre(R"(id="2" file="Good_geom.obj")"));
    EXPECT_THAT(elements("template"), ElementsAre(R"(id="3" name="Good" geometryid="2")"));
}

TEST_F(WalkTest, ConvertedCopiesAreDeletedAfterUse) {
    auto editable = std::make_unique<EditableObject>();
    editable->mesh.verts = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    editable->mesh.faces.resize(1);
    editable->mesh.faces[0].setVerts(0, 1, 2);
    Object* object = scene.addObject(std::move(editable));
    mesh(scene.root(), u"Editable", object);
    int before = TriObject::liveCount();
    run(0);
    EXPECT_EQ(exported, 1);
    EXPECT_EQ(TriObject::liveCount(), before);
}

TEST_F(WalkTest, AnErrorOfOneNodeIsLoggedUnderItsHostNameAndSiblingsGoOn) {
    Object* box = addBoxMesh(scene);
    INode* bad = mesh(scene.root(), u"Bad", addTriangleMesh(scene));
    bad->FailCall("GetMtl", "the material library is gone");
    mesh(bad, u"BadChild", addTriangleMesh(scene));
    INode* odd = mesh(scene.root(), u"Odd", addTriangleMesh(scene));
    odd->FailCall("GetMtl", "not a standard error", false);
    mesh(scene.root(), u"Good", box);
    run(0);
    EXPECT_THAT(log, ElementsAre("An error occured during conversion of object Bad. Details:",
                                 "the material library is gone",
                                 "An error occured during conversion of object Odd."));
    EXPECT_THAT(libraryObjects, ElementsAre("Good"));
    EXPECT_THAT(content, Not(HasSubstr("BadChild"))) << "the failed node's subtree is abandoned";
    EXPECT_EQ(exported, 1);
}

// ---------------------------------------------------------------- single object

TEST_F(WalkTest, NodesWithoutAPartJoinTheRootPart) {
    Object* box = addBoxMesh(scene);
    mesh(scene.root(), u"One", box);
    dummy(scene.root(), u"Group")->AddChild(u"Two")->SetObject(addTriangleMesh(scene));
    run(1);
    EXPECT_THAT(elements("template"),
                ElementsAre(R"(id="1" name="scene")",
                            R"(id="6" name="scene_part1" geometryid="5" componenttype="3")"));
    EXPECT_THAT(elements("component"), ElementsAre(R"(id="8" name="One" file="One_geom.obj")",
                                                   R"(id="11" name="Two" file="Two_geom.obj")"));
    EXPECT_EQ(exported, 2);
}

TEST_F(WalkTest, ANodeSharingAPartOwnersGeometryJoinsThatPart) {
    Object* box = addBoxMesh(scene);
    // The part's owner is a mesh with the property; a copy elsewhere in the
    // tree without the property shares its geometry record.
    INode* owner = mesh(scene.root(), u"Table", box, moved(1.0f, 0.0f, 0.0f));
    owner->SetUserPropString(u"QVXPart", u"TablePart");
    mesh(dummy(scene.root(), u"Elsewhere"), u"TableCopy", box, moved(3.0f, 0.0f, 0.0f));
    run(1);
    EXPECT_THAT(
        elements("template"),
        ElementsAre(R"(id="1" name="scene")", R"(id="6" name="TablePart" geometryid="5" componenttype="3")"));
    // The owner's own component sits at its part's origin; the copy two units on.
    EXPECT_THAT(elements("component"),
                ElementsAre(R"(id="8" name="Table" file="Table_geom.obj")",
                            R"(id="9" name="TableCopy" file="Table_geom.obj" position="2 0 0")"));
    // The part's instance lies in the scene template, which comes before the design.
    EXPECT_THAT(elements("instance"),
                ElementsAre(R"(id="7" templateid="6" position="1 0 0")", R"(id="2" templateid="1")"));
}

TEST_F(WalkTest, PartCounterIsSharedByTheRootPartAndUnreadableNames) {
    mesh(scene.root(), u"Loose", addTriangleMesh(scene));
    INode* group = dummy(scene.root(), u"Group");
    group->SetUnreadableUserProp(u"QVXPart");
    mesh(group, u"Inside", addBoxMesh(scene));
    INode* named = dummy(scene.root(), u"Named");
    named->SetUserPropString(u"QVXPart", u"");
    mesh(named, u"Third", addBoxMesh(scene));
    run(1);
    std::vector<std::string> names;
    for (const std::string& t : elements("template")) {
        std::smatch m;
        std::regex_search(t, m, std::regex(R"re(name="([^"]*)")re"));
        names.push_back(m[1]);
    }
    EXPECT_THAT(names, ElementsAre("scene", "scene_part1", "scene_part2", ""));
    EXPECT_THAT(log, ElementsAre());
    EXPECT_THAT(libraryObjects, ElementsAre("scene")) << "part names are not library objects";
}

// A part made later for the geometry of an ancestor takes the nodes that come
// after it: B makes a part of the box that A shows, so C2 (after B) joins it
// through A, while C1 (before B) had joined the root part.
TEST_F(WalkTest, APartMadeLaterForAnAncestorsGeometryTakesTheNodesAfterIt) {
    Object* box = addBoxMesh(scene);
    INode* a = mesh(scene.root(), u"A", box);
    mesh(a, u"C1", addTriangleMesh(scene));
    mesh(a, u"B", box)->SetUserPropString(u"QVXPart", u"BPart");
    mesh(a, u"C2", addTriangleMesh(scene));
    run(1);
    // Components lie under their part's geometry, the root part's first.
    std::vector<std::string> names;
    for (const std::string& c : elements("component")) names.push_back(c.substr(c.find("name=")));
    EXPECT_THAT(names, ElementsAre(HasSubstr("name=\"A\""), HasSubstr("name=\"C1\""), HasSubstr("name=\"B\""),
                                   HasSubstr("name=\"C2\"")));
    EXPECT_EQ(exported, 4);
}

// The walks hold no stack per level: a chain far deeper than any stack would
// take as recursion exports in both modes.
TEST_F(WalkTest, AChainOfAnyDepthExportsInBothModes) {
    INode* parent = scene.root();
    for (int i = 0; i < 100000; ++i) parent = dummy(parent, u"Link");
    mesh(parent, u"Leaf", addTriangleMesh(scene));
    for (int single : {1, 0}) {
        SCOPED_TRACE(single);
        run(single);
        EXPECT_EQ(exported, 1);
        EXPECT_THAT(content, HasSubstr("Leaf_geom.obj"));
    }
}

}  // namespace
