// Collecting textures: the copies planned before the walk, qualifying maps,
// copies once per file name, the referenced names, and what is collected for
// the package list and the "texture" elements (which content/ and package/
// make of it).
#include "geometry/texture_collection.h"
#include "base/textures.h"

#include "geometry_fixture.h"
#include "host/mtl.h"

#include <gmock/gmock.h>

using namespace geomtest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class TextureTest : public GeometryTest {
protected:
    StdMat* material(const fs::path& file, int map = ID_DI, bool enabled = true, float amount = 1.0f) {
        auto* m = scene.addMaterial(std::make_unique<StdMat>());
        auto* b = scene.addMaterial(std::make_unique<BitmapTex>());
        b->SetMapName(u16(file).c_str());
        m->SetSubTexmap(map, b, enabled, amount);
        return m;
    }
    fs::path texture(const std::string& name, const std::string& content = "pixels") {
        writeFile(source.path() / name, content);
        return source.path() / name;
    }
    std::string reference(Mtl* m, int map = ID_DI) {
        const WStr name = registerTexture(e, m, map, collected);
        return name.isNull() ? "(none)" : u8(name.str());
    }
    // The files collected, each copy followed by the PNG made of it.
    std::vector<std::string> collectedFiles() {
        std::vector<std::string> names;
        for (const CollectedTexture& t : collected) {
            names.push_back(u8(t.copy.str()));
            if (!t.png.isNull()) names.push_back(u8(t.png.str()));
        }
        return names;
    }
    // The names the collected textures are referenced by.
    std::vector<std::string> referencedNames() {
        std::vector<std::string> out;
        for (const CollectedTexture& t : collected) out.push_back(u8(t.referenced.str()));
        return out;
    }
    // Whether a texture collected is one the converter was to make a PNG of.
    bool promisesConversion() const {
        for (const CollectedTexture& t : collected)
            if (t.promised) return true;
        return false;
    }
    std::vector<CollectedTexture> collected;
    std::string inWork(const std::string& name) { return (work / name).string(); }
    // The converter's outcome as the export records it: this PNG was made.
    void made(const std::string& png) { e.decided.madePngs.insert(u16(work / png)); }
    TempDir source, other;
};

TEST_F(TextureTest, SameFileTwiceIsCopiedAndRegisteredOnce) {
    e.settings.packaged = 1;
    const fs::path wood = texture("wood.jpg");
    EXPECT_EQ(reference(material(wood)), "wood.jpg");
    EXPECT_EQ(reference(material(wood)), "wood.jpg");
    EXPECT_EQ(file("wood.jpg"), "pixels");
    EXPECT_THAT(collectedFiles(), ElementsAre(inWork("wood.jpg")));
    EXPECT_THAT(referencedNames(), ElementsAre("wood.jpg"));
    EXPECT_FALSE(promisesConversion());
}

TEST_F(TextureTest, SameFileNameInAnotherFolderIsTakenForTheFirst) {
    EXPECT_EQ(reference(material(texture("wood.jpg", "first"))), "wood.jpg");
    writeFile(other.path() / "wood.jpg", "second");
    EXPECT_EQ(reference(material(other.path() / "wood.jpg")), "wood.jpg");
    EXPECT_EQ(file("wood.jpg"), "first");
    EXPECT_EQ(referencedNames().size(), 1u);
}

// Planning copies each file once, before any material is written, and sets
// the TGAs aside for the converter; it logs and describes nothing, which the
// walk's registration does in its own order.
TEST_F(TextureTest, PlanningCopiesOnceAndLeavesTheLogAndDescriptionToTheWalk) {
    e.settings.converting = 1;
    e.settings.packaged = 1;
    StdMat* wood = material(texture("wood.tga"));
    StdMat* photo = material(texture("photo.jpg"));
    StdMat* gone = material(source.path() / "gone.jpg");
    for (StdMat* m : {wood, photo, wood, gone})
        planTexture(e.settings, e.folder.workFolder, e.decided, m, ID_DI);
    EXPECT_EQ(e.folder.textureNames.Count(), 0);

    EXPECT_EQ(file("wood.tga"), "pixels");
    EXPECT_EQ(file("photo.jpg"), "pixels");
    ASSERT_EQ(e.decided.sources.Count(), 1);
    EXPECT_EQ(u8(e.decided.sources[0]), inWork("wood.tga"));
    EXPECT_THAT(referencedNames(), IsEmpty());
    EXPECT_THAT(collectedFiles(), IsEmpty());

    EXPECT_EQ(reference(photo), "photo.jpg");
    EXPECT_EQ(reference(wood), "wood.tga") << "no converter ran, so no PNG was made";
    EXPECT_EQ(reference(gone), "(none)");
    EXPECT_THAT(referencedNames(), ElementsAre("photo.jpg", "wood.tga"));
    EXPECT_THAT(collectedFiles(), ElementsAre(inWork("photo.jpg"), inWork("wood.tga")));
    EXPECT_THAT(logLines(), ElementsAre(HasSubstr("gone.jpg does not exist and is left out")));
}

// A TGA is referenced as the PNG the converter made of it, and as itself
// when the converter made none: the name is final when the material is
// written, and the package lists what is there.
TEST_F(TextureTest, TgaIsReferencedAsThePngTheConverterMade) {
    const fs::path tga = texture("wood.tga");
    const fs::path upper = texture("bark.TGA");
    const fs::path mixed = texture("leaf.Tga");
    const fs::path broken = texture("stone.tga");

    e.settings.converting = 1;
    e.settings.packaged = 1;
    made("wood.png");
    made("bark.png");
    EXPECT_EQ(reference(material(tga)), "wood.png");
    EXPECT_EQ(reference(material(upper)), "bark.png");
    EXPECT_EQ(reference(material(mixed)), "leaf.Tga") << "only .tga and .TGA are converted";
    EXPECT_EQ(reference(material(broken)), "stone.tga") << "the converter made no stone.png";
    EXPECT_EQ(reference(material(broken)), "stone.tga");
    EXPECT_TRUE(promisesConversion());
    EXPECT_THAT(collectedFiles(), ElementsAre(inWork("wood.tga"), inWork("wood.png"), inWork("bark.TGA"),
                                              inWork("bark.png"), inWork("leaf.Tga"), inWork("stone.tga")));
    EXPECT_THAT(referencedNames(), ElementsAre("wood.png", "bark.png", "leaf.Tga", "stone.tga"));
    std::vector<std::string> promised;
    for (const CollectedTexture& t : collected)
        if (t.promised) promised.push_back(u8(t.copy.str()));
    EXPECT_THAT(promised, ElementsAre(inWork("wood.tga"), inWork("bark.TGA"), inWork("stone.tga")))
        << "the conversion's report names each PNG it did not make";
    EXPECT_TRUE(fs::exists(work / "wood.tga")) << "the TGA itself is copied";
}

TEST_F(TextureTest, ConverterWithoutPackerStillConvertsSoReferencesExist) {
    e.settings.converting = 1;
    made("wood.png");
    EXPECT_EQ(reference(material(texture("wood.tga"))), "wood.png");
    EXPECT_TRUE(promisesConversion()) << "the conversion is reported after the walk";
    EXPECT_THAT(collectedFiles(), ElementsAre(inWork("wood.tga"), inWork("wood.png")));
}

TEST_F(TextureTest, WithoutConverterNamesStayAsTheyAre) {
    e.settings.packaged = 1;
    EXPECT_EQ(reference(material(texture("wood.tga"))), "wood.tga");
    EXPECT_EQ(reference(material(texture("photo.png"))), "photo.png");
    EXPECT_FALSE(promisesConversion());
    EXPECT_THAT(collectedFiles(), ElementsAre(inWork("wood.tga"), inWork("photo.png")));
}

// Whether a packer is there is the package list's concern, not collection's.
TEST_F(TextureTest, WithoutPackerTexturesAreCopiedAndCollectedAlike) {
    EXPECT_EQ(reference(material(texture("photo.jpg"))), "photo.jpg");
    EXPECT_TRUE(fs::exists(work / "photo.jpg"));
    EXPECT_THAT(referencedNames(), ElementsAre("photo.jpg"));
    EXPECT_THAT(collectedFiles(), ElementsAre(inWork("photo.jpg")));
}

TEST_F(TextureTest, MapsThatDoNotQualifyYieldNothingAndChangeNothing) {
    const fs::path wood = texture("wood.jpg");
    EXPECT_EQ(reference(material(wood, ID_DI, true, 0.1f)), "wood.jpg") << "0.1 is enough";
    e.folder.textureNames.ZeroCount();
    EXPECT_EQ(reference(material(wood, ID_DI, true, 0.09f)), "(none)");
    EXPECT_EQ(reference(material(wood, ID_DI, false)), "(none)") << "switched off";
    EXPECT_EQ(reference(material(wood, ID_DI), ID_RL), "(none)") << "no map in that slot";
    EXPECT_EQ(reference(material(source.path() / "gone.jpg")), "(none)") << "missing file";

    auto* procedural = scene.addMaterial(std::make_unique<StdMat>());
    procedural->SetSubTexmap(ID_DI, scene.addMaterial(std::make_unique<ProceduralTex>()));
    EXPECT_EQ(reference(procedural), "(none)");
    EXPECT_EQ(reference(scene.addMaterial(std::make_unique<StdMat>(STDMAT2_CLASS_ID))), "(none)");
    EXPECT_EQ(reference(nullptr), "(none)");
    EXPECT_EQ(e.folder.textureNames.Count(), 0);
    EXPECT_EQ(referencedNames().size(), 1u);
}

TEST_F(TextureTest, RelativeNamesResolveAgainstTheSceneFolder) {
    texture("wood.jpg");
    scene.folder = u16(source.path()).c_str();
    EXPECT_EQ(reference(material("wood.jpg")), "wood.jpg");
    EXPECT_EQ(file("wood.jpg"), "pixels");
}

TEST_F(TextureTest, TextureAlreadyInTheWorkingFolderIsNotCopiedOntoItself) {
    writeFile(work / "wood.jpg", "pixels");
    EXPECT_EQ(reference(material(work / "wood.jpg")), "wood.jpg");
    EXPECT_EQ(file("wood.jpg"), "pixels");
}

}  // namespace
