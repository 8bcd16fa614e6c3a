// The geometry files of distinct objects written side by side. The walk
// decides everything about a file first (its names, its material blocks and
// textures, the ids that follow) and then hands its writing over; what came
// of each file is reported on the walk's thread in the order the files were
// handed over, so that the log and the package list read as they would had
// the files been written one after another.
#pragma once

#include "geometry/line_blocks.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class GeometryWriters {
public:
    // threads: the formatting threads the export may keep busy (its
    // geometryThreads), shared by the files and their line blocks. Fewer
    // than two, or no thread to be had, writes each file as it is handed over.
    explicit GeometryWriters(int threads);
    // Every file handed over is written and reported, and every thread ended.
    ~GeometryWriters();
    GeometryWriters(const GeometryWriters&) = delete;
    GeometryWriters& operator=(const GeometryWriters&) = delete;

    // The budget the files' line blocks borrow their workers from; null
    // when the files are written one after another.
    ThreadBudget* budget() { return threads_.empty() ? nullptr : &budget_; }
    // The writer threads running: 0 when files are written as handed over.
    int threads() const { return int(threads_.size()); }

    // write runs on a writer thread and must not throw; report runs on the
    // calling thread once write and every write handed over before it have
    // ended, at a later hand-over or in finish. lines: the file's size in
    // lines. While many small files per thread, or a few blocks' worth of
    // lines, are in hand, a hand-over waits for the oldest of them first:
    // enough in hand that a file slow to be made holds up no thread, and no
    // more than a few big ones held in memory. A small file (here) is written
    // on the calling thread at once, since handing it over would cost more
    // than writing it; its report still waits its turn.
    void handOver(std::function<void()> write, std::function<void()> report, size_t lines, bool here = false);
    // Waits for every file handed over and reports each, in order.
    void finish();

    // The lock of a host's mesh that several files may be made of: a file
    // written straight from it holds it while it is written (its render
    // normals are rebuilt in place), and a copy of it is made under it.
    std::mutex& meshLock(const void* mesh);

private:
    struct File {
        std::function<void()> write, report;
        size_t lines = 0;
        bool written = false;
    };
    // Wakes the writers still asleep while files wait: before the calling
    // thread itself waits for one.
    void wakeAll();
    void work();
    // Reports the oldest file in hand, waiting for its writing when wait.
    bool reportOldest(bool wait);

    ThreadBudget budget_;
    size_t inHandLimit_, inHandLinesLimit_;
    size_t inHandLines_ = 0;
    std::mutex lock_;
    std::condition_variable work_;               // a file is waiting, or the writers are to stop
    std::condition_variable written_;            // a file was written
    std::deque<std::shared_ptr<File>> inHand_;   // handed over, not yet reported
    std::deque<std::shared_ptr<File>> waiting_;  // handed over, not yet started
    // A writer is woken only when the busy ones have several files each
    // waiting, or for a big file: waking a thread costs the walk more than a
    // small file costs the writer, and a busy writer takes the next file
    // before it sleeps.
    static constexpr size_t kWakeBatch = 4;
    static constexpr size_t kWakeLines = LineBlocks::kBlockItems / 4;
    size_t idle_ = 0;  // writer threads waiting for a file
    bool stop_ = false;
    std::vector<std::thread> threads_;
    std::mutex meshLocksLock_;
    std::unordered_map<const void*, std::unique_ptr<std::mutex>> meshLocks_;
};
