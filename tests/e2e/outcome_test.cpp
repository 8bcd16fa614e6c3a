// What an export comes to, as a user or a script sees it: the host program as
// a real process, its exit status and outcome line, the files it leaves, and
// the earlier package still whole. Exports that fail on the way (a full disk,
// a hanging tool, an interruption, names the file system refuses) and
// exports that run at the same time in one folder.
#include "support/outside_readers.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <ctime>
#include <csignal>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

using namespace qvxtest;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

namespace {

// ------------------------------------------------------------- processes

// What a finished run shows: the exit status (-1 when a signal ended it),
// the signal and the two streams.
using Ended = ProcessResult;

// Waits (up to the time given) until the predicate holds; false when it did not.
template <class Predicate>
bool waitFor(Predicate holds, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// ------------------------------------------------------------- scenes and packages

// Triangles, one node each; the first has the bitmap texture when one is named.
std::string scene(const std::vector<std::string>& names, const std::string& texture = "", float offset = 0) {
    // Built by appending: GCC 12's optimiser misreads chains of + on strings.
    std::string objects, nodes;
    for (size_t i = 0; i < names.size(); ++i) {
        std::string id = "o";
        id += std::to_string(i);
        if (i) {
            objects += ",";
            nodes += ",";
        }
        objects += "\"";
        objects += id;
        objects += "\": {\"kind\": \"mesh\", \"mesh\": {\"vertices\": [[";
        objects += std::to_string(offset + float(i));
        objects +=
            ",0,0],[1,0,0],[0,1,0]], \"faces\": [{\"v\": [0,1,2]}], \"tverts\": [[0,0],[1,0],[0,1]], "
            "\"tfaces\": [[0,1,2]]}}";
        nodes += "{\"name\": \"";
        nodes += names[i];
        nodes += "\", \"object\": \"";
        nodes += id;
        nodes += "\"";
        if (i == 0 && !texture.empty()) nodes += ", \"material\": \"m\"";
        nodes += "}";
    }
    std::string json = "{\"objects\": {";
    json += objects;
    json += "}";
    if (!texture.empty()) {
        json +=
            ", \"materials\": {\"m\": {\"class\": \"standard\", \"maps\": {\"diffuse\": "
            "{\"type\": \"bitmap\", \"file\": \"";
        json += texture;
        json += "\"}}}}";
    }
    json += ", \"nodes\": [";
    json += nodes;
    json += "]}";
    return json;
}

// What is wrong with a package, checked with Python's zipfile: entries whose
// data is damaged, and files that content.xml, the material files or the
// geometry files name but the package lacks. Empty for a sound package.
std::string packageProblems(const fs::path& package) {
    ProcessResult r =
        runProcess({python(), "-c",
                    "import sys, zipfile, xml.etree.ElementTree as ET\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "bad = z.testzip()\n"
                    "if bad: print('damaged', bad)\n"
                    "names = set(z.namelist())\n"
                    "named = set()\n"
                    "for e in ET.fromstring(z.read('content.xml')).iter():\n"
                    "    if e.get('file'): named.add(e.get('file'))\n"
                    "for n in names:\n"
                    "    for line in z.read(n).decode('utf-8', 'replace').splitlines() if "
                    "n.endswith(('.mtl', '.obj')) else []:\n"
                    "        w = line.split(' ')\n"
                    "        if w[0] in ('mtllib', 'map_Kd') or (w[0] == 'refl'): named.add(w[-1])\n"
                    "for n in sorted(named - names): print('missing', n)\n",
                    package.string()});
    if (r.status != 0) return "not a readable package: " + r.err;
    return r.out;
}

class Outcome : public ::testing::Test {
protected:
    fs::path writeScene(const std::string& json, const std::string& name = "scene.json") {
        fs::create_directories(root / "scene");
        writeFile(root / "scene" / name, json);
        return root / "scene" / name;
    }

    std::vector<std::string> hostArgs(const fs::path& sceneFile, const fs::path& output,
                                      const std::vector<std::string>& options = {}) const {
        std::vector<std::string> argv{(binDir() / "qvxhost").string(), "--no-prompt", "--separate-objects"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {sceneFile.string(), output.string()});
        return argv;
    }

    Ended exportTo(const fs::path& sceneFile, const fs::path& output,
                   const std::vector<std::string>& options = {}, long long fileSizeLimit = -1) {
        return finishProcess(
            startProcess({hostArgs(sceneFile, output, options), root.path(), fileSizeLimit}));
    }

    // A folder presented as the host's own, holding the archiver given as a script.
    std::vector<std::string> archiverScript(const std::string& body, const std::string& folder = "app") {
        fs::create_directories(root / folder);
        writeScript(root / folder / "maxzip.exe", body);
        return {"--app-dir", (root / folder).string()};
    }

    // A module installed with a converter of the test's own beside it.
    std::vector<std::string> converterScript(const std::string& body) {
        fs::create_directories(root / "plugin");
        installProgram("qvx.dle", root / "plugin");
        writeScript(root / "plugin" / "texsmith.exe", body);
        return {"--plugin", (root / "plugin" / "qvx.dle").string()};
    }

    TempDir root;
};

// ------------------------------------------------------------- outcomes

TEST_F(Outcome, APackageWrittenIsToldWithItsLog) {
    const fs::path sceneFile = writeScene(scene({"Tri"}));
    fs::create_directories(root / "out");
    Ended r = exportTo(sceneFile, root / "out" / "tri.qvx");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "qvxhost: package written to " + (root / "out" / "tri.qvx").string() +
                         " (log: " + (root / "out" / "tri.qvx.log").string() + ")\n");
    EXPECT_EQ(packageProblems(root / "out" / "tri.qvx"), "");
}

// An output folder that is not there, or is a file, is refused before
// anything is made, as copying programs refuse it: a mistyped folder is not
// created.
TEST_F(Outcome, AnOutputFolderThatIsNotThereIsRefused) {
    const fs::path sceneFile = writeScene(scene({"Tri"}));
    writeFile(root / "file", "a file, not a folder");
    const struct {
        fs::path folder;
        const char* said;
    } cases[] = {{root / "missing", "does not exist"},
                 {root / "missing" / "deeper", "does not exist"},
                 {root / "file", "is not a folder"}};
    for (const auto& c : cases) {
        Ended r = exportTo(sceneFile, c.folder / "tri.qvx");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, "qvxhost: the output folder " + c.folder.string() + " " + c.said + "\n");
    }
    EXPECT_THAT(listFolder(root.path()), ElementsAre("file", "scene"));
}

// A folder the export may not write in: the export fails at once naming
// the working folder and the system's own reason.
TEST_F(Outcome, AWorkingFolderThatCannotBeMadeFailsTheExportAtOnce) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for the superuser";
    const fs::path sceneFile = writeScene(scene({"Tri"}));
    fs::create_directory(root / "readonly");
    fs::permissions(root / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
    struct Case {
        fs::path output;
        std::string reason;
    };
    std::vector<Case> cases = {{root / "readonly" / "tri.qvx", std::strerror(EACCES)}};
    for (const Case& c : cases) {
        Ended r = exportTo(sceneFile, c.output);
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_THAT(r.err, StartsWith("qvxhost: export failed: the working folder " +
                                      c.output.parent_path().string() + "/_qvx"))
            << r.err;
        EXPECT_THAT(r.err, EndsWith(" could not be created (" + c.reason + ") (no log written)\n")) << r.err;
    }
    EXPECT_THAT(listFolder(root.path()), ElementsAre("readonly", "scene"));
    EXPECT_THAT(listFolder(root / "readonly"), IsEmpty());
    fs::permissions(root / "readonly", fs::perms::owner_all);
}

// Whatever lies at the output's or the log's name that is not a regular
// file stays as it is, and the export says why it did not write there; a
// pipe under the log's name must not make the export wait for a reader.
TEST_F(Outcome, NamesThatAreNoRegularFilesAreLeftAsTheyAre) {
    const fs::path sceneFile = writeScene(scene({"Tri"}));
    struct Case {
        const char* label;
        const char* made;  // the name in the output folder
        std::function<void(const fs::path&)> make;
        const char* reason;
    } cases[] = {
        {"output folder", "tri.qvx", [](const fs::path& p) { fs::create_directory(p); }, "is a folder"},
        {"log pipe", "tri.qvx.log", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         "is a pipe"},
        {"output link", "tri.qvx", [](const fs::path& p) { fs::create_symlink("/dev/null", p); },
         "is a symbolic link"},
        {"output device", "tri.qvx",
         [](const fs::path& p) {
             if (::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) fs::create_symlink("/dev/null", p);
         },
         "is "},
    };
    for (const Case& c : cases) {
        TempDir out;
        c.make(out / c.made);
        const auto type = fs::symlink_status(out / c.made).type();
        Ended r = exportTo(sceneFile, out / "tri.qvx");
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_THAT(r.err, AllOf(StartsWith("qvxhost: export failed: "),
                                 HasSubstr((out / c.made).string() + " " + c.reason),
                                 HasSubstr("which is left as it is")))
            << c.label;
        EXPECT_THAT(listFolder(out.path()), ElementsAre(c.made)) << c.label;
        EXPECT_EQ(fs::symlink_status(out / c.made).type(), type) << c.label;
    }
}

// Names of 247 to 255 bytes and paths through a loop of links: the output's
// own name fits, the log's or the embedded textures' name may not. Never an
// abort: a package, or a failure that names the file and the reason.
TEST_F(Outcome, NamesTheFileSystemRefusesEndInAClearOutcome) {
    const fs::path sceneFile = writeScene(scene({"Tri"}));
    fs::create_directories(root / "out");
    fs::create_directory_symlink("loop", root / "out" / "loop");
    struct Case {
        fs::path output;
        int status;
        std::string said;
    } cases[] = {
        {root / "out" / (std::string(243, 'n') + ".qvx"), 0, "qvxhost: package written to "},
        {root / "out" / (std::string(247, 'n') + ".qvx"), 0, "qvxhost: package written to "},
        {root / "out" / (std::string(248, 'n') + ".qvx"), 1,
         std::string("could not be created (") + std::strerror(ENAMETOOLONG) + ")"},
        {root / "out" / (std::string(251, 'n') + ".qvx"), 1,
         std::string("could not be created (") + std::strerror(ENAMETOOLONG) + ")"},
        {root / "out" / "loop" / "tri.qvx", 1, std::string("(") + std::strerror(ELOOP) + ")"},
    };
    for (const Case& c : cases) {
        Ended r = exportTo(sceneFile, c.output);
        EXPECT_EQ(r.status, c.status) << r.err << " signal " << r.signal;
        EXPECT_THAT(r.err, HasSubstr(c.said));
        if (c.status == 0) {
            EXPECT_EQ(packageProblems(c.output), "");
        }
    }
}

// ------------------------------------------------------------- exports at once

// Exports started together into one folder within one second: each package
// holds its own scene, and no working folder is left.
TEST_F(Outcome, ExportsAtOnceInOneFolderEachPackTheirOwnScene) {
    constexpr int kExports = 8;
    fs::create_directories(root / "out");
    std::vector<Child> children;
    for (int i = 0; i < kExports; ++i) {
        const std::string name = "Node" + std::to_string(i);
        const fs::path sceneFile = writeScene(scene({name}, "", float(i)), name + ".json");
        children.push_back(startProcess({hostArgs(sceneFile, root / "out" / (name + ".qvx")), root.path()}));
    }
    for (int i = 0; i < kExports; ++i) {
        Ended r = finishProcess(children[size_t(i)]);
        const std::string name = "Node" + std::to_string(i);
        EXPECT_EQ(r.status, 0) << name << ": " << r.err;
        const fs::path package = root / "out" / (name + ".qvx");
        EXPECT_THAT(zipEntries(package), ElementsAre(name + "_geom.mtl", name + "_geom.obj", "content.xml"));
        TempDir unpacked;
        unzipTo(package, unpacked.path());
        EXPECT_THAT(readFile(unpacked / (name + "_geom.obj")),
                    HasSubstr("v " + std::to_string(i) + " 0 0\n"));
    }
    EXPECT_EQ(workingFolderIn(root / "out"), fs::path())
        << ::testing::PrintToString(listFolder(root / "out"));
}

// ------------------------------------------------------------- the earlier package

class EarlierPackage : public Outcome {
protected:
    void SetUp() override {
        sceneFile = writeScene(scene({"Tri", "Two"}, "wood.tga"));
        writeFile(root / "scene" / "wood.tga", smallTga());
        fs::create_directories(out);
        Ended first = exportTo(sceneFile, package);
        ASSERT_EQ(first.status, 0) << first.err;
        earlier = readFile(package);
    }
    void expectEarlierPackageWhole() {
        EXPECT_EQ(readFile(package), earlier);
        EXPECT_EQ(packageProblems(package), "");
    }
    fs::path sceneFile, out = root / "out", package = out / "scene.qvx";
    std::string earlier;
};

// Outside programs that hang are ended at their time limit (ten seconds and
// one for the started MiB of data this small); the export then fails and
// keeps its data.
TEST_F(EarlierPackage, AHangingToolIsEndedAndTheDataKept) {
    struct Case {
        const char* label;
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {"archiver", archiverScript("exec sleep 600\n"),
         "the archiver " + (root / "app" / "maxzip.exe").string() +
             " could not be run (did not end within 11 seconds and was ended)"},
        // One that ignores the request to end is made to, two seconds later.
        {"archiver ignoring SIGTERM", archiverScript("trap '' TERM\nexec sleep 600\n", "stubborn"),
         "the archiver " + (root / "stubborn" / "maxzip.exe").string() +
             " could not be run (did not end within 11 seconds and was ended)"},
        {"converter", converterScript("exec sleep 600\n"),
         "Texture conversion failed: " + (root / "plugin" / "texsmith.exe").string() +
             " could not be run (did not end within 11 seconds and was ended)"},
    };
    for (const Case& c : cases) {
        Ended r = exportTo(sceneFile, package, c.options);
        EXPECT_EQ(r.status, 1) << c.label << ": " << r.err;
        EXPECT_THAT(r.err, StartsWith("qvxhost: export failed: ")) << c.label;
        EXPECT_THAT(readLines(out / "scene.qvx.log"), Contains(HasSubstr(c.said))) << c.label;
        const fs::path work = workingFolderIn(out);
        ASSERT_FALSE(work.empty()) << c.label;
        EXPECT_THAT(r.err, HasSubstr("the exported data stays in " + work.string() + "/")) << c.label;
        EXPECT_THAT(listFolder(work), AllOf(Contains("Tri_geom.obj"), Contains("Two_geom.obj"),
                                            Contains("wood.tga"), Contains("content.xml")))
            << c.label;
        expectEarlierPackageWhole();
        fs::remove_all(work);
    }
}

// The log reaches its file line by line: an archiver that reads it while
// the export waits sees every line logged so far.
TEST_F(EarlierPackage, TheLogIsWrittenAsTheExportGoes) {
    const fs::path seen = root / "seen.txt";
    Ended r = exportTo(sceneFile, package,
                       archiverScript("cat '" + (out / "scene.qvx.log").string() + "' > '" + seen.string() +
                                      "'\necho 'maxzip: no room' >&2\nexit 1\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(readLines(seen), ElementsAre("Scaling factor: 1", "Export as single object: no"));
    EXPECT_THAT(readLines(out / "scene.qvx.log"), Contains("maxzip: no room"))
        << "what the archiver says goes into the log, not onto the host's streams";
    expectEarlierPackageWhole();
}

// A file-size limit makes writes fail part-way, as a full disk does, for the
// host program and the archiver it starts. Whatever the limit: a whole
// package, or a failed export with the earlier package untouched; never a
// package that lacks a file it names.
TEST_F(EarlierPackage, WritesThatFailPartWayNeverPassForAnExport) {
    for (long long limit : {0LL, 30LL, 200LL, 600LL, 2000LL, 1LL << 20}) {
        Ended r = exportTo(sceneFile, package, {}, limit);
        ASSERT_NE(r.status, -1) << limit << ": ended by signal " << r.signal;
        if (r.status == 0) {
            EXPECT_EQ(packageProblems(package), "") << limit;
            EXPECT_THAT(r.err, StartsWith("qvxhost: package written to ")) << limit;
        } else {
            EXPECT_EQ(r.status, 1) << limit << ": " << r.err;
            EXPECT_THAT(r.err, StartsWith("qvxhost: export failed: ")) << limit;
            expectEarlierPackageWhole();
        }
        if (limit == 0) {
            EXPECT_EQ(r.status, 1);
        }
        if (limit == (1LL << 20)) {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        if (fs::path work = workingFolderIn(out); !work.empty()) fs::remove_all(work);
    }
}

// The same on a file system that is really full: a small memory file system
// filled to the given number of free bytes (needs the right to mount).
TEST_F(EarlierPackage, AFullDiskNeverPassesForAnExport) {
    const fs::path disk = root / "disk";
    fs::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here (" << std::strerror(errno)
                     << "); the file-size limit case covers the failing writes";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path full = disk / "out", target = full / "scene.qvx";
    fs::create_directory(full);
    // The last round leaves the disk as it is: room enough for the export.
    for (long long room : {0LL, 1024LL, 4096LL, 8192LL, 16384LL, 32768LL, -1LL}) {
        for (const auto& name : listFolder(full)) fs::remove_all(full / name);
        fs::copy_file(package, target);
        // Fill what is left up to the room wanted (tmpfs counts in pages).
        if (room >= 0) {
            std::ofstream filler(disk / "filler", std::ios::binary | std::ios::trunc);
            std::string block(4096, 'x');
            while (filler.write(block.data(), long(block.size())) && filler.flush()) {
            }
        }
        if (room > 0) fs::resize_file(disk / "filler", fs::file_size(disk / "filler") - std::uintmax_t(room));
        Ended r = exportTo(sceneFile, target);
        ASSERT_NE(r.status, -1) << room << ": ended by signal " << r.signal;
        if (r.status == 0) {
            EXPECT_EQ(packageProblems(target), "") << room;
        } else {
            EXPECT_EQ(r.status, 1) << room << ": " << r.err;
            EXPECT_THAT(r.err, StartsWith("qvxhost: export failed: ")) << room;
            EXPECT_EQ(readFile(target), earlier) << room;
            EXPECT_EQ(packageProblems(target), "") << room;
        }
        if (room < 0) {
            EXPECT_EQ(r.status, 0) << r.err;
        }
        if (room == 0) {
            EXPECT_EQ(r.status, 1) << r.err;
        }
        fs::remove(disk / "filler");
    }
}

// Interrupting during packaging: the archiver removes its unfinished
// archive, the working folder keeps the data, the earlier package stays.
TEST_F(EarlierPackage, AnInterruptionDuringPackagingLeavesNoUnfinishedArchive) {
    // A texture large enough that packing it takes a while.
    {
        std::ifstream random("/dev/urandom", std::ios::binary);
        std::string data(48u << 20, '\0');
        random.read(data.data(), long(data.size()));
        writeFile(root / "scene" / "photo.png", data);
    }
    const fs::path bigScene = writeScene(scene({"Tri"}, "photo.png"), "big.json");
    struct Case {
        const char* label;
        bool toTheGroup;  // Ctrl-C on a terminal reaches every process of the job
        int signal;
    } cases[] = {{"SIGTERM to the host program", false, SIGTERM}, {"Ctrl-C", true, SIGINT}};
    for (const Case& c : cases) {
        Child child = startProcess({hostArgs(bigScene, package), root.path(), -1, true});
        fs::path unfinished;
        auto archiveStarted = [&] {
            const fs::path work = workingFolderIn(out);
            if (work.empty()) return false;
            for (const auto& name : listFolder(work))
                if (name.rfind("package.qvx.", 0) == 0) unfinished = work / name;
            return !unfinished.empty();
        };
        ASSERT_TRUE(waitFor(archiveStarted, std::chrono::seconds(60))) << c.label;
        ::kill(c.toTheGroup ? -child.pid : child.pid, c.signal);
        Ended r = finishProcess(child);
        EXPECT_EQ(r.signal, c.signal) << c.label << ": " << r.err;
        const fs::path work = unfinished.parent_path();
        EXPECT_TRUE(waitFor([&] { return !fs::exists(unfinished); }, std::chrono::seconds(20)))
            << c.label << ": " << unfinished;
        EXPECT_THAT(listFolder(work),
                    AllOf(Contains("Tri_geom.obj"), Contains("photo.png"), Contains("content.xml")))
            << c.label;
        EXPECT_THAT(listFolder(out), ElementsAre(work.filename().string(), "scene.qvx", "scene.qvx.log"))
            << c.label;
        EXPECT_THAT(r.err, EndsWith("qvxhost: interrupted; the working folder " + work.string() +
                                    "/ stays with the data exported so far (log: " +
                                    (out / "scene.qvx.log").string() + ")\n"))
            << c.label;
        expectEarlierPackageWhole();
        fs::remove_all(work);
    }
}

// Without an archiver the content description is the output and the data
// stays in data/ beside it; a PNG the converter did not make is replaced by
// its TGA there too, so nothing names a file that is not there.
TEST_F(Outcome, WithoutAnArchiverAMissingPngIsReplacedByItsTga) {
    const fs::path sceneFile = writeScene(scene({"Tri"}, "wood.tga"));
    writeFile(root / "scene" / "wood.tga", smallTga());
    fs::create_directories(root / "empty");
    std::vector<std::string> options = converterScript("exit 1\n");
    options.insert(options.end(), {"--app-dir", (root / "empty").string()});
    fs::create_directories(root / "out");
    Ended r = exportTo(sceneFile, root / "out" / "tri.qvx", options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "qvxhost: no archiver found: content description written to " +
                         (root / "out" / "tri.qvx").string() + ", its data in " +
                         (root / "out" / "data").string() +
                         "/, with 1 warning: texture wood.tga was not converted to PNG (log: " +
                         (root / "out" / "tri.qvx.log").string() + ")\n");
    const std::string description = readFile(root / "out" / "tri.qvx");
    EXPECT_THAT(description, HasSubstr("file=\"wood.tga\""));
    EXPECT_THAT(description, Not(HasSubstr("wood.png")));
    EXPECT_THAT(readFile(root / "out" / "data" / "Tri_geom.mtl"), HasSubstr("map_Kd wood.tga\n"));
    EXPECT_TRUE(fs::exists(root / "out" / "data" / "wood.tga"));
}

// ------------------------------------------------------------- warnings

// What is left out is named in the log, once for each material and file.
TEST_F(Outcome, WhatIsLeftOutIsNamedInTheLog) {
    std::string objects;
    for (const char* name : {"t1", "t2", "t3", "t4"})
        objects += std::string(objects.empty() ? "" : ",") + "\"" + name +
                   "\": {\"kind\": \"mesh\", \"mesh\": {\"vertices\": [[0,0,0],[1,0,0],[0,1,0]], "
                   "\"faces\": [{\"v\": [0,1,2]}]}}";
    const fs::path sceneFile = writeScene(R"({"objects": {)" + objects + R"(},
        "materials": {
          "Gone": {"class": "standard", "maps": {"diffuse": {"type": "bitmap", "file": "absent.png"}}},
          "Noise": {"class": "standard", "maps": {"diffuse": {"type": "procedural", "name": "Speckle"}}},
          "Off": {"class": "standard", "maps": {"diffuse": {"type": "procedural", "enabled": false}}}},
        "nodes": [{"name": "A", "object": "t1", "material": "Gone"}, {"name": "B", "object": "t2", "material": "Noise"},
                  {"name": "C", "object": "t3", "material": "Off"}, {"name": "D", "object": "t4", "material": "Gone"}]})");
    fs::create_directories(root / "out");
    Ended r = exportTo(sceneFile, root / "out" / "s.qvx");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto log = readLines(root / "out" / "s.qvx.log");
    EXPECT_THAT(log,
                ElementsAre("Scaling factor: 1", "Export as single object: no",
                            "Warning: material Gone: the bitmap file " +
                                (root / "scene" / "absent.png").string() + " does not exist and is left out.",
                            "Warning: material Noise: its map Speckle is not a bitmap and is left out.",
                            "The following objects can be imported as library object:", "A", "B", "C", "D"));
}

TEST_F(Outcome, AMissingMaterialLibraryOfAnObjModelIsNamedInTheLog) {
    fs::create_directories(root / "model");
    writeFile(root / "model" / "tri.obj", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    fs::create_directories(root / "out");
    Ended r = exportTo(root / "model" / "tri.obj", root / "out" / "tri.qvx");
    EXPECT_EQ(r.status, 0) << r.err;
    const auto log = readLines(root / "out" / "tri.qvx.log");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "Warning: the material library gone.mtl of model file " +
                              (root / "model" / "tri.obj").string() +
                              " does not exist; its materials are left out.");
}

// ------------------------------------------------------------- concurrency and interruption

// A process as the system knows it: its id and when it started, so that
// another process given the same id later is not taken for it.
struct Process {
    pid_t pid = 0;
    unsigned long long started = 0;
};

// The fields of /proc/PID/stat after the name: the state first.
std::vector<std::string> statFields(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return {};
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream rest(line.substr(close + 1));
    std::vector<std::string> fields;
    for (std::string field; rest >> field;) fields.push_back(field);
    return fields;
}

Process processOf(pid_t pid) {
    const std::vector<std::string> fields = statFields(pid);
    return {pid, fields.size() > 19 ? std::stoull(fields[19]) : 0};  // field 22: the start time
}

// True when the process runs no more: gone, ended and not yet collected by
// whoever inherited it, or its id now another's.
bool processGone(const Process& process) {
    const std::vector<std::string> fields = statFields(process.pid);
    return fields.size() <= 19 || fields[0] == "Z" || std::stoull(fields[19]) != process.started;
}

// The processes the one given started, as the system lists them.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> found;
    for (long id; list >> id;) found.push_back(pid_t(id));
    return found;
}

// A glTF model of one triangle in the node given, with an embedded image of
// the bytes given.
std::string embeddedImageModel(const std::string& node, const std::string& image) {
    std::string buffer;
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f})
        buffer.append(reinterpret_cast<const char*>(&f), sizeof f);
    auto base64 = [](const std::string& bytes) {
        static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            unsigned n = unsigned(static_cast<unsigned char>(bytes[i])) << 16;
            if (i + 1 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 1])) << 8;
            if (i + 2 < bytes.size()) n |= unsigned(static_cast<unsigned char>(bytes[i + 2]));
            out += digits[(n >> 18) & 63];
            out += digits[(n >> 12) & 63];
            out += i + 1 < bytes.size() ? digits[(n >> 6) & 63] : '=';
            out += i + 2 < bytes.size() ? digits[n & 63] : '=';
        }
        return out;
    };
    return R"({"asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
  "nodes": [{"name": ")" +
           node + R"(", "mesh": 0}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "material": 0}]}],
  "materials": [{"name": "m", "pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}],
  "textures": [{"source": 0}],
  "images": [{"uri": "data:image/png;base64,)" +
           base64(image) + R"("}],
  "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,)" +
           base64(buffer) + R"("}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36}, {"buffer": 0, "byteOffset": 36, "byteLength": 24}],
  "accessors": [
    {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
    {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC2"}]})";
}

// Twenty models of one file name, each with its own embedded image, exported
// at once onto one output: whichever package stays has the geometry and the
// image of one model, and no folder of theirs is left.
TEST_F(Outcome, ConcurrentModelExportsOntoOneOutputKeepEachModelWhole) {
    constexpr int kExports = 20;
    fs::create_directories(root / "out");
    const fs::path package = root / "out" / "pkg.qvx";
    std::vector<Child> children;
    // Texts built by appending: GCC 12's optimiser misreads a literal joined with a temporary.
    auto numbered = [](std::string text, int n, const char* end = "") {
        text += std::to_string(n);
        text += end;
        return text;
    };
    for (int i = 0; i < kExports; ++i) {
        const fs::path folder = root / numbered("m", i);
        fs::create_directories(folder);
        writeFile(folder / "model.gltf",
                  embeddedImageModel(numbered("N", i), numbered("image of model ", i, ".")));
        children.push_back(startProcess({hostArgs(folder / "model.gltf", package), root.path()}));
    }
    for (const Child& child : children) {
        Ended r = finishProcess(child);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    const std::vector<std::string> entries = zipEntries(package);
    int model = -1;
    for (const std::string& entry : entries)
        if (entry.size() > 10 && entry[0] == 'N' && entry.substr(entry.size() - 9) == "_geom.obj")
            model = std::stoi(entry.substr(1));
    ASSERT_GE(model, 0) << ::testing::PrintToString(entries);
    EXPECT_THAT(entries, Contains("model_embedded0.png"));
    EXPECT_EQ(unzipMember(package, "model_embedded0.png"), numbered("image of model ", model, "."));
    EXPECT_EQ(packageProblems(package), "");
    EXPECT_THAT(listFolder(root / "out"), ElementsAre("pkg.qvx", "pkg.qvx.log"));
}

// OBJ and MTL readers trim their lines: a name that begins with a blank
// gets a file name that does not, and so does a texture's with blanks at
// either end; the checker and the host program read the package back whole.
TEST_F(Outcome, NamesReadersTrimNameTheFilesInThePackage) {
    const fs::path sceneFile = writeScene(scene({" lead"}, " wood.png "));
    writeFile(root / "scene" / " wood.png ", "a texture");
    fs::create_directories(root / "out");
    Ended r = exportTo(sceneFile, root / "out" / "s.qvx");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(zipEntries(root / "out" / "s.qvx"),
                UnorderedElementsAre("_lead_geom.mtl", "_lead_geom.obj", "_wood.png_", "content.xml"));
    ProcessResult check = runProcess({(binDir() / "qvxcheck").string(), (root / "out" / "s.qvx").string()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(packageProblems(root / "out" / "s.qvx"), "");

    // The geometry file as a model again: its material and texture are found.
    unzipTo(root / "out" / "s.qvx", root / "back");
    Ended again = exportTo(root / "back" / "_lead_geom.obj", root / "out" / "again.qvx");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_THAT(readFile(root / "out" / "again.qvx.log"), Not(HasSubstr("does not exist")));
    EXPECT_THAT(zipEntries(root / "out" / "again.qvx"), Contains("_wood.png_"));
}

// The model reader's process ends with the host program, however that ends.
TEST_F(Outcome, AKilledHostLeavesNoModelReaderBehind) {
    // Enough triangles to keep the reader busy for seconds.
    fs::create_directories(root / "model");
    {
        std::ofstream obj(root / "model" / "big.obj", std::ios::binary);
        std::string block;
        for (int i = 0; i < 300000; ++i) {
            block += "v " + std::to_string(i) + " " + std::to_string(i % 977) + " 0.5\n";
            if (i >= 2)
                block += "f " + std::to_string(i - 1) + " " + std::to_string(i) + " " +
                         std::to_string(i + 1) + "\n";
        }
        for (int copy = 0; copy < 8; ++copy) obj << block;
    }
    fs::create_directories(root / "out");
    for (int signal : {SIGKILL, SIGTERM}) {
        Child host =
            startProcess({hostArgs(root / "model" / "big.obj", root / "out" / "big.qvx"), root.path()});
        std::vector<pid_t> readerIds;
        ASSERT_TRUE(
            waitFor([&] { return !(readerIds = childrenOf(host.pid)).empty(); }, std::chrono::seconds(30)))
            << strsignal(signal);
        std::vector<Process> reader;
        for (pid_t pid : readerIds) reader.push_back(processOf(pid));
        ::kill(host.pid, signal);
        // At once, while the reader has seconds of work on the file left (and
        // before the host's streams are read to their end, which a reader
        // running on would hold open).
        for (const Process& p : reader)
            EXPECT_TRUE(waitFor([&] { return processGone(p); }, std::chrono::milliseconds(1000)))
                << strsignal(signal) << ": the reader " << p.pid << " runs on";
        Ended r = finishProcess(host);
        EXPECT_EQ(r.signal, signal) << r.err;
    }
}

// A tool that starts a program of its own: its time limit, and an
// interruption of the host program, end that one too.
TEST_F(EarlierPackage, AToolEndedTakesWhatItStartedWithIt) {
    const fs::path pidFile = root / "started.pid";
    const std::vector<std::string> options =
        archiverScript("sleep 600 &\necho $! > '" + pidFile.string() + "'\nwait\n");
    auto started = [&] {
        std::ifstream in(pidFile);
        long id = 0;
        return in >> id ? pid_t(id) : pid_t(0);
    };
    struct Case {
        const char* label;
        int signal;  // 0: the time limit
    } cases[] = {
        {"time limit", 0}, {"SIGTERM to the host program", SIGTERM}, {"SIGINT to the host program", SIGINT}};
    for (const Case& c : cases) {
        fs::remove(pidFile);
        Child host = startProcess({hostArgs(sceneFile, package, options), root.path()});
        ASSERT_TRUE(waitFor([&] { return started() > 0; }, std::chrono::seconds(30))) << c.label;
        const Process child = processOf(started());
        if (c.signal) ::kill(host.pid, c.signal);
        // Looked at before the host's streams are read to their end, which a
        // child running on may hold open; one that does is ended here.
        const bool gone =
            waitFor([&] { return processGone(child); }, std::chrono::seconds(c.signal ? 10 : 30));
        EXPECT_TRUE(gone) << c.label << ": the tool's own child " << child.pid << " runs on";
        if (!gone) ::kill(child.pid, SIGKILL);
        Ended r = finishProcess(host);
        if (c.signal) EXPECT_EQ(r.signal, c.signal) << c.label;
        else
            EXPECT_THAT(readLines(out / "scene.qvx.log"),
                        Contains(HasSubstr("did not end within 11 seconds and was ended")))
                << c.label;
        expectEarlierPackageWhole();
        fs::remove_all(workingFolderIn(out));
    }
}

// Control characters of a model's texts reach neither stream as they are.
TEST_F(Outcome, ControlCharactersFromAModelAreShownEscaped) {
    fs::create_directories(root / "model");
    writeFile(root / "model" / "tri.obj", "mtllib \x1b[2Jgone\v.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    // A broken model whose name, as the folder lists it, carries them.
    writeFile(root / "model" / "bad\x1b]0;title\x07.obj", "mtllib x.mtl\nv 0 0 0\nf 1 2 9\n");
    fs::create_directories(root / "out");
    auto controls = [](const std::string& text, bool tabs) {
        std::string found;
        for (char c : text)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\n' && !(tabs && c == '\t')) || c == 0x7F)
                found += c;
        return found;
    };
    Ended r = exportTo(root / "model" / "tri.obj", root / "out" / "tri.qvx");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = readFile(root / "out" / "tri.qvx.log");
    EXPECT_EQ(controls(r.err, false), "");
    EXPECT_EQ(controls(log, true), "");
    EXPECT_THAT(log, HasSubstr("the material library \\x1B[2Jgone\\x0B.mtl of model file"));
    Ended failed = exportTo(root / "model" / "bad\x1b]0;title\x07.obj", root / "out" / "bad.qvx");
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(controls(failed.err, false), "") << failed.err;
    EXPECT_THAT(failed.err, HasSubstr("Cannot read model file " + (root / "model").string() +
                                      "/bad\\x1B]0;title\\x07.obj: "));
}

// Working folders an interrupted export left are named by the next export
// beside them, and removed by --clean, once they are a day old and nobody
// holds them.
TEST_F(Outcome, StaleWorkingFoldersAreNamedAndCleanRemovesThem) {
    const fs::path out = root / "out";
    for (const char* name :
         {"_qvx1000_", "_qvx1000_2_", "_qvx1001_embedded_abc123", "_qvx1002_", "_qvxnot_"}) {
        fs::create_directories(out / name);
        writeFile(out / name / "Tri_geom.obj", "left");
    }
    const struct timespec old[2] = {{std::time(nullptr) - 2 * 86400, 0}, {std::time(nullptr) - 2 * 86400, 0}};
    for (const char* name : {"_qvx1000_", "_qvx1000_2_", "_qvx1001_embedded_abc123", "_qvxnot_"})
        ASSERT_EQ(::utimensat(AT_FDCWD, (out / name).c_str(), old, 0), 0);
    // One still held by a running export (this test, standing in for it).
    const int held = ::open((out / "_qvx1000_2_").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    Ended r = exportTo(writeScene(scene({"Tri"})), out / "s.qvx");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string stale =
        (out / "_qvx1000_").string() + ", " + (out / "_qvx1001_embedded_abc123").string();
    EXPECT_THAT(
        readLines(out / "s.qvx.log"),
        Contains("Note: working folders left by an interrupted export, unchanged for more than a day, "
                 "beside the output: " +
                 stale + " (qvxhost --clean " + (out / "s.qvx").string() + " removes them)."));
    EXPECT_THAT(listFolder(out), ElementsAre("_qvx1000_", "_qvx1000_2_", "_qvx1001_embedded_abc123",
                                             "_qvx1002_", "_qvxnot_", "s.qvx", "s.qvx.log"));

    Ended clean = runProcess({(binDir() / "qvxhost").string(), "--clean", (out / "s.qvx").string()});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.err, "qvxhost: removed " + (out / "_qvx1000_").string() +
                             " (left by an interrupted export)\n" + "qvxhost: removed " +
                             (out / "_qvx1001_embedded_abc123").string() +
                             " (left by an interrupted export)\n" +
                             "qvxhost: removed 2 of 2 working folders left by interrupted exports beside " +
                             (out / "s.qvx").string() + "\n");
    EXPECT_THAT(listFolder(out), ElementsAre("_qvx1000_2_", "_qvx1002_", "_qvxnot_", "s.qvx", "s.qvx.log"));
    ::close(held);
    Ended nothing = runProcess({(binDir() / "qvxhost").string(), "--clean", (out / "s.qvx").string()});
    EXPECT_EQ(nothing.status, 0);
    EXPECT_THAT(nothing.err, HasSubstr("removed " + (out / "_qvx1000_2_").string()));
}

// A texture name under which there is no file to copy is logged as what it is.
TEST_F(Outcome, ATextureThatIsNoRegularFileIsLoggedAsWhatItIs) {
    fs::create_directories(root / "scene" / "folder.png");
    ASSERT_EQ(::mkfifo((root / "scene" / "pipe.png").c_str(), 0600), 0);
    struct Case {
        std::string file, said;
    } cases[] = {
        {(root / "scene" / "folder.png").string(), "is a folder"},
        {(root / "scene" / "pipe.png").string(), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {(root / "scene" / "absent.png").string(), "does not exist"},
    };
    fs::create_directories(root / "out");
    for (const Case& c : cases) {
        Ended r = exportTo(writeScene(scene({"Tri"}, c.file)), root / "out" / "s.qvx");
        EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_THAT(
            readLines(root / "out" / "s.qvx.log"),
            Contains("Warning: material m: the bitmap file " + c.file + " " + c.said + " and is left out."))
            << c.file;
    }
}

}  // namespace
