// The host program as a process: its usage, its exit statuses and the
// options that reach the exporter.
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace qvxtest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs the qvxhost program as a child process and judges it by exit status, standard output and
// error, and the files it leaves in a temporary folder. Status 0 is success, 1 an input, module or
// export that failed, 2 a command line that is refused, 3 a cancelled export and 4 a scene with
// nothing to export. Many failures must also be reported on a single line, which is counted here
// by line feeds. Tests that need a relative path start the program through runProcess with a
// working folder.
size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// A valid scene with a light and no geometry. An export of it ends with status 4 and a log, which
// is enough for tests that need no package.
const char kLightScene[] =
    R"({"objects": {"sun": {"kind": "light"}}, "nodes": [{"name": "Sun", "object": "sun"}]})";

TEST(HostProgram, HelpPrintsTheUsage) {
    ProcessResult r = runHost({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, StartsWith("Usage: qvxhost [options] SCENE.json OUTPUT.qvx"));
    for (const char* option :
         {"--no-prompt", "--single-object", "--separate-objects", "--plugin", "--app-dir", "--registry"})
        EXPECT_THAT(r.out, HasSubstr(option));
}

TEST(HostProgram, ShortHelpAndTheModulesVersion) {
    ProcessResult help = runHost({"-h"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: qvxhost [options] SCENE.json OUTPUT.qvx"));
    // The help text documents the exit statuses the tests below rely on.
    EXPECT_THAT(help.out, HasSubstr("4  nothing was exportable"));

    ProcessResult version = runHost({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    // Compared in full, so it also shows which module is loaded by default: qvx.dle in the
    // program's own folder.
    EXPECT_EQ(version.out, "Quorvix Exporter plug-in 1.0.0.0 (" + (binDir() / "qvx.dle").string() + ")\n");
    // The version is the module's, so it cannot be printed when the module is missing.
    EXPECT_EQ(runHost({"--version", "--plugin", "/nonexistent.dle"}).status, 1);
}

// Only .json files are scene files; other types are named as unsupported,
// with the list of those that are read.
TEST(HostProgram, UnsupportedFileTypesAreNamedAsSuch) {
    TempDir dir;
    // scene.JSONX shows that the whole extension must match and not just its beginning; the last
    // name has no extension.
    for (const char* name : {"model.blend", "stage.usd", "scene.JSONX", "scene"}) {
        writeFile(dir / name, kLightScene);  // what it holds does not matter
        ProcessResult r = runHost({"--no-prompt", (dir / name).string(), (dir / "out.qvx").string()});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_THAT(r.err,
                    StartsWith("qvxhost: cannot read " + (dir / name).string() + ": unsupported file type"))
            << name;
        EXPECT_THAT(r.err, HasSubstr("supported: .json (scene file), .gltf .glb .obj")) << name;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
    // The log takes the output's name with .log added. Its absence shows that no export was
    // started.
    EXPECT_FALSE(fs::exists(dir / "out.qvx.log"));
}

// The output must not replace the file the scene comes from, by whatever
// name it is given.
TEST(HostProgram, AnOutputThatIsTheSceneFileIsRefused) {
    TempDir dir;
    writeFile(dir / "victim.json", kLightScene);
    fs::create_symlink(dir / "victim.json", dir / "alias.qvx");
    // The same file under its own path, through a link with the right extension, and with a "." in
    // the path. Comparing the strings alone would let the last two through.
    for (const std::string& output : {(dir / "victim.json").string(), (dir / "alias.qvx").string(),
                                      (dir / "." / "victim.json").string()}) {
        ProcessResult r = runHost({"--no-prompt", (dir / "victim.json").string(), output});
        EXPECT_EQ(r.status, 2) << output;
        EXPECT_THAT(r.err, HasSubstr("is the scene file itself")) << output;
    }
    // Here both names are relative, so they must be resolved against the working folder.
    ProcessResult relative = runProcess(
        {(binDir() / "qvxhost").string(), "--no-prompt", "victim.json", "victim.json"}, dir.path());
    EXPECT_EQ(relative.status, 2);
    EXPECT_EQ(readFile(dir / "victim.json"), kLightScene);
    // Neither an output nor a log may have been added to the folder.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"alias.qvx", "victim.json"}));
}

// A scene "file" that is a device, a pipe or a folder would be read for
// ever, or makes no sense: refused before it is read.
TEST(HostProgram, ASceneThatIsNoRegularFileIsRefused) {
    TempDir dir;
    fs::create_directory(dir / "folder.json");
    // Opening a pipe for reading waits for a writer, and there is none here. A program that opened
    // it would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0666), 0);
    // The check has to follow the link to the device. /dev/zero has no end, so reading until the
    // end of the file would not finish.
    fs::create_symlink("/dev/zero", dir / "zero.json");
    // The same device under another extension, as the refusal must not depend on the scene's file
    // type.
    fs::create_symlink("/dev/zero", dir / "zero.obj");
    struct Case {
        std::string scene, reason;
    } cases[] = {
        {(dir / "folder.json").string(), "it is a folder"},
        {(dir / "pipe.json").string(), "not a regular file"},
        {(dir / "zero.json").string(), "not a regular file"},
        {(dir / "zero.obj").string(), "not a regular file"},
    };
    for (const Case& c : cases) {
        ProcessResult r = runHost({"--no-prompt", c.scene, (dir / "out.qvx").string()});
        EXPECT_EQ(r.status, 1) << c.scene;
        EXPECT_EQ(r.err, "qvxhost: cannot read " + c.scene + ": " + c.reason + "\n");
    }
    // The registry file and the module, too: a pipe would wait for a writer.
    writeFile(dir / "scene.json", kLightScene);
    for (const char* option : {"--registry", "--plugin"}) {
        ProcessResult r = runHost({"--no-prompt", option, (dir / "pipe.json").string(),
                                   (dir / "scene.json").string(), (dir / "out.qvx").string()});
        EXPECT_EQ(r.status, 1) << option;
        EXPECT_EQ(r.err, "qvxhost: cannot read " + (dir / "pipe.json").string() + ": not a regular file\n");
    }
    EXPECT_FALSE(fs::exists(dir / "out.qvx.log"));
}

// The stated limit of a scene file's size, checked before it is read.
TEST(HostProgram, AnOversizedSceneFileIsRefusedUnread) {
    TempDir dir;
    {
        // The block closes the stream, so the text is in the file before its size is changed.
        std::ofstream big(dir / "big.json");
        big << kLightScene;
    }
    // 256 MiB is 268435456 bytes; one more is the smallest size over the limit.
    fs::resize_file(dir / "big.json", 256ull * 1024 * 1024 + 1);  // sparse: no disk space taken
    ProcessResult r = runHost({"--no-prompt", (dir / "big.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("a scene file may hold at most 256 MiB"));
}

TEST(HostProgram, BadUsageIsStatusTwo) {
    // In order: no arguments, no output, one name too many, an unknown option, an option without
    // its value, a value for an option that takes none, and an empty output name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"scene.json"},
        {"scene.json", "out.qvx", "more.qvx"},
        {"--bogus", "scene.json", "out.qvx"},
        {"scene.json", "out.qvx", "--plugin"},
        {"--no-prompt=yes", "scene.json", "out.qvx"},
        {"scene.json", ""},
    };
    for (const auto& args : cases) {
        ProcessResult r = runHost(args);
        EXPECT_EQ(r.status, 2) << ::testing::PrintToString(args);
        EXPECT_THAT(r.err, StartsWith("qvxhost: ")) << ::testing::PrintToString(args);
    }
}

TEST(HostProgram, AnUnreadableSceneIsStatusOneNamingTheFile) {
    TempDir dir;
    ProcessResult r = runHost({"--no-prompt", (dir / "absent.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr((dir / "absent.json").string()));
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
}

TEST(HostProgram, AModuleThatCannotBeUsedIsStatusOne) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    writeFile(dir / "garbage.dle", "not a shared object");
    // For the first two modules the fragment is just the file name, so the rest of the message is
    // left open.
    struct Case {
        std::string plugin, fragment;
    } cases[] = {
        {(dir / "absent.dle").string(), "absent.dle"},
        {(dir / "garbage.dle").string(), "garbage.dle"},
        // A shared object, but no plug-in: it has none of the entry points.
        {(binDir() / "libplatform.so").string(), "no entry point LibDescription"},
    };
    for (const Case& c : cases) {
        ProcessResult r = runHost(
            {"--no-prompt", "--plugin", c.plugin, (dir / "scene.json").string(), (dir / "out.qvx").string()});
        EXPECT_EQ(r.status, 1) << c.plugin;
        EXPECT_THAT(r.err, HasSubstr(c.fragment));
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
    // Only the two files written above remain, so a module that fails to load leaves neither
    // output nor log.
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"garbage.dle", "scene.json"}));
}

// Modules built with one flaw each: the host refuses the first four before
// the export, and reports what the last three export calls answer.
TEST(HostProgram, TheModulesChecksAndTheExportsAnswer) {
    // The module is a bare name; the folder and the .dle ending are added in the loop. Cancelling
    // has a status of its own, 3, so a caller can tell it from a failure.
    struct Case {
        const char* module;
        int status;
        const char* fragment;
    } cases[] = {
        {"OldVersion", 1, "was built for host version 0x3E8A2C00, this host is 0x42682C00"},
        {"NoClass", 1, "offers no plug-in class"},
        {"NotAnExporter", 1, "offers no scene exporter"},
        {"NoQvx", 1, "does not list the extension qvx"},
        {"Fails", 1, "the exporter reported that the export failed"},
        {"Throws", 1, "the disk caught fire"},
        {"Cancels", 3, "the export was cancelled; nothing was written"},
    };
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    for (const Case& c : cases) {
        const std::string module = (binDir() / "flawed-modules" / (std::string(c.module) + ".dle")).string();
        ProcessResult r = runHost(
            {"--no-prompt", "--plugin", module, (dir / "scene.json").string(), (dir / "out.qvx").string()});
        EXPECT_EQ(r.status, c.status) << c.module << ": " << r.err;
        EXPECT_THAT(r.err, HasSubstr(c.fragment)) << c.module;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    }
}

TEST(HostProgram, TheSingleObjectOptionNeedsTheExportersOwnClass) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    // This module passes the checks before the export, as the test above shows by its status 3.
    // Status 1 here therefore means the option was refused before the export was called.
    const std::string module = (binDir() / "flawed-modules" / "Cancels.dle").string();
    ProcessResult r = runHost({"--no-prompt", "--separate-objects", "--plugin", module,
                               (dir / "scene.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("has no single-object option"));
}

TEST(HostProgram, ABadRegistryFileIsStatusOneWithItsReason) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    writeFile(dir / "bad.reg", "not a registry export\n");
    ProcessResult r = runHost({"--no-prompt", "--registry", (dir / "bad.reg").string(),
                               (dir / "scene.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, HasSubstr("bad.reg:1: not a registry file"));
}

TEST(HostProgram, TheSingleObjectOptionReachesTheExport) {
    // Both settings are tried, so whichever is the default, one of the two passes must change it.
    for (const auto& [option, line] : {std::pair{"--separate-objects", "Export as single object: no"},
                                       std::pair{"--single-object", "Export as single object: yes"}}) {
        // A new folder for each pass, so a log left by the other option cannot satisfy the check.
        TempDir dir;
        writeFile(dir / "scene.json", kLightScene);
        ProcessResult r =
            runHost({"--no-prompt", option, (dir / "scene.json").string(), (dir / "out.qvx").string()});
        // Nothing in the scene can be exported, but the log is written all the same and records
        // the option.
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_THAT(readLines(dir / "out.qvx.log"), Contains(line)) << option;
    }
}

// Where the archiver is found decides the output: a zip archive, or the
// content description itself with the data folder beside it.
TEST(HostProgram, TheHostFolderAndTheRegistryDecideThePackaging) {
    // One triangle is real geometry, so the export ends with status 0 and there is a package to
    // look at; the light scene would stop at status 4.
    const char triangle[] = R"({"objects": {"tri": {"kind": "mesh", "mesh": {
        "vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [{"v": [0,1,2]}]}}},
        "nodes": [{"name": "Tri", "object": "tri"}]})";
    TempDir dir;
    writeFile(dir / "scene.json", triangle);
    fs::create_directory(dir / "empty");
    // WinZip's open command as the registry editor writes it, naming the
    // archiver built here (it takes WinZip's -a).
    writeFile(dir / "winzip.reg",
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip\\shell\\open\\command]\r\n"
              "@=\"\\\"" +
                  (binDir() / "maxzip.exe").string() + "\\\" \\\"%1\\\"\"\r\n");
    // The archive flag says which form is expected. The second and third cases use the same empty
    // host folder and differ only in the registry file, so the archive in the third must come from
    // the registered command.
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool archive;
    } cases[] = {
        {"maxzip beside the host", {}, true},
        {"no archiver in the host folder", {"--app-dir", (dir / "empty").string()}, false},
        {"WinZip registered",
         {"--app-dir", (dir / "empty").string(), "--registry", (dir / "winzip.reg").string()},
         true},
    };
    for (const Case& c : cases) {
        // The output folder is new for each case, because a data folder left by the unpacked case
        // would upset the check for the next archive.
        TempDir out;
        std::vector<std::string> args{"--no-prompt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back((dir / "scene.json").string());
        args.push_back((out / "tri.qvx").string());
        ProcessResult r = runHost(args);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        // On failure the export's log is printed, as it may tell why no package was made.
        ASSERT_TRUE(fs::exists(out / "tri.qvx")) << c.name << "\n" << readFile(out / "tri.qvx.log");
        // A zip archive begins with the letters PK, and an XML document with its declaration,
        // <?xml.
        EXPECT_EQ(readFile(out / "tri.qvx").substr(0, 2), c.archive ? "PK" : "<?") << c.name;
        EXPECT_EQ(fs::exists(out / "data"), !c.archive) << c.name;
    }
}

TEST(HostProgram, ARelativeOutputIsTakenFromTheCurrentFolder) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    std::vector<std::string> argv{(binDir() / "qvxhost").string(), "--no-prompt", "scene.json", "out.qvx"};
    ProcessResult r = runProcess(argv, dir.path());
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.qvx.log"));
    // The log is reported by its full path although the output was given as a relative name.
    EXPECT_THAT(r.err, HasSubstr("(log: " + (dir / "out.qvx.log").string() + ")"));
}

TEST(HostProgram, WithoutATerminalPromptsAreSuppressed) {
    // stdin is not a terminal here: no dialog may wait for an answer, and no
    // message box may be shown; standard error carries only the outcome line.
    TempDir dir;
    // This scene has no nodes at all. Unlike the light scene it ends without a log, as the message
    // below says.
    writeFile(dir / "scene.json", R"({"nodes": []})");
    // Leaves out --no-prompt on purpose: the program itself has to notice that there is no
    // terminal.
    ProcessResult r = runHost({(dir / "scene.json").string(), (dir / "out.qvx").string()});
    EXPECT_EQ(r.status, 4) << r.err;
    // The whole of standard error is compared, so the text of a message box written there would
    // fail the test.
    EXPECT_EQ(r.err, "qvxhost: nothing exportable in " + (dir / "scene.json").string() +
                         ": Empty scene. Nothing to convert. No output was written (no log written)\n");
}

}  // namespace
