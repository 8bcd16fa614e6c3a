// Whole exports, timed as a user waits for them.
//
// A generated scene of one torus of 1,000,000 triangles (texture coordinates,
// one smoothing group, a standard material) is exported through the exporter
// module, loaded and called the way the host program calls it: into a real
// package by maxzip.exe beside the host; in the same run the same export
// without an archiver (the files are left in a folder), and maxzip.exe alone
// on the files that export left and on the 20,000 small files of 10,000
// distinct objects. Beside them, whole runs of the host program
// qvxhost on generated scene files: 10,000 and 100,000 distinct small
// objects, 100,000 instances of 100 objects (separate-objects mode, so that
// instances are placed by reference), and a model file (binary glTF) of a
// torus of 4,000,000 triangles, read by the host's model-reading child. Each
// host run reports its processor time (user_s, sys_s) and the peak memory of
// each of its processes (peak_memory.c): the host, the model-reading child,
// the archiver, and the largest of them, the figure GNU time gives for the
// whole tree when it starts the host. Blender's
// OBJ exporter (bench/blender_obj_export.py) runs on the 10,000 distinct
// objects and the 100,000 instances in the same run when a "blender" is on
// the PATH, so that the ratios to it are printed with the figures.
//
// Its folders are made on the build's own disk (in the build folder, or
// under QVX_BENCH_DIR when set), whose file system it names at the start:
// a tmpfs /tmp hides what writing thousands of files costs on a disk. Run it
// from build/bin, where the module, the host program and the archiver are.
// With QVX_BENCH_KEEP set, its folders (named on standard error) are kept, to
// look at the packages it made. For the figures of a smaller machine pin it,
// e.g. `taskset -c 0,1` (the host, the archiver and Blender inherit the
// pinning).
#include "host/inode.h"
#include "host/interface.h"
#include "host/mtl.h"
#include "host/object.h"
#include "host/plugapi.h"
#include "host/strclass.h"
#include "platform/winapi.h"
#include "ratio_reporter.h"
#include "scene_file.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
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

// What a program's run cost, as wait4 gives it for the program and every
// process below it that it waited for. (Its maximum resident size is no
// measure here: a program started by vfork and exec, as posix_spawn starts
// it, is charged the peak of the process that started it, this one.)
struct RunUsage {
    bool ok = false;  // it exited with status 0
    int pid = 0;
    double user = 0, system = 0;
};

// Runs a program to its end with extra environment entries, its output
// thrown away or kept in outputFile.
RunUsage runProgram(const std::vector<std::string>& args, const fs::path& cwd,
                    const std::vector<std::string>& extraEnvironment = {}, const fs::path& outputFile = {}) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment(extraEnvironment);
    for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string output = outputFile.empty() ? std::string("/dev/null") : outputFile.string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const fs::path previous = fs::current_path();
    fs::current_path(cwd);  // posix_spawn has no working-folder action before glibc 2.29's extension
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    fs::current_path(previous);
    posix_spawn_file_actions_destroy(&actions);
    RunUsage usage;
    if (spawned != 0) return usage;
    usage.pid = pid;
    int status = 0;
    rusage used{};
    if (::wait4(pid, &status, 0, &used) != pid) return usage;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usage.user = double(used.ru_utime.tv_sec) + 1e-6 * double(used.ru_utime.tv_usec);
    usage.system = double(used.ru_stime.tv_sec) + 1e-6 * double(used.ru_stime.tv_usec);
    return usage;
}

// The folder the benchmark's folders go in: QVX_BENCH_DIR, else one in the
// build folder, on the disk the build is on.
fs::path benchRoot() {
    const char* chosen = std::getenv("QVX_BENCH_DIR");
    const fs::path root = chosen && *chosen ? fs::path(chosen) : binDir().parent_path() / "bench-folders";
    fs::create_directories(root);
    return fs::canonical(root);
}

// The file system a folder is on, from the mount table: the type of the
// mount with the longest mount point that holds it.
std::string fileSystemOf(const fs::path& folder) {
    std::ifstream table("/proc/self/mountinfo");
    const std::string path = fs::canonical(folder).string();
    std::string line, best = "unknown";
    size_t bestLength = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point, field, type;
        fields >> id >> parent >> device >> root >> point;
        while (fields >> field && field != "-") {
        }
        fields >> type;
        const bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
        if (holds && point.size() >= bestLength) {
            best = type;
            bestLength = point.size();
        }
    }
    return best;
}

// The machine's load over the last minute, printed with each run: on a
// shared machine the figures move with it.
double loadAverage() {
    double one = 0;
    std::ifstream("/proc/loadavg") >> one;
    return one;
}

// A new folder, removed at the end unless QVX_BENCH_KEEP is set.
struct TempFolder {
    fs::path path;
    explicit TempFolder(const char* prefix) {
        std::string pattern = (benchRoot() / (std::string(prefix) + "-XXXXXX")).string();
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
        if (!runProgram(args, f.aloneOut).ok) state.SkipWithError("maxzip.exe failed");
    }
    reportChildSeconds(state, start);
    state.counters["package_MB"] = double(fs::file_size(output)) / 1e6;
}

// ------------------------------------------------------------ whole host runs

// The torus of around x across quads as a binary glTF, as a modelling
// program exports it: positions, normals and texture coordinates per vertex
// (a seam row and column of vertices of their own), 32-bit indices, one
// material.
void writeTorusGlb(const fs::path& file, int around, int across) {
    const double big = 3.0, small = 1.0;
    std::vector<float> positions, normals, uvs;
    for (int j = 0; j <= across; ++j)
        for (int i = 0; i <= around; ++i) {
            const double u = 2 * kPi * i / around, v = 2 * kPi * j / across;
            const double ring = big + small * std::cos(v);
            positions.insert(positions.end(), {float(ring * std::cos(u)), float(ring * std::sin(u)),
                                               float(small * std::sin(v))});
            normals.insert(normals.end(), {float(std::cos(v) * std::cos(u)), float(std::cos(v) * std::sin(u)),
                                           float(std::sin(v))});
            uvs.insert(uvs.end(), {float(i) / float(around), float(j) / float(across)});
        }
    std::vector<std::uint32_t> indices;
    const auto at = [&](int i, int j) { return std::uint32_t(j * (around + 1) + i); };
    for (int j = 0; j < across; ++j)
        for (int i = 0; i < around; ++i)
            indices.insert(indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j),
                                           at(i + 1, j + 1), at(i, j + 1)});
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t k = 0; k < positions.size(); ++k) {
        low[k % 3] = std::min(low[k % 3], positions[k]);
        high[k % 3] = std::max(high[k % 3], positions[k]);
    }
    const size_t vertices = positions.size() / 3;
    const size_t views[4] = {positions.size() * 4, normals.size() * 4, uvs.size() * 4, indices.size() * 4};
    char json[4096];
    std::snprintf(
        json, sizeof json,
        R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"name":"Torus","mesh":0}],)"
        R"("meshes":[{"name":"Torus","primitives":[{"attributes":{"POSITION":0,"NORMAL":1,"TEXCOORD_0":2},"indices":3,"material":0}]}],)"
        R"("materials":[{"name":"Torus","pbrMetallicRoughness":{"baseColorFactor":[0.8,0.8,0.8,1]}}],)"
        R"("buffers":[{"byteLength":%zu}],"bufferViews":[)"
        R"({"buffer":0,"byteOffset":0,"byteLength":%zu,"target":34962},)"
        R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu,"target":34962},)"
        R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu,"target":34962},)"
        R"({"buffer":0,"byteOffset":%zu,"byteLength":%zu,"target":34963}],"accessors":[)"
        R"({"bufferView":0,"componentType":5126,"count":%zu,"type":"VEC3","min":[%.9g,%.9g,%.9g],"max":[%.9g,%.9g,%.9g]},)"
        R"({"bufferView":1,"componentType":5126,"count":%zu,"type":"VEC3"},)"
        R"({"bufferView":2,"componentType":5126,"count":%zu,"type":"VEC2"},)"
        R"({"bufferView":3,"componentType":5125,"count":%zu,"type":"SCALAR"}]})",
        views[0] + views[1] + views[2] + views[3], views[0], views[0], views[1], views[0] + views[1],
        views[2], views[0] + views[1] + views[2], views[3], vertices, double(low[0]), double(low[1]),
        double(low[2]), double(high[0]), double(high[1]), double(high[2]), vertices, vertices,
        indices.size());
    std::string text(json);
    while (text.size() % 4) text += ' ';
    const std::uint32_t binLength = std::uint32_t(views[0] + views[1] + views[2] + views[3]);
    const auto word = [](std::ofstream& out, std::uint32_t value) {
        out.write(reinterpret_cast<const char*>(&value), 4);  // little-endian, as glTF is
    };
    std::ofstream out(file, std::ios::binary);
    word(out, 0x46546C67);  // "glTF"
    word(out, 2);
    word(out, std::uint32_t(12 + 8 + text.size() + 8 + binLength));
    word(out, std::uint32_t(text.size()));
    word(out, 0x4E4F534A);  // "JSON"
    out.write(text.data(), std::streamsize(text.size()));
    word(out, binLength);
    word(out, 0x004E4942);  // "BIN"
    out.write(reinterpret_cast<const char*>(positions.data()), std::streamsize(views[0]));
    out.write(reinterpret_cast<const char*>(normals.data()), std::streamsize(views[1]));
    out.write(reinterpret_cast<const char*>(uvs.data()), std::streamsize(views[2]));
    out.write(reinterpret_cast<const char*>(indices.data()), std::streamsize(views[3]));
}

constexpr int kBigAround = 2000, kBigAcross = 1000;  // 4,000,000 triangles

struct HostFixture {
    TempFolder temp{"qvxbench-host"};
    fs::path root = temp.path;
    std::map<std::string, fs::path> scenes;
    HostFixture() { fs::create_directories(root / "out"); }

    // Each scene file is written when a benchmark first needs it.
    const fs::path& scene(const std::string& name) {
        auto found = scenes.find(name);
        if (found != scenes.end()) return found->second;
        fs::path file;
        if (name == "torus-4m") {
            file = root / "torus-4m.glb";
            writeTorusGlb(file, kBigAround, kBigAcross);
        } else {
            file = root / (name + ".json");
            if (name == "many-objects") writeScene(file, 10000, 10000);
            else if (name == "many-objects-100k") writeScene(file, 100000, 100000);
            else if (name == "many-instances") writeScene(file, 100, 100000);
            else std::abort();
        }
        return scenes.emplace(name, file).first->second;
    }
};

HostFixture& host() {
    static HostFixture fixture;
    return fixture;
}

// The peaks of one host run, in MB, from the lines peak_memory.c left: the
// host (a child of this program), the model-reading child (a fork of the
// host, so of its name) and the outside tools.
struct Peaks {
    double host = 0, reader = 0, maxzip = 0, texsmith = 0;
    double largest() const { return std::max({host, reader, maxzip, texsmith}); }
};

Peaks readPeaks(const fs::path& file, int hostPid) {
    Peaks peaks;
    std::ifstream in(file);
    int pid = 0, parent = 0;
    std::string name;
    long kib = 0;
    while (in >> pid >> parent >> name >> kib) {
        const double mb = double(kib) * 1024 / 1e6;
        if (pid == hostPid) peaks.host = std::max(peaks.host, mb);
        else if (parent == hostPid && name == "qvxhost") peaks.reader = std::max(peaks.reader, mb);
        else if (name.rfind("maxzip", 0) == 0) peaks.maxzip = std::max(peaks.maxzip, mb);
        else if (name.rfind("texsmith", 0) == 0) peaks.texsmith = std::max(peaks.texsmith, mb);
    }
    return peaks;
}

// Whole runs of the host program on one scene into a package. The counters
// are per run: processor seconds of the whole tree, and the largest peak
// of each process over the runs.
void runHost(benchmark::State& state, const std::string& scene, double triangles) {
    HostFixture& f = host();
    const fs::path& input = f.scene(scene);
    const fs::path output = f.root / "out" / (scene + ".qvx");
    const fs::path peakFile = f.root / "peaks.txt";
    const std::vector<std::string> args{(binDir() / "qvxhost").string(), "--no-prompt", "--separate-objects",
                                        input.string(), output.string()};
    const std::vector<std::string> environment{std::string("LD_PRELOAD=") + QVX_PEAK_MEMORY_LIBRARY,
                                               "QVX_PEAK_MEMORY_FILE=" + peakFile.string()};
    double user = 0, system = 0;
    Peaks peaks;
    for (auto _ : state) {
        state.PauseTiming();
        TorusFixture::empty(f.root / "out");
        fs::remove(peakFile);
        state.ResumeTiming();
        const RunUsage run = runProgram(args, f.root, environment);
        if (!run.ok) {
            state.SkipWithError("qvxhost failed");
            break;
        }
        state.PauseTiming();
        user += run.user;
        system += run.system;
        const Peaks these = readPeaks(peakFile, run.pid);
        peaks.host = std::max(peaks.host, these.host);
        peaks.reader = std::max(peaks.reader, these.reader);
        peaks.maxzip = std::max(peaks.maxzip, these.maxzip);
        peaks.texsmith = std::max(peaks.texsmith, these.texsmith);
        state.ResumeTiming();
    }
    const double runs = double(state.iterations());
    state.counters["user_s"] = user / runs;
    state.counters["sys_s"] = system / runs;
    state.counters["host_MB"] = peaks.host;
    if (peaks.reader > 0) state.counters["reader_MB"] = peaks.reader;
    state.counters["maxzip_MB"] = peaks.maxzip;
    if (peaks.texsmith > 0) state.counters["texsmith_MB"] = peaks.texsmith;
    state.counters["largest_MB"] = peaks.largest();
    if (triangles > 0) state.counters["B_per_tri"] = peaks.largest() * 1e6 / triangles;
    state.counters["load1"] = loadAverage();
    if (!isZip(output)) state.SkipWithError("no package was made");
    else state.counters["package_MB"] = double(fs::file_size(output)) / 1e6;
}

void BM_Host10000DistinctObjects(benchmark::State& state) { runHost(state, "many-objects", 0); }
void BM_Host100000DistinctObjects(benchmark::State& state) { runHost(state, "many-objects-100k", 0); }
void BM_Host100000InstancesOf100Objects(benchmark::State& state) { runHost(state, "many-instances", 0); }
void BM_HostTorus4MTriangles(benchmark::State& state) {
    runHost(state, "torus-4m", 2.0 * kBigAround * kBigAcross);
}

// ------------------------------------------------------------ many small files

// The archiver on the 20,000 small files (an OBJ and an MTL file of 40 bytes
// to 1 KB per object) that the host program leaves of the 10,000 distinct
// objects when there is no archiver beside it: made once, on the build's
// disk, listed with full paths as the exporter lists them.
struct SmallFilesFixture {
    fs::path app, out, list, archive;
    std::size_t files = 0;
    SmallFilesFixture() {
        HostFixture& f = host();
        app = f.root / "app-without-archiver";
        out = f.root / "small-files";
        list = out / "assetlist.txt";
        archive = f.root / "small-files.qvx";
        fs::create_directories(app);
        fs::create_directories(out);
        for (const auto& item : fs::directory_iterator(binDir())) {
            const std::string name = item.path().filename().string();
            if (name == "qvxhost" || name == "qvx.dle" ||
                (name.rfind("lib", 0) == 0 && item.path().extension() == ".so"))
                fs::copy_file(item.path(), app / name, fs::copy_options::overwrite_existing);
        }
        const std::vector<std::string> args{(app / "qvxhost").string(), "--no-prompt", "--separate-objects",
                                            f.scene("many-objects").string(), (out / "m.qvx").string()};
        runProgram(args, app);  // no archiver: it leaves the files and says so (status 1)
        std::ofstream listed(list, std::ios::binary);
        for (const auto& item : fs::recursive_directory_iterator(out / "data"))
            if (item.is_regular_file()) {
                listed << item.path().string() << "\n";
                ++files;
            }
    }
};

void BM_MaxzipManySmallFiles(benchmark::State& state) {
    static SmallFilesFixture f;
    if (f.files == 0) {
        state.SkipWithError("the host program left no files");
        return;
    }
    // Appended, not joined with +: GCC 12 at -O3 warns (-Wrestrict) about a
    // literal joined with a temporary.
    std::string list = "@";
    list += f.list.string();
    const std::vector<std::string> args{(binDir() / "maxzip.exe").string(), f.archive.string(), list};
    const double start = childSeconds();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(f.archive);
        state.ResumeTiming();
        if (!runProgram(args, f.out).ok) {
            state.SkipWithError("maxzip.exe failed");
            break;
        }
    }
    reportChildSeconds(state, start);
    state.counters["files"] = double(f.files);
    state.counters["load1"] = loadAverage();
    if (fs::exists(f.archive)) state.counters["package_MB"] = double(fs::file_size(f.archive)) / 1e6;
}

// ------------------------------------------------------------ Blender beside

// One Blender process per scene, however often it is asked: its first
// export (what a user who exports once waits for, the scene evaluated for
// it) and the median of the four after it.
struct BlenderTimes {
    bool ran = false;
    double first = 0, repeated = 0;
};

const BlenderTimes& blenderOn(const std::string& scene) {
    static std::map<std::string, BlenderTimes> times;
    if (auto found = times.find(scene); found != times.end()) return found->second;
    BlenderTimes& result = times[scene];
    HostFixture& f = host();
    const fs::path log = f.root / ("blender-" + scene + ".txt");
    const std::vector<std::string> args{"blender",
                                        "--background",
                                        "--factory-startup",
                                        "--python",
                                        QVX_BENCH_SOURCE_DIR "/blender_obj_export.py",
                                        "--",
                                        "--scene",
                                        f.scene(scene).string(),
                                        (f.root / ("blender-" + scene + ".obj")).string(),
                                        "5"};
    if (!runProgram(args, f.root, {}, log).ok) return result;
    std::ifstream in(log);
    std::string line;
    std::vector<double> runs;
    while (std::getline(in, line)) {
        int number = 0;
        double seconds = 0;
        if (std::sscanf(line.c_str(), "run %d: %lf s", &number, &seconds) == 2) runs.push_back(seconds);
    }
    if (runs.size() < 2) return result;
    std::vector<double> later(runs.begin() + 1, runs.end());
    std::sort(later.begin(), later.end());
    result = {true, runs[0], later[later.size() / 2]};
    return result;
}

void blender(benchmark::State& state, const std::string& scene, bool first) {
    for (auto _ : state) {
        const BlenderTimes& times = blenderOn(scene);
        if (!times.ran) {
            state.SkipWithError("Blender did not run (no \"blender\" on the PATH, or the script failed)");
            break;
        }
        state.SetIterationTime(first ? times.first : times.repeated);
    }
    state.counters["load1"] = loadAverage();
}

void BM_BlenderFirstExport10000DistinctObjects(benchmark::State& state) {
    blender(state, "many-objects", true);
}
void BM_BlenderRepeatedExport10000DistinctObjects(benchmark::State& state) {
    blender(state, "many-objects", false);
}
void BM_BlenderFirstExport100000InstancesOf100Objects(benchmark::State& state) {
    blender(state, "many-instances", true);
}
void BM_BlenderRepeatedExport100000InstancesOf100Objects(benchmark::State& state) {
    blender(state, "many-instances", false);
}

}  // namespace

BENCHMARK(BM_ExportPackaged)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_ExportWithoutArchiver)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MaxzipAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_MaxzipManySmallFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Host10000DistinctObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Host100000DistinctObjects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Host100000InstancesOf100Objects)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_HostTorus4MTriangles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_BlenderFirstExport10000DistinctObjects)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_BlenderRepeatedExport10000DistinctObjects)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_BlenderFirstExport100000InstancesOf100Objects)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);
BENCHMARK(BM_BlenderRepeatedExport100000InstancesOf100Objects)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const fs::path root = benchRoot();
    benchmark::AddCustomContext("bench_folder", root.string());
    benchmark::AddCustomContext("file_system", fileSystemOf(root));
    benchmark::AddCustomContext("load_average_at_start", std::to_string(loadAverage()));
    bench::RatioReporter reporter({
        {"packaged export / export without archiver", "BM_ExportPackaged", "BM_ExportWithoutArchiver"},
        {"maxzip.exe alone / export without archiver", "BM_MaxzipAlone", "BM_ExportWithoutArchiver"},
        {"qvxhost 10,000 distinct objects / Blender's first OBJ export of them",
         "BM_Host10000DistinctObjects", "BM_BlenderFirstExport10000DistinctObjects"},
        {"qvxhost 10,000 distinct objects / Blender's repeated OBJ export of them",
         "BM_Host10000DistinctObjects", "BM_BlenderRepeatedExport10000DistinctObjects"},
        {"qvxhost 100,000 instances / Blender's first OBJ export of them",
         "BM_Host100000InstancesOf100Objects", "BM_BlenderFirstExport100000InstancesOf100Objects"},
        {"qvxhost 100,000 instances / Blender's repeated OBJ export of them",
         "BM_Host100000InstancesOf100Objects", "BM_BlenderRepeatedExport100000InstancesOf100Objects"},
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
