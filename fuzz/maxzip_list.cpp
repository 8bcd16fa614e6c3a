// maxzip's list reading: any bytes as a list text, and as a list file read
// from disk (with its size and file-type checks).
#include "fuzz/fuzz_folder.h"
#include "tools/maxzip/list_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In a folder of the target's own, which goes with everything in it
    // when the target ends.
    static fuzzing::FuzzFolder own{"list"};
    static const std::string file = (own.path() / "list.txt").string();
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
