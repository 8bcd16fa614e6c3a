// A folder of the fuzz target's own under $TMPDIR (else /tmp), made when the target starts
// and removed with everything in it when the target ends, so that runs of
// several targets at once never share files.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzing {

class FuzzFolder {
public:
    explicit FuzzFolder(const std::string& target) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvx_fuzz_" + target + "_XXXXXX";
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace fuzzing
