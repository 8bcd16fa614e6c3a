// Models exported end to end: the host program reads the model, loads the
// exporter and packs; the package is read with zipfile and ElementTree.
#include "qvxhost/model_reader/model_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qvxtest;
using ::testing::HasSubstr;
using ::testing::Not;

// The tests run qvxhost on glTF models and judge the resulting packages through Python scripts
// started as separate processes. summary turns a package into lines such as "geometries 1", which
// the tests then search, and runHost starts the export in the mode given. Models lie outside the
// output folder, so a listing of that folder shows just what the export left there. One model is
// built in memory, one is cut off on purpose, and the dining table comes from the examples folder.
std::string summary(const fs::path& package) {
    ProcessResult r = runProcess({"/usr/bin/python3",
                                  (fs::path(QVX_TEST_SOURCE_DIR) / "e2e" / "package_summary.py").string(),
                                  package.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The output's folder must exist beforehand, as the host program refuses a missing one. The status
// is returned unchecked, because one caller expects a failure.
ProcessResult runHost(const std::string& mode, const fs::path& model, const fs::path& output) {
    return runProcess(
        {(binDir() / "qvxhost").string(), "--no-prompt", mode, model.string(), output.string()});
}

// Two nodes that show one glTF mesh, and a wood texture inside the file
// as a data URI.
std::string twoInstancesGltf() {
    // The buffer holds three positions of three floats, then three texture coordinates of two: 36
    // + 24 = 60 bytes. The byteLength and the bufferViews below repeat these numbers, so a change
    // here has to be carried there. The floats are copied in the machine's byte order, and glTF
    // requires little-endian.
    std::string buffer;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
        buffer.append(reinterpret_cast<const char*>(&f), sizeof f);
    // A 1 by 1 image would do as well.
    const std::string image = modeltest::smallPng();
    // Both nodes refer to mesh 0 but are placed differently; the rotation of Right is a half turn
    // about the z axis. Sharing the geometry must therefore not depend on equal placement.
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0, 1]}],
  "nodes": [{"name": "Left", "mesh": 0, "translation": [-1, 0, 0]},
            {"name": "Right", "mesh": 0, "translation": [1, 0, 0], "rotation": [0, 0, 1, 0]}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}],
  "materials": [{"name": "wood", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"uri": "data:image/png;base64,)" +
           modeltest::base64(image) + R"("}],
  "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,)" +
           modeltest::base64(buffer) +
           R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]
})";
}

TEST(ModelExport, TwoInstancedNodesShareOneGeometry) {
    TempDir dir;
    writeFile(dir / "model.gltf", twoInstancesGltf());
    TempDir out;
    ProcessResult r = runHost("--separate-objects", dir / "model.gltf", out / "out.qvx");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string facts = summary(out / "out.qvx");
    // The newline belongs to the pattern: without it, "geometries 1" would also be found in
    // "geometries 12".
    EXPECT_THAT(facts, HasSubstr("geometries 1\n"));
    // Left comes first in the scene, and the shared template is expected to bear its name.
    EXPECT_THAT(facts, HasSubstr("template Left\n"));
    EXPECT_THAT(facts, HasSubstr("instances 2\n"));
    // The embedded image travels as a file of its own.
    EXPECT_THAT(facts, HasSubstr("texture model_embedded0.png\n"));
    EXPECT_THAT(facts, HasSubstr("entry model_embedded0.png\n"));
    EXPECT_THAT(facts, Not(HasSubstr("missing")));
    // Nothing is left beside the output but the package and its log.
    EXPECT_EQ(listFolder(out.path()), (std::vector<std::string>{"out.qvx", "out.qvx.log"}));
}

TEST(ModelExport, BrokenModelExitsWithOneAndWritesNothing) {
    TempDir dir;
    // The text ends inside the nodes array, so it is not complete JSON.
    writeFile(dir / "model.gltf", R"({"asset": {"version": "2.0"}, "nodes": [)");
    TempDir out;
    ProcessResult r = runHost("--separate-objects", dir / "model.gltf", out / "out.qvx");
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr((dir / "model.gltf").string()));
    // An empty listing rules out a log and a working folder as well as a package.
    EXPECT_TRUE(listFolder(out.path()).empty());
}

class DiningTableExample : public ::testing::TestWithParam<const char*> {};

TEST_P(DiningTableExample, ExportsIntoAPackageOtherReadersAccept) {
    TempDir out;
    fs::path model = fs::path(QVX_SOURCE_DIR) / "examples" / "dining-table" / "dining-table.gltf";
    ProcessResult r = runHost(GetParam(), model, out / "dining-table.qvx");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string facts = summary(out / "dining-table.qvx");
    EXPECT_THAT(facts, HasSubstr("texture wood.png\n"));
    EXPECT_THAT(facts, Not(HasSubstr("missing")));
    // GetParam gives a const char pointer; the std::string around it makes this compare the text
    // and not the addresses.
    if (std::string(GetParam()) == "--separate-objects") {
        // The top, the leg shared by four legs, the chair shared by four chairs.
        EXPECT_THAT(facts, HasSubstr("geometries 3\n"));
        // The placements add up to 1 top + 4 legs + 4 chairs = 9.
        EXPECT_THAT(facts, HasSubstr("instances 9\n"));
    } else {
        // Only the two template names are required in this mode; the number of geometries and
        // instances is left open.
        EXPECT_THAT(facts, HasSubstr("template Table\n"));
        EXPECT_THAT(facts, HasSubstr("template Chair\n"));
    }
    ProcessResult check =
        runProcess({"/usr/bin/python3", (fs::path(QVX_TEST_SOURCE_DIR) / "e2e" / "check_package.py").string(),
                    (out / "dining-table.qvx").string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

// The last argument names the two runs. GoogleTest does not allow dashes in such names, so the
// option text cannot serve as it is. Any mode other than --single-object is named "separate", so a
// third mode needs a name of its own, as names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(BothModes, DiningTableExample,
                         ::testing::Values("--separate-objects", "--single-object"), [](const auto& param) {
                             return std::string(param.param) == "--single-object" ? "single" : "separate";
                         });

}  // namespace
