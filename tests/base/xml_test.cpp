// The document helpers and the indented text, checked against a real XSLT
// processor and a real XML parser.
#include "base/xml.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

#if defined(_WIN32)
// Wine starts the Linux machine's own programs apart from a Windows one: it
// neither waits for them nor hands them the pipes, so the readers of the
// Linux system check these cases in the Linux build.
constexpr const char* kLinuxReaderOnly = "xsltproc and python3 are read by the Linux build";
#endif

namespace {

using qvxtest::readFile;
using qvxtest::TempDir;
namespace fs = std::filesystem;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

std::vector<std::pair<std::string, std::string>> attributesOf(XmlNode element) {
    std::vector<std::pair<std::string, std::string>> list;
    for (pugi::xml_attribute a : element.attributes()) list.emplace_back(a.name(), a.value());
    return list;
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// A document with depth, attributes on several levels and empty elements.
void buildSample(XmlDocument& doc) {
    XmlNode project = appendElement(doc, doc, u"project");
    setTextAttribute(project, u"source", u"3dsmax");
    setIntAttribute(project, u"scaling", 1);
    XmlNode library = appendElement(doc, project, u"library");
    XmlNode textures = appendElement(doc, library, u"textures");
    XmlNode texture = appendElement(doc, textures, u"texture");
    setIntAttribute(texture, u"id", 1);
    setTextAttribute(texture, u"file", u"wood & <oak> \"UTF-16\".png");
    XmlNode geometries = appendElement(doc, library, u"geometries");
    XmlNode part = appendElement(doc, geometries, u"geometry");
    setIntAttribute(part, u"id", 5);
    XmlNode component = appendElement(doc, part, u"component");
    setIntAttribute(component, u"id", 8);
    setTextAttribute(component, u"name", u"Box\t001\nline\rend");
    setTextAttribute(component, u"position", u"10 0 -2.5");
    appendElement(doc, library, u"templates");
    XmlNode design = appendElement(doc, project, u"design");
    XmlNode instance = appendElement(doc, design, u"instance");
    setIntAttribute(instance, u"id", 4);
    setIntAttribute(instance, u"templateid", 3);
}

TEST(XmlAttributes, TextIsStoredAsUtf8AndNullAsEmpty) {
    XmlDocument doc;
    XmlNode element = appendElement(doc, doc, u"project");
    EXPECT_TRUE(setTextAttribute(element, u"name", u"\u03A9mega \U0001F600"));
    EXPECT_TRUE(setTextAttribute(element, u"none", nullptr));
    EXPECT_EQ(attributesOf(element), (Attributes{{"name", "\xCE\xA9mega \xF0\x9F\x98\x80"}, {"none", ""}}));
}

TEST(XmlAttributes, IntegersAreDecimalText) {
    const std::pair<int, const char*> cases[] = {
        {-1, "-1"}, {0, "0"}, {7, "7"}, {1000, "1000"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases) {
        XmlDocument doc;
        XmlNode element = appendElement(doc, doc, u"instance");
        EXPECT_TRUE(setIntAttribute(element, u"id", value));
        EXPECT_STREQ(element.attribute("id").value(), text) << value;
    }
}

TEST(XmlAttributes, SettingAgainKeepsThePositionAndTakesTheNewValue) {
    XmlDocument doc;
    XmlNode element = appendElement(doc, doc, u"instance");
    setIntAttribute(element, u"id", 4);
    setTextAttribute(element, u"name", u"Box001");
    setIntAttribute(element, u"templateid", 3);
    setTextAttribute(element, u"name", u"Box002");
    setIntAttribute(element, u"id", 9);
    EXPECT_EQ(attributesOf(element), (Attributes{{"id", "9"}, {"name", "Box002"}, {"templateid", "3"}}));
}

TEST(XmlAttributes, NullElementsAreToleratedAndChangeNothing) {
    XmlDocument doc;
    XmlNode missing = appendElement(doc, XmlNode(), u"library");
    EXPECT_FALSE(missing);
    EXPECT_FALSE(setTextAttribute(missing, u"name", u"x"));
    EXPECT_FALSE(setIntAttribute(missing, u"id", 1));
    EXPECT_FALSE(appendElement(doc, missing, u"textures"));
    EXPECT_FALSE(doc.first_child());
}

TEST(XmlText, EmptyProjectIsTheDeclarationAndOneEmptyElement) {
    XmlDocument doc;
    appendElement(doc, doc, u"project");
    EXPECT_EQ(indentedDocumentText(doc), std::string(kDeclaration) + "\n<project/>");
}

TEST(XmlText, AttributesAreWrittenInOrderAndEscaped) {
    XmlDocument doc;
    buildSample(doc);
    TempDir dir;
    ASSERT_TRUE(saveDocument(qvxtest::u16(dir / "content.xml").c_str(), doc));
    const std::string expected =
        std::string(kDeclaration) +
        "\n<project source=\"3dsmax\" scaling=\"1\">"
        "\n\t<library>"
        "\n\t\t<textures>"
        "\n\t\t\t<texture id=\"1\" file=\"wood &amp; &lt;oak&gt; &quot;UTF-16&quot;.png\"/>"
        "\n\t\t</textures>"
        "\n\t\t<geometries>"
        "\n\t\t\t<geometry id=\"5\">"
        "\n\t\t\t\t<component id=\"8\" name=\"Box&#9;001&#10;line&#13;end\" position=\"10 0 -2.5\"/>"
        "\n\t\t\t</geometry>"
        "\n\t\t</geometries>"
        "\n\t\t<templates/>"
        "\n\t</library>"
        "\n\t<design>"
        "\n\t\t<instance id=\"4\" templateid=\"3\"/>"
        "\n\t</design>"
        "\n</project>";
    EXPECT_EQ(readFile(dir / "content.xml"), expected);
    EXPECT_EQ(indentedDocumentText(doc), expected);
}

// The indentation is the one the tab-indenting stylesheet gives: run it with
// xsltproc over the plain form of the same document.
TEST(XmlText, MatchesTheIndentingStylesheet) {
#if defined(_WIN32)
    GTEST_SKIP() << kLinuxReaderOnly;
#endif
    XmlDocument doc;
    buildSample(doc);
    TempDir dir;
    ASSERT_TRUE(doc.save_file((dir / "plain.xml").c_str(), "", pugi::format_raw, pugi::encoding_utf8));
    ASSERT_TRUE(saveDocument(qvxtest::u16(dir / "content.xml").c_str(), doc));

    const std::string stylesheet = std::string(QVX_TEST_SOURCE_DIR) + "/base/indent.xsl";
    auto result = qvxtest::runProcess({"/usr/bin/xsltproc", "-o", (dir / "indented.xml").string(), stylesheet,
                                       (dir / "plain.xml").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::string transformed = readFile(dir / "indented.xml");
    // libxml2 ends its own declaration line and the document with a line
    // feed; neither belongs to the transform's text.
    const std::string theirDeclaration = "<?xml version=\"1.0\"?>\n";
    ASSERT_EQ(transformed.substr(0, theirDeclaration.size()), theirDeclaration);
    ASSERT_FALSE(transformed.empty());
    ASSERT_EQ(transformed.back(), '\n');
    transformed =
        transformed.substr(theirDeclaration.size(), transformed.size() - theirDeclaration.size() - 1);

    const std::string saved = readFile(dir / "content.xml");
    ASSERT_EQ(saved.substr(0, std::string(kDeclaration).size()), kDeclaration);
    EXPECT_EQ(saved.substr(std::string(kDeclaration).size()), transformed);
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Every value comes back unchanged through Python's XML parser; a control
// character that XML cannot carry at all becomes U+FFFD instead of making
// the file unreadable.
TEST(XmlText, ValuesRoundTripThroughARealParser) {
#if defined(_WIN32)
    GTEST_SKIP() << kLinuxReaderOnly;
#endif
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a & b", "a & b"},
        {u"<tag>", "<tag>"},
        {u"say \"hi\" & 'bye'", "say \"hi\" & 'bye'"},
        {u"tab\there", "tab\there"},
        {u"two\nlines\r\n", "two\nlines\r\n"},
        {u"\u03A9", "\xCE\xA9"},
        {u"\U0001F600 astral", "\xF0\x9F\x98\x80 astral"},
        {u"encoding=\"UTF-16\"", "encoding=\"UTF-16\""},
        {u"bell\u0007", "bell\xEF\xBF\xBD"},
        {u"not a character \uFFFF", "not a character \xEF\xBF\xBD"},
        {u"", ""},
    };
    XmlDocument doc;
    XmlNode project = appendElement(doc, doc, u"project");
    for (const auto& [value, utf8] : cases)
        setTextAttribute(appendElement(doc, project, u"texture"), u"file", value.c_str());
    TempDir dir;
    ASSERT_TRUE(saveDocument(qvxtest::u16(dir / "content.xml").c_str(), doc));

    const std::string script =
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "for t in root: print(t.get('file').encode('utf-8').hex())\n";
    auto result = qvxtest::runProcess({"/usr/bin/python3", "-c", script, (dir / "content.xml").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    for (const auto& [value, utf8] : cases) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line, hex(utf8)) << utf8;
    }
}

TEST(XmlSave, UnwritableTargetsReportFailureAndWriteNothing) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    XmlDocument doc;
    buildSample(doc);

    EXPECT_FALSE(saveDocument(qvxtest::u16(dir / "missing" / "content.xml").c_str(), doc));
    EXPECT_FALSE(fs::exists(dir / "missing"));

    EXPECT_FALSE(saveDocument(qvxtest::u16(dir / "folder").c_str(), doc));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));

    EXPECT_FALSE(saveDocument(u"", doc));
    EXPECT_FALSE(saveDocument(nullptr, doc));
    EXPECT_EQ(qvxtest::listFolder(dir.path()), std::vector<std::string>{"folder"});
}

// The fallback form is saved under the name as given, on every system (a
// name beyond the current code page included), and holds what pugixml's own
// save of the document holds.
TEST(XmlSave, PlainFormKeepsNameAndContent) {
    XmlDocument doc;
    buildSample(doc);
    TempDir dir;
    const fs::path file = dir.path() / fs::path(u8"r\u00e9sum\u00e9 \U0001F600.xml");
    ASSERT_TRUE(savePlainDocument(qvxtest::u16(file).c_str(), doc));
    std::ostringstream expected;
    doc.save(expected, "\t", pugi::format_default, pugi::encoding_utf8);
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << "no file under the name given";
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected.str());

    EXPECT_FALSE(savePlainDocument(qvxtest::u16(dir / "missing" / "content.xml").c_str(), doc));
    EXPECT_FALSE(fs::exists(dir / "missing"));
    if (fs::exists("/dev/full")) {
        EXPECT_FALSE(savePlainDocument(u"/dev/full", doc));
    }
}

// The file opens but the bytes never reach it: the close tells, the plain
// save fails the same way, and the caller hears of it.
TEST(XmlSave, ADeviceThatFillsUpIsNoWrittenFile) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    XmlDocument doc;
    buildSample(doc);
    EXPECT_FALSE(saveDocument(u"/dev/full", doc));
}

TEST(XmlSave, ReadOnlyFileIsLeftAsItWas) {
#if !defined(_WIN32)
    if (geteuid() == 0) GTEST_SKIP() << "the superuser writes read-only files";
#endif
    TempDir dir;
    qvxtest::writeFile(dir / "content.xml", "old");
    fs::permissions(dir / "content.xml", fs::perms::owner_read);
#if defined(_WIN32)
    // Wine keeps the read-only attribute as the file's permissions, which a
    // superuser running Wine writes through.
    if (std::ofstream(dir / "content.xml", std::ios::app)) GTEST_SKIP() << "this user writes read-only files";
#endif
    XmlDocument doc;
    buildSample(doc);
    EXPECT_FALSE(saveDocument(qvxtest::u16(dir / "content.xml").c_str(), doc));
    EXPECT_EQ(readFile(dir / "content.xml"), "old");
}

}  // namespace
