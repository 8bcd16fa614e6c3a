/*
 * Runs the write half of each file on a pool of threads and the report half on the calling thread,
 * in the order of the hand-overs. A file meant for the pool sits in two queues at once: writers
 * take it from waiting_, while inHand_ keeps it until it is reported. The written flag, set under
 * lock_, links the two. Both callbacks run outside lock_, so the other threads can go on
 * meanwhile. With no threads, handOver does both halves itself.
 */
#include "geometry/geometry_writers.h"

#include <system_error>

// With 4 threads, up to 64 files and 131072 lines may be in hand before a hand-over waits.
GeometryWriters::GeometryWriters(int threads)
    : budget_(threads),
      inHandLimit_(size_t(threads > 1 ? threads : 1) * 16),
      inHandLinesLimit_(size_t(threads > 1 ? threads : 1) * 2 * LineBlocks::kBlockItems) {
    if (threads < 2) return;
    try {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started do the work.
    }
}

GeometryWriters::~GeometryWriters() {
    try {
        finish();
    } catch (...) {
        // A report that failed while the walk is being left: the rest are
        // still waited for below, so no thread outlives the export.
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void GeometryWriters::work() {
    for (;;) {
        std::shared_ptr<File> file;
        {
            std::unique_lock<std::mutex> hold(lock_);
            while (!stop_ && waiting_.empty()) {
                ++idle_;
                work_.wait(hold);
                --idle_;
            }
            // Stopping counts only once waiting_ is empty, so files already queued are still
            // written during destruction.
            if (waiting_.empty()) return;
            file = waiting_.front();
            waiting_.pop_front();
        }
        budget_.takeOne();
        try {
            file->write();
        } catch (...) {
            // write reports its own failures; nothing may end this thread.
        }
        budget_.give(1);
        {
            std::lock_guard<std::mutex> hold(lock_);
            file->written = true;
        }
        written_.notify_one();  // only the walk's thread waits for it
    }
}

bool GeometryWriters::reportOldest(bool wait) {
    std::shared_ptr<File> file;
    {
        std::unique_lock<std::mutex> hold(lock_);
        if (inHand_.empty()) return false;
        if (wait) written_.wait(hold, [&] { return inHand_.front()->written; });
        else if (!inHand_.front()->written) return false;
        file = inHand_.front();
        // Taken out before report runs, so a report that throws is not run a second time.
        inHand_.pop_front();
        inHandLines_ -= file->lines;
    }
    file->report();
    return true;
}

void GeometryWriters::handOver(std::function<void()> write, std::function<void()> report, size_t lines,
                               bool here) {
    while (reportOldest(false)) {
    }
    bool empty = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        empty = inHand_.empty();
    }
    if (threads_.empty() || (here && empty)) {
        write();
        report();
        return;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            // With nothing in hand any file is let in; otherwise one with more lines than the
            // limit would wait forever.
            if (inHand_.empty() ||
                (inHand_.size() < inHandLimit_ && inHandLines_ + lines <= inHandLinesLimit_))
                break;
        }
        // A queued file may not have woken anyone, so waiting for it without this could last
        // forever.
        wakeAll();
        reportOldest(true);
    }
    auto file = std::make_shared<File>();
    file->report = std::move(report);
    file->lines = lines;
    if (here) {
        write();
        file->written = true;
    } else {
        file->write = std::move(write);
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        inHand_.push_back(file);
        inHandLines_ += lines;
        if (!here) {
            waiting_.push_back(file);
            // With 4 writers and 3 idle, one is busy, so a small file wakes another once 8 files
            // wait.
            const size_t busy = threads_.size() - idle_;
            wake = idle_ > 0 && (lines >= kWakeLines || waiting_.size() >= kWakeBatch * (busy + 1));
        }
    }
    if (wake) work_.notify_one();
}

void GeometryWriters::finish() {
    wakeAll();
    while (reportOldest(true)) {
    }
}

void GeometryWriters::wakeAll() {
    bool sleeping = false;
    {
        std::lock_guard<std::mutex> hold(lock_);
        sleeping = idle_ > 0 && !waiting_.empty();
    }
    if (sleeping) work_.notify_all();
}

// Keyed by address: every request for one mesh gets the same mutex, which lives as long as this
// object.
std::mutex& GeometryWriters::meshLock(const void* mesh) {
    std::lock_guard<std::mutex> hold(meshLocksLock_);
    std::unique_ptr<std::mutex>& lock = meshLocks_[mesh];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}
