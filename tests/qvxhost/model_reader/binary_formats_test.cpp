// Models in FBX, 3DS and GLB, written by Assimp's own exporter from a scene
// built here, and read back through the host scene.
#include "model_checks.h"

#include "support/outside_readers.h"

#include "host/mtl.h"
#include "host/object.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace modeltest;
using qvxtest::readFile;
using qvxtest::TempDir;
using qvxtest::writeFile;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string png2x2 = smallPng();

aiMesh* triangle(unsigned material, float z) {
    auto* m = new aiMesh;
    m->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    m->mNumVertices = 3;
    m->mVertices = new aiVector3D[3]{{0, 0, z}, {1, 0, z}, {0, 1, z}};
    m->mNormals = new aiVector3D[3]{{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    m->mTextureCoords[0] = new aiVector3D[3]{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    m->mNumUVComponents[0] = 2;
    m->mNumFaces = 1;
    m->mFaces = new aiFace[1];
    m->mFaces[0].mNumIndices = 3;
    m->mFaces[0].mIndices = new unsigned[3]{0, 1, 2};
    m->mMaterialIndex = material;
    return m;
}

aiMaterial* material(const char* name, aiColor3D diffuse) {
    auto* mat = new aiMaterial;
    aiString text(name);
    mat->AddProperty(&text, AI_MATKEY_NAME);
    mat->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    return mat;
}

void addTexture(aiMaterial* mat, aiTextureType type, const char* file, float amount) {
    aiString text(file);
    mat->AddProperty(&text, AI_MATKEY_TEXTURE(type, 0));
    mat->AddProperty(&amount, 1, AI_MATKEY_TEXBLEND(type, 0));
}

aiNode* node(const char* name, std::initializer_list<unsigned> meshes, aiVector3D position = {}) {
    auto* n = new aiNode(name);
    n->mTransformation = aiMatrix4x4(aiVector3D(1, 1, 1), aiQuaternion(), position);
    n->mNumMeshes = unsigned(meshes.size());
    if (n->mNumMeshes) n->mMeshes = new unsigned[n->mNumMeshes];
    std::copy(meshes.begin(), meshes.end(), n->mMeshes ? n->mMeshes : nullptr);
    return n;
}

void addChildren(aiNode* parent, std::initializer_list<aiNode*> children) {
    std::vector<aiNode*> list(children);
    parent->addChildren(unsigned(list.size()), list.data());
}

// Root / Group (at x 10) / A (at 1 2 3) and B, both showing the meshes of
// "wood" and "blue". With embed, the wood texture travels inside the file.
std::unique_ptr<aiScene> diningScene(bool embed) {
    auto scene = std::make_unique<aiScene>();
    scene->mNumMaterials = 2;
    scene->mMaterials = new aiMaterial* [2] { material("wood", {1, 0.5f, 0}), material("blue", {0, 0, 1}) };
    addTexture(scene->mMaterials[0], aiTextureType_DIFFUSE, embed ? "*0" : "tex/wood.png", 1.0f);
    if (!embed) addTexture(scene->mMaterials[0], aiTextureType_REFLECTION, "env.png", 0.5f);
    scene->mNumMeshes = 2;
    scene->mMeshes = new aiMesh* [2] { triangle(0, 0), triangle(1, 1) };
    if (embed) {
        auto* tex = new aiTexture;
        tex->mWidth = unsigned(png2x2.size());
        tex->mHeight = 0;
        std::strcpy(tex->achFormatHint, "png");
        tex->pcData = new aiTexel[(png2x2.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel)];
        std::memcpy(tex->pcData, png2x2.data(), png2x2.size());
        scene->mNumTextures = 1;
        scene->mTextures = new aiTexture* [1] { tex };
    }
    scene->mRootNode = new aiNode("Root");
    aiNode* group = node("Group", {}, {10, 0, 0});
    addChildren(group, {node("A", {0, 1}, {1, 2, 3}), node("B", {0, 1})});
    addChildren(scene->mRootNode, {group});
    return scene;
}

void exportScene(const aiScene& scene, const char* formatId, const qvxtest::fs::path& file) {
    Assimp::Exporter exporter;
    ASSERT_EQ(exporter.Export(&scene, formatId, file.string()), AI_SUCCESS) << exporter.GetErrorString();
}

void expectTextureFiles(const qvxtest::fs::path& dir) {
    qvxtest::fs::create_directories(dir / "tex");
    writeFile(dir / "tex/wood.png", "png");
    writeFile(dir / "env.png", "png");
}

TEST(GlbModel, EmbeddedTextureIsWrittenIntoTheTextureFolder) {
    TempDir dir;
    exportScene(*diningScene(true), "glb2", dir / "model.glb");
    auto scene = readModel(dir / "model.glb", dir / "textures");
    ASSERT_TRUE(scene);
    EXPECT_THAT(childNames(scene->root()), ElementsAre("Group"));
    EXPECT_THAT(childNames(findNode(scene->root(), "Group")), ElementsAre("A", "B"));
    INode* a = findNode(scene->root(), "Group/A");
    INode* b = findNode(scene->root(), "Group/B");
    // glTF is y-up: the file's (11, 2, 3) is the host's (11, -3, 2).
    expectRow(a->GetObjTMAfterWSM(0), 3, {11, -3, 2});
    EXPECT_EQ(a->GetObjectRef(), b->GetObjectRef());
    ASSERT_TRUE(a->GetMtl() && a->GetMtl()->IsMultiMtl());
    EXPECT_EQ(meshOf(a).faces[1].getMatID(), 1);
    EXPECT_EQ(meshOf(a).specifiedNormals().size(), 6u);

    std::string texture = mapFile(a->GetMtl()->GetSubMtl(0), ID_DI);
    EXPECT_EQ(texture, (dir / "textures/model_embedded0.png").string());
    EXPECT_EQ(readFile(texture), png2x2);
    // An image decoder of its own agrees that a whole image was written.
    auto decoded = qvxtest::runProcess(
        {"/usr/bin/python3", "-c",
         "import png,sys; w,h,_,_=png.Reader(filename=sys.argv[1]).read(); print(w,h)", texture});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_EQ(decoded.out, "2 2\n");
    EXPECT_EQ(scene->unitType, 5);
}

TEST(GlbModel, EmbeddedTextureThatCannotBeWrittenIsAnError) {
    TempDir dir;
    exportScene(*diningScene(true), "glb2", dir / "model.glb");
    writeFile(dir / "blocked", "a file where the folder should be");
    std::u16string error;
    auto scene = readModelFile(qvxtest::u16(dir / "model.glb"), qvxtest::u16(dir / "blocked"), &error);
    EXPECT_FALSE(scene);
    EXPECT_THAT(qvxtest::u8(error), HasSubstr("model.glb"));
    EXPECT_THAT(qvxtest::u8(error), HasSubstr("embedded texture"));
}

// An image that the importer hands over as texels (none of the formats read
// here does so today, so this is its only way in) becomes a TGA file that
// the texture converter turns into the same picture: the top row on top,
// the colours in their channels and the alpha kept.
TEST(EmbeddedTexels, BecomeATgaFileTheConverterReads) {
    aiTexture tex;
    tex.mWidth = 3;
    tex.mHeight = 2;
    // BGRA, top row first.
    tex.pcData = new aiTexel[6];
    const unsigned char bgra[6][4] = {{0, 0, 255, 255},     {0, 255, 0, 128}, {255, 0, 0, 0},
                                      {255, 255, 255, 255}, {0, 0, 0, 255},   {0, 255, 255, 64}};
    for (int i = 0; i < 6; ++i) tex.pcData[i] = {bgra[i][0], bgra[i][1], bgra[i][2], bgra[i][3]};
    std::string tga;
    ASSERT_TRUE(embeddedImageAsTga(tex, tga));
    ASSERT_GE(tga.size(), 18u + 6 * 4);
    EXPECT_EQ(tga[2], 2) << "uncompressed true colour";
    EXPECT_EQ(std::vector<int>({tga[12], tga[13], tga[14], tga[15]}), std::vector<int>({3, 0, 2, 0}));
    EXPECT_EQ(tga[16], 32) << "bits per pixel";
    EXPECT_EQ(tga[17] & 0x0F, 8) << "alpha bits";

    TempDir dir;
    writeFile(dir / "model_embedded0.tga", tga);
    auto converted =
        qvxtest::runProcess({(qvxtest::binDir() / "texsmith.exe").string(), "*.tga", "*.png"}, dir.path());
    ASSERT_EQ(converted.status, 0) << converted.err;
    const qvxtest::DecodedImage image = qvxtest::decodePng(dir / "model_embedded0.png");
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_THAT(image.pixels, ElementsAre(qvxtest::Rgba{255, 0, 0, 255}, qvxtest::Rgba{0, 255, 0, 128},
                                          qvxtest::Rgba{0, 0, 255, 0}, qvxtest::Rgba{255, 255, 255, 255},
                                          qvxtest::Rgba{0, 0, 0, 255}, qvxtest::Rgba{255, 255, 0, 64}));
}

TEST(EmbeddedTexels, ASideLongerThanATgaHoldsIsRefused) {
    for (const auto& [width, height] : {std::pair{0x10000u, 1u}, std::pair{1u, 0x10000u}}) {
        aiTexture tex;
        tex.mWidth = width;
        tex.mHeight = height;
        std::string tga = "left over";
        EXPECT_FALSE(embeddedImageAsTga(tex, tga)) << width << " x " << height;
        EXPECT_EQ(tga, "");
    }
}

// Assimp 5.2 cannot read back the binary FBX that its exporter writes
// ("block offset is out of range"), so the FBX files here are its ASCII form,
// which the same reader takes.
class FbxModel : public ::testing::Test {
protected:
    void SetUp() override {
        expectTextureFiles(dir.path());
        exportScene(*diningScene(false), "fbxa", dir / "model.fbx");
    }
    // Edits the exported text, as another program would have written it.
    void edit(const std::string& from, const std::string& to) {
        std::string text = readFile(dir / "model.fbx");
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        writeFile(dir / "model.fbx", text);
    }
    TempDir dir;
};

TEST_F(FbxModel, TreeInstancesMaterialsAndCentimetres) {
    auto scene = readModel(dir / "model.fbx");
    ASSERT_TRUE(scene);
    EXPECT_THAT(childNames(scene->root()), ElementsAre("Group"));
    EXPECT_THAT(childNames(findNode(scene->root(), "Group")), ElementsAre("A", "B"));
    // The exporter gives every mesh of a node a child model of its own.
    INode* a = findNode(scene->root(), "Group/A");
    INode* b = findNode(scene->root(), "Group/B");
    ASSERT_EQ(a->NumberOfChildren(), 2);
    ASSERT_EQ(b->NumberOfChildren(), 2);
    EXPECT_EQ(a->GetChildNode(0)->GetObjectRef(), b->GetChildNode(0)->GetObjectRef());
    EXPECT_NE(a->GetChildNode(0)->GetObjectRef(), a->GetChildNode(1)->GetObjectRef());
    // The exporter writes y-up global settings: (11, 2, 3) is the host's (11, -3, 2).
    expectRow(a->GetChildNode(0)->GetObjTMAfterWSM(0), 3, {11, -3, 2});
    EXPECT_EQ(a->GetObjectRef()->SuperClassID(), HELPER_CLASS_ID);

    Mtl* wood = a->GetChildNode(0)->GetMtl();
    ASSERT_TRUE(standard(wood));
    EXPECT_EQ(qvxtest::u8(wood->GetName().str()), "wood");
    EXPECT_EQ(mapFile(wood, ID_DI), (dir / "tex/wood.png").string());
    EXPECT_EQ(mapFile(wood, ID_RL), (dir / "env.png").string());
    EXPECT_EQ(meshOf(a->GetChildNode(0)).specifiedNormals().size(), 3u);
    EXPECT_EQ(scene->unitType, 4);  // the exporter's unit is the FBX default, 1 cm
    EXPECT_FALSE(a->UserPropExists(u"IsNull"));
}

TEST_F(FbxModel, UserPropertiesOfTheHostAndInches) {
    edit("\"UnitScaleFactor\", \"double\", \"Number\", \"\", 1",
         "\"UnitScaleFactor\", \"double\", \"Number\", \"\", 2.54");
    edit("P: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\", 10, 0, 0",
         "P: \"UDP3DSMAX\", \"KString\", \"\", \"U\", \"QVXPart = Chair\r\nlegs=4\r\n\"\n"
         "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\", 10, 0, 0");
    auto scene = readModel(dir / "model.fbx");
    ASSERT_TRUE(scene);
    EXPECT_EQ(prop(findNode(scene->root(), "Group"), "QVXPart"), "Chair");
    EXPECT_EQ(prop(findNode(scene->root(), "Group"), "legs"), "4");
    EXPECT_FALSE(findNode(scene->root(), "Group/A")->UserPropExists(u"QVXPart"));
    EXPECT_EQ(scene->unitType, 0);
}

struct FbxUnitCase {
    const char* factor;
    int type;
    float multiplier;
};

void PrintTo(const FbxUnitCase& c, std::ostream* os) { *os << "UnitScaleFactor " << c.factor; }

class FbxUnit : public FbxModel, public ::testing::WithParamInterface<FbxUnitCase> {};

TEST_P(FbxUnit, UnitScaleFactorGivesTheSystemUnit) {
    edit("\"UnitScaleFactor\", \"double\", \"Number\", \"\", 1",
         std::string("\"UnitScaleFactor\", \"double\", \"Number\", \"\", ") + GetParam().factor);
    auto scene = readModel(dir / "model.fbx");
    ASSERT_TRUE(scene);
    EXPECT_EQ(scene->unitType, GetParam().type);
    EXPECT_FLOAT_EQ(scene->unitMultiplier, GetParam().multiplier);
    // The unit changes no frame: the y-up file's object stands up unturned,
    // at the file's (11, 2, 3) in the file's unit.
    INode* a0 = findNode(scene->root(), "Group/A")->GetChildNode(0);
    Matrix3 tm = a0->GetObjTMAfterWSM(0);
    expectRow(tm, 0, {1, 0, 0});
    expectRow(tm, 1, {0, 1, 0});
    expectRow(tm, 2, {0, 0, 1});
    expectRow(tm, 3, {11, -3, 2});
}

INSTANTIATE_TEST_SUITE_P(Factors, FbxUnit,
                         ::testing::Values(FbxUnitCase{"2.54", 0, 1}, FbxUnitCase{"30.48", 1, 1},
                                           FbxUnitCase{"160934.4", 2, 1}, FbxUnitCase{"0.1", 3, 1},
                                           FbxUnitCase{"100", 5, 1}, FbxUnitCase{"100000", 6, 1},
                                           FbxUnitCase{"10", 4, 10}),
                         [](const auto& param) {
                             std::string name = std::string("cm_per_unit_") + param.param.factor;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// The FBX global settings name the file's axes; the host is z-up with its
// front towards -y. The file's node A/A_0 sits at (11, 2, 3), unturned, and
// shows the triangle (0, 0, 0), (1, 0, 0), (0, 1, 0).
struct FbxAxesCase {
    const char* name;
    std::vector<std::pair<const char*, int>> settings;  // as the file gives them
    Point3 rows[4];  // the turn from the file's frame to the host's, and the node's place
};

void PrintTo(const FbxAxesCase& c, std::ostream* os) { *os << c.name; }

class FbxAxes : public FbxModel, public ::testing::WithParamInterface<FbxAxesCase> {
protected:
    static std::string settingLine(const std::string& key, int value) {
        return "P: \"" + key + "\", \"int\", \"Integer\", \"\", " + std::to_string(value);
    }
    // What the exporter writes: y up, front +z, right +x.
    static int exported(const std::string& key) {
        return key == "UpAxis" ? 1 : key == "FrontAxis" ? 2 : key == "CoordAxis" ? 0 : 1;
    }
};

TEST_P(FbxAxes, GlobalSettingsGiveTheTurnToTheHostsZUp) {
    for (const auto& [key, value] : GetParam().settings)
        edit(settingLine(key, exported(key)), settingLine(key, value));
    auto scene = readModel(dir / "model.fbx");
    ASSERT_TRUE(scene);
    INode* a0 = findNode(scene->root(), "Group/A");
    ASSERT_TRUE(a0 && a0->NumberOfChildren() == 2);
    // The turn is the geometry's: the node is only moved, and each vertex
    // lands where the file's frame puts it.
    INode* node = a0->GetChildNode(0);
    Matrix3 tm = node->GetObjTMAfterWSM(0);
    const Point3(&rows)[4] = GetParam().rows;
    expectRow(tm, 0, {1, 0, 0});
    expectRow(tm, 1, {0, 1, 0});
    expectRow(tm, 2, {0, 0, 1});
    expectRow(tm, 3, rows[3]);
    Mesh& mesh = meshOf(node);
    ASSERT_EQ(mesh.getNumVerts(), 3);
    const Point3 expected[3] = {rows[3], rows[0] + rows[3], rows[1] + rows[3]};
    for (int v = 0; v < 3; ++v) {
        const Point3 world = mesh.getVert(v) * tm;
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(world[c], expected[v][c], 1e-5f) << "vertex " << v;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FbxAxes,
    ::testing::Values(
        FbxAxesCase{"y_up", {}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {11, -3, 2}}},
        // As z-up modellers write it: up +z, front -y.
        FbxAxesCase{"z_up",
                    {{"UpAxis", 2}, {"FrontAxis", 1}, {"FrontAxisSign", -1}},
                    {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {11, 2, 3}}},
        // Up z alone, the front left on it: the front is taken as -y.
        FbxAxesCase{"z_up_front_unusable", {{"UpAxis", 2}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {11, 2, 3}}},
        // Upside down: up -z, front +y; a half turn about x.
        FbxAxesCase{"z_down",
                    {{"UpAxis", 2}, {"UpAxisSign", -1}, {"FrontAxis", 1}},
                    {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {11, -2, -3}}},
        // y up facing -z: the file's -z is the host's front, -y; its right is -x.
        FbxAxesCase{
            "y_up_front_minus_z", {{"FrontAxisSign", -1}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {-11, 3, 2}}},
        // x up, front +z: the right is -y.
        FbxAxesCase{"x_up",
                    {{"UpAxis", 0}, {"CoordAxis", 1}, {"CoordAxisSign", -1}},
                    {{0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {-2, -3, 11}}},
        // A left-handed claim is turned like its right-handed twin, not mirrored.
        FbxAxesCase{
            "y_up_left_handed", {{"CoordAxisSign", -1}}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {11, -3, 2}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ThreeDsModel, TreeMaterialsAndTheFilesAxes) {
    TempDir dir;
    expectTextureFiles(dir.path());
    exportScene(*diningScene(false), "3ds", dir / "model.3ds");
    auto scene = readModel(dir / "model.3ds");
    ASSERT_TRUE(scene);
    EXPECT_THAT(childNames(scene->root()), ElementsAre("Root"));
    // The reader splits a node's meshes into children of their own.
    EXPECT_THAT(childNames(findNode(scene->root(), "Root/Group/A")), ElementsAre("A_0", "A_1"));
    INode* a0 = findNode(scene->root(), "Root/Group/A/A_0");
    // Assimp turns the file's z-up axes to y up; the host, z-up itself, keeps
    // them as stored.
    Matrix3 tm = a0->GetObjTMAfterWSM(0);
    expectRow(tm, 0, {1, 0, 0});
    expectRow(tm, 1, {0, 1, 0});
    expectRow(tm, 2, {0, 0, 1});

    StdMat* wood = standard(a0->GetMtl());
    ASSERT_TRUE(wood);
    EXPECT_EQ(mapFile(wood, ID_DI), (dir / "tex/wood.png").string());
    EXPECT_EQ(mapFile(wood, ID_RL), (dir / "env.png").string());
    EXPECT_FLOAT_EQ(mapAmount(wood, ID_RL), 0.5f);
    EXPECT_EQ(scene->unitType, 5);
}

}  // namespace
