// The OBJ writer: whole files for small meshes, names, groups, stretch and
// mirroring, the skip reasons, and a read-back by Assimp.
#include "geometry/line_writer.h"
#include "geometry/obj_writer.h"

#include "geometry/geometry_writers.h"

#include "geometry_fixture.h"
#include "host/matrix3.h"
#include "host/mtl.h"
#include "platform/winuser.h"

#if !defined(_WIN32)
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif
#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <limits>
#include <numbers>

using namespace geomtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ObjWriterTest : public GeometryTest {
protected:
    // One visible face with the vertex indices 1, 2, 3, the texture-vertex
    // indices 0, 1, 0 and the -y normal, fourth in the chains' order after the
    // +x, -x and +z normals of three hidden faces.
    TriObject* fixtureMesh() {
        TriObject* object = addMesh();
        Mesh& m = object->mesh;
        m.verts = {{5, 5, 5}, {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}};
        m.faces = {face(1, 2, 4), face(1, 4, 3), face(1, 3, 4), face(1, 2, 3)};
        for (int f = 0; f < 3; ++f) m.faces[size_t(f)].SetHide(true);
        m.tVerts = {{0.25f, 0.75f, 0.0f}, {0.5f, 0.5f, 0.0f}};
        m.tvFace.resize(4);
        m.tvFace[3].setTVerts(0, 1, 0);
        return object;
    }
    // A box whose faces carry the material ids 0, 1, 2, 5, 0, 2 (by side).
    TriObject* multiIdBox() {
        TriObject* box = addBoxMesh(scene, 2.0f);
        const MtlID ids[6] = {0, 1, 2, 5, 0, 2};
        for (size_t f = 0; f < box->mesh.faces.size(); ++f) box->mesh.faces[f].setMatID(ids[f / 2]);
        return box;
    }
    std::vector<std::string> lines(const std::string& name) { return readLines(work / name); }
    std::vector<std::string> linesStartingWith(const std::string& name, const std::string& prefix) {
        std::vector<std::string> out;
        for (const std::string& l : lines(name))
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(ObjWriterTest, WritesTheWholeFixture) {
    INode* node = addNode(u"Tri", fixtureMesh());
    node->SetWireColor(RGB(255, 0, 0));
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    EXPECT_EQ(name.str(), u"Tri_geom.obj");
    EXPECT_EQ(file("Tri_geom.obj"),
              "mtllib Tri_geom.mtl\n"
              "v 5 5 5\nv 0 0 0\nv 1 0 0\nv 0 0 1\nv 0 1 0\n"
              "vn 1 0 0\nvn -1 0 0\nvn 0 0 1\nvn 0 -1 0\n"
              "vt 0.25 0.25\nvt 0.5 0.5\n"
              "usemtl 0\n"
              "f 2/1/4 3/2/4 4/1/4\n");
    EXPECT_EQ(file("Tri_geom.mtl"), "newmtl 0\nKd 1 0 0\n");
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(ObjWriterTest, FaceLinesTakeTheFormOfWhatTheFileCarries) {
    const long long v[3] = {2, 3, 4}, t[3] = {1, 2, 1}, n[3] = {4, 4, 4};
    struct Case {
        const long long* texture;
        const long long* normal;
        const char* line;
    } cases[] = {
        {t, n, "f 2/1/4 3/2/4 4/1/4\n"},
        {nullptr, n, "f 2//4 3//4 4//4\n"},
        {t, nullptr, "f 2/1 3/2 4/1\n"},
        {nullptr, nullptr, "f 2 3 4\n"},
    };
    for (const Case& c : cases) {
        char buffer[kFaceLineSize];
        char* end = faceLineText(buffer, v, c.texture, c.normal);
        EXPECT_EQ(std::string(buffer, end), c.line);
    }
    const long long big[3] = {4294967296LL, 1, 2};
    char buffer[kFaceLineSize];
    EXPECT_EQ(std::string(buffer, faceLineText(buffer, big, big, big)),
              "f 4294967296/4294967296/4294967296 1/1/1 2/2/2\n");
}

TEST_F(ObjWriterTest, MeshWithoutTextureVerticesWritesVertexAndNormal) {
    INode* node = addNode(u"Box", addBoxMesh(scene));
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    EXPECT_THAT(linesStartingWith("Box_geom.obj", "vt"), IsEmpty());
    const std::vector<std::string> faces = linesStartingWith("Box_geom.obj", "f ");
    ASSERT_EQ(faces.size(), 12u);
    EXPECT_EQ(faces[0], "f 1//5 4//5 3//5") << "the bottom face takes the fifth normal, -z";
    EXPECT_THAT(linesStartingWith("Box_geom.obj", "usemtl"), ElementsAre("usemtl 0"));
}

TEST_F(ObjWriterTest, MultiMaterialGroupsTakeOnlyTheirOwnFaces) {
    INode* node = addNode(u"Box", multiIdBox());
    node->SetWireColor(RGB(0, 0, 255));
    auto* multi = scene.addMaterial(std::make_unique<MultiMtl>());
    multi->slots = {scene.addMaterial(std::make_unique<StdMat>()), nullptr,
                    scene.addMaterial(std::make_unique<StdMat>())};
    node->SetMtl(multi);
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);

    std::vector<std::string> body;
    for (const std::string& l : lines("Box_geom.obj"))
        if (l.rfind("usemtl", 0) == 0 || l.rfind("f ", 0) == 0) body.push_back(l);
    // Sides by id: 0 bottom and back (faces 0, 1, 8, 9), 1 top (2, 3), 2 front
    // and left (4, 5, 10, 11); id 5 (faces 6, 7) belongs to no group.
    EXPECT_THAT(
        body, ElementsAre("usemtl 0", "f 1//5 4//5 3//5", "f 1//5 3//5 2//5", "f 3//6 4//6 8//6",
                          "f 3//6 8//6 7//6", "usemtl 1", "f 5//3 6//3 7//3", "f 5//3 7//3 8//3", "usemtl 2",
                          "f 1//4 2//4 6//4", "f 1//4 6//4 5//4", "f 4//2 1//2 5//2", "f 4//2 5//2 8//2"));
    EXPECT_THAT(lines("Box_geom.mtl"),
                ElementsAre("newmtl 0", "Ka 0.2 0.2 0.2", "Kd 0.8 0.8 0.8", "newmtl 1", "Kd 0 0 1",
                            "newmtl 2", "Ka 0.2 0.2 0.2", "Kd 0.8 0.8 0.8"));
}

TEST_F(ObjWriterTest, EmptyGroupsWriteNeitherBlockNorUsemtl) {
    INode* node = addNode(u"Box", multiIdBox());
    auto* multi = scene.addMaterial(std::make_unique<MultiMtl>());
    multi->slots = {nullptr, nullptr, nullptr, nullptr};
    node->SetMtl(multi);
    for (Face& f : static_cast<TriObject*>(node->GetObjectRef())->mesh.faces)
        if (f.getMatID() == 1) f.setMatID(3);
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    EXPECT_THAT(linesStartingWith("Box_geom.obj", "usemtl"), ElementsAre("usemtl 0", "usemtl 2", "usemtl 3"));
    EXPECT_THAT(linesStartingWith("Box_geom.mtl", "newmtl"), ElementsAre("newmtl 0", "newmtl 2", "newmtl 3"));
}

TEST_F(ObjWriterTest, AllFacesHiddenStillWritesTheFiles) {
    TriObject* mesh = fixtureMesh();
    mesh->mesh.faces[3].SetHide(true);
    INode* node = addNode(u"Tri", mesh);
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    EXPECT_THAT(linesStartingWith("Tri_geom.obj", "usemtl"), IsEmpty());
    EXPECT_THAT(linesStartingWith("Tri_geom.obj", "f "), IsEmpty());
    EXPECT_EQ(linesStartingWith("Tri_geom.obj", "vn").size(), 4u);
    EXPECT_EQ(file("Tri_geom.mtl"), "");
}

// A mirrored file holds the node's surface as the mirror shows it: positions
// through the origin, normals with them, and corners in reverse order, so
// that the faces look outward and agree with their normals.
TEST_F(ObjWriterTest, MirroredNodeMirrorsPositionsNormalsAndWinding) {
    INode* plain = addNode(u"Plain", fixtureMesh());
    INode* mirrored = addNode(u"Mirrored", fixtureMesh());
    WStr name;
    ASSERT_EQ(write(plain, 0, name), 1);
    ASSERT_EQ(write(mirrored, 1, name), 1);
    EXPECT_THAT(linesStartingWith("Mirrored_geom.obj", "v "),
                ElementsAre("v -5 -5 -5", "v 0 0 0", "v -1 0 0", "v 0 0 -1", "v 0 -1 0"));
    EXPECT_THAT(linesStartingWith("Mirrored_geom.obj", "vn"),
                ::testing::UnorderedElementsAre("vn -1 0 0", "vn 1 0 0", "vn 0 0 -1", "vn 0 1 0"));
    const std::vector<std::string> normals = linesStartingWith("Mirrored_geom.obj", "vn");
    const auto up = std::find(normals.begin(), normals.end(), "vn 0 1 0") - normals.begin() + 1;
    EXPECT_THAT(linesStartingWith("Mirrored_geom.obj", "f "),
                ElementsAre("f 4/1/" + std::to_string(up) + " 3/2/" + std::to_string(up) + " 2/1/" +
                            std::to_string(up)));
    EXPECT_EQ(mirrored->GetObjectRef() != nullptr, true);
    EXPECT_EQ(static_cast<TriObject*>(mirrored->GetObjectRef())->mesh.faces[3].v[0], 1u)
        << "the host's mesh stays as it was";
}

// Normals given on the mesh follow the stretch: the inverse transpose of the
// stretch, normalised, not the object-space normal (a box side tilted 45
// degrees stretched 2 x 1 x 0.5 tilts to atan(0.5 / 2)).
TEST_F(ObjWriterTest, SpecifiedNormalsFollowTheStretchAndTheMirror) {
    struct Case {
        const MCHAR* name;
        Matrix3 tm;
        int mirrored;
        std::string normal;
    } cases[] = {
        {u"Sofa", ScaleMatrix({2.0f, 1.0f, 0.5f}), 0, "vn 0.2425 0 0.9701"},
        {u"SofaTurned", ScaleMatrix({2.0f, 1.0f, 0.5f}) * RotateZMatrix(0.7f), 0, "vn 0.2425 0 0.9701"},
        {u"Flat", ScaleMatrix({2.0f, 1.0f, 0.0f}), 0, "vn 0 0 1"},
        {u"Uniform", ScaleMatrix({3.0f, 3.0f, 3.0f}), 0, "vn 0.7071 0 0.7071"},
        {u"MirroredSofa", ScaleMatrix({-2.0f, -1.0f, -0.5f}), 1, "vn -0.2425 0 -0.9701"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(u8(c.name));
        TriObject* object = addMesh();
        Mesh& m = object->mesh;
        m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        m.faces = {face(0, 1, 2, 1)};
        const float h = std::sqrt(0.5f);
        for (int v = 0; v < 3; ++v) m.setSpecifiedNormal(v, Point3(h, 0.0f, h));
        INode* node = addNode(c.name, object);
        node->SetObjTM(c.tm);
        WStr name;
        ASSERT_EQ(write(node, c.mirrored, name), 1);
        EXPECT_THAT(linesStartingWith(u8(c.name) + "_geom.obj", "vn"), ElementsAre(c.normal));
        EXPECT_EQ(m.specifiedNormals().at(0), Point3(h, 0.0f, h)) << "the host's mesh stays as it was";
    }
}

// A position that is not a number is written as 0 (OBJ readers refuse "inf"
// and "nan"), and the node gets a warning line.
TEST_F(ObjWriterTest, PositionsThatAreNotNumbersAreWrittenAsZeroWithAWarning) {
    TriObject* object = fixtureMesh();
    object->mesh.verts[0] = Point3(std::numeric_limits<float>::infinity(), 1.0f, 2.0f);
    object->mesh.verts[4] = Point3(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
    INode* node = addNode(u"Broken", object);
    INode* overflow = addNode(u"Overflow", fixtureMesh());
    overflow->SetObjTM(ScaleMatrix(Point3(1e38f, 1e38f, 1e38f)));  // 5e38 does not fit a float
    INode* fine = addNode(u"Fine", fixtureMesh());
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    ASSERT_EQ(write(overflow, 0, name), 1);
    ASSERT_EQ(write(fine, 0, name), 1);
    EXPECT_THAT(linesStartingWith("Broken_geom.obj", "v "),
                ElementsAre("v 0 0 0", "v 0 0 0", "v 1 0 0", "v 0 0 1", "v 0 0 0"));
    EXPECT_EQ(linesStartingWith("Overflow_geom.obj", "v ")[0], "v 0 0 0");
    for (const std::string file : {"Broken_geom.obj", "Overflow_geom.obj"})
        for (const std::string& line : lines(file)) {
            EXPECT_EQ(line.find("inf"), std::string::npos) << file << ": " << line;
            EXPECT_EQ(line.find("nan"), std::string::npos) << file << ": " << line;
        }
    EXPECT_THAT(
        logLines(),
        ElementsAre("Warning: object Broken has 2 vertices whose positions are not numbers; they are "
                    "written as 0.",
                    "Warning: object Overflow has a vertex whose position is not a number; it is written "
                    "as 0."));
}

TEST_F(ObjWriterTest, StretchIsBakedInWhileRotationAndTranslationStayOutside) {
    struct Case {
        const MCHAR* name;
        Matrix3 tm;
        std::vector<std::string> vertices;
    } cases[] = {
        {u"Twice", ScaleMatrix({2, 2, 2}), {"v 10 10 10", "v 0 0 0", "v 2 0 0", "v 0 0 2", "v 0 2 0"}},
        {u"Barely",
         ScaleMatrix({1.0000001f, 1.0000001f, 1.0000001f}),
         {"v 5 5 5", "v 0 0 0", "v 1 0 0", "v 0 0 1", "v 0 1 0"}},
        {u"Turned",
         ScaleMatrix({3, 1, 1}) * RotateZMatrix(0.7f) * TransMatrix({7, 8, 9}),
         {"v 15 5 5", "v 0 0 0", "v 3 0 0", "v 0 0 1", "v 0 1 0"}},
    };
    for (Case& c : cases) {
        TriObject* mesh = fixtureMesh();
        INode* node = addNode(c.name, mesh);
        node->SetObjTM(c.tm);
        WStr name;
        ASSERT_EQ(write(node, 0, name), 1);
        EXPECT_EQ(linesStartingWith(u8(c.name) + "_geom.obj", "v "), c.vertices) << u8(c.name);
        EXPECT_EQ(mesh->mesh.verts[2], Point3(1, 0, 0)) << "the host's mesh stays as it was";
    }
}

TEST_F(ObjWriterTest, StretchAlongRotatedAxesScalesAlongThem) {
    // Scaled by 2 along a diagonal of x and y, nothing else: the transform is
    // all stretch, so (1, 0, 0) becomes (1.5, 0.5, 0) or (1.5, -0.5, 0), as
    // the transform itself moves it.
    TriObject* mesh = fixtureMesh();
    INode* node = addNode(u"Diagonal", mesh);
    const Matrix3 tm = RotateZMatrix(float(std::numbers::pi / 4)) * ScaleMatrix({2, 1, 1}) *
                       RotateZMatrix(float(-std::numbers::pi / 4));
    node->SetObjTM(tm);
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    const Point3 moved = tm.PointTransform({1, 0, 0});
    ASSERT_NEAR(std::fabs(moved.y), 0.5f, 1e-5f);
    EXPECT_EQ(linesStartingWith("Diagonal_geom.obj", "v ")[2],
              "v " + u8(NumberStyle(e.settings).formatPoint(moved, 1.0f).str()));
}

TEST_F(ObjWriterTest, PositionsCarryTheScalingFactor) {
    e.settings.scale = 0.0254f;
    INode* node = addNode(u"Inches", fixtureMesh());
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    EXPECT_EQ(linesStartingWith("Inches_geom.obj", "v ")[0], "v 0.127 0.127 0.127");
}

TEST_F(ObjWriterTest, FileNamesAreTheSanitisedName) {
    INode* node = addNode(u"Wall:North?*", fixtureMesh());
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);
    EXPECT_EQ(name.str(), u"Wall_North___geom.obj");
    EXPECT_TRUE(fs::exists(work / "Wall_North___geom.mtl"));
    EXPECT_EQ(lines("Wall_North___geom.obj")[0], "mtllib Wall_North___geom.mtl");
}

// The writer says what it wrote, with or without a packer; the package's
// list is made of that afterwards.
TEST_F(ObjWriterTest, WriterSaysWhichFilesItWrote) {
    INode* node = addNode(u"Tri", fixtureMesh());
    for (const bool packer : {false, true}) {
        e.settings.packaged = packer;
        WStr name;
        ASSERT_EQ(write(node, 0, name), 1);
        EXPECT_TRUE(made.written);
        EXPECT_EQ(u8(made.fileName.str()), "Tri_geom.obj");
        EXPECT_EQ(u8(made.materialPath.str()), (work / "Tri_geom.mtl").string());
        EXPECT_EQ(u8(made.geometryPath.str()), (work / "Tri_geom.obj").string());
        EXPECT_THAT(made.textures, IsEmpty());
        EXPECT_EQ(e.folder.packageFiles.Count(), 0) << "the writer lists nothing itself";
    }
}

// Each way a node's files can fail: the entry names the node as the host does.
TEST_F(ObjWriterTest, SkippedNodesSayWhyAndCountAsNotWritten) {
    e.settings.packaged = 1;
    TriObject* noFaces = addMesh();
    noFaces->mesh.verts = {{0, 0, 0}};
    noFaces->mesh.tVerts = {{0, 0, 0}};
    INode* empty = addNode(u"Empty", noFaces);
    INode* blocked = addNode(u"Blocked", fixtureMesh());
    fs::create_directory(work / "Blocked_geom.obj");
#if !defined(_WIN32)
    // (Windows has no device that fills up, nor links an ordinary user makes.)
    INode* full = addNode(u"Full", fixtureMesh());
    fs::create_symlink("/dev/full", work / "Full_geom.obj");
#endif

    WStr name(u"untouched");
    EXPECT_EQ(write(empty, 0, name), 0);
    EXPECT_EQ(name.str(), u"untouched");
    EXPECT_EQ(write(blocked, 0, name), 0);
    EXPECT_EQ(name.str(), u"Blocked_geom.obj");
#if defined(_WIN32)
    EXPECT_THAT(logLines(), ElementsAre("Skipped object Empty. Reason: object has no faces.",
                                        "Skipped object Blocked. Reason: failed to create geometry file."));
    EXPECT_FALSE(made.written);
    EXPECT_THAT(listFolder(work.path()), ElementsAre("Blocked_geom.mtl", "Blocked_geom.obj"))
        << "the empty material file of a geometry that could not be created stays";
    EXPECT_EQ(file("Blocked_geom.mtl"), "");
#else
    EXPECT_EQ(write(full, 0, name), 0);

    EXPECT_THAT(logLines(), ElementsAre("Skipped object Empty. Reason: object has no faces.",
                                        "Skipped object Blocked. Reason: failed to create geometry file.",
                                        "Skipped object Full. Reason: failed to create geometry file."));
    EXPECT_FALSE(made.written);
    EXPECT_THAT(listFolder(work.path()),
                ElementsAre("Blocked_geom.mtl", "Blocked_geom.obj", "Full_geom.mtl", "Full_geom.obj"))
        << "the empty material file of a geometry that could not be created stays; "
           "a device under the geometry's name is no file to write, and stays as it is";
    EXPECT_EQ(file("Blocked_geom.mtl"), "");
    EXPECT_TRUE(fs::is_symlink(work / "Full_geom.obj"));
#endif
    // A file that could not be written fails the export, not only the node.
    EXPECT_EQ(e.log.writeFailed, 1);
    EXPECT_EQ(e.log.writeFailure.str().rfind(
                  u"the file " + u16(work / "Blocked_geom.obj") + u" could not be written (", 0),
              0u)
        << u8(e.log.writeFailure.str());
}

// The geometry and material files of one export never name one file where
// the package is unpacked: not after the replacement of refused characters,
// not where case is ignored, and never past 255 bytes. Names that collide
// with nothing keep their plain form.
TEST_F(ObjWriterTest, FileNamesStayApartIgnoringCaseAndFitTheLimit) {
    const std::u16string cjk(83, u'\u6728');  // 249 bytes in UTF-8
    const std::u16string longAscii(247, u'x');
    // A character outside the basic plane (4 bytes) where the cut falls.
    const std::u16string pairAtCut = std::u16string(240, u'y') + u"\U0001F600\U0001F600" + u"tail";
    struct Case {
        std::u16string node;
        std::u16string file;  // the geometry file the node gets
    } cases[] = {
        {u"Door 1/2", u"Door 1_2_geom.obj"},
        {u"Door 1_2", u"Door 1_2_3_geom.obj"},  // _2 is the plain name of a later node
        {u"Door 1:2", u"Door 1_2_4_geom.obj"},
        {u"Door 1_2_2", u"Door 1_2_2_geom.obj"},
        {u"Chair 1", u"Chair 1_geom.obj"},
        {u"chair 1", u"chair 1_2_geom.obj"},
        {u"\u00c4rmel", u"\u00c4rmel_geom.obj"},
        {u"\u00e4rmel", u"\u00e4rmel_2_geom.obj"},  // case beyond ASCII
        // 255 bytes less "_geom.obj" leave 246 for the name.
        {cjk, std::u16string(82, u'\u6728') + u"_geom.obj"},
        {cjk + u"2", std::u16string(81, u'\u6728') + u"_2_geom.obj"},  // cut to the same start
        {longAscii, std::u16string(246, u'x') + u"_geom.obj"},
        {pairAtCut, std::u16string(240, u'y') + u"\U0001F600_geom.obj"},
    };
    std::vector<INode*> nodes;
    for (const Case& c : cases) nodes.push_back(addNode(c.node.c_str(), fixtureMesh()));
    std::set<std::string> folded;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(u8(c.node));
        WStr name;
        ASSERT_EQ(write(nodes[i], 0, name), 1);
        EXPECT_EQ(u8(name.str()), u8(c.file));
        const std::string file = u8(name.str());
        EXPECT_LE(file.size(), 255u);
        EXPECT_TRUE(fs::exists(work / file));
        const std::string material = file.substr(0, file.size() - 3) + "mtl";
        EXPECT_TRUE(fs::exists(work / material));
        EXPECT_EQ(lines(file)[0], "mtllib " + material);
        std::u16string upper = name.str();
        CharUpperBuffW(upper.data(), DWORD(upper.size()));
        EXPECT_TRUE(folded.insert(u8(upper)).second) << "two files of one name ignoring case";
    }
    EXPECT_THAT(logLines(), IsEmpty());
    // The same node asks again: the same name.
    WStr again;
    ASSERT_EQ(write(nodes[1], 0, again), 1);
    EXPECT_EQ(u8(again.str()), "Door 1_2_3_geom.obj");
}

// With sub-folders to spread over and writer threads, a geometry's two files
// go into the next sub-folder in turn and are made where they are written;
// a name the sub-folder would take past the system's path limit goes into
// the working folder itself, opened there before its ids are taken.
TEST_F(ObjWriterTest, SpreadFilesGoIntoTheSubFoldersInTurnUnlessTooLongForThem) {
    for (const char* sub : {"_1_", "_2_"}) {
        fs::create_directory(work / sub);
        e.folder.spreadFolders.push_back(WStr(u16(work / sub) + u"/"));
    }
    const std::u16string folder = e.folder.workFolder.str();
    // The longest name whose path fits in the folder itself, less the
    // "_geom.obj" the writer adds.
    const std::u16string longName(size_t(MAX_PATH) - 1 - folder.size() - 9, u'n');
    GeometryWriters writers(2);
    GeometryOutput out = e;
    out.writers = &writers;
    nameNodes(e, scene.root());
    struct Case {
        std::u16string node, folder;  // the node and the folder its files go into
    } cases[] = {{u"A", u"_1_/"}, {u"B", u"_2_/"}, {longName, u""}, {u"C", u"_2_/"}};
    std::vector<INode*> nodes;
    for (const Case& c : cases) nodes.push_back(addNode(c.node.c_str(), fixtureMesh()));
    nameNodes(e, scene.root());
    std::vector<GeometryFiles> made(std::size(cases));
    for (size_t i = 0; i < nodes.size(); ++i)
        ASSERT_EQ(writeGeometryFiles(out, nodes[i], nodes[i]->GetObjectRef(), 0, made[i]), 1);
    writers.finish();
    EXPECT_THAT(logLines(), IsEmpty());
    for (size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE(u8(cases[i].node.substr(0, 8)));
        const std::u16string expected = folder + cases[i].folder + cases[i].node + u"_geom.obj";
        EXPECT_EQ(u8(made[i].geometryPath.str()), u8(expected));
        const auto body = [](const std::u16string& path) {
            const std::string text = readFile(fs::path(u8(path)));
            return text.substr(text.find('\n'));  // after the mtllib line, which names the file's own
        };
        EXPECT_EQ(body(expected), body(made[0].geometryPath.str()))
            << "the same triangle wherever it is made";
        EXPECT_TRUE(fs::exists(fs::path(u8(made[i].materialPath.str()))));
    }
}

TEST_F(ObjWriterTest, MaterialFileThatCannotBeCreatedSkipsTheNode) {
    INode* node = addNode(u"Tri", fixtureMesh());
    e.folder.workFolder = u16(work / "missing/").c_str();
    WStr name;
    EXPECT_EQ(write(node, 0, name), 0);
    EXPECT_THAT(logLines(), ElementsAre("Skipped object Tri. Reason: failed to create material file."));
}

// Assimp reads the written file back: the same corners, normals, texture
// coordinates and materials. (The Windows build has no Assimp; the Linux
// build reads the same bytes.)
#if !defined(_WIN32)
TEST_F(ObjWriterTest, AssimpReadsBackVerticesFacesAndMaterials) {
    TriObject* box = multiIdBox();
    Mesh& m = box->mesh;
    for (size_t f = 0; f < m.faces.size(); ++f) m.faces[f].setSmGroup(f < 6 ? 1 : 0);
    for (const Point3& v : std::vector<Point3>(m.verts)) m.tVerts.push_back(Point3(v.x / 2, v.y / 2, 0.0f));
    m.tvFace.resize(m.faces.size());
    for (size_t f = 0; f < m.faces.size(); ++f)
        m.tvFace[f].setTVerts(m.faces[f].v[0], m.faces[f].v[1], m.faces[f].v[2]);
    INode* node = addNode(u"Box", box);
    auto* multi = scene.addMaterial(std::make_unique<MultiMtl>());
    auto* red = scene.addMaterial(std::make_unique<StdMat>());
    red->diffuse = {1, 0, 0};
    multi->slots = {red, nullptr, scene.addMaterial(std::make_unique<StdMat>())};
    node->SetMtl(multi);
    WStr name;
    ASSERT_EQ(write(node, 0, name), 1);

    Assimp::Importer importer;
    const aiScene* read = importer.ReadFile((work / "Box_geom.obj").string(), 0);
    ASSERT_NE(read, nullptr) << importer.GetErrorString();
    m.buildRenderNormals();

    // Faces in the order written: groups 0, 1, 2, each in face order.
    std::vector<int> written;
    for (int g = 0; g < 3; ++g)
        for (int f = 0; f < m.getNumFaces(); ++f)
            if (m.faces[size_t(f)].getMatID() == g) written.push_back(f);
    std::vector<std::pair<int, std::string>> materials;
    size_t next = 0;
    for (unsigned i = 0; i < read->mNumMeshes; ++i) {
        const aiMesh* mesh = read->mMeshes[i];
        aiString materialName;
        read->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, materialName);
        materials.emplace_back(int(mesh->mNumFaces), materialName.C_Str());
        ASSERT_TRUE(mesh->HasNormals() && mesh->HasTextureCoords(0));
        for (unsigned f = 0; f < mesh->mNumFaces; ++f, ++next) {
            ASSERT_LT(next, written.size());
            const Face& source = m.faces[size_t(written[next])];
            ASSERT_EQ(mesh->mFaces[f].mNumIndices, 3u);
            for (int c = 0; c < 3; ++c) {
                const unsigned k = mesh->mFaces[f].mIndices[c];
                const Point3& p = m.verts[source.v[c]];
                EXPECT_NEAR(mesh->mVertices[k].x, p.x, 1e-5);
                EXPECT_NEAR(mesh->mVertices[k].y, p.y, 1e-5);
                EXPECT_NEAR(mesh->mVertices[k].z, p.z, 1e-5);
                EXPECT_NEAR(mesh->mTextureCoords[0][k].x, p.x / 2, 1e-5);
                EXPECT_NEAR(mesh->mTextureCoords[0][k].y, 1 - p.y / 2, 1e-5);
                const Point3 n = source.smGroup ? m.getRVertPtr(int(source.v[c]))->rn.getNormal()
                                                : m.getFaceNormal(written[next]);
                EXPECT_NEAR(mesh->mNormals[k].x, n.x, 1e-4);
                EXPECT_NEAR(mesh->mNormals[k].y, n.y, 1e-4);
                EXPECT_NEAR(mesh->mNormals[k].z, n.z, 1e-4);
            }
        }
    }
    EXPECT_EQ(next, written.size()) << "every written face, and the id-5 faces not at all";
    EXPECT_THAT(materials, ElementsAre(std::pair(4, std::string("0")), std::pair(2, std::string("1")),
                                       std::pair(4, std::string("2"))));
    bool redFound = false;
    for (unsigned i = 0; i < read->mNumMaterials; ++i) {
        aiString materialName;
        aiColor3D diffuse;
        read->mMaterials[i]->Get(AI_MATKEY_NAME, materialName);
        read->mMaterials[i]->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        if (std::string(materialName.C_Str()) == "0")
            redFound = diffuse.r == 1 && diffuse.g == 0 && diffuse.b == 0;
    }
    EXPECT_TRUE(redFound) << "material 0 carries its diffuse colour";
}
#endif

}  // namespace
