// The frame of the content description and its project header.
#include "content/content.h"
#include "base/xml.h"
#include "export/exporter.h"
#include "platform/winapi.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// Pairs in document order, so a comparison with a list checks the order of the attributes as well
// as their values.
Attributes attributesOf(XmlNode element) {
    Attributes list;
    for (pugi::xml_attribute a : element.attributes()) list.emplace_back(a.name(), a.value());
    return list;
}

// Takes the document as well as an element, since a document is itself a node; a declaration held
// in the tree would be listed too.
std::vector<std::string> childNames(XmlNode element) {
    std::vector<std::string> names;
    for (XmlNode child : element.children()) names.emplace_back(child.name());
    return names;
}

// For elements with a value that no test can foretell, such as the date read from a running clock.
std::vector<std::string> attributeNames(XmlNode element) {
    std::vector<std::string> names;
    for (pugi::xml_attribute a : element.attributes()) names.emplace_back(a.name());
    return names;
}

// An export as the driver has it when it builds the frame.
class ContentFrame : public testing::Test {
protected:
    // May be called again within a test: the new document replaces the old one, so element handles
    // taken before the call must not be used after it. The part counter starts at 7, a value the
    // frame would not produce by itself, so that a reset to 0 can be told from a counter left
    // alone.
    void build(int singleObject) {
        e.ip = &ip;
        e.doc = std::make_unique<XmlDocument>();
        e.nextId = 1;
        e.baseName = u"scene";
        e.singleObject = singleObject;
        e.partCounter = 7;
        createContentSkeleton(e);
    }

    // Declared before ip, which is constructed from it: members are made in the order of their
    // declaration.
    Scene scene;
    Interface ip{scene};
    Exporter e;
};

TEST_F(ContentFrame, SeparateObjectsGetTheBareFrame) {
    build(0);
    XmlNode project = e.doc->document_element();
    // Handles compare equal only when they refer to the same node, so these checks prove that the
    // exporter's fields point into the tree and not at elements of equal content.
    EXPECT_EQ(project, e.projectElem);
    EXPECT_STREQ(project.name(), "project");
    EXPECT_EQ(childNames(*e.doc), std::vector<std::string>{"project"});
    EXPECT_EQ(childNames(project), (std::vector<std::string>{"library", "design"}));
    EXPECT_EQ(childNames(e.libraryElem), (std::vector<std::string>{"textures", "geometries", "templates"}));
    EXPECT_EQ(e.libraryElem, project.child("library"));
    EXPECT_EQ(e.designElem, project.child("design"));
    EXPECT_EQ(e.texturesElem, e.libraryElem.child("textures"));
    EXPECT_EQ(e.geometriesElem, e.libraryElem.child("geometries"));
    EXPECT_EQ(e.templatesElem, e.libraryElem.child("templates"));
    EXPECT_TRUE(childNames(e.templatesElem).empty());
    EXPECT_TRUE(childNames(e.designElem).empty());
    EXPECT_FALSE(e.singleTemplateElem);
    // The bare frame takes no ids, so the first one is still free for whatever is added next.
    EXPECT_EQ(e.nextId, 1);
    EXPECT_EQ(e.libraryNames.Count(), 0);
    EXPECT_EQ(e.partCounter, 7);  // not used in this mode
}

TEST_F(ContentFrame, SingleObjectGetsTheSceneTemplateAndItsInstance) {
    build(1);
    EXPECT_EQ(childNames(e.templatesElem), std::vector<std::string>{"template"});
    EXPECT_EQ(e.singleTemplateElem, e.templatesElem.first_child());
    EXPECT_EQ(attributesOf(e.singleTemplateElem), (Attributes{{"id", "1"}, {"name", "scene"}}));
    EXPECT_TRUE(childNames(e.singleTemplateElem).empty());
    EXPECT_EQ(childNames(e.designElem), std::vector<std::string>{"instance"});
    EXPECT_EQ(attributesOf(e.designElem.first_child()), (Attributes{{"id", "2"}, {"templateid", "1"}}));
    // The template took 1 and its instance 2, which leaves 3 as the next free id.
    EXPECT_EQ(e.nextId, 3);
    ASSERT_EQ(e.libraryNames.Count(), 1);
    EXPECT_EQ(std::u16string(e.libraryNames[0]), u"scene");
    EXPECT_EQ(e.partCounter, 0);
}

// Sets the exporter up by hand because build() would put its own base name over this one. The name
// is UTF-16 in the exporter and UTF-8 in the document: U+00E9 becomes the bytes C3 A9.
TEST_F(ContentFrame, SingleObjectNonAsciiBaseNameIsKept) {
    e.baseName = u"Sz\u00E9na \U0001F600";
    e.ip = &ip;
    e.doc = std::make_unique<XmlDocument>();
    e.nextId = 1;
    e.singleObject = 1;
    createContentSkeleton(e);
    EXPECT_STREQ(e.singleTemplateElem.attribute("name").value(), "Sz\xC3\xA9na \xF0\x9F\x98\x80");
    EXPECT_EQ(std::u16string(e.libraryNames[0]), u"Sz\u00E9na \U0001F600");
}

// The header, with a fixed clock read in UTC. On Windows the clock is the
// system's own and no test sets it: the cases that read the date run in the
// Linux build only.
#if defined(_WIN32)
class ProjectHeader : public ContentFrame {
protected:
    void SetUp() override { qvxtest::useTestProgramAsModule(); }
};
#else
class ProjectHeader : public ContentFrame {
protected:
    void SetUp() override {
        qvxtest::useTestProgramAsModule();
        setenv("TZ", "UTC", 1);
        // The runtime takes up the changed TZ here; without it the date could come out in the
        // machine's own time zone.
        tzset();
        SetClockForTesting(1387361730);  // Wed Dec 18 10:15:30 2013 UTC
    }
    // Runs after a failed assertion too, so the time fixed for one case is not carried into the
    // next.
    void TearDown() override { SetClockForTesting(0); }
};

TEST_F(ProjectHeader, SavedSceneHasAllSixAttributesInOrder) {
    scene.fileName = u"C:\\scenes\\room \u00E9.max";
    build(0);
    e.scale = 1.0f;
    writeProjectHeader(e);
    EXPECT_EQ(attributesOf(e.projectElem), (Attributes{{"maxfile", "C:\\scenes\\room \xC3\xA9.max"},
                                                       {"source", "3dsmax"},
                                                       {"pluginversion", "1.0.0.0"},
                                                       {"date", "Wed Dec 18 10:15:30 2013"},
                                                       {"scaling", "1"},
                                                       {"singleobject", "0"}}));
}
#endif

// The attribute is left out altogether, not written empty. Names alone are compared, since the
// date differs from run to run where the clock is the system's.
TEST_F(ProjectHeader, NeverSavedSceneHasNoMaxfile) {
    build(1);
    writeProjectHeader(e);
    EXPECT_EQ(attributeNames(e.projectElem),
              (std::vector<std::string>{"source", "pluginversion", "date", "scaling", "singleobject"}));
    EXPECT_STREQ(e.projectElem.attribute("singleobject").value(), "1");
}

// The negative case tells cutting from rounding down: -2.5 gives -2, where rounding down would
// give -3. Likewise 0.3048 gives 0 and 1609.344 gives 1609.
TEST_F(ProjectHeader, ScalingIsTheUnitTypesFactorCutTowardZero) {
    const std::pair<float, const char*> cases[] = {{0.0254f, "0"},    {0.3048f, "0"},      {1.0f, "1"},
                                                   {1000.0f, "1000"}, {1609.344f, "1609"}, {-2.5f, "-2"}};
    for (const auto& [factor, text] : cases) {
        // A fresh document for each factor, so the value read below cannot be one left by the
        // round before.
        build(0);
        e.unitFactor = factor;
        writeProjectHeader(e);
        EXPECT_STREQ(e.projectElem.attribute("scaling").value(), text) << factor;
    }
}

#if !defined(_WIN32)
TEST_F(ProjectHeader, DateHasTheRuntimeLayoutWithoutItsNewline) {
    const std::pair<__time64_t, const char*> cases[] = {
        {1387361730, "Wed Dec 18 10:15:30 2013"},
        {1707116589, "Mon Feb  5 07:03:09 2024"},  // the day right-aligned in two places
    };
    for (const auto& [time, text] : cases) {
        SetClockForTesting(time);
        build(0);
        writeProjectHeader(e);
        const std::string date = e.projectElem.attribute("date").value();
        EXPECT_EQ(date, text);
        // Three letters of weekday, three of month, two places of day, eight of time and four of
        // year make 20, and the four spaces between them 24; a newline left at the end would make
        // 25.
        EXPECT_EQ(date.size(), 24u);
    }
}

TEST_F(ProjectHeader, UnreadableVersionGivesAnEmptyText) {
    const HINSTANCE module = hInstance;
    // The host's own library is a module whose file carries no version.
    hInstance = RegisterModule(reinterpret_cast<const void*>(&GetCOREInterface));
    ASSERT_NE(hInstance, nullptr);
    build(0);
    writeProjectHeader(e);
    // Put back before the checks below, because a failing ASSERT leaves the test at once.
    hInstance = module;
    // Checked apart from its value: pugixml gives an empty text for a missing attribute too, so
    // the comparison below would pass without one.
    ASSERT_TRUE(e.projectElem.attribute("pluginversion"));
    EXPECT_STREQ(e.projectElem.attribute("pluginversion").value(), "");
}
#endif

// The frame before any node, saved: the exact text of the file.
TEST(ContentSkeleton, BareSkeletonIsSavedExactly) {
    Exporter e;
    e.doc = std::make_unique<XmlDocument>();
    e.nextId = 1;
    e.singleObject = 0;
    createContentSkeleton(e);
    qvxtest::TempDir dir;
    ASSERT_TRUE(saveDocument(qvxtest::u16(dir / "content.xml").c_str(), *e.doc));
    EXPECT_EQ(qvxtest::readFile(dir / "content.xml"),
              std::string("<?xml version=\"1.0\" encoding=\"utf-8\" ?>") +
                  "\n<project>"
                  "\n\t<library>"
                  "\n\t\t<textures/>"
                  "\n\t\t<geometries/>"
                  "\n\t\t<templates/>"
                  "\n\t</library>"
                  "\n\t<design/>"
                  "\n</project>");
}

}  // namespace
