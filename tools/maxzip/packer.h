// The listed files deflated on all cores, handed to libzip already
// compressed: every file is cut into pieces of kChunkBytes that worker
// threads read and deflate in list order, each into a stream that joins the
// next one's (chunk_deflate.h), while libzip, writing the archive in list
// order, takes each file's pieces through a zip source of its own as they
// are done. libzip copies such data as it is (its stat says deflate), so
// libzip still writes every zip structure.
#pragma once

#include <zip.h>

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace maxzip {

// The size of the pieces a file is deflated in: large enough that a piece
// deflated without the one before it compresses as well as a whole file
// (within 0.05%), small enough to keep every core busy.
constexpr std::uint64_t kChunkBytes = 1u << 20;
// How far the workers may read ahead of what libzip has written, in bytes
// of listed files, which bounds the memory the deflated pieces take.
constexpr std::uint64_t kReadAheadBytes = 256u << 20;

// A listed file up to this size is read and deflated while it is open for
// its check (DeflatedFile), so that it is opened once: on a scene of many
// objects, opening, looking at and closing the files was most of the run.
constexpr std::uint64_t kReadWhenCheckedBytes = 64u << 10;

// The most worker threads that deflate at once.
constexpr unsigned kMaxWorkers = 32;

// A small file read and deflated while it was checked, so that it is opened
// once: its whole stream (ChunkDeflater with last set), the CRC-32 of the
// bytes read and their number.
struct DeflatedFile {
    std::vector<unsigned char> stream;
    std::uint32_t crc = 0;
    std::uint64_t bytesRead = 0;
};

struct PackInput {
    std::string path;
    std::uint64_t size = 0;  // as the file was checked; the file is read to its end
    mode_t mode = 0;
    std::time_t mtime = 0;
    std::optional<DeflatedFile> deflated;  // when set, the file is not read again
};

class Packer {
public:
    // Threads: how many workers deflate at once (at most kMaxWorkers, no more
    // than there are pieces left to deflate, none when every file came
    // deflated).
    Packer(std::vector<PackInput> inputs, unsigned threads);
    ~Packer();  // stops the workers and waits for them
    Packer(const Packer&) = delete;
    Packer& operator=(const Packer&) = delete;

    // A zip source that gives libzip the deflated data of input i, with its
    // CRC-32 and sizes once it has all been read; nullptr when libzip cannot
    // make one (the archive's error says why).
    zip_source_t* source(zip_t* archive, std::size_t input);

    // The path of input i, as given.
    const std::string& path(std::size_t input) const { return inputs_[input].path; }

    // Starts the workers; call once the sources are added to the archive.
    void start();

    // After a failed run: a reason for the failure of a listed file that libzip
    // cannot put into words ("'x' changed while it was packed"), else empty.
    std::string failureReason() const;

    // The number of processors this process may run on.
    static unsigned availableProcessors();

private:
    struct Chunk;
    struct EntrySource;
    struct Failure {
        int zipError = ZIP_ER_OK;
        int systemError = 0;
        std::string reason;  // said in words when not empty
    };

    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t serve(EntrySource& entry, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t read(EntrySource& entry, unsigned char* data, zip_uint64_t length);
    void work();
    bool deflateChunk(Chunk& chunk, class ChunkDeflater& deflater, std::vector<unsigned char>& input,
                      Failure& failure);
    void fail(Failure failure);
    void stop();

    std::vector<PackInput> inputs_;
    std::vector<Chunk> chunks_;
    std::vector<std::unique_ptr<EntrySource>> entries_;
    unsigned threadCount_;
    std::vector<std::thread> threads_;

    mutable std::mutex mutex_;
    std::condition_variable chunkDone_;  // a chunk is done, or the run failed
    std::condition_variable roomAhead_;  // libzip took a chunk, or the run stops
    std::size_t nextChunk_ = 0;          // the next chunk a worker takes
    std::uint64_t windowStart_ = 0;      // where the oldest chunk libzip has not taken starts
    bool stopping_ = false;
    bool failed_ = false;
    Failure failure_;
};

}  // namespace maxzip
