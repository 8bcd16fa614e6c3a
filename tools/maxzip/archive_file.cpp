/*
 * Answers libzip's source commands for an archive that is only written, never read. Commands
 * arrive at callback(), which passes them to serve(), and that hands the writing ones to
 * beginWrite(), write(), commit() and rollback(). Bytes collect in a buffer that covers the file
 * from bufferStart_ on, while position_ follows libzip's seeks without touching the file. A write
 * or commit is refused unless a begun write has opened the temporary file. OUTPUT is replaced only
 * by the rename that ends a commit.
 */
#include "tools/maxzip/archive_file.h"

#ifndef _WIN32

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

namespace maxzip {

ArchiveFile::ArchiveFile(std::string output) : output_(std::move(output)) { zip_error_init(&error_); }

// After a successful commit the rollback finds no descriptor and no temporary name, so the
// finished archive is left alone.
ArchiveFile::~ArchiveFile() {
    rollback();
    zip_error_fini(&error_);
}

zip_source_t* ArchiveFile::source(zip_error_t* error) {
    return zip_source_function_create(&ArchiveFile::callback, this, error);
}

// libzip is C code and no exception may pass through it, so a failed allocation, as when the
// buffer grows, becomes ZIP_ER_MEMORY and -1.
zip_int64_t ArchiveFile::callback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* file = static_cast<ArchiveFile*>(state);
    try {
        return file->serve(data, length, command);
    } catch (const std::bad_alloc&) {
        zip_error_set(&file->error_, ZIP_ER_MEMORY, 0);
    }
    return -1;
}

// A failing command leaves its reason in error_ and returns -1; libzip then fetches the reason
// with ZIP_SOURCE_ERROR.
zip_int64_t ArchiveFile::serve(void* data, zip_uint64_t length, zip_source_cmd_t command) {
    switch (command) {
    case ZIP_SOURCE_SUPPORTS:
        // The argument list is variadic and -1 ends it.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE,
            ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
            ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT:
        // The archive is always made anew (its earlier contents are replaced
        // whole), so libzip is told there is none to read, and reads nothing.
        zip_error_set(&error_, ZIP_ER_READ, ENOENT);
        return -1;
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_READ: return 0;  // nothing to read: see ZIP_SOURCE_STAT
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL: return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_BEGIN_WRITE: return beginWrite() ? 0 : -1;
    case ZIP_SOURCE_WRITE:
        return write(static_cast<const unsigned char*>(data), static_cast<std::size_t>(length))
                   ? static_cast<zip_int64_t>(length)
                   : -1;
    case ZIP_SOURCE_SEEK_WRITE: {
        // Works out the target from the start, the current position or end_, as the request says,
        // and refuses one outside 0 to end_. Only position_ changes; the next write deals with the
        // buffer.
        const zip_int64_t target = zip_source_seek_compute_offset(position_, end_, data, length, &error_);
        if (target < 0) return -1;
        position_ = static_cast<std::uint64_t>(target);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(position_);
    case ZIP_SOURCE_COMMIT_WRITE: return commit() ? 0 : -1;
    case ZIP_SOURCE_ROLLBACK_WRITE: rollback(); return 0;
    case ZIP_SOURCE_REMOVE:
        // A file that is already absent counts as removed.
        if (::unlink(output_.c_str()) != 0 && errno != ENOENT) {
            zip_error_set(&error_, ZIP_ER_REMOVE, errno);
            return -1;
        }
        return 0;
    default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

// As libzip's file source does: OUTPUT.XXXXXX beside OUTPUT, never an
// existing file, with OUTPUT's mode when OUTPUT exists (else what the umask
// leaves of rw for all).
bool ArchiveFile::beginWrite() {
    // Drops whatever an earlier, uncommitted write left behind.
    rollback();
    struct stat existing {};
    const bool replaces = ::stat(output_.c_str(), &existing) == 0;
    static const char kLetters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device random;
    // The array holds 62 characters and a terminating zero, 63 in all, and the bounds are
    // inclusive, so the indices run from 0 to 61.
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    for (;;) {
        std::string name = output_ + ".";
        for (int i = 0; i < 6; ++i) name += kLetters[pick(random)];
        fd_ = ::open(name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC,
                     replaces ? existing.st_mode & 07777 : 0666);
        if (fd_ >= 0) {
            temporary_ = std::move(name);
            break;
        }
        // A name already taken leads to another random one; any other error would only repeat, so
        // it ends the attempt.
        if (errno != EEXIST) {
            zip_error_set(&error_, ZIP_ER_TMPOPEN, errno);
            return false;
        }
    }
    // open honours the umask; an archive that replaces another keeps its mode.
    if (replaces) (void)::fchmod(fd_, existing.st_mode & 07777);
    buffer_.clear();
    // Before a write the buffer holds less than a block, so a piece of up to 64 KiB fits without
    // reallocation.
    buffer_.reserve(kArchiveBlockBytes + (64u << 10));
    bufferStart_ = position_ = end_ = 0;
    return true;
}

bool ArchiveFile::write(const unsigned char* data, std::size_t length) {
    if (fd_ < 0) {
        zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
        return false;
    }
    // A write outside the buffered bytes (a seek back past them, for a
    // member larger than a block) writes those out and starts the buffer anew.
    if (position_ < bufferStart_ || position_ > bufferStart_ + buffer_.size()) {
        if (!flush()) return false;
        bufferStart_ = position_;
    }
    // Splits the data at the buffer's end. With 100 bytes buffered from offset 0 and position_ at
    // 30, a write of 80 overwrites 70 bytes and appends 10; a patch wholly inside appends none.
    const std::size_t at = static_cast<std::size_t>(position_ - bufferStart_);
    const std::size_t overwritten = std::min(length, buffer_.size() - at);
    std::memcpy(buffer_.data() + at, data, overwritten);
    buffer_.insert(buffer_.end(), data + overwritten, data + length);
    position_ += length;
    // A patch further back must not shorten the archive, hence the maximum.
    end_ = std::max(end_, position_);
    // A full block leaves only when the write ended at the buffer's end, that is, while appending.
    if (buffer_.size() >= kArchiveBlockBytes && position_ == bufferStart_ + buffer_.size()) {
        if (!flush()) return false;
        bufferStart_ = position_;
    }
    return true;
}

// pwrite names its own offset, so the descriptor's file position plays no part. Short writes are
// continued from where they stopped, and on failure the buffer and bufferStart_ stay as they were.
bool ArchiveFile::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t n = ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                   static_cast<off_t>(bufferStart_ + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            zip_error_set(&error_, ZIP_ER_WRITE, errno);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    bufferStart_ += buffer_.size();
    buffer_.clear();
    return true;
}

// The order matters: the bytes are written and the file closed before the rename, so OUTPUT never
// names a half-written archive. On failure temporary_ keeps its name, by which rollback() removes
// the file.
bool ArchiveFile::commit() {
    if (fd_ < 0) {
        zip_error_set(&error_, ZIP_ER_INTERNAL, 0);
        return false;
    }
    if (!flush()) return false;
    const int fd = fd_;
    // Cleared before the close, so that a later rollback cannot close the same number again, which
    // might by then belong to another file.
    fd_ = -1;
    // Some file systems report a failed write only here, so the result decides whether the rename
    // may follow.
    if (::close(fd) != 0) {
        zip_error_set(&error_, ZIP_ER_WRITE, errno);
        return false;
    }
    if (std::rename(temporary_.c_str(), output_.c_str()) != 0) {
        zip_error_set(&error_, ZIP_ER_RENAME, errno);
        return false;
    }
    temporary_.clear();
    return true;
}

// May be called at any time and repeatedly: each step is skipped or harmless when there is nothing
// to undo.
void ArchiveFile::rollback() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<unsigned char>().swap(buffer_);
}

}  // namespace maxzip

#endif
