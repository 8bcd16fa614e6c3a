// Runs of maxzip.exe in a working folder, and what every refused run must
// show: exit status 1, one error line naming the cause, the folder as it was
// and an earlier archive kept byte for byte.
#pragma once

#include "tool_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tooltest {

inline RunResult runMaxzip(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return runBuilt("maxzip.exe", args, cwd);
}

// Writes the files into folder, made afresh, and at list a list naming them
// with their full paths in order; gives them by name and path.
inline std::vector<std::pair<std::string, std::filesystem::path>> writeListedFiles(
    const std::filesystem::path& folder, const std::filesystem::path& list,
    const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::vector<std::pair<std::string, std::filesystem::path>> written;
    std::string text;
    for (const auto& [name, content] : files) {
        writeFile(folder / name, content);
        written.emplace_back(name, folder / name);
        text += (folder / name).string() + "\n";
    }
    writeFile(list, text);
    return written;
}

inline void expectOneLineError(const RunResult& result, const std::string& mentioned) {
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(result.err.starts_with("maxzip: ")) << result.err;
    EXPECT_NE(result.err.find(mentioned), std::string::npos) << result.err;
}

// The run is made twice in work, whose archive is scene.qvx: once with no
// earlier archive there and once with one.
inline void expectRefusedKeepingTheEarlierArchive(const TempFolder& work,
                                                  const std::function<RunResult()>& run,
                                                  const std::string& mentioned) {
    const std::filesystem::path archive = work / "scene.qvx";
    for (const bool earlierOutput : {false, true}) {
        SCOPED_TRACE(earlierOutput ? "earlier output" : "no earlier output");
        std::filesystem::remove(archive);
        if (earlierOutput) writeFile(archive, "earlier archive");
        const std::vector<std::string> before = work.names();
        const RunResult result = run();
        EXPECT_EQ(result.status, 1);
        expectOneLineError(result, mentioned);
        EXPECT_EQ(work.names(), before);
        if (earlierOutput) {
            EXPECT_EQ(readFile(archive), "earlier archive");
        }
    }
}

}  // namespace tooltest
