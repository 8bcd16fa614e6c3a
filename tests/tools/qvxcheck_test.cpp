// The package checker run as a program: on the packages the bundled examples
// make (valid, in both modes, zipped and as a content description with its
// data folder), and on packages broken on purpose, where the exact problem
// lines are the point.
#include "support/support.h"

#include "host/inode.h"
#include "host/mesh.h"
#include "host/object.h"
#include "qvxhost/model_reader.h"
#include "qvxhost/scene_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>

using namespace qvxtest;
using ::testing::ElementsAreArray;

namespace {

const fs::path kLivingRoom = fs::path(QVX_SOURCE_DIR) / "examples" / "living-room.json";
const fs::path kDiningTable = fs::path(QVX_SOURCE_DIR) / "examples" / "dining-table" / "dining-table.gltf";

ProcessResult check(const fs::path& package, bool json = false) {
    std::vector<std::string> argv{(binDir() / "qvxcheck").string()};
    if (json) argv.push_back("--json");
    argv.push_back(package.string());
    return runProcess(argv);
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The lines after "problems: N" of the text report.
std::vector<std::string> problemLines(const std::string& report) {
    std::vector<std::string> lines, problems;
    size_t start = 0;
    while (start < report.size()) {
        size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        lines.push_back(report.substr(start, end - start));
        start = end + 1;
    }
    auto header = std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) { return l.starts_with("problems: "); });
    if (header == lines.end()) return {"(no problems line in the report)"};
    problems.assign(header + 1, lines.end());
    EXPECT_EQ(*header, "problems: " + std::to_string(problems.size()));
    return problems;
}

// The value of a "key: value" line of the text report.
std::string field(const std::string& report, const std::string& key) {
    size_t at = report.find("\n" + key + ": ");
    if (report.starts_with(key + ": ")) at = 0;
    else if (at == std::string::npos) return "(none)";
    else at += 1;
    size_t end = report.find('\n', at);
    return report.substr(at + key.size() + 2, end - at - key.size() - 2);
}

void exportScene(const fs::path& scene, const std::vector<std::string>& options, const fs::path& output,
                 const fs::path& appDir = {}) {
    std::vector<std::string> argv{(binDir() / "qvxhost").string(), "--no-prompt"};
    argv.insert(argv.end(), options.begin(), options.end());
    if (!appDir.empty()) argv.push_back("--app-dir=" + appDir.string());
    argv.push_back(scene.string());
    argv.push_back(output.string());
    ProcessResult r = runProcess(argv);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::exists(output));
}

// Exports without an archiver (an empty folder stands for the host's own),
// which leaves the content description at the output name and the data
// files in data/ beside it.
void exportUnpacked(const fs::path& scene, const std::vector<std::string>& options, const fs::path& output) {
    fs::path noArchiver = output.parent_path() / "no-archiver";
    fs::create_directories(noArchiver);
    exportScene(scene, options, output, noArchiver);
    ASSERT_TRUE(fs::is_directory(output.parent_path() / "data"));
}

// Packs a folder's files into a zip with the exporter's own archiver, as the
// export would have.
void packFolder(const fs::path& folder, const fs::path& zip) {
    std::string list;
    for (const std::string& name : listFolder(folder)) list += (folder / name).string() + "\n";
    const std::string listFile = zip.string() + ".list";
    writeFile(listFile, list);
    ProcessResult r = runProcess({(binDir() / "maxzip.exe").string(), zip.string(), "@" + listFile});
    ASSERT_EQ(r.status, 0) << r.err;
}

fs::path asZipOf(const fs::path& files, const fs::path& zip) {
    packFolder(files, zip);
    return zip;
}

// The world bounding box of the scene's meshes, read by the host's own scene
// reader: what the checker's box must come back to.
std::array<std::array<double, 3>, 2> sceneBounds(const fs::path& sceneFile) {
    std::u16string error;
    std::unique_ptr<Scene> scene = isModelFileName(u16(sceneFile))
                                       ? readModelFile(u16(sceneFile), u"", &error)
                                       : readSceneFile(u16(sceneFile), &error);
    EXPECT_TRUE(scene) << u8(error);
    double inf = std::numeric_limits<double>::infinity();
    std::array<std::array<double, 3>, 2> box{{{inf, inf, inf}, {-inf, -inf, -inf}}};
    if (!scene) return box;
    EXPECT_EQ(scene->unitType, 5) << "the examples are in metres";
    std::vector<INode*> pending{scene->root()};
    while (!pending.empty()) {
        INode* node = pending.back();
        pending.pop_back();
        for (int i = 0; i < node->NumberOfChildren(); ++i) pending.push_back(node->GetChildNode(i));
        Object* object = node->GetObjectRef();
        if (node->IsRootNode() || !object || object->ClassID() != triObjectClassID) continue;
        const Matrix3 tm = node->GetObjTMAfterWSM(0);
        for (const Point3& p : static_cast<TriObject*>(object)->mesh.verts) {
            const double in[3] = {p.x, p.y, p.z};
            for (int c = 0; c < 3; ++c) {
                double w = tm.m[3][c];
                for (int k = 0; k < 3; ++k) w += in[k] * double(tm.m[k][c]);
                box[0][c] = std::min(box[0][c], w);
                box[1][c] = std::max(box[1][c], w);
            }
        }
    }
    return box;
}

// --- valid packages --------------------------------------------------------

struct ValidCase {
    const char* name;
    fs::path scene;
    std::vector<std::string> options;
    bool zipped;
    const char* mode;
    int templates, instances, components, geometries, triangles, textures;
    const char* boxText;  // as the text report prints it, six digits
};

class ValidPackage : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ValidPackage, PassesWithItsSummaryAndTheScenesBoundingBox) {
    const ValidCase& c = GetParam();
    TempDir out;
    fs::path package = out / "example.qvx";
    if (c.zipped) exportScene(c.scene, c.options, package);
    else exportUnpacked(c.scene, c.options, package);

    ProcessResult text = check(package);
    EXPECT_EQ(text.status, 0) << text.out << text.err;
    EXPECT_THAT(problemLines(text.out), ::testing::IsEmpty());
    EXPECT_EQ(field(text.out, "valid"), "yes");
    EXPECT_EQ(
        field(text.out, "package"),
        package.string() + (c.zipped ? " (zip archive)" : " (content description with its data folder)"));
    EXPECT_EQ(field(text.out, "mode"), c.mode);
    EXPECT_EQ(field(text.out, "templates"), std::to_string(c.templates));
    EXPECT_EQ(field(text.out, "instances"), std::to_string(c.instances));
    EXPECT_EQ(field(text.out, "components"), std::to_string(c.components));
    EXPECT_EQ(field(text.out, "geometries"), std::to_string(c.geometries));
    EXPECT_EQ(field(text.out, "triangles"), std::to_string(c.triangles));
    EXPECT_EQ(field(text.out, "textures"), std::to_string(c.textures));
    EXPECT_EQ(field(text.out, "world bounding box (m)"), c.boxText);

    // The JSON document says the same, and its box is the scene's own, up to
    // the six digits the package writes its numbers with.
    ProcessResult json = check(package, true);
    EXPECT_EQ(json.status, 0) << json.out << json.err;
    nlohmann::json doc = nlohmann::json::parse(json.out);
    EXPECT_EQ(doc["valid"], true);
    EXPECT_EQ(doc["kind"], c.zipped ? "zip" : "folder");
    EXPECT_EQ(doc["mode"], c.mode);
    EXPECT_EQ(doc["templates"], c.templates);
    EXPECT_EQ(doc["instances"], c.instances);
    EXPECT_EQ(doc["components"], c.components);
    EXPECT_EQ(doc["geometries"], c.geometries);
    EXPECT_EQ(doc["triangles"], c.triangles);
    EXPECT_EQ(doc["textures"], c.textures);
    EXPECT_TRUE(doc["problems"].empty());
    // Both forms round alike: the JSON numbers are the text's, read back.
    const std::vector<std::string> words = splitWords(c.boxText);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(doc["bounds"]["min"][k].get<double>(),
                  std::stod(words[size_t(1 + k)].substr(0, words[size_t(1 + k)].find(','))));
        EXPECT_EQ(doc["bounds"]["max"][k].get<double>(), std::stod(words[size_t(5 + k)]));
    }
    auto expected = sceneBounds(c.scene);
    for (int c3 = 0; c3 < 3; ++c3) {
        EXPECT_NEAR(doc["bounds"]["min"][c3].get<double>(), expected[0][c3], 1e-4) << "min " << c3;
        EXPECT_NEAR(doc["bounds"]["max"][c3].get<double>(), expected[1][c3], 1e-4) << "max " << c3;
    }
}

// The living room: 14 boxes of 12 triangles, one texture (wood.tga, shipped
// as wood.png), the floor 6 by 5 m and the chair backs 0.95 m high. The
// dining table: 9 pieces from 3 geometries, its glTF frame turned into
// the geometry, so that no rounded quarter turn moves the box (the chairs
// stand 0.97 m out, the top 0.94 m high).
INSTANTIATE_TEST_SUITE_P(Examples, ValidPackage,
                         ::testing::Values(ValidCase{"LivingRoomSeparateZip",
                                                     kLivingRoom,
                                                     {"--separate-objects"},
                                                     true,
                                                     "separate objects",
                                                     5,
                                                     14,
                                                     0,
                                                     5,
                                                     168,
                                                     1,
                                                     "min -3 -2.5 0, max 3 2.5 0.95"},
                                           ValidCase{"LivingRoomSingleZip",
                                                     kLivingRoom,
                                                     {"--single-object"},
                                                     true,
                                                     "single object",
                                                     6,
                                                     6,
                                                     14,
                                                     5,
                                                     168,
                                                     1,
                                                     "min -3 -2.5 0, max 3 2.5 0.95"},
                                           ValidCase{"LivingRoomSeparateFolder",
                                                     kLivingRoom,
                                                     {"--separate-objects"},
                                                     false,
                                                     "separate objects",
                                                     5,
                                                     14,
                                                     0,
                                                     5,
                                                     168,
                                                     1,
                                                     "min -3 -2.5 0, max 3 2.5 0.95"},
                                           ValidCase{"LivingRoomSingleFolder",
                                                     kLivingRoom,
                                                     {"--single-object"},
                                                     false,
                                                     "single object",
                                                     6,
                                                     6,
                                                     14,
                                                     5,
                                                     168,
                                                     1,
                                                     "min -3 -2.5 0, max 3 2.5 0.95"},
                                           ValidCase{"DiningTableSingleZip",
                                                     kDiningTable,
                                                     {},
                                                     true,
                                                     "single object",
                                                     3,
                                                     3,
                                                     9,
                                                     3,
                                                     396,
                                                     1,
                                                     "min -0.8 -0.970001 0, max 0.8 0.97 0.94"},
                                           ValidCase{"DiningTableSeparateZip",
                                                     kDiningTable,
                                                     {"--separate-objects"},
                                                     true,
                                                     "separate objects",
                                                     3,
                                                     9,
                                                     0,
                                                     3,
                                                     396,
                                                     1,
                                                     "min -0.8 -0.970001 0, max 0.8 0.97 0.94"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- broken packages ---------------------------------------------------------

// The living room exported once per mode without an archiver; each case
// copies its files, breaks them, and checks them zipped and unzipped.
class BrokenPackages : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        exports_ = new TempDir;
        const std::pair<const char*, const char*> modes[] = {{"separate", "--separate-objects"},
                                                             {"single", "--single-object"}};
        for (auto [mode, option] : modes) {
            fs::path dir = exports_->path() / mode;
            fs::create_directories(dir);
            exportUnpacked(kLivingRoom, {option}, dir / "living-room.qvx");
        }
    }
    static void TearDownTestSuite() {
        delete exports_;
        exports_ = nullptr;
    }

    // The export's files side by side (content.xml among them), for breaking.
    static fs::path filesOf(const char* mode, const fs::path& into) {
        fs::path from = exports_->path() / mode;
        fs::create_directories(into);
        fs::copy_file(from / "living-room.qvx", into / "content.xml");
        for (const std::string& name : listFolder(from / "data"))
            fs::copy_file(from / "data" / name, into / name);
        return into;
    }

    // The broken files as the two kinds of package: a zip and a content
    // description with its data folder.
    static fs::path asZip(const fs::path& files, const fs::path& zip) {
        packFolder(files, zip);
        return zip;
    }
    static fs::path asFolder(const fs::path& files, const fs::path& dir) {
        fs::create_directories(dir / "data");
        for (const std::string& name : listFolder(files)) {
            if (name == "content.xml") fs::copy_file(files / name, dir / "living-room.qvx");
            else fs::copy_file(files / name, dir / "data" / name);
        }
        return dir / "living-room.qvx";
    }

    static TempDir* exports_;
};

TempDir* BrokenPackages::exports_ = nullptr;

void replaceIn(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

struct BrokenCase {
    const char* name;
    const char* mode;  // which export it starts from
    std::function<void(const fs::path& files)> breakIt;
    std::vector<std::string> problems;
};

// Ids of the living room's content.xml (separate objects): texture 4 (wood.png),
// geometries 1, 5, 8, 14, 17 (Floor, Table, Leg, Chair_Seat, Chair_Back),
// templates 2, 6, 9, 15, 18, instances 3, 7, 10 to 13, 16, 19 to 25. Single
// object: scene template 1 with part instances 7, 23, 30, 35, 40.
const BrokenCase kBrokenCases[] = {
    {"MissingGeometryFile",
     "separate",
     [](const fs::path& f) { fs::remove(f / "Leg_geom.obj"); },
     {"file Leg_geom.obj, named by geometry 8, is not in the package"}},
    {"MissingGeometryFileOfComponents",
     "single",
     [](const fs::path& f) { fs::remove(f / "Leg_geom.obj"); },
     {"file Leg_geom.obj, named by component 15 and 3 more, is not in the package"}},
    {"DanglingTemplateId",
     "separate",
     [](const fs::path& f) {
         replaceIn(f / "content.xml", "templateid=\"9\" name=\"Leg_0\"", "templateid=\"99\" name=\"Leg_0\"");
     },
     {"instance 11: templateid 99 names no template"}},
    {"TemplateIdOfAGeometry",
     "separate",
     [](const fs::path& f) {
         replaceIn(f / "content.xml", "templateid=\"9\" name=\"Leg_0\"", "templateid=\"8\" name=\"Leg_0\"");
     },
     {"instance 11: templateid 8 names no template"}},
    {"DanglingGeometryId",
     "separate",
     [](const fs::path& f) { replaceIn(f / "content.xml", "geometryid=\"17\"", "geometryid=\"70\""); },
     {"template 18: geometryid 70 names no geometry"}},
    // wood.png is named by its texture element and by the materials of the
    // table and the legs.
    {"MissingTexture",
     "separate",
     [](const fs::path& f) { fs::remove(f / "wood.png"); },
     {"file wood.png, named by texture 4 and 2 more, is not in the package"}},
    {"MissingMaterialLibrary",
     "separate",
     [](const fs::path& f) { fs::remove(f / "Floor_geom.mtl"); },
     {"file Floor_geom.mtl, named by mtllib in Floor_geom.obj, is not in the package"}},
    {"TextureOnlyAMaterialNames",
     "separate",
     [](const fs::path& f) { replaceIn(f / "Leg_geom.mtl", "map_Kd wood.png", "map_Kd -s 2 2 1 grain.png"); },
     {"file grain.png, named by map_Kd in Leg_geom.mtl, is not in the package"}},
    // Cut inside the first face line, as an interrupted copy leaves it.
    {"TruncatedObj",
     "separate",
     [](const fs::path& f) {
         std::string text = readFile(f / "Chair_Seat_geom.obj");
         writeFile(f / "Chair_Seat_geom.obj", text.substr(0, text.find("\nf ") + 6));
     },
     {"Chair_Seat_geom.obj: not readable as OBJ: Validation failed: aiMesh::mFaces[0] is a POINT but "
      "aiMesh::mPrimitiveTypes does not report the POINT flag"}},
    // Faults in an OBJ's lines that Assimp would read as something else (a
    // short vertex line takes the next line's numbers, a word is read as
    // 0) are told by line. Floor_geom.obj: 8 positions on lines 2 to 9, 4
    // texture coordinates, 6 normals, faces from line 21.
    {"FaceCornerOutOfRange",
     "separate",
     [](const fs::path& f) { replaceIn(f / "Floor_geom.obj", "\nf 1/1/5 ", "\nf 1/1/5 9/2/5 "); },
     {"Floor_geom.obj: not readable as OBJ: line 21: face corner \"9/2/5\" names position 9, but the file "
      "has 8"}},
    {"FaceCornerNamesAMissingNormal",
     "separate",
     [](const fs::path& f) { replaceIn(f / "Floor_geom.obj", "\nf 5/1/3 ", "\nf 5/1/7 "); },
     {"Floor_geom.obj: not readable as OBJ: line 23: face corner \"5/1/7\" names normal 7, but the file has "
      "6"}},
    {"ShortVertexLine",
     "separate",
     [](const fs::path& f) { replaceIn(f / "Floor_geom.obj", "\nv 3 -2.5 0\n", "\nv 3 -2.5\n"); },
     {"Floor_geom.obj: not readable as OBJ: line 3: v has 2 numbers, not 3 (4 with a weight, 6 or 7 with a "
      "colour)"}},
    {"WordForANumber",
     "separate",
     [](const fs::path& f) { replaceIn(f / "Floor_geom.obj", "\nvn 0 0 1\n", "\nvn 0 zero 1\n"); },
     {"Floor_geom.obj: not readable as OBJ: line 12: \"zero\" is not a number"}},
    {"DuplicateId",
     "separate",
     [](const fs::path& f) { replaceIn(f / "content.xml", "<instance id=\"25\"", "<instance id=\"24\""); },
     {"id 24 is carried by 2 elements: instance, instance"}},
    // Without a usable id, an element is named by its line.
    {"IdMissingOrNotANumber",
     "separate",
     [](const fs::path& f) {
         replaceIn(f / "content.xml", "<instance id=\"3\" ", "<instance ");
         replaceIn(f / "content.xml", "<template id=\"6\" ", "<template id=\"six\" ");
     },
     {"template at line 16: id \"six\" is not a whole number above 0", "instance at line 23: no id",
      "instance 7: templateid 6 names no template"}},
    {"MalformedPlacement",
     "separate",
     [](const fs::path& f) {
         replaceIn(f / "content.xml", "position=\"0 0 0.72\"", "position=\"0 0,72\"");
         replaceIn(f / "content.xml", "axisangle=\"0 0 1 -1.5708\"/>\n\t\t<instance id=\"25\"",
                   "axisangle=\"0 0 0 -1.5708\"/>\n\t\t<instance id=\"25\"");
     },
     {"instance 7: position \"0 0,72\" is not three numbers",
      "instance 24: axisangle \"0 0 0 -1.5708\" is not a non-zero axis and an angle (four numbers)"}},
    {"NameThatLeavesThePackage",
     "separate",
     [](const fs::path& f) {
         replaceIn(f / "content.xml", "file=\"Floor_geom.obj\"", "file=\"../Floor_geom.obj\"");
     },
     {"file \"../Floor_geom.obj\", named by geometry 1, is not a plain file name"}},
    {"TemplateThatPlacesItself",
     "single",
     [](const fs::path& f) { replaceIn(f / "content.xml", "templateid=\"22\"", "templateid=\"1\""); },
     {"template 1: places itself through instance 23"}},
    {"ContentNotWellFormed",
     "separate",
     [](const fs::path& f) {
         std::string text = readFile(f / "content.xml");
         writeFile(f / "content.xml", text.substr(0, text.find("<design>")));
     },
     {"content.xml: not well-formed XML at line 22: Start-end tags mismatch"}},
};

class BrokenPackage : public BrokenPackages, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenPackage, IsToldByItsExactProblemLinesZippedOrNot) {
    const BrokenCase& c = GetParam();
    TempDir work;
    fs::path files = filesOf(c.mode, work / "files");
    c.breakIt(files);
    for (const fs::path& package : {asZip(files, work / "broken.qvx"), asFolder(files, work / "unpacked")}) {
        SCOPED_TRACE(package.string());
        ProcessResult r = check(package);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(field(r.out, "valid"), "no");
        EXPECT_THAT(problemLines(r.out), ElementsAreArray(c.problems));

        ProcessResult json = check(package, true);
        EXPECT_EQ(json.status, 1);
        nlohmann::json doc = nlohmann::json::parse(json.out);
        EXPECT_EQ(doc["valid"], false);
        EXPECT_EQ(doc["problems"].get<std::vector<std::string>>(), c.problems);
    }
}

INSTANTIATE_TEST_SUITE_P(LivingRoom, BrokenPackage, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A mesh whose faces are all hidden is written as an OBJ without face lines
// (and an empty MTL); that is a sound package, which places nothing there.
TEST_F(BrokenPackages, GeometryWithoutFacesIsValidAndPlacesNothing) {
    TempDir work;
    fs::path files = filesOf("separate", work / "files");
    std::string text = readFile(files / "Chair_Seat_geom.obj");
    writeFile(files / "Chair_Seat_geom.obj", text.substr(0, text.find("usemtl")));
    writeFile(files / "Chair_Seat_geom.mtl", "");
    ProcessResult r = check(asZip(files, work / "hidden.qvx"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(problemLines(r.out), ::testing::IsEmpty());
    EXPECT_EQ(field(r.out, "triangles"), std::to_string(168 - 4 * 12));  // the four seats
    EXPECT_EQ(field(r.out, "geometries"), "5");
}

// The OBJ forms other writers use besides the exporter's are read as they
// are: a weight after a position, corners counted back from the last
// position, v//vn corners, blanks at the ends of lines.
TEST_F(BrokenPackages, OtherWritersObjFormsAreValid) {
    TempDir work;
    fs::path files = filesOf("separate", work / "files");
    replaceIn(files / "Floor_geom.obj", "\nv -3 -2.5 0\n", "\nv -3 -2.5 0 1.0\n");
    replaceIn(files / "Floor_geom.obj", "\nf 3/1/6 8/3/6 7/4/6", "\nf -6//6 -1//6 -2//6  ");
    ProcessResult r = check(asZip(files, work / "forms.qvx"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(problemLines(r.out), ::testing::IsEmpty());
    EXPECT_EQ(field(r.out, "triangles"), "168");
}

// --- damaged zips ------------------------------------------------------------

// The byte offset of a stored file's compressed data in a zip, from its
// local header.
size_t dataOffset(const std::string& zip, const std::string& name) {
    size_t header = 0;
    while ((header = zip.find("PK\x03\x04", header)) != std::string::npos) {
        auto u16le = [&](size_t at) { return size_t(uint8_t(zip[at])) | size_t(uint8_t(zip[at + 1])) << 8; };
        size_t nameLength = u16le(header + 26), extraLength = u16le(header + 28);
        if (zip.compare(header + 30, nameLength, name) == 0) return header + 30 + nameLength + extraLength;
        header += 4;
    }
    ADD_FAILURE() << name << " not in the zip";
    return 0;
}

TEST_F(BrokenPackages, DamagedZipsAreToldAndNothingElseIsMadeUp) {
    TempDir work;
    fs::path good = asZip(filesOf("separate", work / "files"), work / "good.qvx");
    std::string bytes = readFile(good);

    // Cut short, as an interrupted download leaves it: the index at the end
    // of the zip is gone.
    fs::path truncated = work / "truncated.qvx";
    writeFile(truncated, bytes.substr(0, bytes.size() / 2));
    ProcessResult r = check(truncated);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(problemLines(r.out),
                ElementsAreArray({"cannot open " + truncated.string() + " as a zip: Not a zip archive"}));
    EXPECT_EQ(field(r.out, "package"), truncated.string() + " (not opened)");
    EXPECT_EQ(field(r.out, "world bounding box (m)"), "none, nothing is placed");

    // One byte of a stored file changed: the zip opens, the file does not
    // inflate to what its checksum says.
    fs::path flipped = work / "flipped.qvx";
    std::string damaged = bytes;
    damaged[dataOffset(bytes, "Leg_geom.obj") + 20] ^= 0x55;
    writeFile(flipped, damaged);
    r = check(flipped);
    EXPECT_EQ(r.status, 1);
    // Told once, as damaged; the checks that need the file pass it over.
    EXPECT_THAT(problemLines(r.out),
                ElementsAreArray({"Leg_geom.obj: damaged in the zip: Zlib error: data error"}));

    // Not a package at all.
    fs::path text = work / "notes.qvx";
    writeFile(text, "just some notes\n");
    r = check(text);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(problemLines(r.out),
                ElementsAreArray({"cannot open " + text.string() + " as a zip: Not a zip archive"}));
}

TEST_F(BrokenPackages, ZipWithoutContentDescription) {
    TempDir work;
    fs::path files = filesOf("separate", work / "files");
    fs::remove(files / "content.xml");
    fs::path zip = asZip(files, work / "bare.qvx");
    ProcessResult r = check(zip);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(problemLines(r.out), ElementsAreArray({"the zip holds no content.xml"}));
}

// Packages no exporter writes, made to exhaust a reader: the checker ends,
// tells what it cut off, and exits with problems.
TEST(HostilePackage, ADesignThatFansOutWithoutEndIsCutOff) {
    TempDir work;
    fs::path files = work / "files";
    fs::create_directories(files);
    // 30 templates, each of ten instances of the next: 10^29 placements.
    std::string templates;
    for (int t = 1; t < 30; ++t) {
        templates += "<template id=\"" + std::to_string(t) + "\" name=\"t\">";
        for (int k = 0; k < 10; ++k)
            templates += "<instance id=\"" + std::to_string(t * 100 + k) + "\" templateid=\"" +
                         std::to_string(t + 1) + "\"/>";
        templates += "</template>\n";
    }
    templates += "<template id=\"30\" name=\"leaf\" geometryid=\"9999\"/>\n";
    writeFile(
        files / "content.xml",
        "<project singleobject=\"1\"><library><textures/><geometries><geometry id=\"9999\" file=\"x.obj\"/>"
        "</geometries><templates>" +
            templates +
            "</templates></library><design><instance id=\"99999\" "
            "templateid=\"1\"/></design></project>\n");
    writeFile(files / "x.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    ProcessResult r = check(asZipOf(files, work / "fan.qvx"));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(problemLines(r.out),
                ElementsAreArray({"the design places more than 10000000 elements or 2000000000 corners; the "
                                  "summary counts only what was placed before"}));
}

TEST(HostilePackage, TemplatesNestedBeyondAnyExportAreRefused) {
    TempDir work;
    fs::path files = work / "files";
    fs::create_directories(files);
    std::string templates;
    for (int t = 1; t <= 100; ++t)
        templates += "<template id=\"" + std::to_string(t) + "\" name=\"t\"><instance id=\"" +
                     std::to_string(1000 + t) + "\" templateid=\"" + std::to_string(t % 100 + 1) +
                     "\"/></template>\n";
    writeFile(
        files / "content.xml",
        "<project singleobject=\"1\"><library><textures/><geometries/><templates>" + templates +
            "</templates></library><design><instance id=\"5000\" templateid=\"1\"/></design></project>\n");
    ProcessResult r = check(asZipOf(files, work / "deep.qvx"));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(problemLines(r.out), ElementsAreArray({"instance 1064: nested more than 64 deep"}));
}

// --- usage -------------------------------------------------------------------

struct UsageCase {
    const char* name;
    std::vector<std::string> args;  // PATH: a file that is not there; FOLDER: a folder
    int status;
    std::string out, err;  // standard output and error; "usage" stands for the usage text
};

class QvxcheckUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(QvxcheckUsage, StatusAndStreams) {
    const UsageCase& c = GetParam();
    TempDir dir;
    auto fill = [&](std::string text) {
        for (auto [from, to] : {std::pair<std::string, std::string>{"PATH", (dir / "absent.qvx").string()},
                                {"FOLDER", dir.path().string()}})
            for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), to);
        return text;
    };
    std::vector<std::string> argv{(binDir() / "qvxcheck").string()};
    for (const std::string& arg : c.args) argv.push_back(fill(arg));
    ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.status, c.status);
    const std::string usage = "usage: qvxcheck [--json] [--gltf OUT.glb] PACKAGE\n";
    auto expect = [&](const std::string& got, const std::string& wanted) {
        if (wanted.ends_with("usage")) {
            EXPECT_THAT(got, ::testing::StartsWith(fill(wanted.substr(0, wanted.size() - 5)) + usage));
            EXPECT_THAT(got, ::testing::HasSubstr("Exit status: 0 valid, 1 problems, 2 "));
        } else {
            EXPECT_EQ(got, fill(wanted));
        }
    };
    expect(r.out, c.out);
    expect(r.err, c.err);
}

// A package that cannot be read at all is no package with problems: one line
// and status 2, no summary of zeros (with --json too).
INSTANTIATE_TEST_SUITE_P(
    CommandLine, QvxcheckUsage,
    ::testing::Values(
        UsageCase{"NoPackage", {}, 2, "", "qvxcheck: no package given\nusage"},
        UsageCase{"TwoPackages", {"a.qvx", "b.qvx"}, 2, "", "qvxcheck: more than one package given\nusage"},
        UsageCase{"UnknownOption", {"--jsn", "a.qvx"}, 2, "", "qvxcheck: unknown option --jsn\nusage"},
        UsageCase{"OnlyAnOption", {"--json"}, 2, "", "qvxcheck: no package given\nusage"},
        UsageCase{"EmptyName", {""}, 2, "", "qvxcheck: empty package name\nusage"},
        UsageCase{"GltfWithoutFile",
                  {"a.qvx", "--gltf"},
                  2,
                  "",
                  "qvxcheck: --gltf needs the name of the file to write\nusage"},
        UsageCase{"ShortHelp", {"-h"}, 0, "usage", ""},
        UsageCase{"LongHelp", {"--help", "a.qvx"}, 0, "usage", ""},
        UsageCase{"Version", {"--version"}, 0, "qvxcheck 1.0.0.0\n", ""},
        UsageCase{
            "MissingPackage", {"PATH"}, 2, "", "qvxcheck: cannot open PATH: No such file or directory\n"},
        UsageCase{"MissingPackageJson",
                  {"--json", "PATH"},
                  2,
                  "",
                  "qvxcheck: cannot open PATH: No such file or directory\n"},
        UsageCase{"FolderAsPackage", {"FOLDER"}, 2, "", "qvxcheck: cannot open FOLDER: it is a folder\n"},
        // A file that opens and then fails to read: the first page of the
        // reader's own memory.
        UsageCase{"UnreadablePackage",
                  {"/proc/self/mem"},
                  2,
                  "",
                  "qvxcheck: cannot read /proc/self/mem: Input/output error\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
