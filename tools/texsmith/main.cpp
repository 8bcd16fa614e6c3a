// texsmith: converts every TGA image of the current folder into a PNG image.
//
//   texsmith.exe *.tga *.png
//
// The two patterns arrive unexpanded (no shell runs in between); they are the
// only conversion this tool offers. Each file whose name ends in ".tga", in any
// mix of cases, becomes a file of the same base name ending in ".png", written
// under a temporary name and renamed into place once complete. A file that
// cannot be converted is reported by name and the others are still converted.
#include "tools/texsmith/tga.h"
#include "tools/tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include "platform/win32/lean.h"

#include <windows.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: texsmith.exe *.tga *.png\n"
    "\n"
    "Converts every file of the current folder whose name ends in .tga (any case)\n"
    "into a PNG file of the same base name ending in .png; the TGA files stay.\n"
    "Reads uncompressed and run-length encoded TGA images: true colour (15, 16,\n"
    "24 and 32 bits), grey (8 bits, 16 with alpha) and colour-mapped (8-bit\n"
    "indexes), with either origin. The two patterns must be given exactly so.\n"
    "Exits with 1 when a file could not be converted, after converting the rest.\n"
    "\n"
    "  --help   shows this text\n";

using texsmith::decodeTga;
using texsmith::encodePng;
using texsmith::Image;
using texsmith::Problem;

// Which files the pattern *.tga hands this tool: the exporter's system
// matches wildcards without regard to case, so every spelling of ".tga" is
// converted ("leaf.Tga" as well as "wood.tga"), also those the exporter
// itself does not mark for conversion.
bool matchesTgaPattern(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
    return tail == ".tga";
}

// Writes beside the target and renames over it, so that the target is either
// the complete new file or whatever was there before.
Problem writeAtomically(const std::string& target, const std::vector<unsigned char>& bytes) {
    std::string temporary = "." + target + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return "cannot create a temporary file beside " + target + ": " + std::strerror(errno);

    auto abandon = [&](const std::string& what) {
        Problem problem = what + ": " + std::strerror(errno);
        if (fd >= 0) close(fd);
        unlink(temporary.c_str());
        return problem;
    };
#ifndef _WIN32
    // mkstemp makes the file private; the PNG should get the usual permissions.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0) return abandon("cannot set permissions of " + temporary);
#endif
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return abandon("cannot write " + temporary);
        }
        done += static_cast<std::size_t>(written);
    }
    const int closing = fd;
    fd = -1;
    if (close(closing) != 0) return abandon("cannot write " + temporary);
#ifdef _WIN32
    // Windows' rename never replaces a file; the system's move does when asked.
    if (!MoveFileExA(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        errno = EACCES;
        return abandon("cannot replace " + target);
    }
#else
    if (rename(temporary.c_str(), target.c_str()) != 0) return abandon("cannot replace " + target);
#endif
    return {};
}

Problem readWhole(const std::string& name, std::vector<unsigned char>& data) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::string("cannot open: ") + std::strerror(errno);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) return "cannot read";
    return {};
}

Problem convert(const std::string& tgaName, const std::string& pngName) {
    std::vector<unsigned char> data;
    if (Problem problem = readWhole(tgaName, data); !problem.empty()) return problem;
    Image image;
    if (Problem problem = decodeTga(data, image); !problem.empty()) return problem;
    std::vector<unsigned char> png;
    if (Problem problem = encodePng(image, png); !problem.empty()) return problem;
    return writeAtomically(pngName, png);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = tools::arguments(argc, argv);
    if (tools::asksForHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (args.size() != 2 || args[0] != "*.tga" || args[1] != "*.png") {
        std::fputs("texsmith: expected the two arguments *.tga *.png (see --help)\n", stderr);
        return kExitUsage;
    }

    // Target name -> the TGA files that would become it, in name order.
    std::map<std::string, std::vector<std::string>> sourcesByTarget;
    std::error_code error;
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!matchesTgaPattern(name) || !it->is_regular_file(typeError)) continue;
        sourcesByTarget[name.substr(0, name.size() - 4) + ".png"].push_back(name);
    }
    if (error) {
        std::fprintf(stderr, "texsmith: cannot list the current folder: %s\n", error.message().c_str());
        return kExitFailure;
    }

    int status = 0;
    for (const auto& [target, sources] : sourcesByTarget) {
        if (sources.size() > 1) {
            // Names that differ only in the case of the extension: converting both
            // would silently keep only the last.
            std::string names;
            for (const std::string& source : sources) names += (names.empty() ? "" : ", ") + source;
            std::fprintf(stderr, "texsmith: %s: would all become %s; none converted\n", names.c_str(),
                         target.c_str());
            status = kExitFailure;
            continue;
        }
        if (Problem problem = convert(sources.front(), target); !problem.empty()) {
            std::fprintf(stderr, "texsmith: %s: %s\n", sources.front().c_str(), problem.c_str());
            status = kExitFailure;
        }
    }
    return status;
}
