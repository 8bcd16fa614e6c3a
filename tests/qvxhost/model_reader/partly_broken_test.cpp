// Models that are only partly broken, and models with nothing to export,
// each through the host program as a process: the sound parts are packed
// and each piece left out is a warning in the log; a model without a single
// face ends with status 4 and the reason in the one line; a malformed file
// still ends with status 1.
#include "model_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qvxtest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string bytesOf(std::initializer_list<float> values) {
    std::string out;
    for (float f : values) out.append(reinterpret_cast<const char*>(&f), sizeof f);
    return out;
}

// A glTF triangle "Tri" in a mesh "Tri", with texture coordinates and a
// third attribute (a second set, or colours) whose accessor claims count
// elements from a view of viewBytes (8 bytes hold one VEC2). positionCount
// breaks the positions instead.
// With binary, the buffer is the binary chunk of a glb container.
const std::string kBuffer = bytesOf({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0});

std::string triangleGltf(const std::string& attribute, const char* type, int count, int viewBytes,
                         int positionCount = 3, bool binary = false) {
    const std::string uri =
        binary ? ""
               : R"(, "uri": "data:application/octet-stream;base64,)" + modeltest::base64(kBuffer) + "\"";
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": "Tri", "mesh": 0}],
  "meshes": [{"name": "Tri", "primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1, ")" +
           attribute + R"(": 2}}]}],
  "buffers": [{"byteLength": 68)" +
           uri + R"(}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24},
                  {"buffer": 0, "byteOffset": 60, "byteLength": )" +
           std::to_string(viewBytes) + R"(}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": )" +
           std::to_string(positionCount) + R"(, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"},
    {"bufferView": 2, "componentType": 5126, "count": )" +
           std::to_string(count) + R"(, "type": ")" + type + R"("}]
})";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

void le32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The description and the buffer as a binary glTF container.
std::string asGlb(std::string json) {
    while (json.size() % 4) json.push_back(' ');
    std::string out = "glTF";
    le32(out, 2);
    le32(out, uint32_t(12 + 8 + json.size() + 8 + kBuffer.size()));
    le32(out, uint32_t(json.size()));
    out += "JSON" + json;
    le32(out, uint32_t(kBuffer.size()));
    out += std::string("BIN\0", 4);
    return out + kBuffer;
}

const char* twoSolidsStl =
    "solid emptySolid\nendsolid emptySolid\n"
    "solid tri\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\n"
    "endfacet\nendsolid tri\n";

const char* pointsPly =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nend_header\n0 0 0\n1 0 0\n0 1 0\n";

const char* linesObj = "o Wire\nv 0 0 0\nv 1 0 0\nv 0 1 0\nl 1 2 3\np 1\n";

const char* cameraDae = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><up_axis>Z_UP</up_axis></asset>
  <library_cameras><camera id="cam" name="cam"><optics><technique_common><perspective><yfov>45</yfov>
    <aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective></technique_common></optics>
  </camera></library_cameras>
  <library_visual_scenes><visual_scene id="Scene" name="Scene"><node id="Cam" name="Cam">
    <instance_camera url="#cam"/></node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";

struct PartCase {
    const char* name;
    const char* file;
    std::string content;
    int status;
    std::string said;                   // after "qvxhost: " and the file's path, for statuses 1 and 4
    std::vector<std::string> warnings;  // after "Warning: model file PATH: "
};

void PrintTo(const PartCase& c, std::ostream* os) { *os << c.name; }

class PartlyBroken : public ::testing::TestWithParam<PartCase> {};

TEST_P(PartlyBroken, SoundPartsAreExportedAndNothingExportableIsStatusFour) {
    const PartCase& c = GetParam();
    TempDir dir, out;
    writeFile(dir / c.file, c.content);
    const std::string model = (dir / c.file).string();
    ProcessResult r = runProcess({(binDir() / "qvxhost").string(), "--no-prompt", "--separate-objects", model,
                                  (out / "out.qvx").string()});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (c.status == 0) {
        EXPECT_THAT(r.err, StartsWith("qvxhost: package written to "));
        ProcessResult list = runProcess({"/usr/bin/unzip", "-Z1", (out / "out.qvx").string()});
        EXPECT_EQ(list.status, 0) << list.err;
        EXPECT_THAT(list.out, HasSubstr("_geom.obj"));
    } else if (c.status == 4) {
        EXPECT_THAT(r.err, StartsWith("qvxhost: nothing exportable in " + model + ": " + c.said +
                                      " No output was written ("));
        EXPECT_FALSE(fs::exists(out / "out.qvx"));
    } else {
        EXPECT_THAT(r.err, StartsWith("qvxhost: Cannot read model file " + model + ": "));
        EXPECT_THAT(r.err, HasSubstr(c.said));
    }
    if (!c.warnings.empty()) {
        const std::vector<std::string> log = readLines(out / "out.qvx.log");
        for (const std::string& w : c.warnings)
            EXPECT_THAT(log, Contains("Warning: model file " + model + ": " + w));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, PartlyBroken,
    ::testing::Values(
        PartCase{"stl_empty_solid_beside_a_real_one",
                 "two.stl",
                 twoSolidsStl,
                 0,
                 "",
                 {"the mesh emptySolid holds no vertices and is left out."}},
        // Three VEC2 claimed from a view of one.
        PartCase{"gltf_second_uv_set_out_of_range",
                 "tri.gltf",
                 triangleGltf("TEXCOORD_1", "VEC2", 3, 8),
                 0,
                 "",
                 {"the mesh Tri: its attribute TEXCOORD_1 lies outside its data and is left out."}},
        PartCase{"glb_colours_out_of_range",
                 "tri.glb",
                 asGlb(triangleGltf("COLOR_0", "VEC4", 3, 8, 3, true)),
                 0,
                 "",
                 {"the mesh Tri: its attribute COLOR_0 lies outside its data and is left out."}},
        // One that names no accessor at all.
        PartCase{"gltf_second_uv_set_without_accessor",
                 "tri.gltf",
                 replaced(triangleGltf("TEXCOORD_1", "VEC2", 1, 8), "\"TEXCOORD_1\": 2", "\"TEXCOORD_1\": 7"),
                 0,
                 "",
                 {"the mesh Tri: its attribute TEXCOORD_1 lies outside its data and is left out."}},
        // Positions are no option: the file stays refused.
        PartCase{"gltf_positions_out_of_range",
                 "tri.gltf",
                 triangleGltf("TEXCOORD_1", "VEC2", 1, 8, 4),
                 1,
                 "count*stride 48 > maxSize 36 in accessors[0]",
                 {}},
        PartCase{"ply_point_cloud", "cloud.ply", pointsPly, 4, "the model holds only points and lines.", {}},
        PartCase{
            "obj_lines_and_points", "wire.obj", linesObj, 4, "the model holds only points and lines.", {}},
        PartCase{"collada_camera_only",
                 "camera.dae",
                 cameraDae,
                 4,
                 "the model holds no surfaces, only cameras, lights or empty nodes.",
                 {}},
        PartCase{"gltf_scene_without_nodes",
                 "empty.gltf",
                 R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": []}]})",
                 4,
                 "the model holds no nodes.",
                 {}},
        // Its one node stands for the host's root.
        PartCase{
            "gltf_lone_empty_node",
            "lone.gltf",
            R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"name": "Empty"}]})",
            4,
            "the model holds no nodes.",
            {}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
