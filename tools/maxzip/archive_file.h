// The file libzip writes the archive into, as libzip's own file source
// writes it (a temporary file beside OUTPUT, created with a random suffix,
// given OUTPUT's mode when it exists, renamed over OUTPUT once complete and
// removed on failure), but with the end of the archive kept in memory.
// libzip writes each member's local header, its data, then seeks back to
// complete the header and forward again; through a C stream each member cost
// a flush, two seeks and small writes on the one thread that writes. Here
// the seek back lands in the buffered part and patches memory, and the file
// is written in large blocks. libzip still writes every zip structure.
#pragma once

#ifndef _WIN32

#include <zip.h>

#include <cstdint>
#include <string>
#include <vector>

namespace maxzip {

// The blocks the archive is written out in.
constexpr std::size_t kArchiveBlockBytes = 1u << 20;

class ArchiveFile {
public:
    explicit ArchiveFile(std::string output);
    ~ArchiveFile();  // removes the temporary file if the archive was not committed
    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // A zip source for zip_open_from_source; it refers to this object, which
    // must outlive the archive. nullptr when libzip cannot make one.
    zip_source_t* source(zip_error_t* error);

private:
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command);
    zip_int64_t serve(void* data, zip_uint64_t length, zip_source_cmd_t command);
    bool beginWrite();
    bool write(const unsigned char* data, std::size_t length);
    bool flush();
    bool commit();
    void rollback();

    std::string output_;
    std::string temporary_;  // the file being written, empty when there is none
    int fd_ = -1;
    zip_error_t error_{};
    std::vector<unsigned char> buffer_;  // the bytes from bufferStart_ on, not yet written out
    std::uint64_t bufferStart_ = 0;
    std::uint64_t position_ = 0;  // where libzip writes next
    std::uint64_t end_ = 0;       // the archive's length so far
};

}  // namespace maxzip

#endif
