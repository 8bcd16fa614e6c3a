// maxzip's list reading: any bytes as a list text, and as a list file read
// from disk (with its size and file-type checks).
#include "tools/maxzip/list_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file = [] {
        char pattern[] = "/tmp/qvx_fuzz_list_XXXXXX";
        int fd = mkstemp(pattern);
        if (fd < 0) std::abort();
        close(fd);
        return std::string(pattern);
    }();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : maxzip::parseListText(text))
        if (path.empty() || path.find('\n') != std::string::npos)
            std::abort();  // a line is one non-empty path
    if (std::FILE* out = std::fopen(file.c_str(), "wb")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
        std::string error;
        maxzip::readListFile(file, error);
    }
    return 0;
}
