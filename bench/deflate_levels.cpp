// The archiver's deflate at each libdeflate level, on one file: size and
// time, beside zlib's level 9 over the whole file (the archiver's level of
// old, the size a package must stay within 1% of).
//
//   bench_deflate_levels FILE [benchmark options]
//
// The file is cut into the archiver's pieces, and the pieces are deflated
// and joined as the archiver does it (ChunkDeflater), on every processor
// the process may run on: `taskset -c 0,1` gives two. The torus OBJ of
// bench_export is the file the level was chosen on (QVX_BENCH_KEEP keeps it).
#include "tools/maxzip/chunk_deflate.h"
#include "tools/maxzip/packer.h"

#include <sched.h>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<unsigned char> data;
double zlib9Bytes = 0;  // once BM_Zlib9Whole ran

void BM_Zlib9Whole(benchmark::State& state) {
    uLongf size = 0;
    for (auto _ : state) {
        z_stream z{};
        std::vector<unsigned char> out(deflateBound(&z, uLong(data.size())) + 1024);
        deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = data.data();
        z.avail_in = uInt(data.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("zlib failed");
        size = z.total_out;
        deflateEnd(&z);
    }
    zlib9Bytes = double(size);
    state.counters["size_MB"] = double(size) / 1e6;
}

void BM_Libdeflate(benchmark::State& state) {
    const int level = int(state.range(0));
    const std::size_t piece = std::size_t(maxzip::kChunkBytes);
    const std::size_t pieces = (data.size() + piece - 1) / piece;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned threads =
        sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? unsigned(CPU_COUNT(&allowed)) : 1;
    std::atomic<std::size_t> total{0};
    std::atomic<bool> failed{false};
    for (auto _ : state) {
        total = 0;
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            maxzip::ChunkDeflater deflater(level);
            std::vector<unsigned char> out;
            for (std::size_t p; (p = next++) < pieces;) {
                const std::size_t begin = p * piece, size = std::min(piece, data.size() - begin);
                if (!deflater.deflate(data.data() + begin, size, p + 1 == pieces, out)) failed = true;
                total += out.size();
            }
        };
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);
        for (std::thread& t : workers) t.join();
    }
    if (failed) state.SkipWithError("a piece did not join");
    state.counters["size_MB"] = double(total) / 1e6;
    state.counters["threads"] = threads;
    if (zlib9Bytes > 0) state.counters["vs_zlib9_pct"] = 100.0 * (double(total) / zlib9Bytes - 1.0);
}

}  // namespace

BENCHMARK(BM_Zlib9Whole)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_Libdeflate)
    ->DenseRange(1, 6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_deflate_levels FILE [benchmark options]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
    data.resize(size > 0 ? std::size_t(size) : 0);
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size())) || data.empty()) {
        std::fprintf(stderr, "cannot read '%s'\n", argv[1]);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
