// Case mapping of UTF-16 text by Unicode's simple mapping, from the C
// library's UTF-8 locale (whose tables cover the whole of Unicode), one code
// unit at a time, as the system maps file names.
#include "platform/winuser.h"

#include <locale.h>
#include <clocale>
#include <cwctype>

namespace {

locale_t unicodeLocale() {
    static const locale_t locale = [] {
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
        return l ? l : newlocale(LC_CTYPE_MASK, "C", locale_t(0));
    }();
    return locale;
}

}  // namespace

DWORD CharUpperBuffW(LPWSTR text, DWORD length) {
    if (!text) return 0;
    const locale_t locale = unicodeLocale();
    for (DWORD i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {  // the common case, without the locale's tables
            if (c >= u'a' && c <= u'z') text[i] = char16_t(c - 32);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const wint_t upper = locale ? towupper_l(wint_t(c), locale) : wint_t(c);
        // A mapping out of the basic plane would not fit one code unit.
        if (upper <= 0xFFFF) text[i] = char16_t(upper);
    }
    return length;
}
