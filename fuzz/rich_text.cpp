// The About box's text: the rich-text reader and the plain-text fallback
// take any bytes that a user may have put into about.rtf.
#include "platform/winrtf.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    RichTextToPlain(bytes);
    AnsiTextToPlain(bytes);
    return 0;
}
