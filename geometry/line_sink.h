// Collects the ASCII lines of a geometry file and hands them to the host's
// text writer (or appends them to a text in memory, for a block formatted
// apart from the file) in large blocks, so that the hot loops neither
// allocate nor call into the writer once per line.
#pragma once

#include "host/textfile.h"

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

class LineSink {
public:
    explicit LineSink(MaxSDK::Util::TextFile::Writer& out) : file_(&out) {}
    explicit LineSink(std::string& out) : text_(&out) {}
    ~LineSink() { flush(); }
    LineSink(const LineSink&) = delete;
    LineSink& operator=(const LineSink&) = delete;

    // Room for at least n more characters, written at the returned pointer
    // and committed with commit(end).
    char* room(size_t n) {
        if (used_ + n > sizeof buffer_) flush();
        return buffer_ + used_;
    }
    void commit(const char* end) { used_ = size_t(end - buffer_); }

    void append(std::string_view text) {
        if (text.size() > sizeof buffer_) {  // a long name, or lines formatted apart, go on their own
            flush();
            put(text);
            return;
        }
        char* p = room(text.size());
        std::memcpy(p, text.data(), text.size());
        commit(p + text.size());
    }
    void flush() {
        if (used_) put(std::string_view(buffer_, used_));
        used_ = 0;
    }

    static char* putInt(char* p, long long value) { return std::to_chars(p, p + 24, value).ptr; }

private:
    void put(std::string_view text) {
        if (file_) file_->WriteUtf8(text);
        else text_->append(text);
    }

    MaxSDK::Util::TextFile::Writer* file_ = nullptr;
    std::string* text_ = nullptr;
    size_t used_ = 0;
    char buffer_[32 * 1024];
};
