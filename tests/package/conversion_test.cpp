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
    void placeMarkedTexture(const std::string& stem, const std::string& extension, const std::string& content) {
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
    std::string failure;  // start of the failure line, empty when the tool succeeded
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
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), expected.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
}

INSTANTIATE_TEST_SUITE_P(
    Converters, ConverterFailureTest,
    ::testing::Values(
        ConverterFailure{"RealConverterMeetsBrokenFiles", [](auto& fx) { installProgram("texsmith.exe", fx.app); },
                         "Texture conversion failed: "},
        ConverterFailure{"ExitsWithOne", [](auto& fx) { writeScript(fx.tool(), "exit 1\n"); },
                         "Texture conversion failed: "},
        ConverterFailure{"CannotStart", [](auto& fx) { writeFile(fx.tool(), "MZ"); }, "Texture conversion failed: "},
        ConverterFailure{"SucceedsWithoutWork", [](auto& fx) { writeScript(fx.tool(), "exit 0\n"); }, ""}),
    [](const auto& p) { return std::string(p.param.label); });

TEST_F(ConversionTest, FailureLineNamesTheToolAndTheStatus) {
    writeScript(tool(), "exit 7\n");
    placeMarkedTexture("wood", ".tga", smallTga());

    convert();

    EXPECT_THAT(logLines(), ElementsAre("Texture conversion failed: " + tool().string() + " ended with exit status 7",
                                        "Texture conversion did not produce " + (work / "wood.png").string()));
}

}  // namespace
