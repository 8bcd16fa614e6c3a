// The host program's reading of a scene file of many objects: the file read,
// parsed and made into the host's scene, and that scene let go of again, as
// the host program does before and after an export. The scenes are those of
// bench_export's host runs, written the same way.
#include "host/interface.h"
#include "qvxhost/scene_reader.h"
#include "scene_file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// The generated scene files, written once per run into a folder of their own.
class SceneFiles {
public:
    SceneFiles() {
        char pattern[] = "/tmp/qvx_bench_scene_reader_XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        root_ = pattern;
    }
    ~SceneFiles() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& scene(int objects, int nodes) {
        const std::string name = std::to_string(objects) + "-" + std::to_string(nodes) + ".json";
        auto known = files_.find(name);
        if (known != files_.end()) return known->second;
        const fs::path file = root_ / name;
        writeScene(file, objects, nodes);
        return files_.emplace(name, file).first->second;
    }

private:
    fs::path root_;
    std::map<std::string, fs::path> files_;
};

SceneFiles& files() {
    static SceneFiles scenes;
    return scenes;
}

// Arguments: the distinct objects and the nodes showing them.
void BM_ReadScene(benchmark::State& state) {
    const fs::path& file = files().scene(int(state.range(0)), int(state.range(1)));
    const std::string name = file.string();
    const std::u16string path(name.begin(), name.end());
    for (auto _ : state) {
        std::u16string error;
        std::unique_ptr<Scene> scene = readSceneFile(path, &error);
        if (!scene) {
            state.SkipWithError("the scene was refused");
            break;
        }
        benchmark::DoNotOptimize(scene.get());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fs::file_size(file)));
}
BENCHMARK(BM_ReadScene)
    ->ArgNames({"objects", "nodes"})
    ->Args({10000, 10000})
    ->Args({100, 100000})
    ->Args({100000, 100000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
