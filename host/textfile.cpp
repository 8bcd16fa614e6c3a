#include "host/textfile.h"

#include "platform/unicode.h"
#include "platform/winapi.h"

#include <cerrno>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace MaxSDK::Util::TextFile {

namespace {
constexpr size_t kBlock = 64 * 1024;
}

bool BaseTextWriter::Printf(const MCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::u16string text = FormatWide(format, args);
    va_end(args);
    return Write(text.c_str());
}

Writer::~Writer() { Close(); }

#ifdef _WIN32
bool Writer::IsFileOpen() const { return file_ != nullptr; }
#else
bool Writer::IsFileOpen() const { return fd_ >= 0; }

namespace {

// Opens a name where something already lies: without waiting, and checked
// before anything is truncated or written, since a pipe, a device or a
// folder under the name is no text file, and opening a pipe for writing
// would wait for a reader for ever. Only a file that holds something is
// truncated: on some file systems (ext4) truncating marks the file to be
// written out to the disk when it is closed, which an empty file need not
// pay. -1 with the last error set when it cannot be written to.
int openExisting(const std::string& path, bool append) {
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : 0);
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetLastError(ErrorCodeFromErrno(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ErrorCodeFromErrno(S_ISDIR(st.st_mode) ? EISDIR : ENXIO));
        return -1;
    }
    // The status flags set here are all there are to change: this drops
    // the no-waiting flag, which has no meaning on a regular file.
    if ((!append && st.st_size > 0 && ::ftruncate(fd, 0) != 0) ||
        ::fcntl(fd, F_SETFL, append ? O_APPEND : 0) != 0) {
        SetLastError(ErrorCodeFromErrno(errno));
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace
#endif

bool Writer::Open(const MCHAR* fileName, bool append, [[maybe_unused]] unsigned int encoding,
                  int lineEndMode) {
    Close();
    failed_ = false;
    if (!fileName || !*fileName) return false;
#ifdef _WIN32
    // The system's narrow file names are in the process's code page, not
    // UTF-8; a folder or a device under the name fails to open as a file,
    // and the failed open leaves its reason as the last error.
    file_ = ::_wfopen(reinterpret_cast<const wchar_t*>(fileName), append ? L"ab" : L"wb");
    if (!file_) return false;
    // The writer's own blocks are the buffer: each goes to the file in one
    // write, without a second copy through the C library's buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
#else
    const std::string path = platform::toUtf8(fileName);
    // Most files an export writes are new: a name that is free is made a
    // new regular file, which needs no check and no truncating. Whatever
    // already lies under the name (even a dangling link) is looked at first.
    const int fresh = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | (append ? O_APPEND : 0);
    fd_ = ::open(path.c_str(), fresh, 0666);
    if (fd_ < 0 && errno == EEXIST) fd_ = openExisting(path, append);
    else if (fd_ < 0) SetLastError(ErrorCodeFromErrno(errno));
    if (fd_ < 0) return false;
#endif
    crlf_ = lineEndMode == 0;
    buffer_.clear();
    buffer_.reserve(kBlock);
    return true;
}

void Writer::flushBuffer() {
    if (!IsFileOpen() || buffer_.empty()) return;
#ifdef _WIN32
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) fail();
#else
    for (size_t done = 0; done < buffer_.size();) {
        const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            fail();
            break;
        }
        done += size_t(n);
    }
#endif
    buffer_.clear();
}

void Writer::fail() {
    if (!failed_) SetLastError(ErrorCodeFromErrno(errno));
    failed_ = true;
}

bool Writer::Flush() {
    if (!IsFileOpen()) return false;
    flushBuffer();
#ifdef _WIN32
    if (std::fflush(file_) != 0) fail();
#endif
    return !failed_;
}

bool Writer::WriteUtf8(std::string_view text) {
    if (!IsFileOpen()) return false;
    if (crlf_) {
        for (char c : text) {
            if (c == '\n') buffer_.push_back('\r');
            buffer_.push_back(c);
        }
    } else {
        buffer_.append(text);
    }
    if (buffer_.size() >= kBlock) flushBuffer();
    return !failed_;
}

bool Writer::Write(const MCHAR* text) {
    if (!IsFileOpen()) return false;
    if (!text) return true;
    // ASCII goes straight into the buffer; anything else through the converter.
    const MCHAR* p = text;
    while (*p && *p < 0x80) ++p;
    if (!*p) {
        size_t n = size_t(p - text);
        if (!crlf_) {
            size_t at = buffer_.size();
            buffer_.resize(at + n);
            for (size_t i = 0; i < n; ++i) buffer_[at + i] = char(text[i]);
            if (buffer_.size() >= kBlock) flushBuffer();
            return !failed_;
        }
    }
    return WriteUtf8(platform::toUtf8(text));
}

bool Writer::Close() {
    if (!IsFileOpen()) return !failed_;
    flushBuffer();
#ifdef _WIN32
    if (std::fflush(file_) != 0) fail();
    if (std::ferror(file_)) fail();
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
#else
    if (::close(fd_) != 0) fail();
    fd_ = -1;
#endif
    // The block goes back where it was taken: a writer closed on one thread
    // and destroyed on another would otherwise hand it across.
    std::string().swap(buffer_);
    return !failed_;
}

}  // namespace MaxSDK::Util::TextFile
