// qvxcheck: checks an exported package and sums it up; writes its design as
// binary glTF on request.
//
//   qvxcheck [--json] [--gltf OUT.glb] PACKAGE
//
// Exit status 0 when the package is valid (and the glTF written), 1 when it
// has problems (each told on a line of its own) or its design cannot be
// carried by glTF, 2 for bad usage and for a package or glTF file that
// cannot be read or written at all.
#include "tools/qvxcheck/checker.h"
#include "tools/qvxcheck/gltf_writer.h"
#include "tools/qvxcheck/report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;

constexpr int kExitValid = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

const char kVersion[] = QVX_VERSION;

const char kUsage[] =
    "usage: qvxcheck [--json] [--gltf OUT.glb] PACKAGE\n"
    "\n"
    "Checks a .qvx package: a zip archive, or (for an export made without an\n"
    "archiver) the content description with its data/ folder beside it. Prints a\n"
    "summary (templates, instances, components, geometries, triangles, textures,\n"
    "the design's world bounding box in metres) and each problem on a line.\n"
    "\n"
    "  --json           prints the same as one JSON document\n"
    "  --gltf OUT.glb   also writes the design of a valid package as one binary\n"
    "                   glTF file (y up, one mesh per geometry file)\n"
    "  -h, --help       shows this text\n"
    "  --version        shows the program's version\n"
    "\n"
    "Exit status: 0 valid, 1 problems, 2 bad usage or a file that cannot be\n"
    "read or written.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "qvxcheck: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

int fileError(const std::string& message) {
    std::fprintf(stderr, "qvxcheck: %s\n", message.c_str());
    return kExitUsage;
}

// The glTF file is written under a temporary name beside its place and
// renamed into it when whole, so that a failure leaves no half file and
// keeps a file that was there.
class PendingFile {
public:
    // target: where the file goes; shown: its name in messages.
    PendingFile(const std::string& target, const std::string& shown) : target_(target), shown_(shown) {}
    ~PendingFile() { discard(); }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // False, with error set, when nothing can be created there.
    bool create(std::string& error) {
        std::string pattern = target_ + ".partXXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0) {
            error = "cannot write " + shown_ + ": " + std::strerror(errno);
            return false;
        }
        temporary_ = pattern;
        return true;
    }

    bool commit(const std::string& bytes, std::string& error) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            ssize_t written = ::write(fd_, p, left);
            if (written < 0 && errno == EINTR) continue;
            if (written == 0) errno = EIO;  // no progress and no reason: not to be waited out
            if (written <= 0) return failed(error);
            p += written;
            left -= static_cast<std::size_t>(written);
        }
        // mkstemp makes the file for its owner only; the glTF is a file like
        // any other the user writes.
        mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd_, 0666 & ~mask) != 0) return failed(error);
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return failed(error);
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return failed(error);
        temporary_.clear();
        return true;
    }

    void discard() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
    }

private:
    bool failed(std::string& error) {
        error = "cannot write " + shown_ + ": " + std::strerror(errno);
        discard();
        return false;
    }

    std::string target_, shown_, temporary_;
    int fd_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool optionsEnded = false;
    std::string package;
    std::optional<std::string> gltf;
    int packages = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (arg == "--help" || arg == "-h")) {
            std::fputs(kUsage, stdout);
            return kExitValid;
        } else if (!optionsEnded && arg == "--version") {
            std::printf("qvxcheck %s\n", kVersion);
            return kExitValid;
        } else if (!optionsEnded && arg == "--json") {
            json = true;
        } else if (!optionsEnded && (arg == "--gltf" || arg.starts_with("--gltf="))) {
            if (gltf) return usageError("--gltf given twice");
            if (arg == "--gltf") {
                if (i + 1 == argc) return usageError("--gltf needs the name of the file to write");
                gltf = argv[++i];
            } else {
                gltf = std::string(arg.substr(7));
            }
            if (gltf->empty()) return usageError("empty glTF file name");
        } else if (!optionsEnded && arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg));
        } else {
            package = arg;
            ++packages;
        }
    }
    if (packages != 1) return usageError(packages == 0 ? "no package given" : "more than one package given");
    if (package.empty()) return usageError("empty package name");

    std::optional<PendingFile> pending;
    if (gltf) {
        std::error_code ec;
        const fs::file_status status = fs::status(*gltf, ec);
        if (fs::exists(status)) {
            if (fs::equivalent(*gltf, package, ec))
                return fileError("the glTF file " + *gltf + " is the package itself");
            // The file is replaced by renaming a new one onto it, which a
            // device, a pipe or a folder cannot take.
            if (!fs::is_regular_file(status))
                return fileError("cannot write " + *gltf + ": not a regular file");
        }
        // A link is followed, as writing through it would: the file it
        // names is replaced and the link kept.
        std::string target = *gltf;
        if (fs::is_symlink(fs::symlink_status(*gltf, ec)))
            if (fs::path real = fs::canonical(*gltf, ec); !ec) target = real.string();
        std::string error;
        pending.emplace(target, *gltf);
        if (!pending->create(error)) return fileError(error);
    }

    // The root is named by the package's file name, which the design's own
    // library object (named by its base name) does not take.
    std::string rootName = fs::path(package).filename().string();
    qvxcheck::GltfDesign design(rootName);
    qvxcheck::CheckResult result = qvxcheck::checkPackage(package, gltf ? &design : nullptr);
    if (result.unreadable) return fileError(result.problems.front());

    qvxcheck::GltfOutcome outcome;
    bool written = false;
    if (gltf) {
        outcome.file = *gltf;
        std::string error;
        std::unique_ptr<qvxcheck::PackageFiles> files;
        std::string bytes;
        qvxcheck::GltfCounts counts;
        if (!result.valid()) {
            outcome.reason = "the package has problems";
        } else if (!(files = qvxcheck::PackageFiles::open(package, error))) {
            return fileError(error);
        } else if (bytes = qvxcheck::gltfBytes(*files, design, std::string("qvxcheck ") + kVersion, counts,
                                               error);
                   bytes.empty()) {
            outcome.reason = error;
        } else if (!pending->commit(bytes, error)) {
            return fileError(error);
        } else {
            outcome.written = written = true;
        }
        pending.reset();
    }

    std::string report = json ? qvxcheck::jsonReport(result, gltf ? &outcome : nullptr)
                              : qvxcheck::textReport(result, gltf ? &outcome : nullptr);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitProblems;
    return result.valid() && (!gltf || written) ? kExitValid : kExitProblems;
}
