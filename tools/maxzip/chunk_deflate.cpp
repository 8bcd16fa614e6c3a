#include "tools/maxzip/chunk_deflate.h"

#include <libdeflate.h>

#include <cstdint>
#include <cstring>
#include <new>

namespace maxzip {

ChunkDeflater::ChunkDeflater(int level) : compressor_(libdeflate_alloc_compressor(level)) {
    if (compressor_ == nullptr) throw std::bad_alloc();
    // A raw stream (no zlib header), with the full 32 KiB window.
    if (inflateInit2(&inflater_, -15) != Z_OK) {
        libdeflate_free_compressor(compressor_);
        throw std::bad_alloc();
    }
    if (deflateInit2(&smallDeflater_, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        inflateEnd(&inflater_);
        libdeflate_free_compressor(compressor_);
        throw std::bad_alloc();
    }
}

ChunkDeflater::~ChunkDeflater() {
    deflateEnd(&smallDeflater_);
    inflateEnd(&inflater_);
    libdeflate_free_compressor(compressor_);
}

// A whole stream of the same data by zlib at level 9, taken when shorter.
void ChunkDeflater::keepSmallerZlibStream(const unsigned char* data, std::size_t size,
                                          std::vector<unsigned char>& out) {
    if (deflateReset(&smallDeflater_) != Z_OK) return;
    unsigned char stream[2 * kSmallPieceBytes + 64];  // deflateBound of a small piece fits
    smallDeflater_.next_in = const_cast<unsigned char*>(data);
    smallDeflater_.avail_in = static_cast<uInt>(size);
    smallDeflater_.next_out = stream;
    smallDeflater_.avail_out = sizeof stream;
    if (::deflate(&smallDeflater_, Z_FINISH) != Z_STREAM_END) return;
    if (smallDeflater_.total_out < out.size()) out.assign(stream, stream + smallDeflater_.total_out);
}

bool ChunkDeflater::deflate(const unsigned char* data, std::size_t size, bool last,
                            std::vector<unsigned char>& out) {
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor_, size);
    out.resize(bound + 8);
    const std::size_t written = libdeflate_deflate_compress(compressor_, data, size, out.data(), bound);
    if (written == 0) return false;  // cannot happen with the bound's room
    out.resize(written);
    if (last) {
        if (size < kSmallPieceBytes) keepSmallerZlibStream(data, size, out);
        return true;
    }

    // Decode block by block: at each block boundary zlib reports how many bits
    // of the last byte it took are still unused, so the boundary's exact bit
    // position is known. The last boundary before the end is where the final
    // block begins; its first bit is the final-block flag.
    if (inflateReset(&inflater_) != Z_OK) return false;
    decoded_.resize(size + 1);  // one byte more than expected shows an overrun
    inflater_.next_in = out.data();
    inflater_.avail_in = static_cast<uInt>(written);
    inflater_.next_out = decoded_.data();
    inflater_.avail_out = static_cast<uInt>(decoded_.size());
    std::uint64_t finalBlockStart = 0;  // bit position; the first block starts at 0
    std::uint64_t end = 0;
    for (;;) {
        const int status = inflate(&inflater_, Z_BLOCK);
        if (status != Z_OK) return false;  // the end comes as a block boundary first
        if (inflater_.data_type & 128) {
            const std::uint64_t position = std::uint64_t(inflater_.total_in) * 8 - (inflater_.data_type & 7);
            if (inflater_.data_type & 64) {
                end = position;  // just after the final block
                break;
            }
            finalBlockStart = position;
        }
    }
    if (inflater_.total_out != size || std::memcmp(decoded_.data(), data, size) != 0) return false;
    if (end > std::uint64_t(written) * 8 || ((out[finalBlockStart / 8] >> (finalBlockStart % 8)) & 1) == 0)
        return false;

    out[finalBlockStart / 8] &= static_cast<unsigned char>(~(1u << (finalBlockStart % 8)));
    // An empty stored block: a header of three zero bits (not final, stored),
    // zero bits to the byte boundary, then LEN 0 and NLEN 0xFFFF.
    const std::size_t headerEnd = static_cast<std::size_t>((end + 3 + 7) / 8);
    out.resize(headerEnd, 0);
    out[end / 8] &= static_cast<unsigned char>((1u << (end % 8)) - 1);
    for (std::size_t i = static_cast<std::size_t>(end / 8) + 1; i < headerEnd; ++i) out[i] = 0;
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

}  // namespace maxzip
