/*
 * Converts between UTF-16 and UTF-8, searches a string for a character and formats UTF-16 text as
 * printf does. The variadic forms and the string's own printf all end in the va_list form of
 * FormatWide. That one walks the format once, appends plain text, %s and %c directly, and sends
 * numbers through snprintf with a narrow spec, widening the ASCII result.
 */
#include "host/strclass.h"

#include "platform/unicode.h"

#include <cstdio>
#include <cstring>

std::string ToUtf8(std::u16string_view text) { return platform::toUtf8(text); }
std::u16string FromUtf8(std::string_view text) { return platform::fromUtf8(text); }

std::string WStr::ToUTF8() const { return platform::toUtf8(s_); }
WStr WStr::FromUTF8(std::string_view utf8) { return WStr(platform::fromUtf8(utf8)); }

int WStr::last(MCHAR c) const {
    auto p = s_.rfind(c);
    return p == std::u16string::npos ? -1 : int(p);
}

int WStr::first(MCHAR c) const {
    auto p = s_.find(c);
    return p == std::u16string::npos ? -1 : int(p);
}

int WStr::printf(const MCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    return n;
}

int WStr::vprintf(const MCHAR* format, std::va_list args) {
    // The whole result is built before s_ is replaced, so an argument may point into this string's
    // own text.
    s_ = FormatWide(format, args);
    return Length();
}

std::u16string FormatWide(const MCHAR* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::u16string s = FormatWide(format, args);
    va_end(args);
    return s;
}

std::u16string FormatWide(const MCHAR* format, std::va_list args) {
    std::u16string out;
    if (!format) return out;
    for (const MCHAR* p = format; *p; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        // Collect one conversion spec: flags, width, precision, length, type.
        std::string spec = "%";
        ++p;
        while (*p && *p < 0x80 && std::strchr("-+ #0", char(*p))) spec.push_back(char(*p++));
        while (*p >= u'0' && *p <= u'9') spec.push_back(char(*p++));
        if (*p == u'.') {
            spec.push_back(char(*p++));
            while (*p >= u'0' && *p <= u'9') spec.push_back(char(*p++));
        }
        // Length letters are left out of spec: h needs none, as a short arrives promoted to int,
        // and l is put back in the integer cases.
        bool isLong = false;
        while (*p == u'l' || *p == u'h') {
            isLong = isLong || *p == u'l';
            ++p;
        }
        MCHAR type = *p;
        // A format ending inside a conversion, such as "50%", gives "50"; going on would let the
        // loop step past the terminator.
        if (!type) break;
        // The largest double under plain %f takes 316 characters and fits; snprintf cuts anything
        // beyond 511.
        char buffer[512];
        switch (type) {
        case u'%': out.push_back(u'%'); break;
        case u's': {
            const MCHAR* s = va_arg(args, const MCHAR*);
            out += s ? s : u"(null)";
            break;
        }
        case u'c': out.push_back(MCHAR(va_arg(args, int))); break;
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X': {
            // For %-5ld, spec holds "%-5" here and becomes "%-5ld"; the type read by va_arg must
            // agree with it.
            spec += isLong ? "l" : "";
            spec.push_back(char(type));
            if (isLong) std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, long));
            else std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, int));
            for (const char* b = buffer; *b; ++b) out.push_back(MCHAR(*b));
            break;
        }
        case u'g':
        case u'G':
        case u'f':
        case u'e':
        case u'E': {
            spec.push_back(char(type));
            std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(args, double));
            for (const char* b = buffer; *b; ++b) out.push_back(MCHAR(*b));
            break;
        }
        default:  // unknown conversions are copied as written
            out.push_back(u'%');
            out.push_back(type);
            break;
        }
    }
    return out;
}
