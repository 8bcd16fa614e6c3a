/*
 * Formats a long run of items on worker threads and writes the resulting texts from the calling
 * thread in block order. The workers and the writing loop meet in Blocks: a worker takes the next
 * block number, formats without the lock and marks the block done; the loop writes it and advances
 * written, which lets workers take further blocks. The first exception stops the workers and is
 * rethrown after they are joined. ThreadBudget caps how many threads may format across several
 * such runs.
 */
#include "geometry/line_blocks.h"

#include "platform/winapi.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What the workers and the writing thread share, under one lock.
struct Blocks {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> texts;  // a block's lines, until written
    // Neighbouring flags may share storage in a vector<bool>, so even the flags of different
    // blocks need the lock.
    std::vector<bool> done;
    size_t next = 0;     // the first block no worker took
    size_t written = 0;  // the blocks written so far
    bool stop = false;   // a block failed, or the writing ended early
    std::exception_ptr error;
};

// Ends the workers however the writing ends: stopped, woken and joined.
struct Workers {
    Blocks& blocks;
    std::vector<std::thread> threads;
    ~Workers() {
        {
            std::lock_guard<std::mutex> hold(blocks.lock);
            blocks.stop = true;
        }
        blocks.changed.notify_all();
        for (std::thread& t : threads) t.join();
    }
};

}  // namespace

// Counts the bits of the affinity mask: 0b1011 gives 3 threads. A failed query gives 1.
int geometryWriterThreads() {
    DWORD_PTR mine = 0, machine = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &machine)) return 1;
    return std::max(1, std::popcount(static_cast<unsigned long long>(mine)));
}

// Returns what is free without waiting for others to give theirs back, so files that each hold a
// thread cannot block one another here; with 3 free, asking for 7 gives 3.
int ThreadBudget::take(int wanted) {
    std::lock_guard<std::mutex> hold(lock_);
    const int taken = std::max(0, std::min(wanted, free_));
    free_ -= taken;
    return taken;
}

void ThreadBudget::takeOne() {
    std::unique_lock<std::mutex> hold(lock_);
    freed_.wait(hold, [&] { return free_ > 0; });
    --free_;
}

void ThreadBudget::give(int count) {
    if (count <= 0) return;
    {
        std::lock_guard<std::mutex> hold(lock_);
        free_ += count;
    }
    if (count == 1) freed_.notify_one();
    else freed_.notify_all();
}

// A block holds at least one item, since write divides by this number.
LineBlocks::LineBlocks(int threads, size_t blockItems, ThreadBudget* budget)
    : threads_(threads > 0 ? threads : geometryWriterThreads()),
      blockItems_(std::max<size_t>(blockItems, 1)),
      budget_(budget) {}

void LineBlocks::write(LineWriter& out, size_t count, const Format& format) const {
    // Rounded up: 40000 items in blocks of 16384 make 3 blocks, the last holding 7232.
    const size_t blockCount = (count + blockItems_ - 1) / blockItems_;
    if (threads_ <= 1 || blockCount < 2) {
        format(out, 0, count, 0);
        return;
    }
    int workerCount = int(std::min(size_t(threads_), blockCount));
    // The calling thread only writes while the workers format, so it lends
    // its own thread of the budget to the first of them.
    struct Borrowed {
        ThreadBudget* budget;
        int count;
        // Runs on every way out, after any workers are joined, so a borrowed thread counts as free
        // only once it has ended.
        ~Borrowed() {
            if (budget) budget->give(count);
        }
    } borrowed{budget_, budget_ ? budget_->take(workerCount - 1) : 0};
    if (budget_) workerCount = 1 + borrowed.count;
    if (workerCount < 2) {
        format(out, 0, count, 0);
        return;
    }
    // Two blocks per worker: one being formatted, one waiting to be written.
    const size_t ahead = size_t(workerCount) * 2;

    Blocks blocks;
    blocks.texts.resize(blockCount);
    blocks.done.assign(blockCount, false);

    auto work = [&](int worker) {
        for (;;) {
            size_t block = 0;
            {
                std::unique_lock<std::mutex> hold(blocks.lock);
                blocks.changed.wait(hold, [&] {
                    // With 3 workers ahead is 6: block 6 may start only after block 0 has been
                    // written.
                    return blocks.stop || blocks.next >= blockCount || blocks.next < blocks.written + ahead;
                });
                if (blocks.stop || blocks.next >= blockCount) return;
                block = blocks.next++;
            }
            std::string text;
            try {
                LineWriter lines(out.style(), text);
                const size_t begin = block * blockItems_;
                format(lines, begin, std::min(count, begin + blockItems_), worker);
                // Flushed inside the try, so a failure to append is caught here rather than
                // escaping from a destructor.
                lines.flush();
            } catch (...) {
                std::lock_guard<std::mutex> hold(blocks.lock);
                if (!blocks.error) blocks.error = std::current_exception();
                blocks.stop = true;
                blocks.changed.notify_all();
                return;
            }
            {
                std::lock_guard<std::mutex> hold(blocks.lock);
                blocks.texts[block] = std::move(text);
                blocks.done[block] = true;
            }
            // Wakes all, since the writing thread and the workers wait on the same condition.
            blocks.changed.notify_all();
        }
    };

    {
        Workers workers{blocks, {}};
        try {
            for (int w = 0; w < workerCount; ++w) workers.threads.emplace_back(work, w);
        } catch (const std::system_error&) {
            // No more threads to be had: those started do the work.
        }
        if (workers.threads.empty()) {
            format(out, 0, count, 0);
            return;
        }
        for (size_t block = 0; block < blockCount; ++block) {
            std::string text;
            {
                std::unique_lock<std::mutex> hold(blocks.lock);
                blocks.changed.wait(hold, [&] { return blocks.stop || blocks.done[block]; });
                // After a stop, blocks already done are still written, up to the first one that is
                // not.
                if (!blocks.done[block]) break;
                text = std::move(blocks.texts[block]);
            }
            out.lines(text);
            {
                std::lock_guard<std::mutex> hold(blocks.lock);
                blocks.written = block + 1;
            }
            blocks.changed.notify_all();
        }
    }
    // The workers have been joined by now, so error is read without the lock.
    if (blocks.error) std::rethrow_exception(blocks.error);
}
