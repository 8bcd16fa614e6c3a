// Model files from elsewhere: texture names that reach out of the model's
// folder, importers that crash, run away or hang, nodes nested without end.
#include "model_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace modeltest;
using qvxtest::ProcessResult;
using qvxtest::TempDir;
using qvxtest::fs::exists;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kTriangle =
    "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAA";

// A glTF model of one triangle per image uri, each with a material of its own.
std::string texturedModel(const std::vector<std::string>& uris) {
    std::string nodes, meshes, materials, textures, images;
    for (size_t i = 0; i < uris.size(); ++i) {
        const std::string n = std::to_string(i), sep = i ? "," : "";
        nodes += sep + R"({"name": "N)" + n + R"(", "mesh": )" + n + "}";
        meshes += sep + R"({"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 0}, "material": )" +
                  n + "}]}";
        materials += sep + R"({"name": "M)" + n +
                     R"(", "pbrMetallicRoughness": {"baseColorTexture": {"index": )" + n + "}}}";
        textures += sep + R"({"source": )" + n + "}";
        images += sep + R"({"uri": ")" + uris[i] + R"("})";
    }
    std::string scene;
    for (size_t i = 0; i < uris.size(); ++i) {
        if (i) scene += ',';
        scene += std::to_string(i);
    }
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [)" + scene +
           R"(]}], "nodes": [)" + nodes + R"(], "meshes": [)" + meshes + R"(], "materials": [)" + materials +
           R"(], "textures": [)" + textures + R"(], "images": [)" + images +
           R"(], "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],)"
           R"( "bufferViews": [{"buffer": 0, "byteLength": 36}], "buffers": [{"byteLength": 36, "uri": ")" +
           kTriangle + R"("}]})";
}

// A chain of nodes, each the only child of the one before, the last showing a triangle.
std::string chainModel(int length) {
    std::string nodes;
    for (int i = 0; i + 1 < length; ++i)
        nodes += R"({"name": "L)" + std::to_string(i) + R"(", "children": [)" + std::to_string(i + 1) + "]},";
    nodes += R"({"name": "Leaf", "mesh": 0})";
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [)" + nodes +
           R"(], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],)"
           R"( "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]}],)"
           R"( "bufferViews": [{"buffer": 0, "byteLength": 36}], "buffers": [{"byteLength": 36, "uri": ")" +
           kTriangle + R"("}]})";
}

std::unique_ptr<Scene> read(const qvxtest::fs::path& file, ModelReadOptions options, std::string* message,
                            std::vector<std::string>* warnings = nullptr) {
    options.warnings = warnings;
    std::u16string error;
    auto scene = readModelFile(qvxtest::u16(file), options, &error);
    *message = qvxtest::u8(error);
    return scene;
}

std::string diffuseFile(Scene& scene, const std::string& node) {
    INode* n = findNode(scene.root(), node);
    return n ? mapFile(n->GetMtl(), ID_DI) : "(no node " + node + ")";
}

// A folder of the model with a texture beside it and one in a folder below,
// and a secret file outside it (and one of the same name as a texture).
class TextureReach : public ::testing::Test {
protected:
    void SetUp() override {
        qvxtest::fs::create_directories(model / "sub");
        qvxtest::writeFile(model / "wood.png", "wood");
        qvxtest::writeFile(model / "sub" / "stone.png", "stone");
        qvxtest::writeFile(outside / "secret.png", "secret");
        qvxtest::writeFile(outside / "wood.png", "another wood");
    }
    qvxtest::fs::path file() const { return model.path() / "model.gltf"; }
    TempDir model, outside;
};

TEST_F(TextureReach, NamesOutsideTheModelFolderFallBackToItOrAreLeftOut) {
    const std::string secret = (outside.path() / "secret.png").string();
    const std::string climbing = "../" + outside.path().filename().string() + "/secret.png";
    qvxtest::writeFile(
        file(), texturedModel({"sub/stone.png", secret, climbing, (outside.path() / "wood.png").string(),
                               "sub/../wood.png", "/etc/hostname"}));
    std::string message;
    std::vector<std::string> warnings;
    auto scene = read(file(), {}, &message, &warnings);
    ASSERT_TRUE(scene) << message;
    EXPECT_EQ(diffuseFile(*scene, "N0"), (model.path() / "sub" / "stone.png").string());
    EXPECT_EQ(diffuseFile(*scene, "N1"), "") << "an absolute name outside is left out";
    EXPECT_EQ(diffuseFile(*scene, "N2"), "") << "a climbing name is left out";
    EXPECT_EQ(diffuseFile(*scene, "N3"), (model.path() / "wood.png").string())
        << "the same name in the model's folder stands in for a foreign path";
    EXPECT_EQ(diffuseFile(*scene, "N4"), (model.path() / "wood.png").string())
        << "climbing back inside is inside";
    EXPECT_EQ(diffuseFile(*scene, "N5"), "");
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_THAT(warnings[0], HasSubstr("the texture " + secret + " lies outside the model's folder"));
    EXPECT_THAT(warnings[1], HasSubstr(climbing));
    EXPECT_THAT(warnings[2], HasSubstr("/etc/hostname"));
}

TEST_F(TextureReach, ALinkInsideTheFolderDoesNotReachOut) {
    qvxtest::fs::create_symlink(outside.path() / "secret.png", model.path() / "link.png");
    qvxtest::writeFile(file(), texturedModel({"link.png"}));
    std::string message;
    std::vector<std::string> warnings;
    auto scene = read(file(), {}, &message, &warnings);
    ASSERT_TRUE(scene) << message;
    EXPECT_EQ(diffuseFile(*scene, "N0"), "");
    EXPECT_EQ(warnings.size(), 1u);
}

TEST_F(TextureReach, TheOptionTakesThemFromAnywhere) {
    const std::string secret = (outside.path() / "secret.png").string();
    qvxtest::writeFile(file(), texturedModel({secret}));
    ModelReadOptions options;
    options.texturesAnywhere = true;
    std::string message;
    std::vector<std::string> warnings;
    auto scene = read(file(), options, &message, &warnings);
    ASSERT_TRUE(scene) << message;
    EXPECT_EQ(diffuseFile(*scene, "N0"), secret);
    EXPECT_THAT(warnings, IsEmpty());
}

// The host program packs no file from outside the model's folder and says so in the log.
TEST_F(TextureReach, TheHostProgramWarnsAndPacksNothingFromOutside) {
    const std::string secret = (outside.path() / "secret.png").string();
    qvxtest::writeFile(file(), texturedModel({secret, "wood.png"}));
    TempDir out;
    ProcessResult r =
        qvxtest::runProcess({(qvxtest::binDir() / "qvxhost").string(), "--no-prompt", "--separate-objects",
                             file().string(), (out.path() / "m.qvx").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(qvxtest::readLines(out.path() / "m.qvx.log"),
                ::testing::Contains("Warning: model file " + file().string() + ": the texture " + secret +
                                    " lies outside the model's folder and is left out (--textures-anywhere "
                                    "takes it)."));
    ProcessResult list = qvxtest::runProcess({"/usr/bin/unzip", "-Z1", (out.path() / "m.qvx").string()});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_THAT(list.out, HasSubstr("wood.png"));
    EXPECT_EQ(list.out.find("secret"), std::string::npos) << list.out;
}

// The importer's faults are its own: the program gets a message, not a crash.
TEST(ImporterFaults, ACrashInsideTheImporterIsItsFailure) {
    TempDir dir, out;
    // Assimp's glTF reader recurses once per level and overflows its stack.
    qvxtest::writeFile(dir / "deep.gltf", chainModel(200000));
    ProcessResult r = qvxtest::runProcess({(qvxtest::binDir() / "qvxhost").string(), "--no-prompt",
                                           (dir / "deep.gltf").string(), (out.path() / "deep.qvx").string()});
    EXPECT_EQ(r.status, 1);
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reports the overflow itself and ends the importer.
    EXPECT_THAT(r.err,
                ::testing::StartsWith("qvxhost: Cannot read model file " + (dir / "deep.gltf").string() +
                                      ": the importer failed (it ended without a scene: "));
#else
    EXPECT_EQ(r.err, "qvxhost: Cannot read model file " + (dir / "deep.gltf").string() +
                         ": the importer failed (it crashed: Segmentation fault)\n");
#endif
    EXPECT_THAT(qvxtest::listFolder(out.path()), IsEmpty());
}

// A binary PLY file cut short inside its vertices gives faces without
// indices, on which Assimp's triangulation ends the importer by its own
// assertion; the validation runs before it and refuses the file with its
// reason, in one line.
TEST(ImporterFaults, AFileThatWouldTripTheImportersAssertionIsRefusedFirst) {
    TempDir out;
    const std::string model = std::string(QVX_TEST_SOURCE_DIR) +
                              "/qvxhost/model_reader/data/binary_ply_cut_inside_its_vertices.ply";
    ProcessResult r = qvxtest::runProcess(
        {(qvxtest::binDir() / "qvxhost").string(), "--no-prompt", model, (out.path() / "cut.qvx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "qvxhost: Cannot read model file " + model +
                         ": Validation failed: aiMesh::mFaces[0].mNumIndices is 0\n");
    EXPECT_THAT(qvxtest::listFolder(out.path()), IsEmpty());
}

TEST(ImporterFaults, AModelThatWouldTakeAllMemoryMeetsTheLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the sanitizers the importer's address space is not limited";
#endif
    TempDir dir;
    // Assimp reserves room for the two thousand million vertices the header claims.
    qvxtest::writeFile(dir / "huge.ply",
                       "ply\nformat binary_little_endian 1.0\nelement vertex 2000000000\nproperty float x\n"
                       "property float y\nproperty float z\nend_header\n");
    ModelReadOptions options;
    options.limits.memoryBytes = size_t(1) << 30;
    std::string message;
    EXPECT_FALSE(read(dir / "huge.ply", options, &message));
    EXPECT_EQ(message, "Cannot read model file " + (dir / "huge.ply").string() +
                           ": the importer failed (it ran out of memory (the limit is 1024 MiB))");
}

TEST(ImporterFaults, AnImportBeyondTheTimeLimitIsEnded) {
    TempDir dir;
    {
        std::ofstream obj(dir / "big.obj");
        for (int i = 0; i < 200000; ++i) obj << "v " << i << " 0 0\nv " << i << " 1 0\nv " << i << " 0 1\n";
        for (int i = 0; i < 200000; ++i)
            obj << "f " << 3 * i + 1 << " " << 3 * i + 2 << " " << 3 * i + 3 << "\n";
    }
    ModelReadOptions options;
    options.limits.seconds = 0.01;
    std::string message;
    EXPECT_FALSE(read(dir / "big.obj", options, &message));
    EXPECT_EQ(message, "Cannot read model file " + (dir / "big.obj").string() +
                           ": the importer failed (it took longer than 0.01 seconds)");
}

// The importer's time grows with what it reads: the model and the files of
// its name beside it, one second for each started MiB over a minute.
TEST(ImporterFaults, TheTimeLimitGrowsWithTheModelsFiles) {
    TempDir dir;
    const auto sized = [&](const std::string& name, size_t bytes) {
        qvxtest::writeFile(dir / name, std::string(bytes, 'x'));
        return qvxtest::u16(dir / name);
    };
    const std::u16string small = sized("small.gltf", 100);
    EXPECT_EQ(modelTimeLimit(small), 61);
    const std::u16string large = sized("large.gltf", (3u << 20) + 1);
    sized("large.bin", 1u << 20);
    sized("other.bin", 50u << 20);  // another model's
    EXPECT_EQ(modelTimeLimit(large), 60 + 4 + 1);
    EXPECT_EQ(modelTimeLimit(qvxtest::u16(dir / "absent.obj")), 60);
}

// Scene files and models share one depth limit: 1000 levels below the root.
TEST(ModelDepth, DeeperThanTheLimitIsRefusedAndTheLimitItselfExports) {
    TempDir dir, out;
    // The file's single top node stands for the host's root.
    qvxtest::writeFile(dir / "limit.gltf", chainModel(1001));
    qvxtest::writeFile(dir / "over.gltf", chainModel(1002));
    std::string message;
    EXPECT_FALSE(read(dir / "over.gltf", {}, &message));
    EXPECT_EQ(message, "Cannot read model file " + (dir / "over.gltf").string() +
                           ": nodes are nested deeper than 1000 levels");
    for (const char* mode : {"--single-object", "--separate-objects"}) {
        SCOPED_TRACE(mode);
        ProcessResult r =
            qvxtest::runProcess({(qvxtest::binDir() / "qvxhost").string(), "--no-prompt", mode,
                                 (dir / "limit.gltf").string(), (out.path() / "limit.qvx").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(exists(out.path() / "limit.qvx"));
    }
}

}  // namespace
