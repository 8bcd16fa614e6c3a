// qvxcheck: checks an exported package and sums it up.
//
//   qvxcheck [--json] PACKAGE
//
// Exit status 0 when the package is valid, 1 when it has problems (each told
// on a line of its own), 2 for bad usage.
#include "tools/qvxcheck/checker.h"
#include "tools/qvxcheck/report.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kExitValid = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: qvxcheck [--json] PACKAGE\n"
    "\n"
    "Checks a .qvx package: a zip archive, or (for an export made without an\n"
    "archiver) the content description with its data/ folder beside it. Prints a\n"
    "summary (templates, instances, components, geometries, triangles, textures,\n"
    "the design's world bounding box in metres) and each problem on a line.\n"
    "\n"
    "  --json   prints the same as one JSON document\n"
    "  --help   shows this text\n"
    "\n"
    "Exit status: 0 valid, 1 problems, 2 bad usage.\n";

int usageError(const std::string& message) {
    std::fprintf(stderr, "qvxcheck: %s\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    bool optionsEnded = false;
    std::string package;
    int packages = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitValid;
        } else if (!optionsEnded && arg == "--json") {
            json = true;
        } else if (!optionsEnded && arg.starts_with("-") && arg != "-") {
            return usageError("unknown option " + std::string(arg));
        } else {
            package = arg;
            ++packages;
        }
    }
    if (packages != 1) return usageError(packages == 0 ? "no package given" : "more than one package given");
    if (package.empty()) return usageError("empty package name");

    qvxcheck::CheckResult result = qvxcheck::checkPackage(package);
    std::string report = json ? qvxcheck::jsonReport(result) : qvxcheck::textReport(result);
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (std::fflush(stdout) != 0) return kExitProblems;
    return result.valid() ? kExitValid : kExitProblems;
}
