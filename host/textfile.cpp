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
#else
    std::string path = platform::toUtf8(fileName);
    // Opened without waiting and checked before anything is truncated or
    // written: a pipe, a device or a folder under the name is no text file,
    // and opening a pipe for writing would wait for a reader for ever.
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (append ? O_APPEND : 0);
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetLastError(ErrorCodeFromErrno(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(ErrorCodeFromErrno(S_ISDIR(st.st_mode) ? EISDIR : ENXIO));
        return false;
    }
    if ((!append && ::ftruncate(fd, 0) != 0) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        SetLastError(ErrorCodeFromErrno(errno));
        ::close(fd);
        return false;
    }
    file_ = ::fdopen(fd, append ? "ab" : "wb");
    if (!file_) {
        SetLastError(ErrorCodeFromErrno(errno));
        ::close(fd);
        return false;
    }
#endif
    // The writer's own blocks are the buffer: each goes to the file in one
    // write, without a second copy through the C library's buffer.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    crlf_ = lineEndMode == 0;
    buffer_.clear();
    buffer_.reserve(kBlock);
    return true;
}

void Writer::flushBuffer() {
    if (!file_ || buffer_.empty()) return;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) fail();
    buffer_.clear();
}

void Writer::fail() {
    if (!failed_) SetLastError(ErrorCodeFromErrno(errno));
    failed_ = true;
}

bool Writer::Flush() {
    if (!file_) return false;
    flushBuffer();
    if (std::fflush(file_) != 0) fail();
    return !failed_;
}

bool Writer::WriteUtf8(std::string_view text) {
    if (!file_) return false;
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
    if (!file_) return false;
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
    if (!file_) return !failed_;
    flushBuffer();
    if (std::fflush(file_) != 0) fail();
    if (std::ferror(file_)) fail();
    if (std::fclose(file_) != 0) fail();
    file_ = nullptr;
    return !failed_;
}

}  // namespace MaxSDK::Util::TextFile
