// Files that give no scene: each gives no scene and one line naming the
// file and the reason.
#include "model_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using qvxtest::TempDir;
using ::testing::HasSubstr;

// One row of the table below: the file to write, what goes into it, and the reason the reader must
// give for refusing it.
struct BrokenCase {
    const char* file;
    const char* content;  // null: the file is not there
    const char* reason;   // a fragment of the message after the file name
};

// GoogleTest finds this through the argument's type and shows the file name in its output instead
// of the struct's raw bytes.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.file; }

class BrokenModel : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenModel, GivesNoSceneAndAMessageNamingTheFile) {
    TempDir dir;
    const BrokenCase& c = GetParam();
    // Null content writes nothing, so the reader gets a path to a file that does not exist in the
    // fresh folder.
    if (c.content) qvxtest::writeFile(dir / c.file, c.content);
    std::u16string error;
    // The textures folder is only named here, not created, which lets the last check show that a
    // refused file leaves no such folder behind.
    auto scene = readModelFile(qvxtest::u16(dir / c.file), qvxtest::u16(dir / "textures"), &error);
    EXPECT_FALSE(scene);
    std::string message = qvxtest::u8(error);
    EXPECT_THAT(message, HasSubstr("Cannot read model file " + (dir / c.file).string() + ": "));
    EXPECT_THAT(message, HasSubstr(c.reason));
    // The message must be a single line, even where the reason comes from a parser's own error
    // text.
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_FALSE(qvxtest::fs::exists(dir / "textures"));
}

// Each row runs as a test of its own with its own temporary folder. The notes.txt row holds a line
// that would be a vertex in an OBJ file, yet it must be refused as no model format.
INSTANTIATE_TEST_SUITE_P(
    Files, BrokenModel,
    ::testing::Values(
        BrokenCase{"missing.obj", nullptr, "Unable to open file"},
        BrokenCase{"notes.txt", "v 0 0 0\n", "not a model format"},
        BrokenCase{"broken.gltf", R"({"asset": {"version": "2.0"}, "nodes": [)", "No suitable reader"},
        BrokenCase{"broken.glb", "glTF\x02\0\0\0garbage", "No suitable reader"},
        BrokenCase{"broken.fbx", "Kaydara FBX Binary  \0\x1a\0garbage", "FBX"},
        BrokenCase{"broken.dae", "<?xml version=\"1.0\"?><COLLADA version=\"1.4.1\"><library_geometries>",
                   "malformed XML"},
        // Assimp's own PLY reader would never return from this one.
        BrokenCase{"broken.ply", "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\n", "end_header"},
        BrokenCase{
            "cut.ply",
            "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
            "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n\x01\x02",
            "out of range"},
        BrokenCase{"empty.obj", "# nothing here\n", "OBJ"}),
    [](const auto& param) {
        std::string name = param.param.file;
        // GoogleTest takes only letters, digits and underscores in these names, so broken.gltf
        // becomes broken_gltf. The results must stay distinct: a row named broken_gltf would clash
        // with it.
        for (char& ch : name)
            if (ch == '.') ch = '_';
        return name;
    });

}  // namespace
