// The whole export of a deep scene: a chain of levels, each level a node
// with further nodes beside the next level's, every node showing one shared
// triangle (so that one geometry file is written and the walks dominate).
// Single-object mode looks up each node's owner part among its ancestors;
// it should cost no more per node than separate-objects mode.
#include "host/interface.h"
#include "host/object.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

std::u16string u16(const fs::path& p) {
    std::string s = p.string();
    return std::u16string(s.begin(), s.end());
}

struct Folder {
    Folder() {
        char pattern[] = "/tmp/qvx_bench_deep_XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// levels deep, perLevel nodes on each level (one of them carries the next level).
std::unique_ptr<Scene> deepScene(int levels, int perLevel) {
    auto scene = std::make_unique<Scene>();
    auto triangle = std::make_unique<TriObject>();
    triangle->mesh.verts = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    triangle->mesh.faces.resize(1);
    triangle->mesh.faces[0].setVerts(0, 1, 2);
    Object* object = scene->addObject(std::move(triangle));
    INode* parent = scene->root();
    for (int level = 0; level < levels; ++level) {
        INode* next = nullptr;
        for (int i = 0; i < perLevel; ++i) {
            INode* node = parent->AddChild((u"L" + std::u16string(1, char16_t(u'a' + i % 26))).c_str());
            node->SetObject(object);
            node->SetObjTM(Matrix3(Point3(1.0f, 0.0f, 0.0f), Point3(0.0f, 1.0f, 0.0f),
                                   Point3(0.0f, 0.0f, 1.0f), Point3(float(i), 0.0f, 1.0f)));
            if (i == 0) next = node;
        }
        parent = next;
    }
    return scene;
}

void exportDeep(benchmark::State& state, int single) {
    static const bool registered = [] {
        registerModuleResources(RegisterModule(reinterpret_cast<const void*>(&deepScene)));
        return true;
    }();
    (void)registered;
    Folder host;
    SetHostExecutablePath(u16(host.path / "qvxhost"));  // no archiver: the files stay
    auto scene = deepScene(int(state.range(0)), 30);
    for (auto _ : state) {
        Folder out;
        Interface ip(*scene);
        SetCOREInterface(&ip);
        QVXExportPlugin plugin;
        plugin.singleObject = single;
        const std::u16string output = u16(out.path / "deep.qvx");
        plugin.DoExport(output.c_str(), nullptr, &ip, TRUE, 0);
        SetCOREInterface(nullptr);
    }
    state.counters["nodes"] = double(state.range(0) * 30);
}

void BM_ExportDeepSceneSingleObject(benchmark::State& state) { exportDeep(state, 1); }
void BM_ExportDeepSceneSeparateObjects(benchmark::State& state) { exportDeep(state, 0); }

}  // namespace

BENCHMARK(BM_ExportDeepSceneSingleObject)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportDeepSceneSeparateObjects)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
