/*
 * Converts between UTF-16 and UTF-8 and makes control characters visible. Both converters walk
 * their input once and put U+FFFD where it is malformed, so they return a result for any text
 * instead of reporting failure. The escaping is done on UTF-16 units; its UTF-8 form first scans
 * the bytes and takes the round trip through both converters only when it finds something to
 * escape.
 */
#include "platform/unicode.h"

namespace platform {

std::string toUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c < 0x80) {
            out.push_back(char(c));
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step of i keeps the low half from being read again as unpaired.
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string fromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= text.size()) {
                ok = false;
                break;
            }
            unsigned char n = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((n & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (n & 0x3F);
        }
        // The smallest code point that needs each number of continuation bytes. It rejects
        // overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
        static constexpr char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (!ok || c < minimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            // Only the lead byte is skipped, so a good character after a broken sequence survives:
            // E2 41 gives U+FFFD, then A. ED A0 80, an encoded surrogate, gives three U+FFFD.
            ++i;
            continue;
        }
        i += size_t(extra) + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::u16string visibleText(std::u16string_view text, Tabs tabs) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // Surrogates lie above this range, so pairs pass through whole.
        const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
        if (!control || (c == u'\t' && tabs == Tabs::kept)) {
            out += c;
            continue;
        }
        constexpr char digits[] = "0123456789ABCDEF";
        out += u"\\x";
        // Two digits suffice, as no control code exceeds 0x9F: 0x1B becomes \x1B.
        out += char16_t(digits[c >> 4]);
        out += char16_t(digits[c & 0xF]);
    }
    return out;
}

std::string visibleText(std::string_view utf8, Tabs tabs) {
    // Only a text with a control character in it changes (C1 characters
    // begin with the byte 0xC2), so that anything else, malformed UTF-8
    // included, is shown as it was.
    bool plain = true;
    for (size_t i = 0; i < utf8.size() && plain; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F) plain = c == '\t' && tabs == Tabs::kept;
        else if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            plain = false;
    }
    // Once a text is converted, malformed bytes elsewhere in it become U+FFFD too.
    return plain ? std::string(utf8) : toUtf8(visibleText(fromUtf8(utf8), tabs));
}

}  // namespace platform
