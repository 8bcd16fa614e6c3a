// The two documented examples, exported end to end by the host program into
// a real package, and every file of the package compared with its expected text.
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

using namespace qvxtest;
using ::testing::UnorderedElementsAreArray;

namespace {

// Each test copies a scene and a texture into a fresh temporary folder, runs qvxhost on the copy
// in one export mode and compares the members of the package with texts kept under data/expected.
// exportScene does the copying and the run, while expected, objFor and withoutDate prepare the two
// sides of the comparisons. The exit status is asserted before the package is opened, because the
// later comparisons mean nothing after a failed run.
const fs::path data = fs::path(QVX_TEST_SOURCE_DIR) / "e2e" / "data";

std::string expected(const std::string& name) { return readFile(data / "expected" / name); }

// One template serves several nodes: box.obj.in with @NAME@ replaced by Box001 gives the text for
// Box001_geom.obj, and with Seat the text for Seat_geom.obj. The node name is used as a regex
// replacement format, where a dollar sign has a meaning of its own, so names passed here must not
// contain one.
std::string objFor(const std::string& shape, const std::string& node) {
    std::string text = expected(shape + ".obj.in");
    return std::regex_replace(text, std::regex("@NAME@"), node);
}

// The date is the time of the export; everything else is fixed.
std::string withoutDate(const std::string& content) {
    // The class [ 1-3] accepts a day below ten only when it is padded with a blank, as in " 5";
    // "05" does not match.
    static const std::regex date(R"(date="[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] \d\d:\d\d:\d\d \d{4}")");
    // regex_replace returns the text unchanged when nothing matches, so this check reports an
    // absent or differently formed date by itself.
    EXPECT_TRUE(std::regex_search(content, date)) << content;
    return std::regex_replace(content, date, "date=\"*\"");
}

// The package path is filled in even when the run failed, so run.status has to be checked before
// the package is read.
struct Export {
    ProcessResult run;
    fs::path package;
};

Export exportScene(const TempDir& out, const std::string& scene, const std::string& mode) {
    // The scene's texture path is relative to the scene file.
    fs::copy_file(data / scene, out / scene);
    fs::copy_file(data / "wood.tga", out / "wood.tga");
    Export e;
    e.package = out / "scene.qvx";
    e.run = runProcess(
        {(binDir() / "qvxhost").string(), "--no-prompt", mode, (out / scene).string(), e.package.string()});
    return e;
}

TEST(DocumentedExamples, SeparateObjects) {
    TempDir out;
    Export e = exportScene(out, "separate.json", "--separate-objects");
    ASSERT_EQ(e.run.status, 0) << e.run.err;
    EXPECT_THAT(listFolder(out.path()),
                UnorderedElementsAreArray({"scene.qvx", "scene.qvx.log", "separate.json", "wood.tga"}))
        << "the working folder is gone";

    EXPECT_THAT(unzipNames(e.package),
                UnorderedElementsAreArray({"wood.tga", "wood.png", "Box001_geom.mtl", "Box001_geom.obj",
                                           "Sphere001_geom.mtl", "Sphere001_geom.obj", "content.xml"}));
    EXPECT_EQ(withoutDate(unzipMember(e.package, "content.xml")), expected("separate.content.xml"));
    EXPECT_EQ(unzipMember(e.package, "Box001_geom.obj"), objFor("box", "Box001"));
    EXPECT_EQ(unzipMember(e.package, "Box001_geom.mtl"), expected("wood.mtl"));
    EXPECT_EQ(unzipMember(e.package, "Sphere001_geom.obj"), objFor("tetra", "Sphere001"));
    EXPECT_EQ(unzipMember(e.package, "Sphere001_geom.mtl"), "newmtl 0\nKd 1 0 0\n");
    EXPECT_EQ(unzipMember(e.package, "wood.tga"), readFile(data / "wood.tga"));
    // Only the eight signature bytes are compared, since encoders may store the same picture in
    // different bytes. An empty member gives an empty substring and fails the comparison without
    // throwing.
    EXPECT_EQ(unzipMember(e.package, "wood.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(readFile(out / "scene.qvx.log"), expected("separate.log"));
}

TEST(DocumentedExamples, SingleObject) {
    TempDir out;
    Export e = exportScene(out, "single.json", "--single-object");
    ASSERT_EQ(e.run.status, 0) << e.run.err;

    // The list is exact, so a texture in this package would fail the test even though wood.tga
    // lies beside the scene.
    EXPECT_THAT(unzipNames(e.package),
                UnorderedElementsAreArray({"Box001_geom.mtl", "Box001_geom.obj", "Seat_geom.mtl",
                                           "Seat_geom.obj", "Leg_geom.mtl", "Leg_geom.obj", "content.xml"}));
    EXPECT_EQ(withoutDate(unzipMember(e.package, "content.xml")), expected("single.content.xml"));
    EXPECT_EQ(unzipMember(e.package, "Box001_geom.obj"), objFor("box", "Box001"));
    EXPECT_EQ(unzipMember(e.package, "Box001_geom.mtl"), "newmtl 0\nKd 0 0 1\n");
    EXPECT_EQ(unzipMember(e.package, "Seat_geom.obj"), objFor("box", "Seat"));
    EXPECT_EQ(unzipMember(e.package, "Seat_geom.mtl"), "newmtl 0\nKd 0 1 0\n");
    EXPECT_EQ(unzipMember(e.package, "Leg_geom.obj"), objFor("tetra", "Leg"));
    EXPECT_EQ(unzipMember(e.package, "Leg_geom.mtl"), "newmtl 0\nKd 1 1 1\n");
    EXPECT_EQ(readFile(out / "scene.qvx.log"), expected("single.log"));
}

}  // namespace
