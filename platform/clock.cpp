/*
 * Supplies the current time and its text form. A non-zero time set through SetClockForTesting
 * replaces the system clock in every later _time64 call, and setting zero brings the clock back.
 */
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <cstdio>
#include <ctime>

namespace {
// Zero stands for no override, so the epoch itself cannot be fixed.
__time64_t fixedClock = 0;
}

void SetClockForTesting(__time64_t fixed) { fixedClock = fixed; }

__time64_t _time64(__time64_t* out) {
    __time64_t now = fixedClock ? fixedClock : __time64_t(std::time(nullptr));
    if (out) *out = now;
    return now;
}

LPWSTR _wctime64(const __time64_t* time) {
    // One buffer for all callers: the next successful call overwrites the text returned before.
    static WCHAR text[32];
    if (!time) return nullptr;
    std::time_t t = std::time_t(*time);
    std::tm local{};
    if (!::localtime_r(&t, &local)) return nullptr;
    // The C runtime's fixed English layout, whatever the process locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%s %s %2d %02d:%02d:%02d %d\n", days[local.tm_wday],
                  months[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  local.tm_year + 1900);
    std::u16string wide = platform::fromUtf8(buffer);
    // Leaves the 32nd unit for the terminator; a four-digit year needs 25 units, newline included.
    wide = wide.substr(0, 31);
    std::copy(wide.begin(), wide.end(), text);
    text[wide.size()] = 0;
    return text;
}
