// Whole exports, timed as a user waits for them.
//
// A generated scene of one torus of 1,000,000 triangles (texture coordinates,
// one smoothing group, a standard material) is exported through the exporter
// module, loaded and called the way the host program calls it: into a real
// package by maxzip.exe beside the host; in the same run the same export
// without an archiver (the files are left in a folder), and maxzip.exe alone
// on the files that export left. Beside them, whole runs of the host program
// qvxhost on generated scene files: 10,000 distinct small objects, and
// 100,000 instances of 100 objects (separate-objects mode, so that instances
// are placed by reference).
//
// Run it from build/bin, where the module, the host program and the archiver
// are. With QVX_BENCH_KEEP set, its temporary folders (named on standard
// error) are kept, to look at the packages it made. For the figures of a smaller machine pin it, e.g.
// `taskset -c 0,1` (the archiver inherits the pinning and deflates on those cores only).
#include "host/inode.h"
#include "host/interface.h"
#include "host/mtl.h"
#include "host/object.h"
#include "host/plugapi.h"
#include "host/strclass.h"
#include "platform/winapi.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kAround = 1000, kAcross = 500;  // 1000 x 500 quads: 1,000,000 triangles
constexpr double kPi = 3.14159265358979323846;

fs::path binDir() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) std::abort();
    return fs::path(std::string(buffer, size_t(n))).parent_path();
}

// Runs a program to its end, its output thrown away; true when it exited 0.
bool runProgram(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);  // posix_spawn has no working-folder action before glibc 2.29's extension
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A new temporary folder, removed at the end unless QVX_BENCH_KEEP is set.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const char* prefix) {
        std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path = pattern;
        if (std::getenv("QVX_BENCH_KEEP")) std::fprintf(stderr, "keeping %s\n", path.c_str());
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!std::getenv("QVX_BENCH_KEEP")) fs::remove_all(path, ignored);
    }
};

// Processor seconds (user and system) of the child processes ended so far:
// the archiver's and the host program's work, which their wall time on a
// busy machine does not show.
double childSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Reports the children's processor seconds per iteration since start.
void reportChildSeconds(benchmark::State& state, double start) {
    state.counters["child_cpu_s"] =
        benchmark::Counter(childSeconds() - start, benchmark::Counter::kAvgIterations);
}

bool isZip(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    in.read(magic, 2);
    return in && magic[0] == 'P' && magic[1] == 'K';
}

// ------------------------------------------------------------ the torus export

// The torus, its module and the folders its exports go to.
struct TorusFixture {
    Scene scene;
    TempFolder temp{"qvxbench-export"};
    fs::path root = temp.path, noArchiverApp, packagedOut, bareOut, aloneOut;
    void* module = nullptr;
    SceneExport* exporter = nullptr;

    TorusFixture() {
        noArchiverApp = root / "app-without-archiver";
        packagedOut = root / "packaged";
        bareOut = root / "bare";
        aloneOut = root / "alone";
        for (const fs::path& folder : {noArchiverApp, packagedOut, bareOut, aloneOut})
            fs::create_directories(folder);
        buildTorus();
        loadModule();
    }
    ~TorusFixture() {
        delete exporter;
        SetCOREInterface(nullptr);
    }

    void buildTorus() {
        auto owned = std::make_unique<TriObject>();
        Mesh& m = owned->mesh;
        const float big = 3.0f, small = 1.0f;
        for (int j = 0; j < kAcross; ++j)
            for (int i = 0; i < kAround; ++i) {
                const double u = 2 * kPi * i / kAround, v = 2 * kPi * j / kAcross;
                const double ring = big + small * std::cos(v);
                m.verts.emplace_back(float(ring * std::cos(u)), float(ring * std::sin(u)),
                                     float(small * std::sin(v)));
            }
        // Texture vertices with a seam: one row and column more than the vertices.
        for (int j = 0; j <= kAcross; ++j)
            for (int i = 0; i <= kAround; ++i)
                m.tVerts.emplace_back(float(i) / kAround, float(j) / kAcross, 0.0f);
        for (int j = 0; j < kAcross; ++j)
            for (int i = 0; i < kAround; ++i) {
                const auto vertex = [](int i, int j) {
                    return DWORD((j % kAcross) * kAround + (i % kAround));
                };
                const auto tvertex = [](int i, int j) { return DWORD(j * (kAround + 1) + i); };
                Face f1, f2;
                f1.setVerts(vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1));
                f2.setVerts(vertex(i, j), vertex(i + 1, j + 1), vertex(i, j + 1));
                f1.setSmGroup(1);
                f2.setSmGroup(1);
                m.faces.push_back(f1);
                m.faces.push_back(f2);
                TVFace t1, t2;
                t1.setTVerts(tvertex(i, j), tvertex(i + 1, j), tvertex(i + 1, j + 1));
                t2.setTVerts(tvertex(i, j), tvertex(i + 1, j + 1), tvertex(i, j + 1));
                m.tvFace.push_back(t1);
                m.tvFace.push_back(t2);
            }
        TriObject* object = owned.get();
        scene.addObject(std::move(owned));
        INode* node = scene.root()->AddChild(u"Torus");
        node->SetObject(object);
        node->SetMtl(scene.addMaterial(std::make_unique<StdMat>()));
    }

    // As the host program does: the module's class descriptor makes the
    // exporter object, which is then called with the host's interface.
    void loadModule() {
        module = ::dlopen((binDir() / "qvx.dle").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            std::fprintf(stderr, "cannot load qvx.dle: %s\n", ::dlerror());
            std::abort();
        }
        auto classDesc = reinterpret_cast<ClassDesc* (*)(int)>(::dlsym(module, "LibClassDesc"));
        if (!classDesc || !classDesc(0)) std::abort();
        exporter = static_cast<SceneExport*>(classDesc(0)->Create(FALSE));
        if (!exporter) std::abort();
    }

    // One export to output; with the archiver beside the host or without one.
    bool exportTo(const fs::path& output, bool archiver) {
        SetHostExecutablePath(FromUtf8(((archiver ? binDir() : noArchiverApp) / "qvxhost").string()));
        Interface ip(scene);
        ExpInterface ei;
        SetCOREInterface(&ip);
        const std::u16string name = FromUtf8(output.string());
        const int result = exporter->DoExport(name.c_str(), &ei, &ip, TRUE, 0);
        SetCOREInterface(nullptr);
        return result == IMPEXP_SUCCESS;
    }

    static void empty(const fs::path& folder) {
        for (const auto& item : fs::directory_iterator(folder)) fs::remove_all(item.path());
    }
};

TorusFixture& torus() {
    static TorusFixture fixture;
    return fixture;
}

std::uint64_t filesBytes(const fs::path& folder) {
    std::uint64_t bytes = 0;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        if (item.is_regular_file() && item.path().extension() != ".log") bytes += item.file_size();
    return bytes;
}

void BM_ExportPackaged(benchmark::State& state) {
    TorusFixture& f = torus();
    const fs::path output = f.packagedOut / "torus.qvx";
    const double start = childSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        TorusFixture::empty(f.packagedOut);
        state.ResumeTiming();
        if (!f.exportTo(output, true)) state.SkipWithError("the export failed");
    }
    reportChildSeconds(state, start);
    if (!isZip(output)) state.SkipWithError("no package was made");
    state.counters["package_MB"] = double(fs::file_size(output)) / 1e6;
}

void BM_ExportWithoutArchiver(benchmark::State& state) {
    TorusFixture& f = torus();
    for (auto _ : state) {
        state.PauseTiming();
        TorusFixture::empty(f.bareOut);
        state.ResumeTiming();
        if (!f.exportTo(f.bareOut / "torus.qvx", false)) state.SkipWithError("the export failed");
    }
    state.counters["files_MB"] = double(filesBytes(f.bareOut)) / 1e6;
}

// The archiver on the files an export without it left: its data files and
// its content description, listed as the exporter lists them.
void BM_MaxzipAlone(benchmark::State& state) {
    TorusFixture& f = torus();
    TorusFixture::empty(f.bareOut);
    if (!f.exportTo(f.bareOut / "torus.qvx", false)) {
        state.SkipWithError("the export failed");
        return;
    }
    const std::string list = (f.aloneOut / "assetlist.txt").string();
    {
        std::ofstream out(list, std::ios::binary);
        for (const auto& item : fs::recursive_directory_iterator(f.bareOut))
            if (item.is_regular_file() && item.path().extension() != ".log")
                out << item.path().string() << "\n";
    }
    const fs::path output = f.aloneOut / "torus.qvx";
    const std::vector<std::string> args{(binDir() / "maxzip.exe").string(), output.string(), "@" + list};
    const double start = childSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(output);
        state.ResumeTiming();
        if (!runProgram(args, f.aloneOut)) state.SkipWithError("maxzip.exe failed");
    }
    reportChildSeconds(state, start);
    state.counters["package_MB"] = double(fs::file_size(output)) / 1e6;
}

// ------------------------------------------------------------ whole host runs

// A closed box of 12 triangles with texture coordinates, its size given.
std::string boxJson(double x, double y, double z) {
    char text[1024];
    std::snprintf(
        text, sizeof text,
        R"({"kind": "mesh", "mesh": {"vertices": [[0,0,0],[%g,0,0],[%g,%g,0],[0,%g,0],[0,0,%g],[%g,0,%g],[%g,%g,%g],[0,%g,%g]],
 "faces": [{"v":[0,2,1],"smooth":1},{"v":[0,3,2],"smooth":1},{"v":[4,5,6],"smooth":1},{"v":[4,6,7],"smooth":1},
  {"v":[0,1,5],"smooth":2},{"v":[0,5,4],"smooth":2},{"v":[1,2,6],"smooth":2},{"v":[1,6,5],"smooth":2},
  {"v":[2,3,7],"smooth":2},{"v":[2,7,6],"smooth":2},{"v":[3,0,4],"smooth":2},{"v":[3,4,7],"smooth":2}],
 "tverts": [[0,0],[1,0],[1,1],[0,1]],
 "tfaces": [[0,2,1],[0,3,2],[0,1,2],[0,2,3],[0,1,2],[0,2,3],[0,1,2],[0,2,3],[0,1,2],[0,2,3],[0,1,2],[0,2,3]]}})",
        x, x, y, y, z, x, z, x, y, z, y, z);
    return text;
}

std::string nodeJson(const std::string& name, const std::string& object, double angle, double x, double y) {
    char text[512];
    const double c = std::cos(angle), s = std::sin(angle);
    std::snprintf(
        text, sizeof text,
        R"({"name": "%s", "object": "%s", "material": "m%d", "transform": [[%.6f,%.6f,0],[%.6f,%.6f,0],[0,0,1],[%g,%g,0]]})",
        name.c_str(), object.c_str(), int(name.size() % 4), c, s, -s, c, x, y);
    return text;
}

const char* const kMaterials =
    R"("materials": {"m0": {"class": "standard", "diffuse": [0.8,0.2,0.2]}, "m1": {"class": "standard", "diffuse": [0.2,0.8,0.2]},
 "m2": {"class": "standard", "diffuse": [0.2,0.2,0.8]}, "m3": {"class": "standard", "diffuse": [0.6,0.6,0.6]}})";

// objects distinct boxes, shown by nodes nodes in turn.
void writeScene(const fs::path& file, int objects, int nodes) {
    std::ofstream out(file, std::ios::binary);
    out << "{\"objects\": {";
    for (int i = 0; i < objects; ++i)
        out << (i ? ",\n" : "") << "\"box" << i
            << "\": " << boxJson(1 + 0.001 * i, 2 + 0.0007 * (i % 97), 0.5 + 0.0013 * (i % 89));
    out << "},\n" << kMaterials << ",\n\"nodes\": [";
    const int side = int(std::ceil(std::sqrt(double(nodes))));
    for (int i = 0; i < nodes; ++i)
        out << (i ? ",\n" : "")
            << nodeJson("Node" + std::to_string(i), "box" + std::to_string(i % objects), 0.01 * (i % 628),
                        3.0 * (i % side), 3.0 * (i / side));
    out << "]}\n";
}

struct HostFixture {
    TempFolder temp{"qvxbench-host"};
    fs::path root = temp.path;
    HostFixture() {
        writeScene(root / "many-objects.json", 10000, 10000);
        writeScene(root / "many-instances.json", 100, 100000);
        fs::create_directories(root / "out");
    }
};

HostFixture& host() {
    static HostFixture fixture;
    return fixture;
}

void runHost(benchmark::State& state, const std::string& scene) {
    HostFixture& f = host();
    const fs::path output = f.root / "out" / (scene + ".qvx");
    const std::vector<std::string> args{(binDir() / "qvxhost").string(), "--no-prompt", "--separate-objects",
                                        (f.root / (scene + ".json")).string(), output.string()};
    const double start = childSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        TorusFixture::empty(f.root / "out");
        state.ResumeTiming();
        if (!runProgram(args, f.root)) state.SkipWithError("qvxhost failed");
    }
    reportChildSeconds(state, start);
    if (!isZip(output)) state.SkipWithError("no package was made");
    state.counters["package_MB"] = double(fs::file_size(output)) / 1e6;
}

void BM_Host10000DistinctObjects(benchmark::State& state) { runHost(state, "many-objects"); }
void BM_Host100000InstancesOf100Objects(benchmark::State& state) { runHost(state, "many-instances"); }

}  // namespace

BENCHMARK(BM_ExportPackaged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ExportWithoutArchiver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MaxzipAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Host10000DistinctObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Host100000InstancesOf100Objects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter({
        {"packaged export / export without archiver", "BM_ExportPackaged", "BM_ExportWithoutArchiver"},
        {"maxzip.exe alone / export without archiver", "BM_MaxzipAlone", "BM_ExportWithoutArchiver"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
