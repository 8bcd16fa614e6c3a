// Geometry files written side by side: whatever the number of writer
// threads, the same package; a write that fails part-way fails the export
// and leaves no thread behind.
#include "export/exporter.h"
#include "qvxhost/scene_reader.h"
#include "support/outside_readers.h"
#include "platform/winapi.h"
#include "plugin/plugin.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sstream>
#include <sys/resource.h>

using namespace qvxtest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// A box of the given size, with texture coordinates and three material ids.
std::string boxObject(double size, const char* kind) {
    std::ostringstream o;
    o << R"({"kind": ")" << kind << R"(", "mesh": {"vertices": [)";
    for (int i = 0; i < 8; ++i)
        o << (i ? "," : "") << "[" << (i & 1 ? size : 0) << "," << (i & 2 ? size : 0) << ","
          << (i & 4 ? size : 0) << "]";
    const int faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 1, 5}, {0, 5, 4},
                              {2, 6, 7}, {2, 7, 3}, {0, 4, 6}, {0, 6, 2}, {1, 3, 7}, {1, 7, 5}};
    o << R"(], "faces": [)";
    for (int f = 0; f < 12; ++f)
        o << (f ? "," : "") << R"({"v": [)" << faces[f][0] << "," << faces[f][1] << "," << faces[f][2]
          << R"(], "smooth": )" << (1 << (f / 2)) << R"(, "mtl": )" << f % 3 << "}";
    o << R"(], "tverts": [)";
    for (int i = 0; i < 8; ++i) o << (i ? "," : "") << "[" << (i & 1) << "," << ((i >> 1) & 1) << "]";
    o << R"(], "tfaces": [)";
    for (int f = 0; f < 12; ++f)
        o << (f ? "," : "") << "[" << faces[f][0] << "," << faces[f][1] << "," << faces[f][2] << "]";
    o << "]}}";
    return o.str();
}

// A grid of n x n vertices: long enough runs of lines that its line blocks
// are formatted on several threads too.
std::string gridObject(int n) {
    std::ostringstream o;
    o << R"({"kind": "mesh", "mesh": {"vertices": [)";
    for (int i = 0; i < n * n; ++i)
        o << (i ? "," : "") << "[" << i % n << "," << i / n << "," << (i % 7) * 0.1 << "]";
    o << R"(], "faces": [)";
    bool first = true;
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            o << (first ? "" : ",") << R"({"v": [)" << a << "," << b << "," << d << R"(], "smooth": 1},)"
              << R"({"v": [)" << a << "," << d << "," << c << R"(], "smooth": 1})";
            first = false;
        }
    o << "]}}";
    return o.str();
}

std::string transform(double sx, double x, double y) {
    std::ostringstream o;
    o << "[[" << sx << ",0,0],[0,1,0],[0,0,1],[" << x << "," << y << ",0]]";
    return o.str();
}

// Many objects, most distinct, some shared by several nodes (a big one by
// files written at the same time), mirrored and
// stretched ones, names that collide as they are and once made file names,
// and textures: a TGA the converter turns into a PNG, one it cannot, the
// same file name in two folders, a multi-material with an empty slot.
std::string manyObjectsScene(const fs::path& textures, int objects) {
    const std::string t = textures.string();
    std::ostringstream o;
    o << R"({"objects": {"grid": )" << gridObject(160);
    for (int i = 0; i < objects; ++i)
        // Every eighth a grid big enough to be handed to a writer thread;
        // the boxes are written on the walk's thread between them.
        o << R"(, "o)" << i << R"(": )"
          << (i % 8 == 2 ? gridObject(40 + i % 5) : boxObject(1 + i * 0.01, i % 5 ? "mesh" : "editable"));
    o << R"(}, "materials": {)"
      << R"("wood": {"class": "standard", "maps": {"diffuse": {"type": "bitmap", "file": ")" << t
      << R"(/wood.tga"}, "reflection": {"type": "bitmap", "file": ")" << t
      << R"(/a/photo.jpg", "amount": 0.5}}},)"
      << R"("broken": {"class": "standard", "maps": {"diffuse": {"type": "bitmap", "file": ")" << t
      << R"(/broken.tga"}}},)"
      << R"("other": {"class": "standard", "maps": {"diffuse": {"type": "bitmap", "file": ")" << t
      << R"(/b/photo.jpg"}}},)"
      << R"("plain": {"class": "standard2", "diffuse": [0.1, 0.2, 0.3]},)"
      << R"("set": {"class": "multi", "slots": ["wood", null, "broken"]}},)";
    const char* materials[] = {"wood", "broken", "other", "plain", "set", nullptr};
    const char* names[] = {"Box", "a/b", "a_b", "Box", "Chair", "Ünï"};
    o << R"("nodes": [{"name": "Grid", "object": "grid", "material": "set", "transform": )"
      << transform(-1, 0, -5) << "}";
    // Three more files of the grid's one mesh, handed over while the first
    // is being written: two written straight from it, one from a stretched copy.
    o << R"(, {"name": "Grid", "object": "grid", "material": "wood", "transform": )" << transform(1, 0, -10)
      << "}"
      << R"(, {"name": "Grid", "object": "grid", "material": "plain", "transform": )" << transform(2, 0, -15)
      << "}"
      << R"(, {"name": "Grid", "object": "grid", "transform": )" << transform(1, 0, -20) << "}";
    for (int i = 0; i < objects; ++i) {
        const double sx = i % 7 == 3 ? -1 : i % 11 == 4 ? 2 : 1;
        o << R"(, {"name": ")" << names[i % 6] << R"(", "object": "o)" << i << R"(", "transform": )"
          << transform(sx, i * 2.0, 0);
        if (const char* m = materials[i % 6]) o << R"(, "material": ")" << m << R"(")";
        if (i % 10 == 0 && i > 0)
            o << R"(, "children": [{"name": "Shared", "object": "o)" << i - 10 << R"(", "transform": )"
              << transform(1, i * 2.0, 5) << R"(}, {"name": "Shared", "object": "o)" << i - 10
              << R"(", "transform": )" << transform(-1, i * 2.0, 9) << "}]";
        o << "}";
    }
    o << "]}";
    return o.str();
}

class SideBySideTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestProgramAsModule();  // the converter beside it
        installProgram("maxzip.exe", appDir.path());
        SetHostExecutablePath(u16(appDir.path() / "qvxhost"));
        std::u16string error;
        ASSERT_TRUE(LoadRegistryFile(u"", &error));
        SetClockForTesting(1387361730);

        const fs::path textures = sources.path();
        fs::create_directories(textures / "a");
        fs::create_directories(textures / "b");
        writeFile(textures / "wood.tga", smallTga());
        writeFile(textures / "broken.tga", "not an image");
        writeFile(textures / "a" / "photo.jpg", "first photo");
        writeFile(textures / "b" / "photo.jpg", "second photo");
        const fs::path sceneFile = sources.path() / "many.json";
        // Enough geometries that the working folder is spread over
        // sub-folders when there are writer threads.
        writeFile(sceneFile, manyObjectsScene(textures, 300));
        scene = readSceneFile(u16(sceneFile), &error);
        ASSERT_TRUE(scene) << u8(error);
    }
    void TearDown() override {
        SetHostExecutablePath(u"");
        SetClockForTesting(0);
    }

    // One export on the given number of writer threads; what run gave.
    int exportOn(int threads, bool singleObject) {
        Interface ip{*scene};
        plugin.singleObject = singleObject;
        Exporter e(hInstance);
        e.geometryThreads = threads;
        return e.run(output().c_str(), ip, plugin, TRUE);
    }

    // The package's entries in archive order with their bytes, and the log
    // with the working folder's name (made from the time) taken out.
    struct Written {
        std::vector<std::string> names, contents, log;
    };
    Written packageAndLog() const {
        Written w;
        const fs::path unpacked = out.path() / "unpacked";
        fs::remove_all(unpacked);
        unzipTo(out.path() / "scene.qvx", unpacked);
        w.names = zipEntries(out.path() / "scene.qvx");
        for (const std::string& name : w.names) w.contents.push_back(readFile(unpacked / name));
        fs::remove_all(unpacked);
        const std::regex folder("_qvx[0-9]+(_[0-9]+)?_");
        for (const std::string& line : readLines(out.path() / "scene.qvx.log"))
            w.log.push_back(std::regex_replace(line, folder, "_qvx_"));
        return w;
    }
    // Compared entry by entry, so that a difference names its file.
    static void expectSame(const Written& got, const Written& expected, const std::string& label) {
        EXPECT_EQ(got.names, expected.names) << label;
        EXPECT_EQ(got.log, expected.log) << label;
        for (size_t i = 0; i < got.names.size() && i < expected.names.size(); ++i)
            EXPECT_TRUE(got.contents[i] == expected.contents[i])
                << label << ": " << got.names[i] << " differs";
    }

    std::u16string output() const { return u16(out.path() / "scene.qvx"); }

    TempDir appDir, out, sources;
    std::unique_ptr<Scene> scene;
    QVXExportPlugin plugin;
};

TEST_F(SideBySideTest, ThePackageIsTheSameOnAnyNumberOfWriterThreads) {
    for (bool singleObject : {false, true}) {
        ASSERT_EQ(exportOn(1, singleObject), 1);
        const Written alone = packageAndLog();
        EXPECT_THAT(alone.names, Contains("wood.png")) << "the converter ran";
        EXPECT_THAT(alone.log, Contains(HasSubstr("Texture conversion did not produce ")))
            << "and failed on one";
        EXPECT_THAT(alone.names, Contains("Grid_geom.obj"));
        for (int threads : {2, 8}) {
            ASSERT_EQ(exportOn(threads, singleObject), 1) << threads;
            EXPECT_THAT(listFolder(out.path()), ElementsAre("scene.qvx", "scene.qvx.log"))
                << threads << " threads: the working folder and its sub-folders are gone";
            expectSame(packageAndLog(), alone,
                       std::to_string(threads) + " threads, single object " + std::to_string(singleObject));
        }
    }
}

int threadCount() {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) count += entry.is_directory() ? 1 : 0;
    return count;
}

// A file-size limit makes a write fail in the middle of the big grid's file
// while other files are being written beside it: the export fails and says
// which file, the earlier package stays, and every writer thread has ended.
TEST_F(SideBySideTest, AWriteThatFailsPartWayFailsTheExportAndEndsEveryThread) {
    writeFile(out.path() / "scene.qvx", "the earlier package");
    const int before = threadCount();
    struct FileSizeLimit {
        rlimit saved{};
        void (*handler)(int) = nullptr;
        explicit FileSizeLimit(rlim_t bytes) {
            getrlimit(RLIMIT_FSIZE, &saved);
            handler = std::signal(SIGXFSZ, SIG_IGN);  // a write past it fails instead
            rlimit limit = saved;
            limit.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        ~FileSizeLimit() {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
    };
    int result = -1;
    {
        const FileSizeLimit limit(256 * 1024);  // the grid's file is about a megabyte; no other comes near
        result = exportOn(8, false);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(readFile(out.path() / "scene.qvx"), "the earlier package");
    EXPECT_EQ(lastExportReport().outcome.status, ExportOutcome::Failed);
    EXPECT_THAT(u8(lastExportReport().outcome.reason), HasSubstr("Grid_geom.obj could not be written"));
    const std::vector<std::string> log = readLines(out.path() / "scene.qvx.log");
    EXPECT_THAT(log, Contains("Skipped object Grid. Reason: failed to create geometry file."));
    const fs::path kept = workingFolderIn(out.path());
    ASSERT_FALSE(kept.empty()) << "the exported data stays";
    EXPECT_FALSE(fs::exists(kept / "Grid_geom.obj")) << "a file cut short is deleted";
    EXPECT_TRUE(fs::exists(kept / "Chair_geom.obj")) << "the files beside it are whole";
}

}  // namespace
