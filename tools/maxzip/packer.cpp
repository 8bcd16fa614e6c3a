#include "tools/maxzip/packer.h"

#include "tools/maxzip/chunk_deflate.h"
#include "tools/tool_support.h"

#include <libdeflate.h>
#include <zlib.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace maxzip {

using tools::FileCloser;
using tools::inQuotes;

struct Packer::Chunk {
    std::size_t entry = 0;
    std::uint64_t offset = 0, length = 0;  // the part of the file, as planned
    std::uint64_t streamStart = 0;         // planned bytes of all chunks before this one
    bool last = false;                     // the last of its file: read to the end, stream closed
    // Filled in by the worker that deflates it.
    bool done = false;
    std::vector<unsigned char> deflated;
    std::uint32_t crc = 0;
    std::uint64_t bytesRead = 0;
};

// What libzip sees of one listed file, and how far it has read it.
struct Packer::EntrySource {
    Packer* packer = nullptr;
    std::size_t input = 0;
    std::size_t firstChunk = 0, endChunk = 0;
    zip_error_t error{};
    std::size_t chunk = 0;    // the chunk being read
    std::size_t inChunk = 0;  // bytes of it already read
    bool finished = false;    // every chunk read: crc and sizes are known
    std::uint32_t crc = 0;
    std::uint64_t size = 0, deflatedSize = 0;
};

unsigned Packer::availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

Packer::Packer(std::vector<PackInput> inputs, unsigned threads) : inputs_(std::move(inputs)) {
    std::uint64_t streamStart = 0;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        auto entry = std::make_unique<EntrySource>();
        entry->packer = this;
        entry->input = i;
        entry->firstChunk = chunks_.size();
        zip_error_init(&entry->error);
        const std::uint64_t size = inputs_[i].size;
        if (std::optional<DeflatedFile>& deflated = inputs_[i].deflated) {
            // One piece, as a file this small is planned, already done.
            Chunk chunk;
            chunk.entry = i;
            chunk.length = size;
            chunk.streamStart = streamStart;
            chunk.last = true;
            chunk.done = true;
            chunk.deflated = std::move(deflated->stream);
            chunk.crc = deflated->crc;
            chunk.bytesRead = deflated->bytesRead;
            deflated.reset();
            streamStart += size;
            chunks_.push_back(std::move(chunk));
            entry->endChunk = chunks_.size();
            entries_.push_back(std::move(entry));
            continue;
        }
        std::uint64_t offset = 0;
        do {
            Chunk chunk;
            chunk.entry = i;
            chunk.offset = offset;
            chunk.length = std::min(kChunkBytes, size - offset);
            chunk.streamStart = streamStart;
            offset += chunk.length;
            streamStart += chunk.length;
            chunk.last = offset == size;
            chunks_.push_back(std::move(chunk));
        } while (offset < size);
        entry->endChunk = chunks_.size();
        entries_.push_back(std::move(entry));
    }
    // More workers than pieces would idle; past kMaxWorkers they would only add
    // their buffers (a few MiB each) while memory bandwidth already limits.
    const std::size_t pending = static_cast<std::size_t>(
        std::count_if(chunks_.begin(), chunks_.end(), [](const Chunk& chunk) { return !chunk.done; }));
    threadCount_ =
        static_cast<unsigned>(std::min<std::size_t>(pending, std::clamp(threads, 1u, kMaxWorkers)));
}

Packer::~Packer() {
    stop();
    for (auto& entry : entries_) zip_error_fini(&entry->error);
}

void Packer::start() {
    for (unsigned i = 0; i < threadCount_; ++i) threads_.emplace_back([this] { work(); });
}

void Packer::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomAhead_.notify_all();
    chunkDone_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

std::string Packer::failureReason() const {
    std::lock_guard lock(mutex_);
    return failure_.reason;
}

void Packer::fail(Failure failure) {
    {
        std::lock_guard lock(mutex_);
        if (failed_) return;  // the first failure is the one reported
        failed_ = true;
        failure_ = std::move(failure);
    }
    chunkDone_.notify_all();
    roomAhead_.notify_all();
}

// ------------------------------------------------------------ the workers

void Packer::work() {
    try {
        ChunkDeflater deflater;
        std::vector<unsigned char> input;
        for (;;) {
            std::size_t index;
            {
                std::unique_lock lock(mutex_);
                // Chunks are taken in list order, and only while the next one lies
                // within the read-ahead: the oldest chunk libzip waits for always does.
                roomAhead_.wait(lock, [&] {
                    // Files deflated when they were checked are done already.
                    while (nextChunk_ < chunks_.size() && chunks_[nextChunk_].done) ++nextChunk_;
                    return stopping_ || failed_ || nextChunk_ == chunks_.size() ||
                           chunks_[nextChunk_].streamStart < windowStart_ + kReadAheadBytes;
                });
                if (stopping_ || failed_ || nextChunk_ == chunks_.size()) return;
                index = nextChunk_++;
            }
            Chunk& chunk = chunks_[index];
            Failure failure;
            if (!deflateChunk(chunk, deflater, input, failure)) {
                fail(std::move(failure));
                return;
            }
            {
                std::lock_guard lock(mutex_);
                chunk.done = true;
            }
            chunkDone_.notify_all();
        }
    } catch (const std::bad_alloc&) {
        fail({ZIP_ER_MEMORY, 0, {}});
    }
}

// Reads the chunk's part of its file (to the file's end for the last one)
// and deflates it. The file is opened anew without waiting and checked to be
// a regular file still, so that nothing put in its place can block the run.
bool Packer::deflateChunk(Chunk& chunk, ChunkDeflater& deflater, std::vector<unsigned char>& input,
                          Failure& failure) {
    const std::string& path = inputs_[chunk.entry].path;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        failure = {ZIP_ER_READ, errno, {}};
        return false;
    }
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        failure = {ZIP_ER_READ, errno, {}};
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        failure = {ZIP_ER_READ, 0, inQuotes(path) + " is no longer a regular file"};
        return false;
    }
    input.resize(static_cast<std::size_t>(chunk.length));
    std::uint64_t got = 0;
    for (;;) {
        if (got == input.size()) {
            if (!chunk.last) break;
            // Past the size the file was checked with: whatever it has more.
            input.resize(input.size() + std::max<std::size_t>(input.size(), 64 * 1024));
        }
        const ssize_t n =
            ::pread(fd, input.data() + got, input.size() - got, static_cast<off_t>(chunk.offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            failure = {ZIP_ER_READ, errno, {}};
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    if (got < chunk.length) {
        failure = {ZIP_ER_READ, 0, inQuotes(path) + " changed while it was packed"};
        return false;
    }
    input.resize(static_cast<std::size_t>(got));
    chunk.bytesRead = got;
    chunk.crc = libdeflate_crc32(0, input.data(), input.size());
    if (!deflater.deflate(input.data(), input.size(), chunk.last, chunk.deflated)) {
        failure = {ZIP_ER_INTERNAL, 0, "the deflated data of " + inQuotes(path) + " did not decode back"};
        return false;
    }
    return true;
}

// ------------------------------------------------------------ libzip's side

zip_source_t* Packer::source(zip_t* archive, std::size_t input) {
    return zip_source_function(archive, &Packer::callback, entries_[input].get());
}

zip_int64_t Packer::callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* entry = static_cast<EntrySource*>(state);
    try {
        return entry->packer->serve(*entry, data, length, command);
    } catch (const std::bad_alloc&) {
        zip_error_set(&entry->error, ZIP_ER_MEMORY, 0);
    } catch (...) {
        zip_error_set(&entry->error, ZIP_ER_INTERNAL, 0);
    }
    return -1;
}

zip_int64_t Packer::serve(EntrySource& entry, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    const PackInput& input = inputs_[entry.input];
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
    case ZIP_SOURCE_OPEN:
        entry.chunk = entry.firstChunk;
        entry.inChunk = 0;
        entry.finished = false;
        entry.crc = 0;
        entry.size = entry.deflatedSize = 0;
        return 0;
    case ZIP_SOURCE_READ: return read(entry, static_cast<unsigned char*>(data), length);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        zip_stat_t* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &entry.error);
        if (stat == nullptr) return -1;
        // Already deflated, so libzip copies the data as it is. CRC and
        // compressed size are known once the data has all been read, when
        // libzip asks again before it completes the entry's headers.
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_MTIME;
        stat->size = entry.finished ? entry.size : input.size;
        stat->comp_method = ZIP_CM_DEFLATE;
        stat->encryption_method = ZIP_EM_NONE;
        stat->mtime = input.mtime;
        if (entry.finished) {
            stat->valid |= ZIP_STAT_CRC | ZIP_STAT_COMP_SIZE;
            stat->crc = entry.crc;
            stat->comp_size = entry.deflatedSize;
        }
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_GET_FILE_ATTRIBUTES: {
        // As libzip's own file source gives them: a Unix file with its mode.
        auto* attributes = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, data, length, &entry.error);
        if (attributes == nullptr) return -1;
        attributes->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        attributes->host_system = ZIP_OPSYS_UNIX;
        attributes->external_file_attributes =
            (static_cast<zip_uint32_t>(input.mode) << 16) | ((input.mode & S_IWUSR) ? 0 : 1);
        return sizeof(zip_file_attributes_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_FREE: return 0;
    default: zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// Copies the entry's deflated chunks out as they are done, waiting for each;
// a chunk libzip has taken is freed and makes room for the workers.
zip_int64_t Packer::read(EntrySource& entry, unsigned char* data, zip_uint64_t length) {
    zip_uint64_t copied = 0;
    while (copied < length && entry.chunk < entry.endChunk) {
        Chunk& chunk = chunks_[entry.chunk];
        {
            std::unique_lock lock(mutex_);
            // libzip takes the files in list order; should it ever skip ahead, the
            // read-ahead follows, so that the chunk it waits for is always taken.
            if (chunk.streamStart > windowStart_) {
                windowStart_ = chunk.streamStart;
                roomAhead_.notify_all();
            }
            chunkDone_.wait(lock, [&] { return chunk.done || failed_ || stopping_; });
            if (failed_ || !chunk.done) {
                zip_error_set(&entry.error, failed_ ? failure_.zipError : ZIP_ER_INTERNAL,
                              failed_ ? failure_.systemError : 0);
                return -1;
            }
        }
        const std::size_t n = static_cast<std::size_t>(
            std::min<zip_uint64_t>(length - copied, chunk.deflated.size() - entry.inChunk));
        std::memcpy(data + copied, chunk.deflated.data() + entry.inChunk, n);
        copied += n;
        entry.inChunk += n;
        if (entry.inChunk == chunk.deflated.size()) {
            // Combined with nothing before it, a CRC is itself (the combination
            // is linear in the first CRC): most files are one piece.
            entry.crc = entry.chunk == entry.firstChunk
                            ? chunk.crc
                            : static_cast<std::uint32_t>(
                                  crc32_combine(entry.crc, chunk.crc, static_cast<z_off_t>(chunk.bytesRead)));
            entry.size += chunk.bytesRead;
            entry.deflatedSize += chunk.deflated.size();
            std::vector<unsigned char>().swap(chunk.deflated);
            {
                std::lock_guard lock(mutex_);
                windowStart_ = std::max(windowStart_, chunk.streamStart + chunk.length);
            }
            roomAhead_.notify_all();
            ++entry.chunk;
            entry.inChunk = 0;
        }
    }
    if (entry.chunk == entry.endChunk) entry.finished = true;
    return static_cast<zip_int64_t>(copied);
}

}  // namespace maxzip
