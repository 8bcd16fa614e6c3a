// Reading maxzip's list file: one path per line. Kept apart from the rest of
// the tool (standard library and POSIX only) so that a fuzz target can call
// both functions directly.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace maxzip {

// The longest list file read, as large as a scene file may be: an export of
// 100,000 objects lists its 200,001 files by their full paths in some 20 MB.
constexpr std::size_t kMaxListFileBytes = 256u << 20;

// The paths a list text names: UTF-8, one path per line, LF or CRLF, a leading
// byte-order mark ignored, blank lines skipped. Any bytes are accepted.
std::vector<std::string> parseListText(std::string_view text);

// Reads and parses the list file at path. A path that is not a regular file
// (a folder, a FIFO, a device), a file larger than kMaxListFileBytes or a
// read error gives nullopt and a one-line reason in error, such as
// "cannot read list file 'x': not a regular file". Never blocks on a FIFO.
std::optional<std::vector<std::string>> readListFile(const std::string& path, std::string& error);

}  // namespace maxzip
