// UTF-16 <-> UTF-8, for the file-system edge and text files.
#pragma once

#include <string>
#include <string_view>

namespace platform {
// Unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view text);
// Malformed sequences become U+FFFD.
std::u16string fromUtf8(std::string_view text);
}  // namespace platform
