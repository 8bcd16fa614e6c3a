// Loading a rich-text file into the About box's control: real files streamed
// through the read callback, the control showing their plain text.
#include "plugin/dialogs.h"
#include "support/support.h"

#include <gtest/gtest.h>

using qvxtest::TempDir;
using qvxtest::u16;
using qvxtest::writeFile;

namespace {

// Writes text to a temporary file, has loadRichTextFile stream it into a rich edit control, and
// reads the control's plain text back. Each test gets its own control and folder, and load()
// passes on the loader's answer unchanged. The table of cases covers the parsing rules one by one;
// the other tests cover the shipped file, failed loads and size.
class RichTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        control = CreateWindowExW(0, u"RichEdit20A", nullptr, WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0,
                                  200, 100, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(control, nullptr);
    }
    void TearDown() override { DestroyWindow(control); }

    bool load(const std::string& content) {
        writeFile(dir / "text.rtf", content);
        return loadRichTextFile(control, u16(dir / "text.rtf").c_str());
    }

    TempDir dir;
    HWND control = nullptr;
};

struct Case {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* rtf;
    const char16_t* shown;
};

// Takes WithParamInterface and not TestWithParam, which would bring in ::testing::Test a second
// time.
class RichTextCases : public RichTextTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RichTextCases, ShowsThePlainText) {
    EXPECT_TRUE(load(GetParam().rtf));
    EXPECT_EQ(GetRichEditText(control), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Rtf, RichTextCases,
    ::testing::Values(
        Case{"TablesAreSkipped",
             "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}{\\f1 Courier;}}"
             "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0 Normal;}}"
             "{\\info{\\title Title}{\\author Someone}}\\f0\\fs16 Hello\\par World}",
             u"Hello\nWorld"},
        Case{"StarredDestinationsAreSkipped",
             "{\\rtf1{\\*\\generator Riched20 10.0;}{\\*\\unknownthing lots {of} text}Body}", u"Body"},
        Case{"LineAndTab", "{\\rtf1 a\\line b\\tab c\\par}", u"a\nb\tc\n"},
        Case{"FormattingGroupsKeepTheirText", "{\\rtf1 {\\b bold} and {\\i\\ul italic}}", u"bold and italic"},
        Case{"HexBytesAreCodePage1252", "{\\rtf1 caf\\'e9 \\'80 \\'93q\\'94}",
             u"caf\u00e9 \u20ac \u201cq\u201d"},
        Case{"UnicodeSkipsItsFallback", "{\\rtf1\\uc1 \\u20320?\\u-10179?\\u-8704?!}", u"\u4f60\U0001F600!"},
        Case{"UcSetsTheFallbackLength", "{\\rtf1\\uc2\\u233 e'x}", u"\u00e9x"},
        Case{"HexFallbackCountsAsOne", "{\\rtf1\\u8364\\'80 euro}", u"\u20ac euro"},
        Case{"EscapedSymbols", "{\\rtf1 \\{x\\} \\\\ a\\~b\\-c}", u"{x} \\ a\u00a0bc"},
        Case{"SourceLineBreaksAreNotText", "{\\rtf1 one\r\ntwo\ntwo\\\nthree}", u"onetwotwo\nthree"},
        Case{"ControlWordDelimiterIsEaten", "{\\rtf1\\b0 x\\fs20  y}", u"x y"},
        Case{"BinaryDataIsSkipped", "{\\rtf1 a\\bin3 {}\\b}", u"ab"},
        Case{"NothingAfterTheDocument", "{\\rtf1 inside}outside", u"inside"},
        Case{"NotRichTextIsShownAsItIs", "plain \\par text\r\nsecond", u"plain \\par text\nsecond"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(RichTextTest, TheShippedAboutFileShowsItsText) {
    std::string shipped = qvxtest::readFile(std::string(QVX_SOURCE_DIR) + "/plugin/about.rtf");
    EXPECT_TRUE(load(shipped));
    std::u16string text = GetRichEditText(control);
    // 24 characters of title and version, then two line breaks, make the 26.
    EXPECT_EQ(text.substr(0, 26), u"Quorvix Exporter 1.0.0.0\n\n") << qvxtest::u8(text);
    EXPECT_NE(text.find(u"Copyright \u00a9 the Quorvix exporter team."), std::u16string::npos)
        << "the code-page byte of the copyright sign is read";
    EXPECT_EQ(text.find(u"MS Sans Serif"), std::u16string::npos) << "the font table is not text";
}

TEST_F(RichTextTest, MissingOrUnreadableFilesLeaveTheControlEmpty) {
    EXPECT_FALSE(loadRichTextFile(control, u16(dir / "absent.rtf").c_str()));
    EXPECT_EQ(GetRichEditText(control), u"");
    // A folder opens but cannot be read: the callback reports the failure.
    EXPECT_FALSE(loadRichTextFile(control, u16(dir.path()).c_str()));
    EXPECT_EQ(GetRichEditText(control), u"");
    EXPECT_FALSE(load("")) << "nothing streamed counts as a failure";
}

TEST_F(RichTextTest, LargeFilesArriveWhole) {
    std::string body;
    // The raw line feed after \par adds no text, so each pass gives exactly one break. The file
    // grows past 40000 bytes.
    for (int i = 0; i < 3000; ++i) body += "line " + std::to_string(i) + "\\par\n";
    EXPECT_TRUE(load("{\\rtf1 " + body + "}"));
    std::u16string text = GetRichEditText(control);
    EXPECT_EQ(std::count(text.begin(), text.end(), u'\n'), 3000);
    EXPECT_EQ(text.substr(text.size() - 10), u"line 2999\n");
}

}  // namespace
