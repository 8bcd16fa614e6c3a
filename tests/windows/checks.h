// What the Windows test programs that check the platform from inside share:
// each failed check is printed with what it checked, and the program's exit
// status tells whether any failed.
#pragma once

#include <cstdio>
#include <string>

namespace wintest {

inline int failures = 0;

inline void check(bool ok, const std::string& what) {
    if (!ok) {
        ++failures;
        std::printf("FAIL %s\n", what.c_str());
    }
}

// The program's exit status, after a line with the count of failures.
inline int finish() {
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}

}  // namespace wintest
