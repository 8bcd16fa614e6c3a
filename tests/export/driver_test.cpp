// One export from start to end, through the plug-in object as the host calls it.
#include "export/exporter.h"
#include "host/mtl.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <sys/stat.h>

using namespace qvxtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Exports small scenes built in memory into temporary folders and checks what a host or user would
// see: the returned number, message boxes, the log and the files left behind. Some tests start at
// DoExport; others call Exporter::run, so that settings, working folder and document ids can be
// read from the exporter afterwards. Host path, clock, registry and COM are process-wide state,
// which SetUp and TearDown bring back to known values between tests. The plain tests at the end
// check helper functions without the fixture, and those that change the host path put it back
// themselves.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestProgramAsModule();
        // The host's own folder holds no archiver unless a test puts one there.
        SetHostExecutablePath(u16(appDir.path() / "qvxhost"));
        std::u16string error;
        ASSERT_TRUE(LoadRegistryFile(u"", &error));
        // A standing clock makes time-stamped names predictable: this number reappears in the
        // folder name _qvx1387361730_ that the packer tests expect.
        SetClockForTesting(1387361730);
    }
    // These settings outlive the fixture object, so a test that changes one, such as the one that
    // turns COM off, relies on this to keep the change from reaching the next test. It also runs
    // after a failed ASSERT has ended the test body early.
    void TearDown() override {
        SetHostExecutablePath(u"");
        SetClockForTesting(0);
        SetComAvailableForTesting(true);
    }

    // A light gets a scene past the empty-scene check yet yields nothing to export. Tests use it
    // to reach the driver's set-up steps and log without any geometry or description being
    // written.
    INode* addLight(const MCHAR* name) {
        INode* node = scene.root()->AddChild(name);
        node->SetObject(scene.addObject(MakeLightObject()));
        return node;
    }

    std::u16string output() const { return u16(out.path() / "scene.qvx"); }
    fs::path logPath() const { return out.path() / "scene.qvx.log"; }

    TempDir appDir, out;
    Scene scene;
    // Built from a reference to scene, so it has to stay declared after it: members are
    // constructed in this order and destroyed in reverse.
    Interface ip{scene};
    QVXExportPlugin plugin;
    RecordingFrontEnd frontEnd;
};

TEST_F(DriverTest, EmptySceneShowsItsBoxAndWritesNothing) {
    // The result is 1, the same as for a successful export, although nothing is written. The
    // folder check below covers the log as well, which is why the box text names no log file.
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 1);
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.boxes[0].text, u"Empty scene. Nothing to convert");
    EXPECT_EQ(frontEnd.boxes[0].caption, u"Quorvix Exporter");
    EXPECT_EQ(frontEnd.boxes[0].type, MB_OK);
    EXPECT_TRUE(frontEnd.modalCaptions.empty()) << "no options dialog for an empty scene";
    EXPECT_THAT(listFolder(out.path()), IsEmpty());
}

TEST_F(DriverTest, EmptySceneWithoutPromptsIsSilent) {
    // The last argument is the only difference from the test before: TRUE suppresses the box,
    // while the result stays 1.
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, TRUE), 1);
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_THAT(listFolder(out.path()), IsEmpty());
}

TEST_F(DriverTest, CancelledOptionsDialogReturnsTwoAndWritesNothing) {
    addLight(u"Lamp");
    frontEnd.modalAnswer = 0;
    // A plug-in left as constructed exports as a single object, so 0 is the value that would
    // reveal a cancelled dialog writing its own choice back.
    plugin.singleObject = 0;
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 2);
    EXPECT_THAT(frontEnd.modalCaptions, ElementsAre(u"Quorvix Export Options"));
    EXPECT_EQ(plugin.singleObject, 0);
    EXPECT_TRUE(frontEnd.boxes.empty());
    EXPECT_THAT(listFolder(out.path()), IsEmpty());
}

TEST_F(DriverTest, NothingExportableLeavesTheLogAndNoWorkingFolder) {
    addLight(u"Lamp");
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 1);
    EXPECT_THAT(readLines(logPath()), ElementsAre("Scaling factor: 1", "Export as single object: yes",
                                                  "No valid objects have been found to export."));
    // The log lies beside the output and not in the working folder, so it survives when that
    // folder is removed.
    EXPECT_THAT(listFolder(out.path()), ElementsAre("scene.qvx.log"));
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.boxes[0].caption, u"Quorvix Exporter");
    EXPECT_EQ(frontEnd.boxes[0].text,
              u"No valid objects have been found to export.\r\n\r\nLog file written to: " + u16(logPath()));
}

TEST_F(DriverTest, LogIsPlainUtf8WrittenAfreshEachExport) {
    addLight(u"Lamp");
    writeFile(logPath(), "old entries\n");
    plugin.singleObject = 0;
    plugin.DoExport(output().c_str(), nullptr, &ip, TRUE);
    std::string log = readFile(logPath());
    // Searching backwards from position 0 can match only at the very start, so this is a "starts
    // with" test. Had the export appended to the file, "old entries" would stand there and the
    // result would be npos.
    EXPECT_EQ(log.rfind("Scaling factor: 1\nExport as single object: no\n", 0), 0u) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos);
}

TEST_F(DriverTest, WithoutPackerTheWorkingFolderIsData) {
    addLight(u"Lamp");
    // Driven directly and not through the plug-in, because the settings and the folder are read
    // from the exporter once the run is over.
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    EXPECT_EQ(e.settings().packaged, 0);
    EXPECT_EQ(e.folder().workFolder.str(), out.folder() + u"data/");
    EXPECT_EQ(e.settings().baseName.str(), u"scene");
}

// The version comes from the module the plug-in hands the driver; one whose
// file carries none (the host's own library) gives an empty text.
TEST_F(DriverTest, TheVersionIsTheHandedModulesAndEmptyWithoutOne) {
    scene.root()->AddChild(u"Tri")->SetObject(addTriangleMesh(scene));
    const std::pair<HINSTANCE, const char*> cases[] = {
        {hInstance, "1.0.0.0"},
        {RegisterModule(reinterpret_cast<const void*>(&GetCOREInterface)), ""},
    };
    for (const auto& [module, version] : cases) {
        ASSERT_NE(module, nullptr);
        Exporter e(module);
        ASSERT_EQ(e.run(output().c_str(), ip, plugin, TRUE), 1);
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_file((out / "scene.qvx").c_str()));
        // The attribute's presence is checked on its own because pugixml returns an empty text for
        // a missing attribute as well. Without this line the second case, which expects "", would
        // pass even if the attribute were never written.
        ASSERT_TRUE(doc.child("project").attribute("pluginversion")) << version;
        EXPECT_STREQ(doc.child("project").attribute("pluginversion").value(), version);
    }
}

TEST_F(DriverTest, ArchiverBesideTheHostGivesATimeStampedFolder) {
    addLight(u"Lamp");
    // An empty file is enough here: the run sets packaged to 1 from finding it, and with only a
    // light in the scene there is no package to make.
    writeFile(appDir / "maxzip.exe", "");
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    EXPECT_EQ(e.settings().packaged, 1);
    EXPECT_EQ(e.folder().workFolder.str(), out.folder() + u"_qvx1387361730_/");
    EXPECT_THAT(listFolder(out.path()), ElementsAre("scene.qvx.log")) << "nothing exported: removed";
}

TEST_F(DriverTest, TimeStampIsTheLowThirtyTwoBitsAsASignedNumber) {
    addLight(u"Lamp");
    writeFile(appDir / "maxzip.exe", "");
    // The low 32 bits are 0x80000005, or 2147483653. Read as a signed number that is 2147483653 -
    // 4294967296 = -2147483643, so the minus sign becomes part of the folder name. An untruncated
    // clock value would give 6442450949.
    SetClockForTesting(0x1'8000'0005LL);
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    EXPECT_EQ(e.folder().workFolder.str(), out.folder() + u"_qvx-2147483643_/");
}

TEST_F(DriverTest, RegisteredWinZipCountsAsAPacker) {
    addLight(u"Lamp");
    // Two layers of escaping meet here: after the C++ escapes the file holds \" inside the value,
    // which the registry file format reads as a plain quote. The command is then a quoted program
    // path followed by a quoted "%1".
    writeFile(appDir / "registry.reg",
              "Windows Registry Editor Version 5.00\n\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip\\shell\\open\\command]\n"
              "@=\"\\\"/opt/winzip/winzip32.exe\\\" \\\"%1\\\"\"\n");
    std::u16string error;
    ASSERT_TRUE(LoadRegistryFile(u16(appDir / "registry.reg"), &error)) << u8(error);
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    EXPECT_EQ(e.settings().packaged, 1);
    // Only the four characters after the output folder are compared, enough to tell a time-stamped
    // folder from "data/". The full name is checked in the archiver tests.
    EXPECT_EQ(e.folder().workFolder.str().substr(out.folder().size(), 4), u"_qvx");
}

TEST_F(DriverTest, ConverterBesideTheModuleIsFound) {
    addLight(u"Lamp");
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    // The test program stands in for the module; the converter is built beside it.
    EXPECT_EQ(e.settings().converting, fs::exists(binDir() / "texsmith.exe") ? 1 : 0);
    EXPECT_FALSE(e.decided().converted) << "no texture to convert";
}

TEST_F(DriverTest, SingleObjectFrameTakesTheFirstTwoIds) {
    addLight(u"Lamp");
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    // Ids start at 1, as the test for separate objects shows, so a next id of 3 means that 1 and 2
    // went to the enclosing single object. The light adds no part, which leaves partCounter at 0.
    EXPECT_EQ(e.document().nextId, 3);
    ASSERT_EQ(e.content().libraryNames.Count(), 1);
    EXPECT_EQ(std::u16string(e.content().libraryNames[0]), u"scene");
    EXPECT_EQ(e.document().partCounter, 0);
}

TEST_F(DriverTest, SeparateObjectsStartsIdsAtOne) {
    addLight(u"Lamp");
    plugin.singleObject = 0;
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    EXPECT_EQ(e.document().nextId, 1);
    EXPECT_EQ(e.content().libraryNames.Count(), 0);
}

TEST_F(DriverTest, WithoutComTheExportFailsWritingNothing) {
    addLight(u"Lamp");
    SetComAvailableForTesting(false);
    Exporter e(hInstance);
    EXPECT_EQ(e.run(output().c_str(), ip, plugin, FALSE), 0);
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.boxes[0].text,
              u"Export failed: the XML component is not available; nothing was written.");
    EXPECT_EQ(frontEnd.boxes[0].caption, u"Quorvix Exporter");
    // Not even a log is left, so this failure has to happen before the log file is opened.
    EXPECT_THAT(listFolder(out.path()), IsEmpty());
    EXPECT_EQ(lastExportReport().outcome.status, ExportOutcome::Failed);
}

// Names under which something other than a regular file lies are refused
// before anything is made, and what lies there is left as it was.
TEST_F(DriverTest, OutputOrLogNamesThatAreNoFilesAreRefusedAndLeftAlone) {
    struct Case {
        const char* label;
        std::string name;  // what is made in the output folder
        // An ASSERT inside one of these returns from the lambda alone and needs it to return void.
        // The loop then carries on with the case, so a failed set-up can be followed by further
        // failures from the checks below.
        std::function<void(const fs::path&)> make;
        std::u16string text;  // the summary's reason, with {out} and {log}
    } cases[] = {
        {"output is a folder", "scene.qvx", [](const fs::path& p) { fs::create_directory(p); },
         u"the output {out} is a folder, which is left as it is"},
        {"output is a link to a device", "scene.qvx",
         [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         u"the output {out} is a symbolic link, which is left as it is"},
        {"log is a folder", "scene.qvx.log", [](const fs::path& p) { fs::create_directory(p); },
         u"the log file name {log} is a folder, which is left as it is"},
        {"log is a pipe", "scene.qvx.log", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         u"the log file name {log} is a pipe, which is left as it is"},
    };
    for (const Case& c : cases) {
        // A folder for each case, so that an obstacle made for one case cannot block the next.
        TempDir folder;
        const std::u16string target = u16(folder / "scene.qvx");
        c.make(folder / c.name);
        // The scene needs something exportable, or the run could end as an empty scene before the
        // names matter. It belongs to the fixture and gains one more triangle on each pass, which
        // the checks do not depend on.
        scene.root()->AddChild(u"Tri")->SetObject(addTriangleMesh(scene));
        frontEnd.boxes.clear();
        EXPECT_EQ(plugin.DoExport(target.c_str(), nullptr, &ip, FALSE), 0) << c.label;
        std::u16string reason = c.text;
        // Both placeholders are five characters long, hence the 5 here and below. They are filled
        // in at run time because the temporary folder's path is not known when the table is
        // written.
        if (auto at = reason.find(u"{out}"); at != std::u16string::npos) reason.replace(at, 5, target);
        if (auto at = reason.find(u"{log}"); at != std::u16string::npos)
            reason.replace(at, 5, target + u".log");
        ASSERT_EQ(frontEnd.boxes.size(), 1u) << c.label;
        EXPECT_EQ(frontEnd.boxes[0].text, u"Export failed: " + reason + u".") << c.label;
        // The obstacle must be the only entry. In the cases where the output name is blocked, this
        // also shows that no log was started.
        EXPECT_THAT(listFolder(folder.path()), ElementsAre(c.name)) << c.label;
        EXPECT_EQ(lastExportReport().outcome.reason, reason) << c.label;
    }
}

TEST_F(DriverTest, ADescriptionThatCannotBeSavedFailsTheExportKeepingTheEarlierOne) {
    INode* node = scene.root()->AddChild(u"Tri");
    node->SetObject(addTriangleMesh(scene));
    writeFile(out / "scene.qvx", "the earlier description");
    fs::create_directories(out / "data" / "scene.xml.new");  // nothing can be saved over a folder
    plugin.singleObject = 0;
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 0);
    std::vector<std::string> log = readLines(logPath());
    ASSERT_GE(log.size(), 3u);
    // Index 2 is the third line: the scaling factor and the single-object choice come first, as in
    // the other logs.
    EXPECT_EQ(log[2], "Error: the content description could not be written to " + u8(output()));
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.boxes[0].text.rfind(
                  u"Export failed: the content description could not be written to " + output() + u" (", 0),
              0u)
        << u8(frontEnd.boxes[0].text);
    EXPECT_NE(frontEnd.boxes[0].text.find(u"\r\n\r\nLog file written to: " + u16(logPath())),
              std::u16string::npos);
    // A failed save must not cost the user the previous result: the old text is still there in
    // full, neither emptied nor partly overwritten.
    EXPECT_EQ(readFile(out / "scene.qvx"), "the earlier description");
    EXPECT_TRUE(fs::exists(out / "data" / "Tri_geom.obj")) << "the data files stay";
}

// Every way an export ends is one outcome: its status, DoExport's result
// for it, and the system's error behind a failure, whose text the reason
// carries.
TEST_F(DriverTest, EachEndIsOneOutcomeWithDoExportsResultAndTheSystemsError) {
    struct Case {
        const char* label;
        std::function<void(Scene&)> arrange;
        ExportOutcome::Status status;
        int result;
        bool systemError;
    } cases[] = {
        {"written", [](Scene& s) { s.root()->AddChild(u"Tri")->SetObject(addTriangleMesh(s)); },
         ExportOutcome::Written, IMPEXP_SUCCESS, false},
        {"nothing exportable",
         [](Scene& s) { s.root()->AddChild(u"Lamp")->SetObject(s.addObject(MakeLightObject())); },
         ExportOutcome::NothingExportable, IMPEXP_SUCCESS, false},
        {"empty scene", [](Scene&) {}, ExportOutcome::NothingExportable, IMPEXP_SUCCESS, false},
        {"description not saved",
         [&](Scene& s) {
             s.root()->AddChild(u"Tri")->SetObject(addTriangleMesh(s));
             fs::create_directories(out / "data" / "scene.xml.new");
         },
         ExportOutcome::Failed, IMPEXP_FAIL, true},
    };
    plugin.singleObject = 0;
    for (const Case& c : cases) {
        // Each case starts from an empty scene of its own, as the arrange functions only add
        // nodes. The output folder is shared by all cases, so the data folder is removed before
        // each one is arranged.
        Scene own;
        Interface ownIp{own};
        fs::remove_all(out / "data");
        c.arrange(own);
        EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ownIp, TRUE), c.result) << c.label;
        const ExportOutcome& outcome = lastExportReport().outcome;
        EXPECT_EQ(outcome.status, c.status) << c.label;
        // The outcome converts to true for NothingExportable as well as for Written, because both
        // give the host IMPEXP_SUCCESS. Code that needs to know whether a file was written has to
        // look at the status.
        EXPECT_EQ(bool(outcome), c.result == IMPEXP_SUCCESS) << c.label;
        EXPECT_EQ(outcome.hostResult(), c.result) << c.label;
        if (c.systemError) {
            EXPECT_NE(outcome.systemError, 0u) << c.label;
            // The system's text is built from the recorded error number and not spelled out, which
            // ties the number and the message in the reason to the same error.
            EXPECT_NE(outcome.reason.find(u"(" + systemErrorText(outcome.systemError) + u")"),
                      std::u16string::npos)
                << c.label << ": " << u8(outcome.reason);
        } else {
            EXPECT_EQ(outcome.systemError, 0u) << c.label;
        }
    }
}

// Without a packer the data files go into the shared "data/" folder, where
// an earlier export's files lie under the same names: each is replaced by
// exactly what a first export writes, never appended to, whether it is
// longer than the new file or empty.
TEST_F(DriverTest, LeftoverFilesWhereDataFilesGoAreReplacedNeverAppendedTo) {
    INode* node = scene.root()->AddChild(u"Tri");
    node->SetObject(addTriangleMesh(scene));
    node->SetMtl(scene.addMaterial(std::make_unique<StdMat>()));
    plugin.singleObject = 0;
    // An export into an empty folder supplies the reference bytes. Both exports use the base name
    // "scene" and the same standing clock, so neither can account for a difference.
    TempDir fresh;
    ASSERT_EQ(plugin.DoExport(u16(fresh / "scene.qvx").c_str(), nullptr, &ip, TRUE), 1);
    const std::vector<std::string> files = listFolder(fresh / "data");
    ASSERT_THAT(files, ElementsAre("Tri_geom.mtl", "Tri_geom.obj"));

    fs::create_directory(out / "data");
    // The length exposes two mistakes: appending would keep the x's in front of the new text, and
    // overwriting without cutting the file would leave them behind it.
    const std::string leftover(100000, 'x');  // far longer than the new file
    writeFile(out / "data" / "Tri_geom.obj", leftover);
    writeFile(out / "data" / "Tri_geom.mtl", "");
    writeFile(out / "scene.qvx", "the earlier description");
    ASSERT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, TRUE), 1);
    EXPECT_EQ(listFolder(out / "data"), files);
    for (const std::string& name : files)
        EXPECT_EQ(readFile(out / "data" / name), readFile(fresh / "data" / name)) << name;
    EXPECT_EQ(readFile(out / "scene.qvx"), readFile(fresh / "scene.qvx"));

    // Once more over the files just written: the same bytes again.
    ASSERT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, TRUE), 1);
    for (const std::string& name : files)
        EXPECT_EQ(readFile(out / "data" / name), readFile(fresh / "data" / name)) << name;
}

// The summary box counts the warnings and names the first, the host's (a
// model reader's) before the export's own; strict makes them fail the
// export, the earlier output untouched.
TEST_F(DriverTest, TheSummaryTellsTheWarningsAndStrictFailsOnThem) {
    INode* node = scene.root()->AddChild(u"Tri");
    node->SetObject(addTriangleMesh(scene));
    auto* material = scene.addMaterial(std::make_unique<StdMat>());
    material->SetName(u"Wood");
    auto* bitmap = scene.addMaterial(std::make_unique<BitmapTex>());
    // No such file is ever created, which gives exactly one warning. The box shows just the file
    // name, while the report checked at the end keeps the full path.
    bitmap->SetMapName(u16(out / "wood.jpg").c_str());
    material->SetSubTexmap(ID_DI, bitmap, true, 1.0f);
    node->SetMtl(material);
    // The hooks are process-wide and TearDown does not touch them. The destructor clears them even
    // when an ASSERT leaves the test early, so strict mode cannot leak into later tests.
    struct HooksReset {
        ~HooksReset() { hostHooks() = HostHooks{}; }
    } reset;

    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 1);
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_EQ(
        frontEnd.boxes[0].text,
        u"Done, with 1 warning: texture wood.jpg not found.\r\n\r\nLog file written to: " + u16(logPath()));
    const std::string earlier = readFile(out / "scene.qvx");

    // Added after the first export, so that one counts a single warning. The second finds this one
    // and its own texture warning.
    hostHooks().earlierWarnings.push_back(
        {"material-library-missing", u"tri.mtl", u"material library tri.mtl not found"});
    hostHooks().strict = true;
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 0);
    ASSERT_EQ(frontEnd.boxes.size(), 2u);
    const std::u16string failed =
        u"Export failed: the export had 2 warnings, the first: material library tri.mtl "
        u"not found (--strict); the exported data stays in ";
    // Only the beginning is compared, since the message goes on with the place where the data was
    // kept.
    EXPECT_EQ(frontEnd.boxes[1].text.substr(0, failed.size()), failed);
    EXPECT_EQ(readFile(out / "scene.qvx"), earlier);
    const ExportReport& report = lastExportReport();
    // Two and not three: one from the host and one from this export. The texture warning of the
    // first export is not carried over into the new report.
    ASSERT_EQ(report.warnings.size(), 2u);
    EXPECT_EQ(report.warnings[0].kind, "material-library-missing");
    EXPECT_EQ(report.warnings[1].kind, "texture-missing");
    EXPECT_EQ(report.warnings[1].file, u16(out / "wood.jpg"));
}

// A working folder that cannot be made ends the export at once; the log and
// the summary name the folder and the system's reason.
TEST_F(DriverTest, AWorkingFolderThatCannotBeMadeEndsTheExportAtOnce) {
    INode* node = scene.root()->AddChild(u"Tri");
    node->SetObject(addTriangleMesh(scene));
    // A regular file under the folder's name makes creating the folder fail with EEXIST, the error
    // whose text is expected below.
    writeFile(out / "data", "a file where the data folder would go");
    EXPECT_EQ(plugin.DoExport(output().c_str(), nullptr, &ip, FALSE), 0);
    const std::string reason = "the working folder " + u8(out.folder()) + "data/ could not be created (" +
                               std::strerror(EEXIST) + ")";
    // The error is the whole log: the scaling and single-object lines are missing, so the folder
    // is made before they are written.
    EXPECT_THAT(readLines(logPath()), ElementsAre("Error: " + reason));
    ASSERT_EQ(frontEnd.boxes.size(), 1u);
    EXPECT_EQ(frontEnd.boxes[0].text,
              u"Export failed: " + u16(reason) + u".\r\n\r\nLog file written to: " + u16(logPath()));
    EXPECT_THAT(listFolder(out.path()), ElementsAre("data", "scene.qvx.log"));
}

// Two exports into one folder in the same second each get a folder of
// their own: the second takes the next free name.
TEST_F(DriverTest, ATimeStampedFolderInUseIsNotShared) {
    addLight(u"Lamp");
    writeFile(appDir / "maxzip.exe", "");
    fs::create_directory(out / "_qvx1387361730_");
    writeFile(out / "_qvx1387361730_" / "Lamp_geom.obj", "another export's file");
    // Left empty on purpose: a folder counts as taken because it exists, whatever it holds. With
    // the plain name and 2 both in use, the next name tried is 3.
    fs::create_directory(out / "_qvx1387361730_2_");
    Exporter e(hInstance);
    e.run(output().c_str(), ip, plugin, TRUE);
    EXPECT_EQ(e.folder().workFolder.str(), out.folder() + u"_qvx1387361730_3_/");
    EXPECT_EQ(readFile(out / "_qvx1387361730_" / "Lamp_geom.obj"), "another export's file");
    // The folder numbered 3 is absent because the light gave nothing to export and the run removed
    // its own folder. The two that were there before are untouched.
    EXPECT_THAT(listFolder(out.path()), ElementsAre("_qvx1387361730_", "_qvx1387361730_2_", "scene.qvx.log"));
}

// ---------------------------------------------------------------- helpers of the driver

TEST(UnitScale, FactorsOfTheSevenUnitsAndTheirLogText) {
    // Types 0 to 6 are the units; 7 and -1 lie outside the range and fall back to a factor of 1.
    // Type 5 also has factor 1, so it too reports that nothing needs converting.
    struct Case {
        int type;
        std::uint32_t bits;
        bool converts;
        const char16_t* logText;
    } cases[] = {
        {0, 0x3CD013A9, true, u"0.0254"}, {1, 0x3E9C0EBF, true, u"0.3048"}, {2, 0x44C92B02, true, u"1609.34"},
        {3, 0x3A83126F, true, u"0.001"},  {4, 0x3C23D70A, true, u"0.01"},   {5, 0x3F800000, false, u"1"},
        {6, 0x447A0000, true, u"1000"},   {7, 0x3F800000, false, u"1"},     {-1, 0x3F800000, false, u"1"},
    };
    for (const Case& c : cases) {
        // A value no unit has, so the comparison of bits fails if unitScale returns false without
        // setting the factor.
        float factor = -5.0f;
        EXPECT_EQ(unitScale(c.type, factor), c.converts) << c.type;
        // Comparing bits pins the exact float, which the log text cannot do: %g keeps six
        // significant digits, so the factor of type 2, about 1609.344, is logged as 1609.34.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(factor), c.bits) << c.type;
        EXPECT_EQ(FormatWide(u"%g", double(factor)), c.logText) << c.type;
    }
}

TEST(CountNodes, CountsTheNodeAndEverythingBelowIt) {
    Scene scene;
    EXPECT_EQ(countNodes(nullptr), 0);
    EXPECT_EQ(countNodes(scene.root()), 1);
    INode* a = scene.root()->AddChild(u"a");
    scene.root()->AddChild(u"b");
    scene.root()->AddChild(u"c");
    EXPECT_EQ(countNodes(scene.root()), 4);
    // AddChild returns the new node, so the second call goes one level deeper. The two nodes raise
    // the total from 4 to 6, and the count from a is a, a1 and a11.
    a->AddChild(u"a1")->AddChild(u"a11");
    EXPECT_EQ(countNodes(scene.root()), 6);
    EXPECT_EQ(countNodes(a), 3);
}

TEST(PathBesideModule, TheHostFolderOrNothingWhenItDoesNotFit) {
    SetHostExecutablePath(u"/opt/host/bin/qvxhost");
    EXPECT_EQ(std::u16string(pathBesideModule(nullptr, u"maxzip.exe")), u"/opt/host/bin/maxzip.exe");
    // With the folder in front the path would be 314 characters. The result is then empty and not
    // a shortened path, which could name a different file.
    std::u16string longName(300, u'x');
    EXPECT_EQ(std::u16string(pathBesideModule(nullptr, longName.c_str())), u"");
    SetHostExecutablePath(u"");
}

TEST(PluginVersionText, TheModulesProductVersion) {
    useTestProgramAsModule();
    // The starting text shows whether the function wrote anything: it must be replaced here and
    // left as it is in the failing case below.
    WStr text(u"unchanged");
    ASSERT_TRUE(pluginVersionText(hInstance, text));
    EXPECT_EQ(text.str(), u"1.0.0.0");
}

TEST(PluginVersionText, AFileWithoutVersionLeavesTheTextAlone) {
    // A null module stands for the host's executable, as in the path test above, so pointing the
    // host at a file that does not exist leaves no version to read. A caller that wants an empty
    // text on failure has to pass one in.
    SetHostExecutablePath(u"/nonexistent/qvxhost");
    WStr text(u"unchanged");
    EXPECT_FALSE(pluginVersionText(nullptr, text));
    EXPECT_EQ(text.str(), u"unchanged");
    SetHostExecutablePath(u"");
}

}  // namespace
