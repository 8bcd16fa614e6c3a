// Packing the working folder with the real archiver and with stand-ins that
// fail, and removing the folder afterwards.
#include "package/packaging.h"

#include "package_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace qvxtest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

namespace {

// Fills a working folder by hand, packs it with packageWorkFolder, removes it with
// cleanUpWorkFolder, and judges both by what is on disk and in the log. The list of package files
// links the steps: place() or listPackageFiles fills it, packaging writes it to assetlist.txt for
// the archiver, and clean-up deletes by it. Which archiver runs depends on what a test puts beside
// the host program or into the registry. Geometry spread over sub-folders takes its own path,
// through spreadWorkFolder before the files are written and gatherWorkFolder after a failed
// export. The log is read last, because logLines() closes it.
class PackagingTest : public PackageFixture {
protected:
    // What an export with one textured box leaves, in the order it is made.
    void placeExport() {
        // The order matters: listedText() and the archive checks expect the names exactly as they
        // are placed here.
        place("wood.tga", smallTga());
        place("Box001_geom.mtl", "newmtl wood\nmap_Kd wood.tga\n");
        place("Box001_geom.obj", "mtllib Box001_geom.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
        place("content.xml", "<project/>\n");
    }
    // The expected assetlist.txt: one full path to a line, with a newline after the last one too.
    // It must name the same files as placeExport(), in the same order.
    std::string listedText() const {
        std::string text;
        for (const char* name : {"wood.tga", "Box001_geom.mtl", "Box001_geom.obj", "content.xml"})
            text += (work / name).string() + "\n";
        return text;
    }
    std::u16string output(const std::string& name = "scene.qvx") const { return u16(out / name); }
};

TEST_F(PackagingTest, ListsEveryFileAndPacksThemWithTheHostsArchiver) {
    installProgram("maxzip.exe", app);
    placeExport();
    // The archiver works inside the working folder, so the host's own current folder is noted here
    // and must be the same afterwards.
    const fs::path cwd = fs::current_path();

    EXPECT_EQ(packageWorkFolder(e, output().c_str()), 1);

    EXPECT_EQ(readFile(work / "assetlist.txt"), listedText());
    ASSERT_EQ(e.folder.packageFiles.Count(), 4) << "the archiver's list is no file of the package";
    EXPECT_EQ(e.folder.assetList.str(), u16(work / "assetlist.txt")) << "kept, so clean-up removes it";
    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_THAT(logLines(), IsEmpty());

    EXPECT_THAT(zipEntries(out / "scene.qvx"),
                ElementsAre("wood.tga", "Box001_geom.mtl", "Box001_geom.obj", "content.xml"));
    TempDir unpacked;
    unzipTo(out / "scene.qvx", unpacked.path());
    auto packed = contents(unpacked.path());
    auto placed = contents(work);
    // The archiver's list lies in the working folder but not in the package, so it is taken out
    // before the two sides are compared by name and content.
    placed.erase("assetlist.txt");
    EXPECT_EQ(packed, placed);

    // The folder goes only once it is empty, so this also shows that the unlisted assetlist.txt
    // was deleted through the path kept in assetList.
    cleanUpWorkFolder(e);
    EXPECT_FALSE(fs::exists(work)) << "the archiver's list goes with the packaged files";
}

// The package's list is made of what the walk wrote, in its order: each
// geometry's first-collected textures (a PNG made of a TGA right after it),
// then its two files when they were written, the description last; without
// a packer there is none.
TEST_F(PackageFixture, ListIsMadeOfWhatTheWalkWrote) {
    const auto at = [&](const std::string& name) { return WStr(u16(work / name).c_str()); };
    // Three geometries: one written with a converted TGA and a plain JPG, one whose files were not
    // written, and one without textures.
    std::vector<GeometryFiles> written(3);
    written[0] = {
        u"A_geom.obj",
        at("A_geom.mtl"),
        at("A_geom.obj"),
        true,
        {{at("wood.tga"), at("wood.png"), u"wood.png", true}, {at("photo.jpg"), {}, u"photo.jpg", false}}};
    written[1] = {
        u"B_geom.obj", at("B_geom.mtl"), at("B_geom.obj"), false, {{at("bark.tga"), {}, u"bark.tga", true}}};
    written[2] = {u"C_geom.obj", at("C_geom.mtl"), at("C_geom.obj"), true, {}};
    const auto listed = [&] {
        std::vector<std::string> names;
        for (int i = 0; i < e.folder.packageFiles.Count(); ++i)
            names.push_back(fs::path(u8(e.folder.packageFiles[i])).filename().string());
        return names;
    };

    listPackageFiles(e, true, written, at("content.xml"));
    EXPECT_THAT(listed(), ElementsAre("wood.tga", "wood.png", "photo.jpg", "A_geom.mtl", "A_geom.obj",
                                      "bark.tga", "C_geom.mtl", "C_geom.obj", "content.xml"));
    listPackageFiles(e, true, written, WStr());
    // Four textures and two files each for A and C make 8; the description was the ninth.
    // Appending to the earlier list would have given 17.
    EXPECT_EQ(listed().size(), 8u) << "made anew, without a description";
    // Without a packer the 8 names from the call before must go as well, not merely stay
    // unextended.
    listPackageFiles(e, false, written, at("content.xml"));
    EXPECT_THAT(listed(), IsEmpty());
}

// Names a command interpreter would split or run must reach the archiver as
// one argument and name the archive exactly.
class OutputNameTest : public PackagingTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(OutputNameTest, ArchiveLandsUnderExactlyThatName) {
    installProgram("maxzip.exe", app);
    placeExport();
    const std::string name = GetParam();

    // The log is read only when the check fails, since the message after a gtest macro is
    // evaluated only then. Until that moment it stays open.
    EXPECT_EQ(packageWorkFolder(e, output(name).c_str()), 1) << ::testing::PrintToString(logLines());

    EXPECT_THAT(zipEntries(out / name),
                ElementsAre("wood.tga", "Box001_geom.mtl", "Box001_geom.obj", "content.xml"));
    // A command interpreter given the name would run touch PWNED in whatever folder it stood in,
    // so each likely one is searched for the file.
    for (const fs::path& folder : {out.path(), work, app, fs::current_path()})
        EXPECT_FALSE(fs::exists(folder / "PWNED")) << folder;
    // Exactly three entries: a name split at its space, or cut at a quote, would leave an archive
    // under some other name here.
    EXPECT_THAT(listFolder(out.path()), UnorderedElementsAre(name, "_qvx1_", "scene.qvx.log"));
}

// The first three names hold spaces, quotes and command substitutions. The last two look like
// arguments of the archiver itself: -a like a switch and @assetlist.txt like a list file.
INSTANTIATE_TEST_SUITE_P(Names, OutputNameTest,
                         ::testing::Values("with space.qvx", "a b\"&;$(touch PWNED).qvx",
                                           "'quoted' `touch PWNED`.qvx", "-a.qvx", "@assetlist.txt.qvx"));

TEST_F(PackagingTest, RelativeNamesAreTakenFromTheHostsCurrentFolder) {
    installProgram("maxzip.exe", app);
    const fs::path cwd = fs::current_path();
    // Both the working folder and the listed file are given relative to this folder, which is why
    // it has to be current during the packaging call.
    fs::current_path(out.path());
    e.folder.workFolder = u"_qvx1_/";
    writeFile(work / "content.xml", "<project/>\n");
    e.folder.packageFiles.AddName(u"_qvx1_/content.xml");

    const int packaged = packageWorkFolder(e, u"scene.qvx");
    // Put back before any check, so that a failing one cannot leave the tests that follow in a
    // temporary folder about to be deleted.
    fs::current_path(cwd);

    EXPECT_EQ(packaged, 1) << ::testing::PrintToString(logLines());
    // The list holds the full path although a relative one was added. Read from inside the working
    // folder, _qvx1_/content.xml would mean _qvx1_/_qvx1_/content.xml.
    EXPECT_EQ(readFile(work / "assetlist.txt"), (work / "content.xml").string() + "\n");
    EXPECT_THAT(zipEntries(out / "scene.qvx"), ElementsAre("content.xml"));
}

// WinZip is found through its registered open command; the program named
// there runs with the add switch.
struct WinZipCase {
    const char* label;
    std::string folder, file;  // where the program lies
    std::string openCommand;   // {dir} stands for the program's folder
    friend void PrintTo(const WinZipCase& c, std::ostream* out) { *out << c.label; }
};

class WinZipTest : public PackagingTest, public ::testing::WithParamInterface<WinZipCase> {};

TEST_P(WinZipTest, RunsTheRegisteredProgramWithTheAddSwitch) {
    const WinZipCase& c = GetParam();
    const fs::path folder = other / c.folder;
    fs::create_directories(folder);
    installProgram("maxzip.exe", other.path());  // not beside the host: that one would win
    // The registered program is a script that notes its folder and its arguments, one to a line,
    // and then becomes the real archiver with the same arguments. So the call can be checked and
    // the archive is still made.
    writeScript(folder / c.file, "{ pwd -P; printf '%s\\n' \"$@\"; } > '" + (other / "call.txt").string() +
                                     "'\nexec '" + (other / "maxzip.exe").string() + "' \"$@\"\n");
    std::string command = c.openCommand;
    // The 5 is the length of {dir}. Each case must contain it: otherwise find gives npos and
    // replace throws.
    command.replace(command.find("{dir}"), 5, folder.string());
    useRegistry(winZipRegistry(command));
    placeExport();

    EXPECT_EQ(packageWorkFolder(e, output().c_str()), 1) << ::testing::PrintToString(logLines());

    // Nothing else from the registered command, such as /autoinstall or %1, is passed on. The list
    // is named without a folder and so is found only from the working folder, which pwd -P reports
    // with links resolved, hence canonical().
    EXPECT_THAT(readLines(other / "call.txt"), ElementsAre(fs::canonical(work).string(), "-a",
                                                           (out / "scene.qvx").string(), "@assetlist.txt"));
    EXPECT_THAT(zipEntries(out / "scene.qvx"),
                ElementsAre("wood.tga", "Box001_geom.mtl", "Box001_geom.obj", "content.xml"));
}

INSTANTIATE_TEST_SUITE_P(OpenCommands, WinZipTest,
                         ::testing::Values(WinZipCase{"QuotedWithExtension", "WinZip", "winzip32.exe",
                                                      "\"{dir}/winzip32.exe\" \"%1\""},
                                           WinZipCase{"ExtensionOnlyInTheRegistry", "WinZip", "WINZIP32",
                                                      "\"{dir}/WINZIP32.EXE\" \"%1\""},
                                           WinZipCase{"FolderWithSpaces", "Program Files/Win Zip",
                                                      "winzip32.exe",
                                                      "\"{dir}/winzip32.exe\" /autoinstall \"%1\""},
                                           WinZipCase{"Unquoted", "WinZip", "wzzip", "{dir}/wzzip %1"}),
                         [](const auto& p) { return std::string(p.param.label); });

// Deletions taken for slow (a disk that discards freed blocks) go on several
// threads: every listed file goes, however many, and an unlisted one keeps
// the folder.
TEST_F(PackageFixture, CleanUpOnSeveralThreadsDeletesEveryListedFile) {
    for (const bool unlisted : {false, true}) {
        SCOPED_TRACE(unlisted ? "with an unlisted file" : "everything listed");
        // The first round ends with the folder removed, so the second has to make it again; on the
        // first it exists already and this does nothing.
        fs::create_directories(work);
        // Starts each round with an empty list, so that names from the round before cannot count
        // towards this one.
        e.folder.packageFiles.ZeroCount();
        for (int i = 0; i < 3000; ++i) place("part" + std::to_string(i) + ".obj", "v 0 0 0\n");
        // A listed file that is not there must neither stop the threads nor keep the folder.
        list("missing.obj");
        if (unlisted) writeFile(work / "stone.png", "kept");
        // With a limit of zero microseconds, deletions on a fast disk count as slow too, so the
        // threads are used wherever the test runs.
        cleanUpWorkFolder(e, 8, std::chrono::microseconds(0));
        if (unlisted) EXPECT_THAT(listFolder(work), ElementsAre("stone.png"));
        else EXPECT_FALSE(fs::exists(work));
        // Removes what the unlisted file kept; when the folder is already gone this does nothing.
        fs::remove_all(work);
    }
}

// Geometry files spread over sub-folders while they were written: the
// sub-folders take names no planned texture and nothing already there has,
// the package names every file plainly, clean-up removes the sub-folders
// too, and a failed export's files are gathered back beside the
// description, the lists following them.
class SpreadTest : public PackagingTest {
protected:
    // Four geometries over the sub-folders, then a texture and the
    // description in the folder itself.
    void placeSpread() {
        for (int i = 0; i < 4; ++i) {
            // The geometries go round the folders in turn: over three folders, parts 0 to 3 land
            // in the first, second, third and first again. spreadWorkFolder must have run before,
            // since an empty list would make this a division by zero.
            const WStr& folder = e.folder.spreadFolders[size_t(i) % e.folder.spreadFolders.size()];
            GeometryFiles files;
            files.fileName = u16("Part" + std::to_string(i) + "_geom.obj");
            files.materialPath = folder + WStr(u16("Part" + std::to_string(i) + "_geom.mtl"));
            files.geometryPath = folder + files.fileName;
            writeFile(fs::path(u8(files.materialPath.str())), "newmtl m\n");
            writeFile(fs::path(u8(files.geometryPath.str())), "v " + std::to_string(i) + " 0 0\n");
            files.written = true;
            written.push_back(files);
        }
        writeFile(work / "wood.tga", smallTga());
        // The texture belongs to the first geometry, so it heads the package list although it lies
        // in the working folder itself and is written after the geometry.
        written[0].textures.push_back(CollectedTexture{u16(work / "wood.tga"), WStr(), u"wood.tga", false});
        writeFile(work / "content.xml", "<project/>\n");
        listPackageFiles(e.folder, true, written, u16(work / "content.xml"));
    }
    // The entries expected in the archive, in list order and without sub-folders: the first
    // geometry's texture, each material before its geometry, then the description.
    std::vector<std::string> packed() const {
        return {"wood.tga",       "Part0_geom.mtl", "Part0_geom.obj", "Part1_geom.mtl", "Part1_geom.obj",
                "Part2_geom.mtl", "Part2_geom.obj", "Part3_geom.mtl", "Part3_geom.obj", "content.xml"};
    }
    std::vector<GeometryFiles> written;
};

TEST_F(SpreadTest, SubFoldersAvoidTakenNamesAndThePackageNamesFilesPlainly) {
    installProgram("maxzip.exe", app);
    writeFile(work / "_2_", "a file already there");
    NameTab taken;
    taken.AddName(u"_1_");  // a texture planned under that name
    // _1_ is taken by the planned texture and _2_ by the file on disk, so the three folders become
    // _3_, _4_ and _5_.
    spreadWorkFolder(e.folder, 3, taken);
    std::vector<std::string> names;
    for (const WStr& folder : e.folder.spreadFolders) names.push_back(u8(folder.str()));
    EXPECT_THAT(names,
                ElementsAre((work / "_3_/").string(), (work / "_4_/").string(), (work / "_5_/").string()));
    placeSpread();

    EXPECT_EQ(packageWorkFolder(e, output().c_str(), findOutsideTools(nullptr), 4), 1);
    EXPECT_THAT(logLines(), IsEmpty());
    EXPECT_THAT(zipEntries(out / "scene.qvx"), ElementsAreArray(packed()));
    TempDir unpacked;
    unzipTo(out / "scene.qvx", unpacked.path());
    // Each part holds its own number, so this shows that the plain name leads to the right content
    // and not just to some geometry.
    EXPECT_EQ(readFile(unpacked.path() / "Part2_geom.obj"), "v 2 0 0\n");

    cleanUpWorkFolder(e, 4);
    EXPECT_THAT(listFolder(work), ElementsAre("_2_")) << "what was there before stays, with its folder";
}

TEST_F(SpreadTest, AFailedExportGathersItsFilesBesideTheDescription) {
    installProgram("maxzip.exe", app);
    // Nothing is taken, so the folders are _1_ and _2_, and the parts alternate: 0 and 2 in the
    // first, 1 and 3 in the second.
    spreadWorkFolder(e.folder, 2, NameTab());
    placeSpread();
    fs::remove(fs::path(u8(written[3].geometryPath.str())));  // its writing failed, so it was deleted
    // This failed attempt is needed before gathering: it writes the assetlist.txt whose paths are
    // checked further down.
    ASSERT_EQ(packageWorkFolder(e, output().c_str(), findOutsideTools(nullptr), 2), 0) << "a file is missing";

    // Moves the files up into the working folder and changes the paths in three places to match:
    // the collected geometries, the package list and the archiver's list.
    gatherWorkFolder(e.folder, written);
    EXPECT_THAT(listFolder(work),
                UnorderedElementsAre("Part0_geom.mtl", "Part0_geom.obj", "Part1_geom.mtl", "Part1_geom.obj",
                                     "Part2_geom.mtl", "Part2_geom.obj", "Part3_geom.mtl", "assetlist.txt",
                                     "content.xml", "wood.tga"))
        << "no sub-folder left";
    EXPECT_TRUE(e.folder.spreadFolders.empty());
    EXPECT_EQ(u8(written[1].geometryPath.str()), (work / "Part1_geom.obj").string());
    EXPECT_EQ(u8(written[3].geometryPath.str()), (work / "_2_" / "Part3_geom.obj").string())
        << "a file that is not there keeps its path";
    std::vector<std::string> listed;
    for (int i = 0; i < e.folder.packageFiles.Count(); ++i) listed.push_back(u8(e.folder.packageFiles[i]));
    EXPECT_EQ(listed[1], (work / "Part0_geom.mtl").string());
    // wood.tga is entry 0 and each part takes two, material first, so Part3's geometry is entry 1
    // + 3 * 2 + 1 = 8. It keeps its sub-folder path because there was no file to move.
    EXPECT_EQ(listed[8], (work / "_2_" / "Part3_geom.obj").string());
    listed = readLines(work / "assetlist.txt");
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[1], (work / "Part0_geom.mtl").string()) << "the archiver's list follows the files";

    // The archiver is not run, since a listed file is missing; with it back,
    // the list packs as it stands.
    writeFile(work / "Part3_geom.obj", "v 3 0 0\n");
    // Gathering left this path pointing into _2_, so it is set by hand to where the file now lies,
    // and the list is made anew from it.
    written[3].geometryPath = u16(work / "Part3_geom.obj");
    listPackageFiles(e.folder, true, written, u16(work / "content.xml"));
    EXPECT_EQ(packageWorkFolder(e, output().c_str(), findOutsideTools(nullptr), 2), 1);
    EXPECT_THAT(zipEntries(out / "scene.qvx"), ElementsAreArray(packed()));
}

// Every way to end without a package gives 0, says why in the log and keeps
// every file the export placed in the working folder.
struct FailureCase {
    const char* label;
    // Runs after the export's files are placed and before the folder is recorded, so it may change
    // the host's folder or the registry without upsetting the comparison.
    std::function<void(PackagingTest&)> arrange;
    std::string logged;  // part of the packaging error line
    friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }
};

class PackagingFailureTest : public PackagingTest, public ::testing::WithParamInterface<FailureCase> {};

// Puts a shell script where the host's own archiver is looked for; its exit status and what it
// writes decide the case.
void archiverScript(PackagingTest& fx, const std::string& body) { writeScript(fx.app / "maxzip.exe", body); }

TEST_P(PackagingFailureTest, GivesZeroAndKeepsEveryFile) {
    placeExport();
    GetParam().arrange(*this);
    const auto before = contents(work);

    EXPECT_EQ(packageWorkFolder(e, output().c_str()), 0);

    auto after = contents(work);
    // The list is written before an archiver is looked for or run, so it is there in every case,
    // even with no archiver at all. erase() gives 1 only if it was.
    EXPECT_EQ(after.erase("assetlist.txt"), 1u);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(out / "scene.qvx")) << "the place is left for the content description";
    const auto lines = logLines();
    // One line only: the first reason ends the attempt, and no second message follows from it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Error during packaging. Reason: ", 0), 0u) << lines[0];
    EXPECT_THAT(lines[0], HasSubstr(GetParam().logged));
}

// The partial archive is two bytes written to the archiver's first argument, the output path;
// packaging has to delete it again. Exit status 0 is not enough either: without an archive the run
// counts as failed.
INSTANTIATE_TEST_SUITE_P(
    Archivers, PackagingFailureTest,
    ::testing::Values(
        FailureCase{"ArchiverExitsWithOne", [](auto& fx) { archiverScript(fx, "exit 1\n"); },
                    "ended with exit status 1"},
        FailureCase{"ArchiverLeavesAPartialArchive",
                    [](auto& fx) { archiverScript(fx, "printf PK > \"$1\"\nexit 3\n"); },
                    "ended with exit status 3"},
        FailureCase{"ArchiverSucceedsWithoutArchive", [](auto& fx) { archiverScript(fx, "exit 0\n"); },
                    "wrote no archive to"},
        FailureCase{"ArchiverCannotStart", [](auto& fx) { writeFile(fx.app / "maxzip.exe", "MZ"); },
                    "could not be run"},
        FailureCase{"NoArchiverAtAll", [](auto&) {}, "no archiver found"},
        FailureCase{"RegisteredWinZipIsGone",
                    [](auto& fx) { fx.useRegistry(winZipRegistry("\"/nonexistent/winzip32.exe\" \"%1\"")); },
                    "could not be run"},
        FailureCase{"WinZipWithoutOpenCommand",
                    [](auto& fx) {
                        // WinZip's key exists but has no open command below it, which is reported
                        // differently from having no WinZip key, where the reason is that no
                        // archiver was found.
                        fx.useRegistry(
                            "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip]\n");
                    },
                    "open command of WinZip could not be read"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(PackagingTest, AssetListThatCannotBeWrittenStopsBeforeTheArchiver) {
    installProgram("maxzip.exe", app);
    placeExport();
    // A folder that does not exist, so assetlist.txt cannot be created in it. The archiver is
    // installed and would work, which makes the list the only cause of failure.
    e.folder.workFolder = u16(out / "gone/");

    EXPECT_EQ(packageWorkFolder(e, output().c_str()), 0);

    EXPECT_THAT(logLines(), ElementsAre("Error during packaging. Reason: Failed to create asset list file"));
    EXPECT_FALSE(fs::exists(out / "scene.qvx"));
    EXPECT_EQ(e.folder.packageFiles.Count(), 4);
}

TEST_F(PackagingTest, WorkingFolderTooLongForTheListNameIsRefused) {
    installProgram("maxzip.exe", app);
    // Each step adds 7 characters until the path has at least 250. With the closing slash and the
    // 13 characters of assetlist.txt, the list's path comes to 264 or more.
    fs::path deep = work;
    while (deep.string().size() < 250) deep /= "deeper";
    fs::create_directories(deep);
    e.folder.workFolder = u16(deep.string() + "/");
    writeFile(deep / "content.xml", "<project/>\n");
    e.folder.packageFiles.AddName(u16(deep / "content.xml").c_str());

    EXPECT_EQ(packageWorkFolder(e, output().c_str()), 0);

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("path too long"));
    // Refused before anything is written: no list appears, not even under a shortened name.
    EXPECT_THAT(listFolder(deep), ElementsAre("content.xml"));
    EXPECT_FALSE(fs::exists(out / "scene.qvx"));
}

// Clean-up deletes what is listed, in order, and the folder only once empty.
struct CleanUpCase {
    const char* label;
    // The first are created and listed, the second only listed, the third only created.
    std::vector<std::string> listed, missing, unlisted;
    friend void PrintTo(const CleanUpCase& c, std::ostream* out) { *out << c.label; }
};

class CleanUpTest : public PackageFixture, public ::testing::WithParamInterface<CleanUpCase> {};

TEST_P(CleanUpTest, DeletesExactlyTheListedFiles) {
    const CleanUpCase& c = GetParam();
    for (const auto& name : c.listed) place(name, name);
    for (const auto& name : c.missing) list(name);
    for (const auto& name : c.unlisted) writeFile(work / name, name);
    // The finished package lies beside the working folder, and clean-up must leave it as it is.
    writeFile(out / "scene.qvx", "package");

    cleanUpWorkFolder(e);

    if (c.unlisted.empty()) EXPECT_FALSE(fs::exists(work));
    else EXPECT_THAT(listFolder(work), ElementsAreArray(c.unlisted));
    EXPECT_EQ(readFile(out / "scene.qvx"), "package");
}

// The last case has an empty folder and an empty list: with nothing to delete, the folder itself
// must still go.
INSTANTIATE_TEST_SUITE_P(
    Folders, CleanUpTest,
    ::testing::Values(CleanUpCase{"EverythingListed",
                                  {"wood.tga", "wood.png", "a.obj", "content.xml", "assetlist.txt"},
                                  {},
                                  {}},
                      CleanUpCase{"MissingFilesArePassedOver", {"a.obj"}, {"wood.png", "b.obj"}, {}},
                      CleanUpCase{"UnlistedFileKeepsTheFolder", {"wood.tga", "wood.png"}, {}, {"stone.png"}},
                      CleanUpCase{"NothingListed", {}, {}, {}}),
    [](const auto& p) { return std::string(p.param.label); });

}  // namespace
