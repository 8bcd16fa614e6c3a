// The long runs of lines of a geometry file ("v", "vn", "vt" and "f", one
// line per vertex, normal, texture vertex or face) formatted on several
// threads. The items are cut into blocks of consecutive items; workers take
// the blocks in order, each formatting one block's lines into a text of its
// own, and the calling thread writes the texts in block order. The lines of
// an item depend only on the item, so the file is the same, byte for byte,
// whatever the number of threads; only where formatting runs changes.
#pragma once

#include "geometry/line_writer.h"

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>

// The threads a geometry file is formatted on: one per processor the
// process may run on (a process pinned to two processors gets two), at
// least one.
int geometryWriterThreads();

// The formatting threads an export may keep busy at once, shared by the
// geometry files written side by side and the line blocks within each: a
// file being written holds one, and its line blocks borrow more only while
// they are free, so the two never together exceed the count.
class ThreadBudget {
public:
    explicit ThreadBudget(int threads) : free_(threads > 0 ? threads : 1) {}
    // Up to wanted more, as many as are free now (perhaps none).
    int take(int wanted);
    // One, waiting until one is free.
    void takeOne();
    void give(int count);

private:
    std::mutex lock_;
    std::condition_variable freed_;
    int free_;
};

class LineBlocks {
public:
    // Items per block: a block's text is about a megabyte, large enough that
    // handing it over costs nothing against formatting it.
    static constexpr size_t kBlockItems = 16384;

    // threads 0 takes geometryWriterThreads(); 1 formats every line on the
    // calling thread.
    // With a budget, the calling thread holds one of its threads, and the
    // workers beyond it are borrowed for each write as they are free.
    explicit LineBlocks(int threads, size_t blockItems = kBlockItems, ThreadBudget* budget = nullptr);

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
    ThreadBudget* budget_;
};
