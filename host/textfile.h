// The host's text-file writer.
//
// It always writes UTF-8. The encoding argument names the code page (65001
// for UTF-8) in its low 16 bits; the flag 0x20000000 in it asks for no
// byte-order mark, and without the flag the writer does not write one either
// (UTF-8 readers here do not expect one). Line-end mode 1 keeps each line feed
// as a single line feed, the form every tool on this platform reads; mode 0
// writes carriage return and line feed. Output is buffered in 64 KiB blocks;
// a write or flush that fails makes the writer fail, and Close reports it, so
// a disk that fills up part-way is never taken for a written file.
#pragma once

#include "host/strclass.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace MaxSDK::Util::TextFile {

constexpr unsigned int CODEPAGE_UTF8 = 65001;
constexpr unsigned int FLAG_NO_BOM = 0x20000000;
// The encoding of every file an export writes.
constexpr unsigned int UTF8_NO_BOM = CODEPAGE_UTF8 | FLAG_NO_BOM;

class BaseTextWriter {
public:
    virtual ~BaseTextWriter() = default;
    virtual bool Write(const MCHAR* text) = 0;
    bool Printf(const MCHAR* format, ...);
};

class Writer : public BaseTextWriter {
public:
    Writer() = default;
    ~Writer() override;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Opens (creating or truncating, or appending) the file. False when it
    // cannot be opened or is no regular file (a folder, a pipe, a device);
    // the system's last error then says why.
    bool Open(const MCHAR* fileName, bool append = false, unsigned int encoding = UTF8_NO_BOM,
              int lineEndMode = 1);
    bool IsFileOpen() const;
    bool Write(const MCHAR* text) override;
    // Text that is already UTF-8 (ASCII numbers on hot paths) goes in as is.
    bool WriteUtf8(std::string_view text);
    // Hands everything written so far to the file; false when anything
    // written since Open was lost.
    bool Flush();
    // Flushes and closes; false when anything written since Open was lost.
    bool Close();
    bool Failed() const { return failed_; }

private:
    void flushBuffer();
    void fail();  // remembers the first failure and the system's reason

#ifdef _WIN32
    std::FILE* file_ = nullptr;
#else
    // Written with plain write calls: the blocks are the only buffer, and
    // no C stream has to be set up (and asked about the descriptor) per file.
    int fd_ = -1;
#endif
    std::string buffer_;
    bool crlf_ = false;
    bool failed_ = false;
};

}  // namespace MaxSDK::Util::TextFile
