// Material blocks: every line, its condition and its order.
#include "geometry/mtl_writer.h"

#include "geometry_fixture.h"
#include "host/mtl.h"

#include <gmock/gmock.h>

using namespace geomtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Renders one material block at a time for a single box node and compares it line by line. A test
// swaps or edits the node's material between calls, while the node and the list of collected
// textures last for the whole test.
class MaterialTest : public GeometryTest {
protected:
    // The base set-up runs first because it installs the host interface and opens the log. Pure
    // red makes the fallback show up as "Kd 1 0 0", distinct from the 0.8 grey of a standard
    // material.
    void SetUp() override {
        GeometryTest::SetUp();
        node = addNode(u"Box001", addMesh());
        node->SetWireColor(RGB(255, 0, 0));
    }
    StdMat* standard(Class_ID id = DMTL_CLASS_ID) { return scene.addMaterial(std::make_unique<StdMat>(id)); }
    // Creates a file of that name on disk and gives the map its full path; the blocks are expected
    // to show the bare file name.
    BitmapTex* bitmap(const std::string& fileName) {
        writeFile(textures.path() / fileName, "image");
        auto* map = scene.addMaterial(std::make_unique<BitmapTex>());
        map->SetMapName(u16(textures.path() / fileName).c_str());
        return map;
    }
    // The writer is closed before the file is read back, so that buffered lines are on disk. Each
    // call reuses the same file name, so the result holds just the latest block. The collected
    // textures are not reset between calls.
    std::vector<std::string> block(int index) {
        MaxSDK::Util::TextFile::Writer out;
        EXPECT_TRUE(out.Open(u16(work / "block.mtl").c_str()));
        writeMaterial(e, out, node, index, collected);
        EXPECT_TRUE(out.Close());
        return readLines(work / "block.mtl");
    }
    INode* node = nullptr;
    TempDir textures;
    std::vector<CollectedTexture> collected;
};

TEST_F(MaterialTest, NodeWithoutUsableMaterialGetsItsWireColour) {
    EXPECT_THAT(block(0), ElementsAre("newmtl 0", "Kd 1 0 0"));

    auto* multi = scene.addMaterial(std::make_unique<MultiMtl>());
    // Slots 0 and 1 are usable, 2 is empty and 3 holds a material of another class; index 7 lies
    // past the four slots. The block's name is the index asked for, even where the colour falls
    // back to the node's.
    multi->slots = {standard(), standard(), nullptr, scene.addMaterial(std::make_unique<OtherMtl>())};
    node->SetMtl(multi);
    EXPECT_THAT(block(2), ElementsAre("newmtl 2", "Kd 1 0 0")) << "empty slot";
    EXPECT_THAT(block(3), ElementsAre("newmtl 3", "Kd 1 0 0")) << "another class";
    EXPECT_THAT(block(7), ElementsAre("newmtl 7", "Kd 1 0 0")) << "no such slot";
    EXPECT_THAT(block(1), ElementsAre("newmtl 1", "Ka 0.2 0.2 0.2", "Kd 0.8 0.8 0.8"));
}

struct MaterialCase {
    const char* what;
    float glossiness, level;
    Color specular;
    float selfIllum;
    // When on, selfColour is written as Ke and selfIllum no longer counts: the case with 0.99
    // expects no illum line.
    bool colourOn;
    Color selfColour;
    float opacity;
    std::vector<std::string> lines;  // after newmtl, Ka and Kd
};

// The cases sit on both sides of each limit. The expected Ns values follow 2^(10 * glossiness +
// 2): 0.2 gives 16, 0.5 gives 128 and 1 gives 4096. Ke without colour mode is selfIllum times the
// 0.8 diffuse, so 0.95 gives 0.76 and 0.5 gives 0.4.
TEST_F(MaterialTest, LinesFollowTheirConditions) {
    const Color none(0, 0, 0);
    const MaterialCase cases[] = {
        {"glossiness below 0.2: no specular part", 0.1f, 1, {1, 1, 1}, 0, false, none, 1, {}},
        {"red channel alone suffices", 0.2f, 1, {0.1f, 0, 0}, 0, false, none, 1, {"Ks 0.1 0 0", "Ns 16"}},
        {"green alone does not", 0.2f, 1, {0, 0.5f, 0}, 0, false, none, 1, {}},
        {"green and blue together do",
         0.2f,
         1,
         {0, 0.5f, 0.5f},
         0,
         false,
         none,
         1,
         {"Ks 0 0.5 0.5", "Ns 16"}},
        {"specular level scales the colour",
         0.5f,
         0.5f,
         {1, 0.4f, 0.2f},
         0,
         false,
         none,
         1,
         {"Ks 0.5 0.2 0.1", "Ns 128"}},
        {"full glossiness", 1, 1, {1, 1, 1}, 0, false, none, 1, {"Ks 1 1 1", "Ns 4096"}},
        {"opacity 0.95 dissolves", 0, 0, none, 0, false, none, 0.95f, {"d 0.95"}},
        {"opacity 0.951 does not", 0, 0, none, 0, false, none, 0.951f, {}},
        {"self-illumination above 0.95: illum 1", 0, 0, none, 0.96f, false, none, 1, {"illum 1"}},
        {"illum 2 with a specular part",
         0.2f,
         1,
         {1, 0, 0},
         0.96f,
         false,
         none,
         1,
         {"Ks 1 0 0", "Ns 16", "illum 2"}},
        {"self-illumination 0.95: Ke from Kd", 0, 0, none, 0.95f, false, none, 1, {"Ke 0.76 0.76 0.76"}},
        {"self-illumination 0.1: nothing", 0, 0, none, 0.1f, false, none, 1, {}},
        {"colour mode, black still written", 0, 0, none, 0.99f, true, none, 1, {"Ke 0 0 0"}},
        {"everything, in order",
         0.2f,
         1,
         {1, 0, 0},
         0.5f,
         false,
         none,
         0.5f,
         {"Ks 1 0 0", "Ns 16", "Ke 0.4 0.4 0.4", "d 0.5"}},
    };
    for (const MaterialCase& c : cases) {
        // A new material for each case keeps settings from leaking into the next one, and lets the
        // update count below cover a single block.
        StdMat* m = standard();
        m->glossiness = c.glossiness;
        m->specularLevel = c.level;
        m->specular = c.specular;
        m->selfIllum = c.selfIllum;
        m->selfIllumColorOn = c.colourOn;
        m->selfIllumColor = c.selfColour;
        m->opacity = c.opacity;
        node->SetMtl(m);
        std::vector<std::string> expected = {"newmtl 0", "Ka 0.2 0.2 0.2", "Kd 0.8 0.8 0.8"};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_THAT(block(0), ElementsAreArray(expected)) << c.what;
        // Writing a block must bring the material up to date exactly once.
        EXPECT_EQ(m->updateCount(), 1) << c.what;
    }
}

// The reflection line is expected ahead of the diffuse map although the diffuse map is set first.
TEST_F(MaterialTest, TexturesGreyTheDiffuseAndComeLast) {
    StdMat* m = standard();
    m->glossiness = 0.2f;
    m->specularLevel = 1.0f;
    m->specular = {0.9f, 0.9f, 0.9f};
    m->SetSubTexmap(ID_DI, bitmap("wood.jpg"), true, 0.5f);
    m->SetSubTexmap(ID_RL, bitmap("sky.png"), true, 1.0f);
    node->SetMtl(m);
    EXPECT_THAT(block(0), ElementsAre("newmtl 0", "Ka 0.2 0.2 0.2", "Kd 0.5 0.5 0.5", "Ks 0.9 0.9 0.9",
                                      "Ns 16", "refl -type sphere sky.png", "map_Kd wood.jpg"))
        << "a full reflection leaves a bright Ks as it is";

    // Putting a new map in the reflection slot at amount 0.5 scales Ks from 0.9 to 0.45; the other
    // lines must stay as they were.
    m->SetSubTexmap(ID_RL, bitmap("sky.png"), true, 0.5f);
    EXPECT_THAT(block(0), ElementsAre("newmtl 0", "Ka 0.2 0.2 0.2", "Kd 0.5 0.5 0.5", "Ks 0.45 0.45 0.45",
                                      "Ns 16", "refl -type sphere sky.png", "map_Kd wood.jpg"))
        << "half a reflection halves Ks";
}

// The specular, shininess and opacity lines follow the same rules as for the first class:
// glossiness 0.5 again gives Ns 128.
TEST_F(MaterialTest, SecondClassGetsColoursButNeverMaps) {
    StdMat* m = standard(STDMAT2_CLASS_ID);
    m->glossiness = 0.5f;
    m->specularLevel = 1.0f;
    m->specular = {1, 1, 1};
    m->opacity = 0.5f;
    node->SetMtl(m);
    EXPECT_THAT(block(0),
                ElementsAre("newmtl 0", "Ka 0.2 0.2 0.2", "Kd 0.8 0.8 0.8", "Ks 1 1 1", "Ns 128", "d 0.5"));
}

}  // namespace
