// Running the texture converter in the working folder before the walk, and
// its report after it: the real one, a recording stand-in, and converters
// that fail.
#include "package/conversion.h"

#include "base/textures.h"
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
    // Converts, then reports as the export does after its walk.
    bool convert() {
        convertTextures(e, nullptr, u"texsmith.exe", e.folder.workFolder, decided);
        return reportConversion(e, decided, written);
    }
    fs::path tool() const { return app / "texsmith.exe"; }

    // A TGA copied for the converter and registered by the walk.
    void placeMarkedTexture(const std::string& stem, const std::string& extension,
                            const std::string& content) {
        const fs::path copy = place(stem + extension, content);
        decided.sources.AddName(u16(copy).c_str());
        written.back().textures.push_back(
            CollectedTexture{u16(copy).c_str(), WStr(), u16(fs::path(stem + ".png")).c_str(), true});
    }
    std::vector<std::string> madePngs() const {
        std::vector<std::string> names;
        for (const std::u16string& png : decided.madePngs) names.push_back(fs::path(u8(png)).filename());
        return names;
    }
    std::vector<GeometryFiles> written = std::vector<GeometryFiles>(1);  // what the walk collected
    DecidedTextures decided;  // what texture deciding set aside and the converter made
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
    EXPECT_THAT(madePngs(), ElementsAre("wood.png"));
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
    EXPECT_THAT(madePngs(), IsEmpty());
}

// Nothing set aside for it: the converter is not run at all.
TEST_F(ConversionTest, NoTgaPlannedRunsNothing) {
    writeScript(tool(), "touch '" + (other / "ran").string() + "'\n");
    place("photo.png", "a texture that was a PNG already");

    EXPECT_TRUE(convert());

    EXPECT_FALSE(fs::exists(other / "ran"));
    EXPECT_THAT(logLines(), IsEmpty());
}

// A converter that fails, or leaves a promised PNG unmade, is logged after
// the walk and the export goes on; only PNGs promised for a registered TGA
// count as missing.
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

    EXPECT_TRUE(convert());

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

    // Texture collection references the TGA of each PNG not made.
    EXPECT_THAT(madePngs(), IsEmpty());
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

}  // namespace
