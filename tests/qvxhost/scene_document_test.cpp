// The scene file's document: the fast parser against the reference parser.
// Every case is read by both; they must make the same document (every value
// with its kind, every double to the bit, every member in the same order) or
// refuse with the same words. The cases are where a parser of its own could
// differ: the limits of the number types, escapes and UTF-8, the byte order
// mark, nesting deeper than any stack, keys given twice and what comes
// first, long texts.
#include "qvxhost/scene_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scenedoc::Document;
using scenedoc::Parser;

struct Case {
    std::string name;
    std::string json;
    bool accepted;
};

struct Outcome {
    bool ok = false;
    std::string where, place, message, document;
};

Outcome parse(const std::string& bytes, Parser parser) {
    Outcome outcome;
    Document doc;
    outcome.ok = doc.parse(bytes, parser, &outcome.where, &outcome.place, &outcome.message);
    if (outcome.ok) outcome.document = scenedoc::canonicalText(doc.root());
    return outcome;
}

std::string nested(const std::string& open, const std::string& close, int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += open;
    for (int i = 0; i < levels; ++i) s += close;
    return s;
}

// Objects levels deep with a value in the innermost.
std::string deepObjects(int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i) s += "{\"a\":";
    s += '1';
    for (int i = 0; i < levels; ++i) s += '}';
    return s;
}

std::string manyKeys(int count, const std::string& extra) {
    std::string s = "{";
    for (int i = 0; i < count; ++i) s += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    return s + extra + "}";
}

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        // Numbers: each whole number in the type that holds it, or a double.
        {"WholeNumberLimits",
         "[0, -0, 9223372036854775807, 9223372036854775808, 18446744073709551615, 18446744073709551616, "
         "-9223372036854775808, -9223372036854775809, 123456789012345678901234567890]",
         true},
        {"Fractions", "[-0.0, 0.1, 1E5, 1e+5, 1e-5, 2.5E-3, 0.30000000000000004, 3.4028235e38, 1.0]", true},
        {"DoubleLimits", "[1.7976931348623157e308, 2.2250738585072014e-308, 4.9e-324, 5e-324]", true},
        {"DoubleUnderflowsToZero", "[1e-400, -1e-400]", true},
        {"DoubleTooLarge", "[1e309]", false},
        {"NegativeDoubleTooLarge", "[-1.8e308]", false},
        {"LeadingZero", "[01]", false},
        {"NegativeLeadingZero", "[-01]", false},
        {"FractionWithoutDigits", "[1.]", false},
        {"FractionWithoutWhole", "[.5]", false},
        {"ExponentWithoutDigits", "[1e+]", false},
        {"SignAlone", "[-]", false},
        {"PlusSign", "[+1]", false},
        {"HexNumber", "[0x10]", false},
        {"NotANumber", "[NaN]", false},
        {"Infinity", "[-Infinity]", false},
        // Texts.
        {"Escapes", R"(["\"\\\/\b\f\n\r\t", "\u00e9\u00C9\u4e2d\uD83D\uDE00", "a\u0000b"])", true},
        {"LoneHighSurrogate", R"(["\uD800"])", false},
        {"HighSurrogateBeforeALetter", R"(["\uD800\u0041"])", false},
        {"LoneLowSurrogate", R"(["\uDC00"])", false},
        {"UnknownEscape", R"(["\x"])", false},
        {"ShortUnicodeEscape", R"(["\u12"])", false},
        {"ControlCharacter", "[\"a\x01b\"]", false},
        {"RawTab", "[\"a\tb\"]", false},
        {"RawNewline", "[\"a\nb\"]", false},
        {"DeleteCharacter", "[\"a\x7f\"]", true},
        {"Utf8OfEveryLength",
         "[\"\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf\"]", true},
        {"OverlongTwoBytes", "[\"\xc0\xaf\"]", false},
        {"OverlongThreeBytes", "[\"\xe0\x80\xaf\"]", false},
        {"OverlongFourBytes", "[\"\xf0\x80\x80\xaf\"]", false},
        {"EncodedSurrogate", "[\"\xed\xa0\x80\"]", false},
        {"AboveTheLastCharacter", "[\"\xf4\x90\x80\x80\"]", false},
        {"ByteF5", "[\"\xf5\x80\x80\x80\"]", false},
        {"LoneContinuationByte", "[\"\x80\"]", false},
        {"CutSequenceAtTheQuote", "[\"\xe2\x82\"]", false},
        {"CutSequenceAtTheEnd", "[\"\xe2\x82", false},
        {"InvalidUtf8AfterAnEscape", "[\"\\n\xff\"]", false},
        {"UnclosedText", "[\"abc", false},
        {"LongText", "[\"" + std::string(1 << 20, 'x') + "\"]", true},
        {"LongTextWithEscapes",
         "[\"" + std::string(1 << 20, 'x') + "\\n" + std::string(1000, 'y') + "\\u00e9\"]", true},
        {"LongTextOfLongCharacters",
         "[\"" +
             [] {
                 std::string s;
                 for (int i = 0; i < 100000; ++i) s += "\xe6\x97\xa5";
                 return s;
             }() +
             "\"]",
         true},
        // The file around the value.
        {"ByteOrderMark", "\xef\xbb\xbf {}", true},
        {"HalfAByteOrderMark", "\xef\xbb{}", false},
        {"TwoByteOrderMarks", "\xef\xbb\xbf\xef\xbb\xbf{}", false},
        {"ByteOrderMarkAfterSpace", " \xef\xbb\xbf{}", false},
        {"Empty", "", false},
        {"OnlySpace", " \n\t\r ", false},
        {"TopLevelNumber", " 5 ", true},
        {"TopLevelText", "\"x\"", true},
        {"TrailingText", "{} x", false},
        {"TrailingComma", "{\"a\": 1,}", false},
        {"TrailingCommaInAList", "[1,]", false},
        {"MissingComma", "[1 2]", false},
        {"MissingColon", "{\"a\" 1}", false},
        {"NumberAsKey", "{1: 2}", false},
        {"UnclosedList", "[1, [2]", false},
        {"MismatchedClose", "[1}", false},
        {"ShortLiteral", "[nul]", false},
        {"LiteralRunOn", "[truex]", false},
        {"Literals", "[true, false, null, [], {}, [[]], {\"a\": {}}]", true},
        {"NulByteOutsideAText", std::string("[1,\0 2]", 7), false},
        // Nesting deeper than any stack of calls.
        {"DeepLists", nested("[", "]", 200000), true},
        {"DeepObjects", deepObjects(100000), true},
        {"DeepAndUnclosed", std::string(100000, '['), false},
        // Members: sorted as the reference sorts them, bytes unsigned.
        {"MemberOrder",
         "{\"b\": 1, \"a\": 2, \"\xc3\xa9\": 3, \"Z\": 4, \"\": 5, \"ab\": 6, \"a\\u0000\": 7}", true},
        {"LongObject", manyKeys(1000, "\"\": 0"), true},
        // A key given twice: refused when the second is read, so what comes
        // first in the file is what is said.
        {"DuplicateKey", "{\"a\": 1, \"a\": 2}", false},
        {"DuplicateKeyDeepInside", "{\"x\": [0, {\"y z\": {\"k\": 1, \"k\": 2}}]}", false},
        {"DuplicateKeyInALongObject", manyKeys(100, "\"k57\": 0"), false},
        {"DuplicateKeyEscaped", "{\"ab\": 1, \"a\\u0062\": 2}", false},
        {"DuplicateKeyBeforeASyntaxError", "{\"a\": 1, \"a\": [,]}", false},
        {"SyntaxErrorBeforeADuplicateKey", "{\"x\": [,], \"a\": 1, \"a\": 2}", false},
        {"InnerDuplicateFirst", "{\"a\": {\"b\": 1, \"b\": 2}, \"a\": 3}", false},
        {"OuterDuplicateFirst", "{\"a\": 1, \"a\": {\"b\": 1, \"b\": 2}}", false},
        {"SameKeyInTwoObjects", "[{\"a\": 1}, {\"a\": 2}, {\"a\": {\"a\": 3}}]", true},
    };
    return all;
}

class BothParsers : public ::testing::TestWithParam<Case> {};

TEST_P(BothParsers, MakeTheSameDocumentOrRefusal) {
    const Case& c = GetParam();
    const Outcome fast = parse(c.json, Parser::Fast);
    const Outcome reference = parse(c.json, Parser::Reference);
    EXPECT_EQ(reference.ok, c.accepted)
        << reference.where << " " << reference.place << " " << reference.message;
    EXPECT_EQ(fast.ok, reference.ok);
    EXPECT_EQ(fast.where, reference.where);
    EXPECT_EQ(fast.place, reference.place);
    EXPECT_EQ(fast.message, reference.message);
    EXPECT_TRUE(fast.document == reference.document) << "the documents differ";
}

INSTANTIATE_TEST_SUITE_P(SceneDocument, BothParsers, ::testing::ValuesIn(cases()),
                         [](const auto& param) { return param.param.name; });

// The refusals in the reference's words, where the place or the order of
// what is met first matters.
TEST(SceneDocument, RefusalsNameTheirPlace) {
    const struct {
        std::string json, where, place, message;
    } expected[] = {
        {"{\"x\": [0, {\"y z\": {\"k\": 1, \"k\": 2}}]}", "", "x[1][\"y z\"]",
         "the key \"k\" is given twice"},
        {"{\"a\": 1, \"a\": [,]}", "", "", "the key \"a\" is given twice"},
        {"{\"a\": {\"b\": 1, \"b\": 2}, \"a\": 3}", "", "a", "the key \"b\" is given twice"},
        {"{\"x\": [,], \"a\": 1, \"a\": 2}", "1:8", "",
         "syntax error while parsing value - unexpected ','; expected '[', '{', or a literal"},
        {"[1e309]", "1:6", "", "[json.exception.out_of_range.406] number overflow parsing '1e309'"},
        {"", "1:1", "",
         "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
    };
    for (const auto& e : expected) {
        const Outcome got = parse(e.json, Parser::Fast);
        EXPECT_FALSE(got.ok) << e.json;
        EXPECT_EQ(got.where, e.where) << e.json;
        EXPECT_EQ(got.place, e.place) << e.json;
        EXPECT_EQ(got.message, e.message) << e.json;
    }
}

}  // namespace
