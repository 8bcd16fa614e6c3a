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
using qvxtest::writeFile;

inline RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd) {
    return qvxtest::runProcess(argv, cwd);
}

// The path of a program built into the project's binary folder.
inline std::string builtProgram(const std::string& name) { return (qvxtest::binDir() / name).string(); }

class TempFolder : public qvxtest::TempDir {
public:
    // File names directly in the folder, sorted.
    std::vector<std::string> names() const { return qvxtest::listFolder(path()); }
};

}  // namespace tooltest
