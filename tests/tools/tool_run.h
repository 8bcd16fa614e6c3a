// Running the built tools and the outside readers that check their output:
// real processes started with an argument vector, never through a shell.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tooltest {

struct RunResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// Starts argv[0] (a path) with the given arguments in the folder `cwd` and waits.
RunResult run(const std::vector<std::string>& argv, const std::filesystem::path& cwd);

// The path of a program built into the project's binary folder.
std::string builtProgram(const std::string& name);

// A fresh folder, removed with everything in it at the end of the test.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // File names directly in the folder, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& path, const std::string& bytes);
std::string readFile(const std::filesystem::path& path);

}  // namespace tooltest
