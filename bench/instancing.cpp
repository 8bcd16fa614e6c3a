// Geometry record look-ups: one record per object over many objects, and
// many records (distinct stretch scales) of one object.
#include "host/interface.h"
#include "scene/instancing.h"
#include "scene/state.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

const GeometryKey kPlain{Point3(1.0f, 1.0f, 1.0f), IdentQuat};

GeometryKey scaledKey(int i) {
    const float s = 1.0f + 1e-3f * float(i);  // far enough apart not to share
    return {Point3(s, s, s), IdentQuat};
}

std::vector<std::unique_ptr<Object>> makeObjects(int count) {
    std::vector<std::unique_ptr<Object>> objects;
    for (int i = 0; i < count; ++i) objects.push_back(MakeDummyObject());
    return objects;
}

// Every look-up of a fresh table adds a record.
void BM_FindBucketAddingManyObjects(benchmark::State& state) {
    const int count = int(state.range(0));
    auto objects = makeObjects(count);
    SceneTables e;
    for (auto _ : state) {
        state.PauseTiming();
        e.geometryTable = std::make_unique<GeometryTable>();
        state.ResumeTiming();
        for (const auto& object : objects) benchmark::DoNotOptimize(findBucket(e, object.get(), kPlain));
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Every look-up finds the record of its object.
void BM_FindBucketFindingManyObjects(benchmark::State& state) {
    const int count = int(state.range(0));
    auto objects = makeObjects(count);
    SceneTables e;
    for (const auto& object : objects) findBucket(e, object.get(), kPlain);
    for (auto _ : state)
        for (const auto& object : objects) benchmark::DoNotOptimize(findBucket(e, object.get(), kPlain));
    state.SetItemsProcessed(state.iterations() * count);
}

// Instances of one object, each scaled differently: many records of one object.
void BM_FindBucketFindingManyScalesOfOneObject(benchmark::State& state) {
    const int count = int(state.range(0));
    auto objects = makeObjects(1);
    SceneTables e;
    for (int i = 0; i < count; ++i) findBucket(e, objects[0].get(), scaledKey(i));
    for (auto _ : state)
        for (int i = 0; i < count; ++i)
            benchmark::DoNotOptimize(findBucket(e, objects[0].get(), scaledKey(i)));
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace

BENCHMARK(BM_FindBucketAddingManyObjects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindBucketFindingManyObjects)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindBucketFindingManyScalesOfOneObject)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
