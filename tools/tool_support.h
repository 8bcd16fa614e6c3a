// What the outside tools share: how they quote names in their messages, how
// they close the files they open, and how they are asked for their usage.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace tools {

// A name as the tools' messages show it: between single quotes, so that a
// name with spaces or an empty name still reads as one.
inline std::string inQuotes(const std::string& text) { return "'" + text + "'"; }

// Closes a file descriptor on every way out of the scope that opened it.
struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

// The program's arguments after its name.
inline std::vector<std::string> arguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

// True when the only argument asks for the usage text, in the spellings the
// tools' users bring from other systems.
inline bool asksForHelp(const std::vector<std::string>& args) {
    return args.size() == 1 && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?");
}

}  // namespace tools
