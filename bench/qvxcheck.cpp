// The package checker on packages of growing size: one geometry of N
// triangles (a grid of quads, as an export of a terrain or a dense scan
// gives), placed by K instances, zipped by the exporter's archiver. The time
// covers everything qvxcheck does: inflating and verifying the zip, parsing
// content.xml, reading the OBJ with Assimp and placing every corner.
#include "tools/qvxcheck/checker.h"
#include "tools/qvxcheck/gltf_writer.h"
#include "tools/qvxcheck/package_files.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A package folder turned into a zip by maxzip.exe beside this program.
fs::path makePackage(long triangles, long instances) {
    static std::map<std::pair<long, long>, fs::path> made;
    auto key = std::make_pair(triangles, instances);
    if (auto found = made.find(key); found != made.end()) return found->second;

    fs::path dir = fs::temp_directory_path() / ("qvxcheck-bench-" + std::to_string(getpid()) + "-" +
                                                std::to_string(triangles) + "-" + std::to_string(instances));
    fs::create_directories(dir);
    const long side = std::lround(std::sqrt(triangles / 2.0));
    {
        std::ofstream obj(dir / "Grid_geom.obj");
        obj << "mtllib Grid_geom.mtl\n";
        for (long y = 0; y <= side; ++y)
            for (long x = 0; x <= side; ++x) obj << "v " << x * 0.01 << ' ' << y * 0.01 << " 0\n";
        obj << "vn 0 0 1\nusemtl 0\n";
        for (long y = 0; y < side; ++y)
            for (long x = 0; x < side; ++x) {
                long a = y * (side + 1) + x + 1, b = a + 1, c = a + side + 1, d = c + 1;
                obj << "f " << a << "//1 " << b << "//1 " << d << "//1\n";
                obj << "f " << a << "//1 " << d << "//1 " << c << "//1\n";
            }
    }
    std::ofstream(dir / "Grid_geom.mtl") << "newmtl 0\nKd 0.5 0.5 0.5\n";
    {
        std::ofstream xml(dir / "content.xml");
        xml << "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<project source=\"3dsmax\" singleobject=\"0\">\n"
               "\t<library>\n\t\t<textures/>\n\t\t<geometries>\n\t\t\t<geometry id=\"1\" "
               "file=\"Grid_geom.obj\"/>\n"
               "\t\t</geometries>\n\t\t<templates>\n\t\t\t<template id=\"2\" name=\"Grid\" "
               "geometryid=\"1\"/>\n"
               "\t\t</templates>\n\t</library>\n\t<design>\n";
        for (long i = 0; i < instances; ++i)
            xml << "\t\t<instance id=\"" << 3 + i << "\" templateid=\"2\" position=\"" << i * 3 << " 0 0\" "
                << "axisangle=\"0 0 1 " << 0.01 * i << "\"/>\n";
        xml << "\t</design>\n</project>\n";
    }
    std::ofstream(dir / "list.txt") << (dir / "Grid_geom.obj").string() << '\n'
                                    << (dir / "Grid_geom.mtl").string() << '\n'
                                    << (dir / "content.xml").string() << '\n';
    // The archiver run directly with its arguments, as the exporter runs it.
    const std::string archiver = (fs::canonical("/proc/self/exe").parent_path() / "maxzip.exe").string();
    fs::path package = dir / "grid.qvx";
    std::string list("@");
    list.append((dir / "list.txt").string());
    int status = -1;
    pid_t child = fork();
    if (child == 0) {
        execl(archiver.c_str(), archiver.c_str(), package.c_str(), list.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "maxzip failed for %s\n", dir.c_str());
    made[key] = package;
    return package;
}

void BM_CheckPackage(benchmark::State& state) {
    const long triangles = state.range(0), instances = state.range(1);
    fs::path package = makePackage(triangles, instances);
    for (auto _ : state) {
        qvxcheck::CheckResult result = qvxcheck::checkPackage(package);
        if (!result.valid()) {
            state.SkipWithError(result.problems.front().c_str());
            break;
        }
        benchmark::DoNotOptimize(result.summary.bounds);
    }
    state.counters["placed_triangles"] = benchmark::Counter(
        double(2 * std::lround(std::sqrt(triangles / 2.0)) * std::lround(std::sqrt(triangles / 2.0))) *
            instances,
        benchmark::Counter::kIsIterationInvariantRate);
}

// The same check with the design written as binary glTF in memory: the
// check, a second reading of the OBJ (with its corners joined) and the file.
void BM_GltfOfPackage(benchmark::State& state) {
    const long triangles = state.range(0), instances = state.range(1);
    fs::path package = makePackage(triangles, instances);
    std::size_t bytes = 0;
    for (auto _ : state) {
        qvxcheck::GltfDesign design("grid.qvx");
        qvxcheck::CheckResult result = qvxcheck::checkPackage(package, &design);
        std::string error;
        auto files = qvxcheck::PackageFiles::open(package, error);
        qvxcheck::GltfCounts counts;
        std::string glb =
            files && result.valid() ? qvxcheck::gltfBytes(*files, design, "bench", counts, error) : "";
        if (glb.empty()) {
            state.SkipWithError(result.valid() ? error.c_str() : result.problems.front().c_str());
            break;
        }
        bytes = glb.size();
        benchmark::DoNotOptimize(glb.data());
    }
    state.counters["glb_MiB"] = double(bytes) / (1 << 20);
}

BENCHMARK(BM_GltfOfPackage)
    ->ArgNames({"triangles", "instances"})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Args({10'000, 1'000})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_CheckPackage)
    ->ArgNames({"triangles", "instances"})
    ->Args({10'000, 1})
    ->Args({100'000, 1})
    ->Args({1'000'000, 1})
    ->Args({10'000, 1'000})
    ->Args({100'000, 100})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
