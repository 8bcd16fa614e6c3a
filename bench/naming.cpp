// The naming pass over flat scenes of many nodes: all of one name (each new
// node continues the one sequence Box, Box_0, Box_01, ...) and all distinct.
#include "host/interface.h"
#include "scene/node_naming.h"
#include "scene/state.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

void nameFlatScene(benchmark::State& state, bool oneName) {
    const int count = int(state.range(0));
    Scene scene;
    Object* box = scene.addObject(std::make_unique<TriObject>());
    for (int i = 0; i < count; ++i) {
        WStr name(u"Box");
        if (!oneName) name.printf(u"Node%d", i);
        scene.root()->AddChild(name)->SetObject(box);
    }
    ExportSettings settings;
    SceneTables tables;
    for (auto _ : state) {
        state.PauseTiming();
        tables.nodeNames = std::make_unique<NodeNameTable>();  // each export starts empty
        state.ResumeTiming();
        nameNodes({settings, tables}, scene.root());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_NameNodesOfOneName(benchmark::State& state) { nameFlatScene(state, true); }
void BM_NameNodesOfDistinctNames(benchmark::State& state) { nameFlatScene(state, false); }

}  // namespace

BENCHMARK(BM_NameNodesOfOneName)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameNodesOfDistinctNames)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
