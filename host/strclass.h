// The host's wide string: UTF-16 code units, as the host keeps every name,
// path and text. Conversion to UTF-8 happens only at the file-system edge.
#pragma once

#include "host/maxtypes.h"

#include <cstdarg>
#include <cwchar>
#include <string>
#include <string_view>

class WStr {
public:
    WStr() = default;
    WStr(const MCHAR* text) : s_(text ? text : u"") {}
    WStr(std::u16string text) : s_(std::move(text)) {}
    WStr(std::u16string_view text) : s_(text) {}
#ifdef _WIN32
    // The system's wide texts are the same UTF-16 units in wchar_t.
    WStr(const wchar_t* text)
        : WStr(text ? std::u16string_view(reinterpret_cast<const char16_t*>(text), std::wcslen(text))
                    : std::u16string_view()) {}
#endif

    const MCHAR* data() const { return s_.c_str(); }
    operator const MCHAR*() const { return s_.c_str(); }
    int Length() const { return int(s_.size()); }
    int length() const { return Length(); }
    bool isNull() const { return s_.empty(); }
    const std::u16string& str() const { return s_; }
    std::u16string& str() { return s_; }

    MCHAR operator[](int i) const { return s_[size_t(i)]; }
    WStr& operator=(const MCHAR* text) {
        s_ = text ? text : u"";
        return *this;
    }
    WStr& operator+=(const WStr& o) {
        s_ += o.s_;
        return *this;
    }
    WStr& operator+=(const MCHAR* o) {
        s_ += o ? o : u"";
        return *this;
    }
    WStr& Append(const WStr& o) { return *this += o; }
    WStr operator+(const WStr& o) const { return WStr(s_ + o.s_); }
    bool operator==(const WStr& o) const { return s_ == o.s_; }
    bool operator==(const MCHAR* o) const { return s_ == (o ? o : u""); }
    bool operator<(const WStr& o) const { return s_ < o.s_; }

    // Index of the last occurrence, or -1.
    int last(MCHAR c) const;
    int first(MCHAR c) const;
    WStr Substr(int start, int count) const { return WStr(s_.substr(size_t(start), size_t(count))); }

    // printf-style formatting into this string. Conversions: %s (a
    // const MCHAR*), %d %i %u %x %X %c (MCHAR), %g %f %e with flags, width and
    // precision, and %%.
    int printf(const MCHAR* format, ...);
    int vprintf(const MCHAR* format, std::va_list args);

    // UTF-8 of this text; unpaired surrogates become U+FFFD.
    std::string ToUTF8() const;
    static WStr FromUTF8(std::string_view utf8);

private:
    std::u16string s_;
};
using MSTR = WStr;
using TSTR = WStr;

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// The printf of the host on UTF-16 text, as WStr::printf describes it.
std::u16string FormatWide(const MCHAR* format, std::va_list args);
std::u16string FormatWide(const MCHAR* format, ...);
