// qvxcheck --gltf: the binary glTF of a package's design, judged by readers
// this project did not write: the Khronos glTF validator (validate.mjs) and
// Blender's glTF importer (blender_read.py). The world bounding box and the
// triangle count Blender finds must be the checker's own, for the bundled
// examples in both modes, zipped and as a content description with its
// data folder.
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>

using namespace qvxtest;
using nlohmann::json;
using ::testing::HasSubstr;

namespace {

// Absolute paths from the build's source folder, so the tests do not depend on the working
// directory.
const fs::path kLivingRoom = fs::path(QVX_SOURCE_DIR) / "examples" / "living-room.json";
const fs::path kDiningTable = fs::path(QVX_SOURCE_DIR) / "examples" / "dining-table" / "dining-table.gltf";
const fs::path kHere = fs::path(QVX_SOURCE_DIR) / "tests" / "tools" / "gltf";

// Exports a scene; without an archiver (zipped false) the package is the
// content description with data/ beside it.
fs::path exportScene(const TempDir& dir, const fs::path& scene, const std::string& mode, bool zipped) {
    // Tests rely on this name: Blender's first object must be called "example.qvx", and one
    // refusal case names the file as its output.
    fs::path package = dir / "example.qvx";
    std::vector<std::string> args{"--no-prompt", mode};
    if (!zipped) {
        // The folder stays empty, so the host pointed at it finds no archiver there.
        fs::create_directories(dir / "no-archiver");
        args.push_back("--app-dir=" + (dir / "no-archiver").string());
    }
    args.push_back(scene.string());
    args.push_back(package.string());
    ProcessResult r = runHost(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return package;
}

// Leaves the exit status to the caller, since the refusal tests expect 1 or 2.
ProcessResult qvxcheck(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(binDir() / "qvxcheck").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

// The script's answer is keyed by the path it was given. at() throws when that key is missing,
// which fails the test instead of passing on a null report.
json validate(const fs::path& glb) {
    ProcessResult r = runProcess({QVX_NODE, (kHere / "validate.mjs").string(), glb.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out).at(glb.string());
}

// What Blender made of the file, and of each reference image it loaded.
json blenderRead(const TempDir& dir, const fs::path& glb, const std::vector<fs::path>& images = {}) {
    // The result comes through a file because Blender prints messages of its own on standard
    // output.
    const fs::path out = dir / "blender.json";
    // Blender takes the arguments up to "--" and leaves the rest to the script. With
    // --python-exit-code 1 an exception in the script gives a status other than 0, which the check
    // below relies on.
    std::vector<std::string> argv{QVX_BLENDER,
                                  "--background",
                                  "--factory-startup",
                                  "--python-exit-code",
                                  "1",
                                  "--python",
                                  (kHere / "blender_read.py").string(),
                                  "--",
                                  out.string()};
    // Each image gets its own --image flag, ahead of the .glb file, which comes last.
    for (const fs::path& image : images) argv.insert(argv.end(), {"--image", image.string()});
    argv.push_back(glb.string());
    ProcessResult r = runProcess(argv);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return json::parse(readFile(out));
}

// The names content.xml gives the elements that show a geometry file: a
// component's name, an instance's (or its template's) name.
std::multiset<std::string> namesShowingGeometry(const std::string& contentXml) {
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(contentXml.c_str()));
    std::map<std::string, pugi::xml_node> byId;
    // One map holds templates, geometries and instances alike, so an id has to be unique in the
    // whole document, not just among elements of its kind.
    for (pugi::xpath_node n : doc.select_nodes("//*[@id]")) byId[n.node().attribute("id").value()] = n.node();
    // A multiset, because several elements may bear the same name and the comparison has to count
    // them.
    std::multiset<std::string> names;
    for (pugi::xpath_node n : doc.select_nodes("//component"))
        names.insert(n.node().attribute("name").value());
    for (pugi::xpath_node n : doc.select_nodes("//instance")) {
        // A template without a geometry leads to an empty node, which has no file attribute, so an
        // instance that merely groups others is skipped below.
        pugi::xml_node templ = byId[n.node().attribute("templateid").value()];
        pugi::xml_node geometry = byId[templ.attribute("geometryid").value()];
        if (!geometry.attribute("file")) continue;
        names.insert(n.node().attribute("name") ? n.node().attribute("name").value()
                                                : templ.attribute("name").value());
    }
    return names;
}

// An unzipped package is the content description itself, so the package file is read directly.
std::string contentOf(const fs::path& package, bool zipped) {
    return zipped ? unzipMember(package, "content.xml") : readFile(package);
}

// Blender makes a taken name unique with a suffix (".001").
std::string withoutSuffix(std::string name) {
    size_t dot = name.rfind('.');
    // Removes just a dot with three digits at the very end: in "Leg.001" the dot is at 3 and 3 + 4
    // is the length 7, which leaves "Leg". "example.qvx" also has three characters after its dot,
    // but they are no digits, so it stays whole.
    if (dot != std::string::npos && dot + 4 == name.size() &&
        std::all_of(name.begin() + long(dot) + 1, name.end(), ::isdigit))
        name.erase(dot);
    return name;
}

// One export to check. The keys of colours and maps are material names as Blender reports them,
// made of the MTL file's stem and the material's name in it, such as "Table_geom 0".
struct Case {
    const char* name;
    fs::path scene;
    const char* mode;
    bool zipped;
    // The materials whose colour shows (MTL Kd, d) and those with a map.
    std::map<std::string, std::array<double, 4>> colours;
    // From the material to the name of the image it must show.
    std::map<std::string, std::string> maps;
};

// googletest finds this by argument type and prints the case's name; without it a failure would
// show the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GltfOfExample : public ::testing::TestWithParam<Case> {};

// Follows one design through three readers: the checker's own JSON summary, the validator's report
// and Blender's import. The summary gives the expected counts and bounds, content.xml gives the
// expected names, and the case gives the expected materials.
TEST_P(GltfOfExample, ValidatesAndBlenderReadsTheCheckersDesign) {
    const Case& c = GetParam();
    TempDir dir;
    const fs::path package = exportScene(dir, c.scene, c.mode, c.zipped);
    const fs::path glb = dir / "example.glb";

    ProcessResult check = qvxcheck({"--json", "--gltf", glb.string(), package.string()});
    // ASSERT, as after a failure there may be neither a summary to parse nor a .glb file for the
    // steps below.
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    const json summary = json::parse(check.out);
    // The whole object is compared, so an added or missing key fails as well as a wrong value.
    EXPECT_EQ(summary["gltf"], json({{"file", glb.string()}, {"written", true}, {"reason", nullptr}}));
    for (const std::string& name : listFolder(dir.path()))
        EXPECT_THAT(name, ::testing::Not(HasSubstr(".part"))) << "no temporary file is left";

    // The validator: no error and no warning (its notes on texture
    // coordinates that an untextured material does not use may stay).
    const json report = validate(glb);
    EXPECT_EQ(report["issues"]["numErrors"], 0) << report["issues"].dump(1);
    EXPECT_EQ(report["issues"]["numWarnings"], 0) << report["issues"].dump(1);
    EXPECT_EQ(report["info"]["generator"], "qvxcheck 1.0.0.0");

    // Both the script's answer and the validator's are looked up by the path of the .glb file.
    const json blender = blenderRead(dir, glb)["files"][glb.string()];
    EXPECT_EQ(blender["triangles"], summary["triangles"]);
    // glTF has y up and Blender z up, and the importer turns the model accordingly. Comparing axis
    // by axis therefore also checks that the file was written in glTF's orientation. The tolerance
    // is there because positions are stored as 32-bit floats.
    for (const char* corner : {"min", "max"})
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(blender["bounds"][corner][k].get<double>(),
                        summary["bounds"][corner][k].get<double>(), 2e-5)
                << corner << " " << k;

    // One mesh per geometry file, used by every element that shows it.
    EXPECT_EQ(blender["meshes"].size(), summary["geometries"].get<size_t>());
    // Two elements named "Leg" arrive as "Leg" and "Leg.001". With the suffix removed both count
    // as "Leg", as they do in content.xml.
    std::multiset<std::string> meshObjectNames;
    std::map<std::string, int> usersOfMesh;
    for (const json& o : blender["objects"])
        if (o["type"] == "MESH") {
            meshObjectNames.insert(withoutSuffix(o["name"]));
            ++usersOfMesh[o["mesh"]];
            // Blender's importer turns a glTF node's extras into custom properties, so this shows
            // that the element's id went along.
            EXPECT_TRUE(o["properties"].contains("id")) << o.dump();
        }
    // Blender's own user count must equal the objects counted here, so no mesh is also held by
    // something outside the object list.
    for (auto& [mesh, users] : usersOfMesh) EXPECT_EQ(blender["meshes"][mesh]["users"], users) << mesh;
    EXPECT_EQ(meshObjectNames, namesShowingGeometry(contentOf(package, c.zipped)));
    EXPECT_EQ(blender["objects"][0]["name"], "example.qvx");

    // The presence check has to come first: blender is const, and reading a missing key of a const
    // json object is undefined.
    for (auto& [material, rgba] : c.colours) {
        ASSERT_TRUE(blender["materials"].contains(material)) << blender["materials"].dump(1);
        // Red, green and blue come from Kd, the fourth value from d.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(blender["materials"][material]["colour"][k].get<double>(), rgba[size_t(k)], 1e-6)
                << material;
    }
    for (auto& [material, image] : c.maps)
        EXPECT_EQ(blender["materials"][material]["image"], image) << material;
}

// Four cases instead of all eight combinations: each scene appears in both modes and both
// packagings, and each mode appears with both packagings.
INSTANTIATE_TEST_SUITE_P(Examples, GltfOfExample,
                         ::testing::Values(Case{"LivingRoomSeparateZip",
                                                kLivingRoom,
                                                "--separate-objects",
                                                true,
                                                {{"Chair_Back_geom 0", {0.2, 0.3, 0.6, 1}},
                                                 {"Floor_geom 0", {0.470588, 0.470588, 0.470588, 1}}},
                                                {{"Table_geom 0", "wood.png"}}},
                                           Case{"LivingRoomSingleFolder",
                                                kLivingRoom,
                                                "--single-object",
                                                false,
                                                {{"Chair_Seat_geom 0", {0.2, 0.3, 0.6, 1}}},
                                                {{"Leg_geom 0", "wood.png"}}},
                                           Case{"DiningTableSingleZip",
                                                kDiningTable,
                                                "--single-object",
                                                true,
                                                {{"Chair1_geom 1", {0.55, 0.12, 0.1, 1}}},
                                                {{"Chair1_geom 0", "wood.png"}}},
                                           Case{"DiningTableSeparateFolder",
                                                kDiningTable,
                                                "--separate-objects",
                                                false,
                                                {},
                                                {{"TableTop_geom 0", "wood.png"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A material that names the TGA file itself (the exporter names its PNG
// copy): the glTF carries it as PNG, the pixels Blender reads from the TGA.
TEST(GltfTextures, ATgaMapIsCarriedAsPngOfTheSamePixels) {
    TempDir dir;
    // Exported unzipped, so that the MTL file can be edited in place before the checker reads it.
    const fs::path package = exportScene(dir, kLivingRoom, "--separate-objects", false);
    const fs::path mtl = dir / "data" / "Table_geom.mtl";
    std::string text = readFile(mtl);
    // Without this, a name that is not found would make the replacement below throw instead of
    // giving a readable failure.
    ASSERT_THAT(text, HasSubstr("map_Kd wood.png"));
    text.replace(text.find("wood.png"), 8, "wood.tga");
    writeFile(mtl, text);

    const fs::path glb = dir / "tga.glb";
    ProcessResult check = qvxcheck({"--gltf", glb.string(), package.string()});
    ASSERT_EQ(check.status, 0) << check.out << check.err;

    const json report = validate(glb);
    EXPECT_EQ(report["issues"]["numErrors"], 0) << report["issues"].dump(1);
    std::vector<std::pair<std::string, int>> images;
    // The validator lists the file's other resources here too, so images are picked by their JSON
    // pointer.
    for (const json& r : report["info"]["resources"])
        if (r["pointer"].get<std::string>().starts_with("/images/"))
            images.emplace_back(r["mimeType"], r["image"]["width"]);
    // The TGA and the exporter's PNG copy, each embedded once.
    EXPECT_THAT(images, ::testing::UnorderedElementsAre(std::pair<std::string, int>{"image/png", 16},
                                                        std::pair<std::string, int>{"image/png", 16}));

    // Blender also loads the TGA directly, which gives the reference for the pixels.
    const fs::path tga = dir / "data" / "wood.tga";
    const json blender = blenderRead(dir, glb, {tga});
    const json& file = blender["files"][glb.string()];
    EXPECT_EQ(file["materials"]["Table_geom 0"]["image"], "wood.tga");
    // Points into blender, which stays alive to the end of the test; null means that no image of
    // that name was found.
    const json* embedded = nullptr;
    for (const json& image : file["images"])
        if (image["name"] == "wood.tga") embedded = &image;
    ASSERT_TRUE(embedded) << file["images"].dump();
    // Both sides are pixels as Blender hands them out, so differences in how the two formats store
    // their rows do not matter.
    EXPECT_EQ((*embedded)["pixels"], blender["references"][tga.string()]["pixels"]);
}

// The JSON chunk of a .glb file.
json glbJson(const fs::path& glb) {
    const std::string bytes = readFile(glb);
    // A 12-byte file header and the 8-byte header of the first chunk come before the JSON, which
    // is why it starts at 20.
    EXPECT_GE(bytes.size(), 20u);
    EXPECT_EQ(bytes.substr(0, 4), "glTF");
    // Puts four bytes together, lowest first: 10 01 00 00 in hex gives 0x110, or 272. The cast to
    // uint8_t matters where char is signed, as a byte of 0x80 or more would otherwise fill the
    // higher bits with ones.
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // The length at offset 8 covers the whole file, headers included.
    EXPECT_EQ(u32(8), bytes.size());
    EXPECT_EQ(bytes.substr(16, 4), "JSON");
    // Offset 12 holds the length of the JSON chunk, so the binary chunk after it is cut off before
    // parsing.
    return json::parse(bytes.substr(20, u32(12)));
}

// A package no export writes but the checker accepts: one geometry of more
// corners than 16-bit indices reach, its faces quadrilaterals without
// normals or texture coordinates, its material half transparent, glowing
// and with a map it cannot show; placed twice, once turned and moved.
TEST(GltfOfHandMadePackage, LargeQuadMeshWithoutNormalsOrCoordinates) {
    TempDir dir;
    // Gives 70000 corners, past the 65535 that a 16-bit index can hold.
    const int columns = 35000;  // 2 x 35000 corners
    std::string obj = "mtllib Strip_geom.mtl\n";
    // Row 0 becomes the OBJ's vertices 1 to 35000 and row 1 becomes 35001 to 70000; the faces
    // below depend on this order.
    for (int row = 0; row < 2; ++row)
        for (int c = 0; c < columns; ++c)
            obj += "v " + std::to_string(c * 0.001) + " " + std::to_string(row) + " 0\n";
    obj += "usemtl 0\n";
    // Starts at 1 because OBJ numbers do. The first face is 1 2 35002 35001, going round the
    // quadrilateral, and the last starts at 34999, so there are 34999 faces.
    for (int c = 1; c < columns; ++c)
        obj += "f " + std::to_string(c) + " " + std::to_string(c + 1) + " " +
               std::to_string(columns + c + 1) + " " + std::to_string(columns + c) + "\n";
    fs::create_directories(dir / "data");
    writeFile(dir / "data" / "Strip_geom.obj", obj);
    writeFile(dir / "data" / "Strip_geom.mtl",
              "newmtl 0\nKd 1 0 0\nd 0.5\nKe 0.1 0.2 0.3\nmap_Kd wood.png\n");
    // The image really exists, so its absence from the glTF below comes from the mesh having no
    // texture coordinates and not from a missing file.
    fs::copy_file(kDiningTable.parent_path() / "wood.png", dir / "data" / "wood.png");
    const fs::path package = dir / "strip.qvx";
    // Written as an unzipped package, with data/ beside it. The first instance has no placement
    // and no name, so it takes its template's name; the second is given a quarter turn about x and
    // moved by 2 along z.
    writeFile(package, R"(<?xml version="1.0" encoding="utf-8" ?>
<project source="3dsmax" singleobject="0">
	<library>
		<textures><texture id="1" file="wood.png"/></textures>
		<geometries><geometry id="2" file="Strip_geom.obj"/></geometries>
		<templates><template id="3" name="Strip" geometryid="2"/></templates>
	</library>
	<design>
		<instance id="4" templateid="3"/>
		<instance id="5" templateid="3" name="Strip turned" position="0 0 2" axisangle="1 0 0 1.5708"/>
	</design>
</project>
)");
    const fs::path glb = dir / "strip.glb";
    ProcessResult check = qvxcheck({"--json", "--gltf", glb.string(), package.string()});
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    const json summary = json::parse(check.out);
    // 34999 quadrilaterals make two triangles each and are placed twice: 2 * 2 * 34999 = 139996.
    // The summary thus counts a geometry once for each placement.
    EXPECT_EQ(summary["triangles"], 2 * 2 * (columns - 1));

    const json report = validate(glb);
    EXPECT_EQ(report["issues"]["numErrors"], 0) << report["issues"].dump(1);
    EXPECT_EQ(report["issues"]["numWarnings"], 0) << report["issues"].dump(1);

    // Index width, attributes and alpha mode are read from the file's own JSON, as the importer's
    // result would not show how they were stored.
    const json gltf = glbJson(glb);
    const json& primitive = gltf["meshes"][0]["primitives"][0];
    EXPECT_EQ(gltf["accessors"][primitive["indices"].get<size_t>()]["componentType"], 5125)
        << "32-bit indices";
    // The single attribute is the position; normals or texture coordinates made up by the writer
    // would raise the count.
    EXPECT_EQ(primitive["attributes"].size(), 1u) << primitive.dump();
    EXPECT_FALSE(gltf.contains("images")) << "the map is not embedded for a mesh that cannot show it";

    const json blender = blenderRead(dir, glb)["files"][glb.string()];
    EXPECT_EQ(blender["triangles"], summary["triangles"]);
    for (const char* corner : {"min", "max"})
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(blender["bounds"][corner][k].get<double>(),
                        summary["bounds"][corner][k].get<double>(), 2e-5)
                << corner << " " << k;
    // The file is shown by two instances but stored once, under the OBJ file's name.
    EXPECT_EQ(blender["meshes"]["Strip_geom.obj"]["users"], 2);
    const json& material = blender["materials"]["Strip_geom 0"];
    EXPECT_EQ(material["image"], nullptr);
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(material["colour"][k].get<double>(), (std::array<double, 4>{1, 0, 0, 0.5})[size_t(k)],
                    1e-6);
    // The literals are floats on purpose. Numbers in json compare as doubles, and 0.1f widened is
    // about 0.1000000015, not 0.1, so this expects values that went through a float on their way
    // into the file.
    EXPECT_THAT(gltf["materials"][0]["emissiveFactor"], ::testing::ElementsAre(0.1f, 0.2f, 0.3f));
    // glTF ignores a material's alpha in its default mode, so the 0.5 from d needs this to show.
    EXPECT_EQ(gltf["materials"][0]["alphaMode"], "BLEND");
}

// The bytes of an image the .glb file embeds.
std::string embeddedImage(const fs::path& glb, const json& gltf, size_t image) {
    const std::string bytes = readFile(glb);
    const size_t jsonLength = size_t(uint8_t(bytes[12])) | size_t(uint8_t(bytes[13])) << 8 |
                              size_t(uint8_t(bytes[14])) << 16 | size_t(uint8_t(bytes[15])) << 24;
    // Past the JSON come 8 bytes of chunk header, then the binary data: a JSON chunk of 1000 bytes
    // puts the start at 1028.
    const size_t binStart = 20 + jsonLength + 8;
    // An image names a buffer view, and the view gives the range of bytes, counted from the start
    // of the binary data.
    const json& view = gltf["bufferViews"][gltf["images"][image]["bufferView"].get<size_t>()];
    return bytes.substr(binStart + view["byteOffset"].get<size_t>(), view["byteLength"].get<size_t>());
}

// A JPEG map goes into the file as it is, byte for byte.
TEST(GltfTextures, AJpegMapIsEmbeddedAsItIs) {
    TempDir dir;
    const fs::path package = exportScene(dir, kLivingRoom, "--separate-objects", false);
    fs::copy_file(kHere / "checker.jpg", dir / "data" / "checker.jpg");
    std::string mtl = readFile(dir / "data" / "Table_geom.mtl");
    // The 8 is the length of "wood.png". If the name were not there, find would give npos and
    // replace would throw, which fails the test.
    mtl.replace(mtl.find("wood.png"), 8, "checker.jpg");
    writeFile(dir / "data" / "Table_geom.mtl", mtl);

    const fs::path glb = dir / "jpeg.glb";
    ProcessResult check = qvxcheck({"--gltf", glb.string(), package.string()});
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    const json report = validate(glb);
    EXPECT_EQ(report["issues"]["numErrors"], 0) << report["issues"].dump(1);
    EXPECT_EQ(report["issues"]["numWarnings"], 0) << report["issues"].dump(1);
    const json gltf = glbJson(glb);
    // The number of images stands for "not found", which the assertion after the loop tests. An
    // index is kept because embeddedImage needs one.
    size_t jpeg = gltf["images"].size();
    for (size_t i = 0; i < gltf["images"].size(); ++i)
        if (gltf["images"][i]["name"] == "checker.jpg") jpeg = i;
    ASSERT_LT(jpeg, gltf["images"].size()) << gltf["images"].dump();
    EXPECT_EQ(gltf["images"][jpeg]["mimeType"], "image/jpeg");
    EXPECT_EQ(embeddedImage(glb, gltf, jpeg), readFile(kHere / "checker.jpg"));
}

// A link named as the output is followed: the file it names gets the glTF.
TEST(GltfOutput, ALinkIsWrittenThrough) {
    TempDir dir;
    const fs::path package = exportScene(dir, kLivingRoom, "--separate-objects", true);
    // The earlier content makes sure that a file left alone cannot pass for one that was written.
    writeFile(dir / "real.glb", "earlier");
    // The relative target is resolved from the link's own folder, so it reaches real.glb whatever
    // the working directory is.
    fs::create_symlink("real.glb", dir / "link.glb");
    ProcessResult check = qvxcheck({"--gltf", (dir / "link.glb").string(), package.string()});
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    // Moving a finished file over the output's name would replace the link itself, so both the
    // link and the content behind it are checked.
    EXPECT_TRUE(fs::is_symlink(dir / "link.glb"));
    EXPECT_EQ(readFile(dir / "real.glb").substr(0, 4), "glTF");
}

// --- what is not written -----------------------------------------------------

struct Refusal {
    // Also becomes the last part of the test's name, so it may hold just letters, digits and
    // underscores.
    const char* name;
    std::function<void(const TempDir&)> spoil;  // applied to an unpacked package
    // Relative to the test's folder. In the cases that name something other than out.glb, the
    // out.glb written beforehand is a bystander that must stay as it is.
    std::string output;                         // the file --gltf names, in the test's folder
    int status;
    // The report's "gltf" line (status 1), or the one line on standard error
    // (status 2); DIR stands for the test's folder.
    std::string line;
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class GltfRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(GltfRefused, WritesNothingAndKeepsWhatWasThere) {
    const Refusal& c = GetParam();
    TempDir dir;
    // Unzipped, so that spoil can remove or change single files under data/.
    const fs::path package = exportScene(dir, kLivingRoom, "--separate-objects", false);
    const fs::path glb = dir / "out.glb";
    writeFile(glb, "earlier");
    c.spoil(dir);
    // Taken after spoil has run, so that the changes it makes are part of the expected state.
    const std::vector<std::string> before = listFolder(dir.path());
    const std::string packageBytes = readFile(package);
    std::string line = c.line;
    // The folder is known only once the test runs, while the cases are set up before, so its path
    // is filled in here.
    for (size_t at; (at = line.find("DIR")) != std::string::npos;) line.replace(at, 3, dir.path().string());

    ProcessResult r = qvxcheck({"--gltf", (dir / c.output).string(), package.string()});
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // With status 2 the one line on standard error is the whole output. With status 1 there is a
    // full report on standard output, so the line is looked for among others and standard error
    // must be empty.
    if (c.status == 2) {
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "qvxcheck: " + line + "\n");
    } else {
        EXPECT_THAT(splitLines(r.out), ::testing::Contains("gltf: " + line)) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(readFile(glb), "earlier");
    // Matters most where the output names the package itself, which writing would destroy.
    EXPECT_EQ(readFile(package), packageBytes);
    EXPECT_EQ(listFolder(dir.path()), before) << "no temporary file is left";
}

// Changes the first occurrence only. ASSERT makes a wrong setup fail by itself, but it returns
// from this function alone, so the spoil step that called it goes on.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    ASSERT_NE(text.find(from), std::string::npos) << file;
    text.replace(text.find(from), from.size(), to);
    writeFile(file, text);
}

// The first three cases have a readable package whose content stops the glTF, and end with status
// 1. The last three name an output that cannot be used, and end with status 2.
INSTANTIATE_TEST_SUITE_P(
    Packages, GltfRefused,
    ::testing::Values(
        Refusal{"PackageWithProblems", [](const TempDir& d) { fs::remove(d / "data" / "Leg_geom.obj"); },
                "out.glb", 1, "not written: the package has problems"},
        Refusal{
            "TextureOfNoGltfFormat",
            [](const TempDir& d) { writeFile(d / "data" / "wood.png", "BM, a bitmap after all"); }, "out.glb",
            1,
            "not written: texture wood.png is neither a PNG, a JPEG nor a TGA file, which glTF cannot carry"},
        Refusal{"TgaThatDoesNotDecode",
                [](const TempDir& d) {
                    // The material has to name the TGA file, or the broken file written next would
                    // not be the texture being converted.
                    replaceInFile(d / "data" / "Leg_geom.mtl", "wood.png", "wood.tga");
                    // Ten bytes, fewer than the 18 of a TGA header, so decoding stops before any
                    // field is judged.
                    writeFile(d / "data" / "wood.tga", std::string(10, '\0'));
                },
                "out.glb", 1,
                "not written: texture wood.tga: not converted to PNG: too short for a TGA header"},
        Refusal{"OutputFolderMissing", [](const TempDir&) {}, "missing/out.glb", 2,
                "cannot write DIR/missing/out.glb: No such file or directory"},
        Refusal{"OutputIsAFolder", [](const TempDir& d) { fs::create_directories(d / "a folder"); },
                "a folder", 2, "cannot write DIR/a folder: not a regular file"},
        Refusal{"OutputIsThePackage", [](const TempDir&) {}, "example.qvx", 2,
                "the glTF file DIR/example.qvx is the package itself"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
