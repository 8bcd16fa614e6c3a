#include "host/textfile.h"

#include "platform/unicode.h"

#include <cerrno>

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

bool Writer::Open(const MCHAR* fileName, bool append, unsigned int encoding, int lineEndMode) {
    Close();
    failed_ = false;
    if (!fileName || !*fileName) return false;
#ifdef _WIN32
    // The system's narrow file names are in the process's code page, not UTF-8.
    file_ = ::_wfopen(reinterpret_cast<const wchar_t*>(fileName), append ? L"ab" : L"wb");
#else
    std::string path = platform::toUtf8(fileName);
    file_ = std::fopen(path.c_str(), append ? "ab" : "wb");
#endif
    if (!file_) return false;
    crlf_ = lineEndMode == 0;
    buffer_.clear();
    buffer_.reserve(kBlock);
    return true;
}

void Writer::flushBuffer() {
    if (!file_ || buffer_.empty()) return;
    if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) failed_ = true;
    buffer_.clear();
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
    if (std::fflush(file_) != 0) failed_ = true;
    if (std::ferror(file_)) failed_ = true;
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

}  // namespace MaxSDK::Util::TextFile
