// UTF-16 <-> UTF-8, for the file-system edge and text files, and the ASCII
// case folding that names of extensions, classes and keys compare under.
#pragma once

#include <string>
#include <string_view>

namespace platform {
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
// Malformed sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);

// A..Z become a..z; every other character stays, whatever its script.
constexpr char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }
constexpr char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
template <class Char>
std::basic_string<Char> asciiLower(std::basic_string_view<Char> text) {
    std::basic_string<Char> out(text);
    for (Char& c : out) c = asciiLower(c);
    return out;
}
inline std::u16string asciiLower(const std::u16string& text) { return asciiLower(std::u16string_view(text)); }
inline std::string asciiLower(const std::string& text) { return asciiLower(std::string_view(text)); }

// A text that came from a file (a name, a reader's message) as it is shown
// on a terminal or written into a log line: each control character (C0, DEL,
// C1) becomes the visible \xHH of its code, so that none moves the cursor,
// starts a terminal's escape sequence or breaks a line in two. A tab stays
// when tabs are kept (in the log), and so does every other character.
enum class Tabs { escaped, kept };
std::u16string visibleText(std::u16string_view text, Tabs tabs = Tabs::escaped);
std::string visibleText(std::string_view utf8, Tabs tabs = Tabs::escaped);
}  // namespace platform
