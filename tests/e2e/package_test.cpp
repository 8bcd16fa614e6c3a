// Whole exports through the host program with the exporter module, its
// converter and the host's archiver installed in temporary folders: what each
// outcome leaves on disk, textures converted on the way, names that a
// command interpreter would have run, and the bundled example.
#include "support/outside_readers.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace qvxtest;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One triangle named Box001 with a Standard material whose diffuse map is
// the given bitmap file, relative to the scene file.
std::string texturedScene(const std::string& texture) {
    // The file name goes through quotedString instead of straight into the literal, because
    // HostileNameTest passes a name with double quotes in it, and those would end the JSON string
    // early.
    return R"({"objects": {"tri": {"kind": "mesh", "mesh": {
                 "vertices": [[0,0,0], [1,0,0], [0,1,0]], "faces": [{"v": [0,1,2], "smooth": 1}],
                 "tverts": [[0,0], [1,0], [0,1]], "tfaces": [[0,1,2]]}}},
              "materials": {"wood": {"class": "standard", "diffuse": [0.8, 0.6, 0.4],
                 "maps": {"diffuse": {"type": "bitmap", "file": )" +
           quotedString(texture) + R"(, "enabled": true, "amount": 1.0}}}},
              "nodes": [{"name": "Box001", "object": "tri", "material": "wood"}]})";
}

// A node whose object is no mesh. The export has nothing to write for it, which
// NothingExportedTest expects to end with status 4.
const char* const kLightOnly =
    R"({"objects": {"sun": {"kind": "light"}}, "nodes": [{"name": "Sun", "object": "sun"}]})";

// Which packer the host can find. Real and Failing both put a maxzip.exe in the host's folder,
// WinZip leaves that folder empty and is reachable only through the registry file, and None offers
// neither.
enum class Archiver { Real, Failing, WinZip, None };

// Every path lies under one temporary root, so tests share nothing on disk. The order of calls
// matters: change pluginDir or appDir first if a test needs other names, then install, then write
// the scene, then export. exportTo only passes on the paths that the install steps have filled.
class EndToEnd : public ::testing::Test {
public:
    // The module with (or without) its converter beside it, as installed.
    void installPlugin(bool converter) {
        fs::create_directories(pluginDir);
        installProgram("qvx.dle", pluginDir);
        installProgram("about.rtf", pluginDir);
        // The converter decides what a package holds: with it a TGA gains a PNG beside it, without
        // it the package lists just the TGA, as in kPackaged.
        if (converter) installProgram("texsmith.exe", pluginDir);
    }

    // May be called again within a test. Failing writes to the same path as Real and so replaces
    // it, which is how a second export can fail after a first one worked. The registry path set by
    // WinZip is not cleared by a later call.
    void installArchiver(Archiver kind) {
        fs::create_directories(appDir);
        switch (kind) {
        case Archiver::Real: installProgram("maxzip.exe", appDir); break;
        // The status 1 given here is the one the log must quote as "exit status 1".
        case Archiver::Failing: writeScript(appDir / "maxzip.exe", "exit 1\n"); break;
        case Archiver::WinZip: {
            // A registered program that hands its arguments on to a copy of
            // the archiver kept away from the host's folder.
            const fs::path tools = root / "Program Files" / "WinZip";
            fs::create_directories(tools);
            installProgram("maxzip.exe", tools);
            const std::string program = (tools / "winzip32.exe").string();
            // exec makes the archiver's exit status the script's own, and "$@" hands on each
            // argument unsplit. The single quotes are needed for the space in "Program Files".
            writeScript(program, "exec '" + (tools / "maxzip.exe").string() + "' \"$@\"\n");
            // The program's path is in quotes inside the registered command line, again for the
            // space in "Program Files"; "%1" is the place of the file argument.
            writeFile(root / "machine.reg", winZipRegistry("\"" + program + "\" \"%1\""));
            // A path that is not empty is what makes exportTo add --registry.
            registry = root / "machine.reg";
            break;
        }
        case Archiver::None: break;
        }
    }

    // The scene file in a folder of its own, with the texture beside it.
    fs::path writeScene(const std::string& json, const std::string& texture = "wood.tga") {
        fs::create_directories(sceneDir);
        writeFile(sceneDir / "scene.json", json);
        writeFile(sceneDir / texture, smallTga());
        return sceneDir / "scene.json";
    }

    ProcessResult exportTo(const fs::path& scene, const fs::path& output) {
        // The host refuses an output folder that does not exist, so it is made here.
        fs::create_directories(output.parent_path());
        // The arguments stay a list from here to runProcess, so names with quotes or spaces need
        // no escaping. The scene and the output come last, after the options.
        std::vector<std::string> argv{
            (binDir() / "qvxhost").string(),  "--no-prompt", "--separate-objects", "--plugin",
            (pluginDir / "qvx.dle").string(), "--app-dir",   appDir.string()};
        if (!registry.empty()) argv.insert(argv.end(), {"--registry", registry.string()});
        argv.insert(argv.end(), {scene.string(), output.string()});
        // The root is the current folder of the host, so a file created under a relative name
        // during the export lands where HostileNameTest searches.
        return runProcess(argv, root.path());
    }

    // The one working folder an export with a packer leaves behind.
    fs::path workingFolder() const { return workingFolderIn(out); }

    // Declared before the paths below because members are initialised in order of declaration and
    // those are built from root.
    TempDir root;
    // Plain members, not constants, so that a test can point them at folders with awkward names
    // before it installs anything.
    fs::path pluginDir = root / "plug-in", appDir = root / "app", sceneDir = root / "scene",
             out = root / "out";
    fs::path registry;
};

// What the textured scene puts in its working folder, in the order made.
const std::vector<std::string> kPackaged = {"wood.tga", "Box001_geom.mtl", "Box001_geom.obj", "content.xml"};

// rfind with position 0 can match only at the very start, so this tests a prefix. A zip archive
// under the same name fails it, which tells a bare description from a package.
bool isContentDescription(const fs::path& file) {
    const std::string text = readFile(file);
    return text.rfind("<?xml", 0) == 0 && text.find("<project") != std::string::npos;
}

// ------------------------------------------------------------- outcomes

class PackagedTest : public EndToEnd, public ::testing::WithParamInterface<Archiver> {};

TEST_P(PackagedTest, OneArchiveHoldingTheListedFilesAndTheWorkingFolderGone) {
    installPlugin(false);
    installArchiver(GetParam());
    ProcessResult r = exportTo(writeScene(texturedScene("wood.tga")), out / "scene.qvx");
    ASSERT_EQ(r.status, 0) << r.err;

    // The list is exact, so a working folder left behind would fail here as a third entry.
    EXPECT_THAT(listFolder(out), ElementsAre("scene.qvx", "scene.qvx.log"));
    EXPECT_THAT(zipEntries(out / "scene.qvx"), ElementsAreArray(kPackaged));
    const auto log = readLines(out / "scene.qvx.log");
    // Stops the test before log.end() - 2 would point ahead of the first line.
    ASSERT_GE(log.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(log.end() - 2, log.end()),
                ElementsAre("The following objects can be imported as library object:", "Box001"));
}

INSTANTIATE_TEST_SUITE_P(Archivers, PackagedTest, ::testing::Values(Archiver::Real, Archiver::WinZip),
                         [](const auto& p) {
                             // Two names suffice because just two values are passed in; a third
                             // would also be called WinZip and clash.
                             return p.param == Archiver::Real ? "HostsArchiver" : "WinZip";
                         });

// A failed packaging is a failed export: the earlier package stays as it
// was, and the content description stays with the data it describes.
TEST_F(EndToEnd, FailedPackagingKeepsTheEarlierPackageAndTheDataWithItsDescription) {
    installPlugin(false);
    installArchiver(Archiver::Real);
    const fs::path scene = writeScene(texturedScene("wood.tga"));
    ASSERT_EQ(exportTo(scene, out / "scene.qvx").status, 0);
    const std::string earlier = readFile(out / "scene.qvx");

    // From here the same scene goes to the same output, and the packer is the one thing that has
    // changed.
    installArchiver(Archiver::Failing);
    ProcessResult r = exportTo(scene, out / "scene.qvx");
    EXPECT_EQ(r.status, 1) << r.err;

    const fs::path work = workingFolder();
    // The checks below build paths from this folder, so the test stops if there is none.
    ASSERT_FALSE(work.empty());
    EXPECT_EQ(r.err, "qvxhost: export failed: packaging failed; the exported data stays in " + work.string() +
                         "/ (log: " + (out / "scene.qvx.log").string() + ")\n");
    // The listing is in byte order: the working folder's name starts with an underscore, which
    // sorts before the "s" of scene.qvx. For the same reason "Box001" comes before "assetlist.txt"
    // further down.
    EXPECT_THAT(listFolder(out), ElementsAre(work.filename().string(), "scene.qvx", "scene.qvx.log"));
    EXPECT_EQ(readFile(out / "scene.qvx"), earlier);
    EXPECT_THAT(zipEntries(out / "scene.qvx"), ElementsAreArray(kPackaged)) << "still a sound archive";
    // These are the four packaged files and assetlist.txt, the list for the archiver, which never
    // shows up among the entries of a finished package.
    EXPECT_THAT(listFolder(work), ElementsAre("Box001_geom.mtl", "Box001_geom.obj", "assetlist.txt",
                                              "content.xml", "wood.tga"));
    EXPECT_TRUE(isContentDescription(work / "content.xml"));
    std::vector<std::string> listed;
    for (const auto& name : kPackaged) listed.push_back((work / name).string());
    // The list holds full paths in the order the files were made, wood.tga first and content.xml
    // last, so it is compared with kPackaged and not with the sorted folder listing.
    EXPECT_EQ(readLines(work / "assetlist.txt"), listed) << "what the archiver was asked to pack";

    const auto log = readLines(out / "scene.qvx.log");
    EXPECT_THAT(log,
                Contains(AllOf(StartsWith("Error during packaging. Reason: "), HasSubstr("exit status 1"))));
    EXPECT_THAT(
        log,
        Contains("Packaging failed. Unpackaged data files can be found in folder: " + work.string() + "/"));
}

TEST_F(EndToEnd, WithoutPackerTheDescriptionIsTheOutputAndDataStaysBeside) {
    installPlugin(true);
    installArchiver(Archiver::None);
    ProcessResult r = exportTo(writeScene(texturedScene("wood.tga")), out / "scene.qvx");
    ASSERT_EQ(r.status, 0) << r.err;

    // With no packer there is no working folder to find: the files are in "data" and scene.qvx
    // itself is the XML description.
    EXPECT_THAT(listFolder(out), ElementsAre("data", "scene.qvx", "scene.qvx.log"));
    EXPECT_TRUE(isContentDescription(out / "scene.qvx"));
    EXPECT_THAT(listFolder(out / "data"), Contains("Box001_geom.obj"));
    EXPECT_THAT(listFolder(out / "data"), Contains("Box001_geom.mtl"));
    EXPECT_THAT(listFolder(out / "data"), Contains("wood.tga"));
}

class NothingExportedTest : public EndToEnd, public ::testing::WithParamInterface<Archiver> {};

TEST_P(NothingExportedTest, OutputUntouchedFolderRemovedLogEndsWithTheReason) {
    installPlugin(true);
    installArchiver(GetParam());
    // The folder must exist before exportTo would make it, because the earlier package is put
    // there first. Its text need not be a real archive, as it is only compared afterwards.
    fs::create_directories(out);
    writeFile(out / "scene.qvx", "an earlier package");
    ProcessResult r = exportTo(writeScene(kLightOnly), out / "scene.qvx");
    // Status 4 keeps "nothing to export" apart from a failed export, which ends with 1.
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err, "qvxhost: nothing exportable in " + (sceneDir / "scene.json").string() +
                         ": No valid objects have been found to export. No output was written (log: " +
                         (out / "scene.qvx.log").string() + ")\n");

    EXPECT_THAT(listFolder(out), ElementsAre("scene.qvx", "scene.qvx.log"));
    EXPECT_EQ(readFile(out / "scene.qvx"), "an earlier package");
    EXPECT_EQ(readLines(out / "scene.qvx.log").back(), "No valid objects have been found to export.");
}

INSTANTIATE_TEST_SUITE_P(Archivers, NothingExportedTest, ::testing::Values(Archiver::Real, Archiver::None),
                         [](const auto& p) {
                             return p.param == Archiver::Real ? "WithPacker" : "WithoutPacker";
                         });

// ------------------------------------------------------------- textures

// Files that content.xml and the material files name, one per line.
std::vector<std::string> referencedFiles(const fs::path& archive) {
    // Python's own zip and XML readers judge the package, independently of the exporter. Names
    // come from content.xml first, in document order, then from each .mtl in archive order, and
    // repeats are kept. Splitting a map_ line once, at the first space, keeps a file name with
    // spaces whole.
    ProcessResult r = runProcess({python(), "-c",
                                  "import sys, zipfile, xml.etree.ElementTree as ET\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "doc = ET.fromstring(z.read('content.xml'))\n"
                                  "for e in doc.iter():\n"
                                  "    if e.tag in ('texture', 'geometry'): print(e.get('file'))\n"
                                  "for n in z.namelist():\n"
                                  "    if n.endswith('.mtl'):\n"
                                  "        for line in z.read(n).decode().splitlines():\n"
                                  "            if line.startswith('map_'): print(line.split(' ', 1)[1])\n",
                                  archive.string()});
    // A function that returns a value cannot use ASSERT_EQ, so a failure is recorded and the
    // caller goes on with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.err;
    return splitLines(r.out);
}

TEST_F(EndToEnd, TgaTextureIsCopiedConvertedAndReferencedAsPng) {
    installPlugin(true);
    installArchiver(Archiver::Real);
    ProcessResult r = exportTo(writeScene(texturedScene("wood.tga")), out / "scene.qvx");
    ASSERT_EQ(r.status, 0) << r.err;

    const fs::path package = out / "scene.qvx";
    EXPECT_THAT(zipEntries(package),
                ElementsAre("wood.tga", "wood.png", "Box001_geom.mtl", "Box001_geom.obj", "content.xml"));
    // The first two names are the texture and the geometry in content.xml, and the second wood.png
    // is the map_ line of Box001_geom.mtl. The TGA is packed but nothing refers to it.
    EXPECT_THAT(referencedFiles(package), ElementsAre("wood.png", "Box001_geom.obj", "wood.png"));
    TempDir unpacked;
    unzipTo(package, unpacked.path());
    EXPECT_EQ(readFile(unpacked / "wood.tga"), smallTga());
    DecodedImage png = decodePng(unpacked / "wood.png");
    EXPECT_EQ(png.width, 2);
    EXPECT_EQ(png.height, 2);
    // Decoded pixels are compared, not file bytes, since the same image can be encoded as PNG in
    // many ways.
    EXPECT_EQ(png.pixels, smallTgaPixels());
    EXPECT_THAT(listFolder(out), ElementsAre("scene.qvx", "scene.qvx.log"));
}

// A PNG the converter did not make is logged and left out; its TGA stays in
// the package and the material and the content description name it, so the
// package references nothing it lacks.
class ConverterFailureTest : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(ConverterFailureTest, ThePackageIsMadeWithTheTgaInPlaceOfThePng) {
    // Called without the converter to create the folder; the script on the next line then takes
    // the converter's place.
    installPlugin(false);
    writeScript(pluginDir / "texsmith.exe", GetParam());
    installArchiver(Archiver::Real);
    ProcessResult r = exportTo(writeScene(texturedScene("wood.tga")), out / "scene.qvx");
    ASSERT_EQ(r.status, 0) << r.err;

    const auto log = readLines(out / "scene.qvx.log");
    EXPECT_THAT(log, Contains(StartsWith("Texture conversion ")));
    EXPECT_THAT(log,
                Contains(AllOf(StartsWith("Texture conversion did not produce "), HasSubstr("/wood.png"))));
    EXPECT_THAT(listFolder(out), ElementsAre("scene.qvx", "scene.qvx.log"));
    const fs::path package = out / "scene.qvx";
    EXPECT_THAT(zipEntries(package), ElementsAreArray(kPackaged));
    EXPECT_THAT(referencedFiles(package), ElementsAre("wood.tga", "Box001_geom.obj", "wood.tga"));
}

// The second script ends with status 0 yet writes no file, so a good status alone must not count
// as a converted texture.
INSTANTIATE_TEST_SUITE_P(Converters, ConverterFailureTest,
                         ::testing::Values("exit 1\n", "echo 'texsmith: cannot read wood.tga' >&2\nexit 0\n"),
                         [](const auto& p) {
                             return p.index == 0 ? "FailsWithStatusOne" : "EndsWellWithoutThePng";
                         });

// ------------------------------------------------------------- names

// Quotes, '&', ';', '$(...)' and spaces in the output name, the texture's
// name and the tools' folders reach the programs as plain names.
class HostileNameTest : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(HostileNameTest, NothingElseRunsAndThePackageIsWhole) {
    // Both folders are renamed before the install calls, which create them. If a shell ever read
    // one of these names, it would run touch and leave a file called PWNED.
    pluginDir = root / "plug \"in\" & $(touch PWNED)";
    appDir = root / "app; touch PWNED";
    installPlugin(true);
    installArchiver(Archiver::Real);
    const std::string texture = "w $(touch PWNED) \"x\"&.tga";
    const std::string name = GetParam();
    ProcessResult r = exportTo(writeScene(texturedScene(texture), texture), out / name);
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_THAT(listFolder(out), ElementsAre(name, name + ".log"));
    // Cutting four characters removes ".tga", so the expected PNG keeps the rest of the name,
    // quotes and all.
    const std::string png = texture.substr(0, texture.size() - 4) + ".png";
    EXPECT_THAT(zipEntries(out / name),
                ElementsAre(texture, png, "Box001_geom.mtl", "Box001_geom.obj", "content.xml"));
    // Whole file names are compared, so the folder "app; touch PWNED" does not count as a hit,
    // while a file named just PWNED anywhere under root does.
    for (const auto& entry : fs::recursive_directory_iterator(root.path()))
        EXPECT_NE(entry.path().filename(), "PWNED") << entry.path();
    // The test's own current folder may lie outside root, so it is checked separately.
    EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
}

// The first name would break out of double quotes, the second out of single quotes, and it also
// carries backticks.
INSTANTIATE_TEST_SUITE_P(Outputs, HostileNameTest,
                         ::testing::Values("a b\"&;$(touch PWNED).qvx",
                                           "x'; touch PWNED; '`touch PWNED`.qvx"));

// ------------------------------------------------------------- the example

TEST_F(EndToEnd, BundledExamplePacksIntoARealZip) {
    installPlugin(true);
    installArchiver(Archiver::Real);
    // The example is read from the source tree, not copied, so it is tested together with the
    // textures that lie there.
    const fs::path scene = fs::path(QVX_SOURCE_DIR) / "examples" / "living-room.json";
    ProcessResult r = exportTo(scene, out / "living-room.qvx");
    ASSERT_EQ(r.status, 0) << r.err;

    EXPECT_THAT(listFolder(out), ElementsAre("living-room.qvx", "living-room.qvx.log"));
    const auto entries = zipEntries(out / "living-room.qvx");
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back(), "content.xml");
    EXPECT_THAT(entries, Contains("wood.png"));
    // Each file that the description or a material names must be in the archive, whatever the
    // example contains.
    for (const auto& file : referencedFiles(out / "living-room.qvx")) EXPECT_THAT(entries, Contains(file));
    TempDir unpacked;
    unzipTo(out / "living-room.qvx", unpacked.path());
    EXPECT_GT(decodePng(unpacked / "wood.png").width, 0);
    EXPECT_THAT(readLines(out / "living-room.qvx.log"),
                Contains("The following objects can be imported as library object:"));
}

}  // namespace
