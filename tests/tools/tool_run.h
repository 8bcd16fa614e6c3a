// The tool tests' names for the shared test support: real processes started
// with an argument vector, temporary folders and files.
#pragma once

#include "support/support.h"

#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

using RunResult = qvxtest::ProcessResult;
using qvxtest::readFile;
using qvxtest::unzipMember;
using qvxtest::unzipNames;
using qvxtest::writeFile;

inline RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    return qvxtest::runProcess(argv, cwd);
}

// The path of a program built into the project's binary folder.
inline std::string builtProgram(const std::string& name) { return (qvxtest::binDir() / name).string(); }

// Runs a program built into the project's binary folder with the arguments,
// in the folder given.
inline RunResult runBuilt(const std::string& name, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd) {
    std::vector<std::string> argv{builtProgram(name)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, cwd);
}

class TempFolder : public qvxtest::TempDir {
public:
    // File names directly in the folder, sorted.
    std::vector<std::string> names() const { return qvxtest::listFolder(path()); }
};

}  // namespace tooltest
