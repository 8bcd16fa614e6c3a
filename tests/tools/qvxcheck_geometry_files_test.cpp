// The file names an OBJ and an MTL file give, as the checker reads them: the
// statement's options are skipped, and the name runs to the end of its line
// (the exporter writes names with blanks as they are).
#include "tools/qvxcheck/geometry_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using qvxcheck::materialLibraries;
using qvxcheck::textureReferences;

struct ReferenceCase {
    const char* line;
    const char* statement;
    const char* name;
};

class TextureReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TextureReference, GivesTheStatementAndTheFileName) {
    const ReferenceCase& c = GetParam();
    auto references = textureReferences(std::string("newmtl 0\nKd 1 1 1\n") + c.line + "\n");
    ASSERT_EQ(references.size(), 1u) << c.line;
    EXPECT_EQ(references[0].statement, c.statement);
    EXPECT_EQ(references[0].name, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Mtl, TextureReference,
    ::testing::Values(ReferenceCase{"map_Kd wood.png", "map_Kd", "wood.png"},
                      ReferenceCase{"refl -type sphere chrome.png", "refl", "chrome.png"},
                      ReferenceCase{"  map_Kd\twood.png\r", "map_Kd", "wood.png"},
                      ReferenceCase{"map_Kd oak grain.png", "map_Kd", "oak grain.png"},
                      // -o, -s and -t take one to three numbers.
                      ReferenceCase{"map_Kd -s 2 2 wood.png", "map_Kd", "wood.png"},
                      ReferenceCase{"map_Kd -o 0.5 -t 1 2 3 wood.png", "map_Kd", "wood.png"},
                      ReferenceCase{"map_Kd -s 2 2 2 3d.png", "map_Kd", "3d.png"},
                      ReferenceCase{"map_Kd -clamp on -mm 0 1 wood.png", "map_Kd", "wood.png"},
                      ReferenceCase{"bump -bm 0.3 -imfchan l bumps.png", "bump", "bumps.png"},
                      ReferenceCase{"map_d -blendu off -blendv off -cc on -texres 512 -boost 2 alpha.png",
                                    "map_d", "alpha.png"},
                      // Not an option of the format: the name itself.
                      ReferenceCase{"map_Kd -wood-.png", "map_Kd", "-wood-.png"}));

TEST(TextureReferences, OtherStatementsNameNoFile) {
    EXPECT_THAT(textureReferences("newmtl 0\nKa 0.2 0.15 0.1\nKd 1 1 1\nNs 32\nillum 2\n# map_Kd old.png\n"),
                ::testing::IsEmpty());
}

TEST(MaterialLibraries, EveryMtllibLineToItsEnd) {
    EXPECT_THAT(materialLibraries("mtllib Box_geom.mtl\nv 0 0 0\n"), ::testing::ElementsAre("Box_geom.mtl"));
    EXPECT_THAT(materialLibraries("mtllib Dining Chair_geom.mtl\r\nv 0 0 0\r\n"),
                ::testing::ElementsAre("Dining Chair_geom.mtl"));
    EXPECT_THAT(materialLibraries("v 0 0 0\nusemtl 0\nf 1 1 1\n"), ::testing::IsEmpty());
}

}  // namespace
