// Writing the OBJ and MTL files of a mesh of one million triangles with
// texture coordinates and smoothing groups, on every processor and on one
// thread, beside a floor: a plain loop on one thread that formats the same
// numbers with std::to_chars and writes as many bytes.
#include "base/export_log.h"
#include "base/textures.h"
#include "base/work_folder.h"
#include "geometry/line_blocks.h"
#include "geometry/numbers.h"
#include "geometry/obj_writer.h"
#include "geometry/output.h"
#include "host/inode.h"
#include "host/interface.h"
#include "host/object.h"
#include "ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kColumns = 1000, kRows = 500;  // 1000 x 500 quads: 1,000,000 triangles

struct Fixture {
    Scene scene;
    Interface ip{scene};
    // The parts of an export the geometry writer is handed.
    ExportSettings settings;
    ExportLog log;
    SceneTables tables;
    WorkFolder work;
    DecidedTextures decided;
    INode* node = nullptr;
    TriObject* object = nullptr;
    fs::path folder;
    size_t objBytes = 0;

    Fixture() {
        std::string pattern = (fs::temp_directory_path() / "qvxbench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        work.workFolder = WStr::FromUTF8(folder.string() + "/");
        auto owned = std::make_unique<TriObject>();
        object = owned.get();
        Mesh& m = object->mesh;
        for (int r = 0; r <= kRows; ++r)
            for (int c = 0; c <= kColumns; ++c) {
                const float x = float(c) * 0.01f, y = float(r) * 0.01f;
                m.verts.emplace_back(x, y, 0.05f * std::sin(x * 7.0f) * std::cos(y * 5.0f));
                m.tVerts.emplace_back(float(c) / kColumns, float(r) / kRows, 0.0f);
            }
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const DWORD a = DWORD(r * (kColumns + 1) + c), b = a + 1, d = a + kColumns + 1, e2 = d + 1;
                // Bands of smoothing groups, and a band without, so vertices on
                // the borders carry several render normals.
                const DWORD group = (c / 100) % 3 == 2 ? 0 : 1u << ((c / 100) % 3);
                Face f1, f2;
                f1.setVerts(a, b, e2);
                f2.setVerts(a, e2, d);
                f1.setSmGroup(group);
                f2.setSmGroup(group);
                m.faces.push_back(f1);
                m.faces.push_back(f2);
                TVFace t1, t2;
                t1.setTVerts(a, b, e2);
                t2.setTVerts(a, e2, d);
                m.tvFace.push_back(t1);
                m.tvFace.push_back(t2);
            }
        scene.addObject(std::move(owned));
        node = scene.root()->AddChild(u"Terrain");
        node->SetObject(object);
        auto* mtl = scene.addMaterial(std::make_unique<StdMat>());
        node->SetMtl(mtl);
    }
    ~Fixture() { fs::remove_all(folder); }
    GeometryOutput out() { return {settings, log, work, decided, tables}; }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// On every processor the process may run on (geometryThreads 0), and on the
// calling thread alone (1); the processor time is the whole process's.
void writeGeometryFiles(benchmark::State& state, int threads) {
    Fixture& f = fixture();
    f.settings.geometryThreads = threads;
    state.counters["threads"] = LineBlocks(threads).workers();
    for (auto _ : state) {
        GeometryFiles made;
        if (!writeGeometryFiles(f.out(), f.node, f.object, 0, made)) state.SkipWithError("not written");
    }
    f.objBytes = fs::file_size(f.folder / "Terrain_geom.obj");
    state.SetBytesProcessed(int64_t(state.iterations() * f.objBytes));
}

void BM_WriteGeometryFiles(benchmark::State& state) { writeGeometryFiles(state, 0); }
void BM_WriteGeometryFilesOneThread(benchmark::State& state) { writeGeometryFiles(state, 1); }

// The same numbers: positions, texture coordinates, the written normals and
// the face indices, formatted with to_chars into 64 KiB blocks and written
// with fwrite, padded to the writer's byte count.
void BM_ToCharsFloor(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.objBytes) {
        GeometryFiles made;
        writeGeometryFiles(f.out(), f.node, f.object, 0, made);
        f.objBytes = fs::file_size(f.folder / "Terrain_geom.obj");
    }
    // The normals and corner indices as written, read back once.
    std::vector<float> normals;
    std::vector<long long> indices;
    {
        std::ifstream in(f.folder / "Terrain_geom.obj");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("vn ", 0) == 0) {
                float x, y, z;
                std::sscanf(line.c_str() + 3, "%f %f %f", &x, &y, &z);
                normals.insert(normals.end(), {x, y, z});
            } else if (line.rfind("f ", 0) == 0) {
                long long v[9];
                std::sscanf(line.c_str() + 2, "%lld/%lld/%lld %lld/%lld/%lld %lld/%lld/%lld", v, v + 1, v + 2,
                            v + 3, v + 4, v + 5, v + 6, v + 7, v + 8);
                indices.insert(indices.end(), v, v + 9);
            }
        }
    }
    const Mesh& m = f.object->mesh;
    const fs::path path = f.folder / "floor.txt";
    static char block[64 * 1024 + 256];
    for (auto _ : state) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        size_t used = 0, total = 0;
        auto flushIfFull = [&] {
            if (used >= 64 * 1024) {
                std::fwrite(block, 1, used, out);
                total += used;
                used = 0;
            }
        };
        auto number = [&](float v) {
            char* p = std::to_chars(block + used, block + sizeof block - 1, double(snapToZero(v)),
                                    std::chars_format::general, 6)
                          .ptr;
            *p++ = ' ';
            used = size_t(p - block);
        };
        for (const Point3& p : m.verts) {
            number(p.x), number(p.y), number(p.z);
            block[used - 1] = '\n';
            flushIfFull();
        }
        for (size_t i = 0; i < normals.size(); ++i) {
            number(normals[i]);
            if (i % 3 == 2) block[used - 1] = '\n';
            flushIfFull();
        }
        for (const Point3& t : m.tVerts) {
            number(t.x), number(1.0f - t.y);
            block[used - 1] = '\n';
            flushIfFull();
        }
        for (size_t i = 0; i < indices.size(); ++i) {
            char* p = std::to_chars(block + used, block + sizeof block - 1, indices[i]).ptr;
            *p++ = i % 9 == 8 ? '\n' : (i % 3 == 2 ? ' ' : '/');
            used = size_t(p - block);
            flushIfFull();
        }
        std::fwrite(block, 1, used, out);
        total += used;
        for (; total < f.objBytes; ++total) std::fputc(' ', out);
        std::fclose(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * f.objBytes));
}

}  // namespace

BENCHMARK(BM_WriteGeometryFiles)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_WriteGeometryFilesOneThread)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ToCharsFloor)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The writer's time over the floor's, of the medians when repeated.
    bench::RatioReporter reporter(
        {{"writer / to_chars floor", "BM_WriteGeometryFiles", "BM_ToCharsFloor"},
         {"writer on one thread / writer", "BM_WriteGeometryFilesOneThread", "BM_WriteGeometryFiles"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
