// Rich text to the plain text a rich edit control shows: formatting is
// dropped, the text, paragraph breaks, tabs and special characters stay.
#include "platform/winrtf.h"

#include <algorithm>

#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Groups that hold no document text.
bool isSkippedDestination(const std::string& word) {
    // Names are matched whole and with case, so "mmathPr" needs its capital P. The field
    // instruction is listed but the field result is not, which keeps the visible text of a field
    // and drops its code.
    static const char* const destinations[] = {
        "fonttbl",
        "colortbl",
        "stylesheet",
        "info",
        "pict",
        "object",
        "header",
        "headerl",
        "headerr",
        "headerf",
        "footer",
        "footerl",
        "footerr",
        "footerf",
        "footnote",
        "filetbl",
        "listtable",
        "listoverridetable",
        "revtbl",
        "rsidtbl",
        "generator",
        "themedata",
        "colorschememapping",
        "datastore",
        "latentstyles",
        "xmlnstbl",
        "pgdsctbl",
        "fldinst",
        "mmathPr",
        "listtext",
        "pntext",
        "pntxta",
        "pntxtb",
    };
    for (const char* d : destinations) {
        if (word == d) return true;
    }
    return false;
}

// Returns 0 for a word that stands for no character; controlWord relies on that to ignore other
// formatting words.
char16_t specialCharacter(const std::string& word) {
    // Cells end in a tab and rows in a line feed, so a row of cells a and b reads "a", tab, "b",
    // tab, line feed.
    static const std::pair<const char*, char16_t> specials[] = {
        {"par", u'\n'},        {"line", u'\n'},       {"sect", u'\n'},     {"page", u'\n'},
        {"row", u'\n'},        {"tab", u'\t'},        {"cell", u'\t'},     {"emdash", 0x2014},
        {"endash", 0x2013},    {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"emspace", 0x2003}, {"enspace", 0x2002},
        {"qmspace", 0x2005},
    };
    for (const auto& [name, c] : specials) {
        if (word == name) return c;
    }
    return 0;
}

// Code page 1252 differs from the first 256 Unicode values only in 0x80 to 0x9F, so only those 32
// bytes need a table. Byte 0x93 takes high[0x13], which is 0x201C, while 0xE9 passes through
// unchanged.
char16_t fromCodePage1252(unsigned char byte) {
    static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t(byte);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Makes a single pass over the input with one cursor. The position and output are kept in the
// object, so an instance serves one run. It holds only a view, so the bytes must outlive it.
class Reader {
public:
    explicit Reader(std::string_view rtf) : in_(rtf) {}

    // Each branch moves pos_ forward, which is what ends the loop. Input that stops inside an open
    // group still returns the text gathered so far.
    std::u16string run() {
        while (pos_ < in_.size() && !finished_) {
            char c = in_[pos_];
            if (c == '{') {
                ++pos_;
                openGroup();
            } else if (c == '}') {
                ++pos_;
                closeGroup();
            } else if (c == '\\') {
                controlSequence();
            } else {
                ++pos_;
                if (c != '\r' && c != '\n') emit(fromCodePage1252(static_cast<unsigned char>(c)));
            }
        }
        return out_;
    }

private:
    // Settings that last until the group closes. Opening a group copies them and closing it brings
    // back the outer values.
    struct State {
        bool skip = false;
        int unicodeFallback = 1;  // \ucN: characters that follow \uN for older readers
    };

    void openGroup() {
        // Copying the parent's state makes groups nested in a skipped destination skipped as well.
        stack_.push_back(stack_.empty() ? State{} : stack_.back());
        // A fallback run never crosses a brace, so the count is dropped at both ends of a group.
        fallbackLeft_ = 0;
    }

    void closeGroup() {
        fallbackLeft_ = 0;
        // A closing brace with no open group also finishes the reading, so input that starts with
        // one gives empty text.
        if (!stack_.empty()) stack_.pop_back();
        // Whatever follows the document's outermost group is not part of it.
        if (stack_.empty()) finished_ = true;
    }

    bool skipping() const { return !stack_.empty() && stack_.back().skip; }

    // The fallback count goes down before the skip test, so it stays right inside skipped groups.
    // Characters outside any group are dropped.
    void emit(char16_t c) {
        if (fallbackLeft_ > 0) {
            --fallbackLeft_;
            return;
        }
        if (!skipping() && !stack_.empty()) out_ += c;
    }

    void controlSequence() {
        ++pos_;  // the backslash
        if (pos_ >= in_.size()) return;
        char c = in_[pos_];
        // The cast matters because std::isalpha is undefined for negative values, which a plain
        // char of 0x80 or above can have.
        if (std::isalpha(static_cast<unsigned char>(c))) {
            controlWord();
            return;
        }
        ++pos_;
        switch (c) {
        case '\'': {
            // For \'e9, hi is 14 and lo is 9, giving 233, the letter é. If either digit is missing
            // or invalid, only \' is consumed and what follows is read as ordinary input.
            int hi = pos_ < in_.size() ? hexValue(in_[pos_]) : -1;
            int lo = pos_ + 1 < in_.size() ? hexValue(in_[pos_ + 1]) : -1;
            if (hi >= 0 && lo >= 0) {
                pos_ += 2;
                emit(fromCodePage1252(static_cast<unsigned char>(hi * 16 + lo)));
            }
            break;
        }
        case '*':
            // Skips the rest of the group whatever destination word comes next, known or not.
            if (!stack_.empty()) stack_.back().skip = true;
            break;
        case '\\':
        case '{':
        case '}': emit(char16_t(c)); break;
        case '~': emit(0x00A0); break;
        case '_': emit(0x2011); break;
        // A backslash before a line end counts as a paragraph break. With CR LF, the CR gives the
        // line feed and run then drops the LF, so only one break appears.
        case '\r':
        case '\n': emit(u'\n'); break;
        default:  // \- (optional hyphen) and unknown symbols show nothing
            break;
        }
    }

    void controlWord() {
        std::string word;
        // The word stops at 32 letters; letters beyond that stay in the input.
        while (pos_ < in_.size() && std::isalpha(static_cast<unsigned char>(in_[pos_])) && word.size() < 32) {
            word += in_[pos_++];
        }
        bool hasParameter = false;
        bool negative = false;
        long parameter = 0;
        if (pos_ < in_.size() && in_[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        int digits = 0;
        while (pos_ < in_.size() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) {
            // Digits after the tenth are consumed without being counted, so they don't turn up as
            // text.
            if (digits++ < 10) parameter = parameter * 10 + (in_[pos_] - '0');
            hasParameter = true;
            ++pos_;
        }
        if (negative) parameter = -parameter;
        // Only one space is taken: in "\tab  x" the second space is document text.
        if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word

        if (word == "u" && hasParameter) {
            // The parameter is a signed 16-bit number, so larger code units arrive negative: -3913
            // becomes 61623, which is 0xF0B7.
            long unit = parameter < 0 ? parameter + 65536 : parameter;
            if (!skipping() && !stack_.empty()) out_ += char16_t(unit & 0xFFFF);
            fallbackLeft_ = stack_.empty() ? 0 : stack_.back().unicodeFallback;
        } else if (word == "uc") {
            if (!stack_.empty()) stack_.back().unicodeFallback = hasParameter ? int(parameter) : 1;
        } else if (word == "bin") {
            // Binary data of the given length follows; none of it is text.
            size_t n = hasParameter && parameter > 0 ? size_t(parameter) : 0;
            // The clamp keeps pos_ within the input when the stated length is longer than what is
            // left.
            pos_ += std::min(n, in_.size() - pos_);
        } else if (isSkippedDestination(word)) {
            if (!stack_.empty()) stack_.back().skip = true;
        } else if (char16_t c = specialCharacter(word)) {
            // Going through emit lets a word such as \tab count as one fallback character.
            emit(c);
        }
    }

    std::string_view in_;
    size_t pos_ = 0;
    std::vector<State> stack_;
    std::u16string out_;
    int fallbackLeft_ = 0;
    bool finished_ = false;
};

}  // namespace

std::u16string RichTextToPlain(std::string_view rtf) { return Reader(rtf).run(); }

std::u16string AnsiTextToPlain(std::string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR before an LF is dropped and the LF is copied; a lone CR becomes an LF. "a", CR, LF,
        // "b", CR, "c" gives three lines.
        if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') continue;
            out += u'\n';
        } else {
            out += fromCodePage1252(static_cast<unsigned char>(text[i]));
        }
    }
    return out;
}
