// Running the texture converter in the working folder: the real one, a
// recording stand-in, and converters that fail.
#include "package/conversion.h"

#include "package_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using namespace qvxtest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class ConversionTest : public PackageFixture {
public:
    // The converter is looked for beside a module; the host program (module
    // null) has a temporary folder of our choosing.
    void convert() { convertTextures(e, nullptr, u"texsmith.exe", e.workFolder); }
    fs::path tool() const { return app / "texsmith.exe"; }

    // A TGA copied by texture collection and the PNG it is referenced as.
    void placeMarkedTexture(const std::string& stem, const std::string& extension,
                            const std::string& content) {
        place(stem + extension, content);
        list(stem + ".png");
    }
};

TEST_F(ConversionTest, RealConverterTurnsTheTgaIntoAPng) {
    installProgram("texsmith.exe", app);
    placeMarkedTexture("wood", ".tga", smallTga());
    const fs::path cwd = fs::current_path();

    convert();

    EXPECT_EQ(fs::current_path(), cwd);
    DecodedImage png = decodePng(work / "wood.png");
    EXPECT_EQ(png.width, 2);
    EXPECT_EQ(png.height, 2);
    EXPECT_EQ(png.pixels, smallTgaPixels());
    EXPECT_EQ(readFile(work / "wood.tga"), smallTga()) << "the TGA stays for clean-up to remove";
    EXPECT_THAT(logLines(), IsEmpty());
}

TEST_F(ConversionTest, RunsOnceInTheWorkingFolderWithTheWildcardsUnexpanded) {
    writeScript(tool(), "{ pwd -P; printf '%s\\n' \"$@\"; } >> '" + (other / "calls.txt").string() + "'\n");
    placeMarkedTexture("wood", ".tga", smallTga());
    writeFile(work / "photo.png", "png");  // a shell would expand both wildcards
    const fs::path cwd = fs::current_path();

    convert();

    EXPECT_EQ(fs::current_path(), cwd);
    EXPECT_THAT(readLines(other / "calls.txt"), ElementsAre(fs::canonical(work).string(), "*.tga", "*.png"));
}

TEST_F(ConversionTest, MissingConverterRunsNothingAndSaysNothing) {
    writeScript(app / "texsmith", "touch '" + (other / "ran").string() + "'\n");  // close, but not the name
    placeMarkedTexture("wood", ".tga", smallTga());

    convert();

    EXPECT_FALSE(fs::exists(other / "ran"));
    EXPECT_FALSE(fs::exists(work / "wood.png"));
    EXPECT_THAT(logLines(), IsEmpty());
}

// A converter that fails, or leaves a referenced PNG unmade, is logged and
// the export goes on; only PNGs promised for a listed TGA count as missing.
struct ConverterFailure {
    const char* label;
    std::function<void(ConversionTest&)> install;
    std::string failure;   // start of the failure line, empty when the tool succeeded
    size_t toolLines = 0;  // lines the tool wrote
    friend void PrintTo(const ConverterFailure& c, std::ostream* out) { *out << c.label; }
};

class ConverterFailureTest : public ConversionTest, public ::testing::WithParamInterface<ConverterFailure> {};

TEST_P(ConverterFailureTest, IsLoggedWithEveryMissingPng) {
    const ConverterFailure& c = GetParam();
    c.install(*this);
    placeMarkedTexture("wood", ".tga", "not an image");
    placeMarkedTexture("STONE", ".TGA", "not an image either");
    place("photo.png", "a texture that was a PNG already");

    convert();

    std::vector<std::string> expected;
    if (!c.failure.empty()) expected.push_back(c.failure);
    expected.push_back("Texture conversion did not produce " + (work / "wood.png").string());
    expected.push_back("Texture conversion did not produce " + (work / "STONE.png").string());
    // What the converter itself said goes into the log (not onto the host's
    // streams), after the failure line.
    std::vector<std::string> lines, said;
    for (const std::string& line : logLines())
        (line.rfind("texsmith: ", 0) == 0 ? said : lines).push_back(line);
    EXPECT_EQ(said.size(), c.toolLines) << ::testing::PrintToString(said);
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];

    // The TGA goes into the package in place of each missing PNG.
    std::vector<std::string> listed;
    for (int i = 0; i < e.packageFiles.Count(); ++i)
        listed.push_back(fs::path(u8(e.packageFiles[i])).filename());
    EXPECT_THAT(listed, ElementsAre("wood.tga", "STONE.TGA", "photo.png"));
}

INSTANTIATE_TEST_SUITE_P(
    Converters, ConverterFailureTest,
    ::testing::Values(ConverterFailure{"RealConverterMeetsBrokenFiles",
                                       [](auto& fx) { installProgram("texsmith.exe", fx.app); },
                                       "Texture conversion failed: ", 2},
                      ConverterFailure{"ExitsWithOne", [](auto& fx) { writeScript(fx.tool(), "exit 1\n"); },
                                       "Texture conversion failed: "},
                      ConverterFailure{"CannotStart", [](auto& fx) { writeFile(fx.tool(), "MZ"); },
                                       "Texture conversion failed: "},
                      ConverterFailure{"SucceedsWithoutWork",
                                       [](auto& fx) { writeScript(fx.tool(), "exit 0\n"); }, ""}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ConversionTest, FailureLineNamesTheToolAndTheStatus) {
    writeScript(tool(), "exit 7\n");
    placeMarkedTexture("wood", ".tga", smallTga());

    convert();

    EXPECT_THAT(logLines(),
                ElementsAre("Texture conversion failed: " + tool().string() + " ended with exit status 7",
                            "Texture conversion did not produce " + (work / "wood.png").string()));
}

// The materials and the content description name the PNG by then: both are
// made to name the TGA that the package holds instead; a PNG that was made
// keeps its name.
TEST_F(ConversionTest, AMissingPngIsReplacedByItsTgaWhereverItIsNamed) {
    installProgram("texsmith.exe", app);
    placeMarkedTexture("wood", ".tga", "not an image");
    placeMarkedTexture("good", ".tga", smallTga());
    place("Box_geom.mtl",
          "newmtl 0\nKd 1 1 1\nrefl -type sphere wood.png\nmap_Kd wood.png\n"
          "newmtl 1\nmap_Kd good.png\nmap_Kd oakwood.png\n");
    e.doc = std::make_unique<XmlDocument>();
    e.texturesElem = appendElement(*e.doc, e.doc->root(), u"textures");
    for (const char16_t* name : {u"wood.png", u"good.png"})
        setTextAttribute(appendElement(*e.doc, e.texturesElem, u"texture"), u"file", name);

    convert();

    EXPECT_EQ(readFile(work / "Box_geom.mtl"),
              "newmtl 0\nKd 1 1 1\nrefl -type sphere wood.tga\nmap_Kd wood.tga\n"
              "newmtl 1\nmap_Kd good.png\nmap_Kd oakwood.png\n");
    std::vector<std::string> files;
    for (XmlNode texture : e.texturesElem.children("texture"))
        files.push_back(texture.attribute("file").value());
    EXPECT_THAT(files, ElementsAre("wood.tga", "good.png"));
}

}  // namespace
