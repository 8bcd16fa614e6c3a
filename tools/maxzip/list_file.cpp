#include "tools/maxzip/list_file.h"

#include "tools/tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace maxzip {

using tools::FileCloser;
using tools::inQuotes;

std::vector<std::string> parseListText(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Blank lines (a trailing line end, a stray empty line) name no file.
        if (!line.empty()) lines.emplace_back(line);
    }
    return lines;
}

std::optional<std::vector<std::string>> readListFile(const std::string& path, std::string& error) {
    const std::string what = "cannot read list file " + inQuotes(path) + ": ";
    // Opened without waiting, so that a FIFO cannot block the open; checked to
    // be a regular file before anything is read from it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        // Windows does not open a folder as a file at all; it says only that
        // access was denied.
        struct stat entry {};
        if (::stat(path.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) error = what + "it is a folder";
        else error = what + std::strerror(openError);
        return std::nullopt;
    }
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        error = what + std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(info.st_mode)) {
        error = what + "it is a folder";
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        error = what + "not a regular file";
        return std::nullopt;
    }
    const std::string tooLarge = what + "larger than " + std::to_string(kMaxListFileBytes >> 20) + " MiB";
    if (static_cast<std::size_t>(info.st_size) > kMaxListFileBytes) {
        error = tooLarge;
        return std::nullopt;
    }
    // Read to the end, whatever the size said (files under /proc say 0), but
    // never past the limit.
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = what + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0) break;
        if (text.size() + static_cast<std::size_t>(got) > kMaxListFileBytes) {
            error = tooLarge;
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return parseListText(text);
}

}  // namespace maxzip
