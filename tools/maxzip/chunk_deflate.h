// Deflating one piece of a file so that the pieces of the file, deflated
// apart (on several cores), join byte for byte into one deflate stream.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <vector>

struct libdeflate_compressor;

namespace maxzip {

// libdeflate's level: the fastest whose archives of exported scenes are no
// larger than zlib's level 9 (docs/maxzip.md has the measurements).
constexpr int kDeflateLevel = 5;
// Below this size zlib's level 9 can do better than libdeflate (by a few
// bytes, on the small files of scenes of many objects): a piece that small
// is deflated both ways and the smaller stream kept.
constexpr std::size_t kSmallPieceBytes = 2048;

class ChunkDeflater {
public:
    explicit ChunkDeflater(int level = kDeflateLevel);
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    // Replaces out with the raw deflate stream of data. With last set it is a
    // whole stream (for a small piece the smaller of libdeflate's and zlib's). Without, it is the head of
    // one: its final block is marked as not final and it ends on a byte boundary with an empty stored block,
    // as zlib's Z_SYNC_FLUSH leaves it, so that the stream of the next piece
    // can follow it directly. To find where its last block begins and ends,
    // the stream is decoded again, and it must give back data exactly.
    // Throws std::bad_alloc; returns false only if that check fails.
    bool deflate(const unsigned char* data, std::size_t size, bool last, std::vector<unsigned char>& out);

private:
    void keepSmallerZlibStream(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out);

    libdeflate_compressor* compressor_;
    z_stream inflater_{};
    z_stream smallDeflater_{};
    std::vector<unsigned char> decoded_;
};

}  // namespace maxzip
