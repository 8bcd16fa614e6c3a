// The long runs of lines of a geometry file ("v", "vn", "vt" and "f", one
// line per vertex, normal, texture vertex or face) formatted on several
// threads. The items are cut into blocks of consecutive items; workers take
// the blocks in order, each formatting one block's lines into a text of its
// own, and the calling thread writes the texts in block order. The lines of
// an item depend only on the item, so the file is the same, byte for byte,
// whatever the number of threads; only where formatting runs changes.
#pragma once

#include "geometry/line_writer.h"

#include <cstddef>
#include <functional>

// The threads a geometry file is formatted on: one per processor the
// process may run on (a process pinned to two processors gets two), at
// least one.
int geometryWriterThreads();

class LineBlocks {
public:
    // Items per block: a block's text is about a megabyte, large enough that
    // handing it over costs nothing against formatting it.
    static constexpr size_t kBlockItems = 16384;

    // threads 0 takes geometryWriterThreads(); 1 formats every line on the
    // calling thread.
    explicit LineBlocks(int threads, size_t blockItems = kBlockItems);

    // A format function's worker argument is below this; a worker formats
    // one block at a time, so state kept per worker needs no lock.
    int workers() const { return threads_; }

    // format(lines, begin, end, worker) writes the lines of items [begin, end)
    // to lines.
    using Format = std::function<void(LineWriter& lines, size_t begin, size_t end, int worker)>;

    // Writes the lines of items [0, count) to out, in item order. Work of
    // fewer than two blocks, or a single thread, is formatted straight into
    // out on the calling thread (worker 0); otherwise by workers, at most a
    // few blocks ahead of the writing, which bounds the memory the texts
    // take. An exception from format reaches the caller once every worker
    // has stopped.
    void write(LineWriter& out, size_t count, const Format& format) const;

private:
    int threads_;
    size_t blockItems_;
};
