// The texture converter as the exporter runs it: a real process in a working
// folder holding TGA files built byte by byte here, its PNG files decoded by
// Python's png module.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

struct Rgba {
    std::uint8_t r, g, b, a;
    // Alpha takes part in the comparison, so tgaFile gives two pixels that differ only in alpha
    // separate palette entries.
    bool operator==(const Rgba&) const = default;
};
using Picture = std::vector<std::vector<Rgba>>;  // rows, top row first

// Corners and runs that differ, so that a flipped or mirrored image, a run
// decoded one pixel short or swapped channels all show.
const Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 128}, kBlue{0, 0, 255, 0}, kWhite{255, 255, 255, 255},
    kBlack{0, 0, 0, 255}, kYellow{255, 255, 0, 64}, kCyan{0, 255, 255, 255};
// Each colour channel is 0 or 255, so cutting it to five bits for the 16-bit variants gives 0 or
// 31, and the exact value can be restored. Alphas of 128, 0 and 64 show whether transparency is
// kept or dropped.
const Picture kColours{
    {kRed, kRed, kRed, kGreen}, {kBlue, kWhite, kBlack, kBlack}, {kYellow, kYellow, kCyan, kWhite}};

// Sets the three channels equal, which lets storedPixel write the red one alone as the grey level.
// Alpha is 255 because these files store none.
Picture greys(std::vector<std::vector<std::uint8_t>> levels) {
    Picture picture;
    for (const auto& row : levels) {
        picture.emplace_back();
        for (std::uint8_t v : row) picture.back().push_back({v, v, v, 255});
    }
    return picture;
}
// Stored from the top, the levels give a run of three zeros, then a raw packet of 90, 180 and 255
// that starts in the first row and ends in the second.
const Picture kGreys = greys({{0, 0, 0, 90}, {180, 255, 30, 30}, {60, 60, 120, 240}});

enum class Layout { TrueColour, Grey, ColourMapped };

// One TGA file to build: tgaFile turns the fields into bytes and expectedPicture into the pixels
// the PNG must show.
struct TgaCase {
    const char* file;
    Layout layout;
    int depth;  // bits per stored pixel (the index size when colour-mapped)
    bool runLength;
    bool topLeft;
    bool rightToLeft;
    std::string id;  // image identification field
    // Not owned. It points at a picture with static lifetime and is always written top row first,
    // left to right, whatever order the file stores.
    const Picture* picture;
};

// Low byte first, as TGA header fields are stored: 9000 is 0x2328 and gives 28 23. Values above
// 65535 do not fit.
std::string le16(unsigned value) { return {static_cast<char>(value & 0xff), static_cast<char>(value >> 8)}; }

// The bytes of one pixel as TGA orders them: blue, green, red, then alpha. Depth 8 is meant for
// grey pictures; colour-mapped pixels are written as indices by tgaFile instead.
std::string storedPixel(const Rgba& p, int depth) {
    switch (depth) {
    case 8: return {static_cast<char>(p.r)};
    case 16:  // A1 R5 G5 B5, little-endian
        // The top bit is set from alpha 128 upwards, so kGreen becomes 0x83E0 and is stored as E0
        // 83. The other colours with alpha 0 or 64 leave it clear, which gives the files both
        // values of the bit.
        return le16((p.a >= 128 ? 0x8000u : 0u) | unsigned(p.r >> 3) << 10 | unsigned(p.g >> 3) << 5 |
                    unsigned(p.b >> 3));
    case 24: return {static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r)};
    default:
        return {static_cast<char>(p.b), static_cast<char>(p.g), static_cast<char>(p.r),
                static_cast<char>(p.a)};
    }
}

// Run packets for repeats, raw packets for the rest, crossing rows freely.
std::string runLengthEncode(const std::vector<std::string>& pixels) {
    // Each string is one whole pixel, so packets count pixels and not bytes. Yellow, yellow, cyan,
    // white, blue, white, black, black becomes a run of 2, a raw packet of 4 and a run of 2.
    std::string out;
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
        if (run >= 2) {
            // The top bit marks a run and the low seven bits hold the length less one, hence the
            // cap of 128. A run of 3 has the header 0x82.
            out += static_cast<char>(0x80 | (run - 1));
            out += pixels[i];
            i += run;
            continue;
        }
        std::size_t raw = 1;
        // The raw packet grows until the next pixel starts a pair, which is left for a run packet.
        // The bounds test lets the last pixel of the image join, as it has no successor to compare
        // with.
        while (i + raw < pixels.size() && raw < 128 &&
               !(i + raw + 1 < pixels.size() && pixels[i + raw] == pixels[i + raw + 1]))
            ++raw;
        out += static_cast<char>(raw - 1);
        for (std::size_t k = 0; k < raw; ++k) out += pixels[i + k];
        i += raw;
    }
    return out;
}

std::string tgaFile(const TgaCase& c) {
    // The picture needs at least one row, and all rows must be as long as the first, whose size
    // becomes the width.
    const Picture& picture = *c.picture;
    const unsigned height = unsigned(picture.size()), width = unsigned(picture.front().size());
    std::vector<Rgba> palette;
    std::vector<std::string> pixels;  // in file order
    for (unsigned row = 0; row < height; ++row) {
        // Files without topLeft store the bottom row first, so with three rows file row 0 is
        // picture row 2.
        const auto& line = picture[c.topLeft ? row : height - 1 - row];
        for (unsigned col = 0; col < width; ++col) {
            const Rgba& p = line[c.rightToLeft ? width - 1 - col : col];
            if (c.layout != Layout::ColourMapped) {
                pixels.push_back(storedPixel(p, c.depth));
                continue;
            }
            // The palette grows in order of first appearance in the file. For mapped.tga, stored
            // from the bottom, yellow gets index 0 and green, the last pixel, gets 6. An index
            // must fit in one byte.
            std::size_t index = 0;
            while (index < palette.size() && !(palette[index] == p)) ++index;
            if (index == palette.size()) palette.push_back(p);
            pixels.push_back({static_cast<char>(index)});
        }
    }
    // Run-length types are the plain ones plus 8: 1, 2 and 3 become 9, 10 and 11.
    const unsigned type = (c.layout == Layout::ColourMapped ? 1
                           : c.layout == Layout::TrueColour ? 2
                                                            : 3) +
                          (c.runLength ? 8 : 0);
    const unsigned alphaBits = c.depth == 32 ? 8 : c.depth == 16 ? 1 : 0;
    std::string file;
    // The header starts here and is 18 bytes long. The tests below patch it by offset: image type
    // at 2, width at 12, height at 14 and depth at 16. The identification length has one byte, so
    // the text may be at most 255 characters.
    file += static_cast<char>(c.id.size());
    file += static_cast<char>(c.layout == Layout::ColourMapped ? 1 : 0);
    file += static_cast<char>(type);
    // First palette index, number of entries and bits per entry. All are zero when there is no
    // palette.
    file += le16(0) + le16(unsigned(palette.size())) + static_cast<char>(palette.empty() ? 0 : 24);
    file += le16(0) + le16(0) + le16(width) + le16(height);
    file += static_cast<char>(c.depth);
    // The low bits give the number of alpha bits; 0x10 says that pixels run from right to left and
    // 0x20 that the top row comes first. They must agree with the order chosen in the loop above.
    file += static_cast<char>(alphaBits | (c.rightToLeft ? 0x10 : 0) | (c.topLeft ? 0x20 : 0));
    file += c.id;
    // Palette entries carry no alpha, which is why expectedPicture makes colour-mapped pictures
    // opaque.
    for (const Rgba& entry : palette) file += storedPixel(entry, 24);
    if (c.runLength) {
        file += runLengthEncode(pixels);
    } else {
        for (const std::string& p : pixels) file += p;
    }
    return file;
}

// What a faithful conversion shows: only 32-bit pixels keep their alpha; the
// attribute bit of 16-bit pixels is not taken as transparency.
Picture expectedPicture(const TgaCase& c) {
    Picture picture = *c.picture;
    if (c.depth != 32)
        for (auto& row : picture)
            for (Rgba& p : row) p.a = 255;
    return picture;
}

// The result for one PNG. ok stays false until its line from the script has proved complete, so a
// missing file is told apart from an empty picture.
struct Decoded {
    bool ok = false;
    Picture picture;
};

class tools_texsmith : public ::testing::Test {
protected:
    RunResult texsmith(const std::vector<std::string>& args) {
        return runBuilt("texsmith.exe", args, work.path());
    }
    // The patterns are passed as plain text, with no shell to expand them, so the program itself
    // has to find the files.
    RunResult convert() { return texsmith({"*.tga", "*.png"}); }

    // Decodes each named PNG of the work folder to RGBA rows with pypng.
    std::map<std::string, Decoded> decode(const std::vector<std::string>& names) {
        // Prints one line per file with four tab-separated fields: name, width, height and pixels
        // in hex. An exception gives a line with "error" as the width, so one bad PNG does not
        // hide the rest and the exit status stays 0.
        static const char script[] =
            "import sys, png\n"
            "for name in sys.argv[1:]:\n"
            "    try:\n"
            "        w, h, rows, info = png.Reader(filename=name).asRGBA8()\n"
            "        print(name, w, h, ''.join(bytes(row).hex() for row in rows), sep='\\t')\n"
            "    except Exception as e:\n"
            "        print(name, 'error', '-', str(e).replace('\\n', ' '), sep='\\t')\n";
        std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
        argv.insert(argv.end(), names.begin(), names.end());
        RunResult result = tooltest::run(argv, work.path());
        EXPECT_EQ(result.status, 0) << result.err;
        std::map<std::string, Decoded> decoded;
        for (const std::string& name : names) decoded[name];  // not decoded unless a line says so
        std::istringstream lines(result.out);
        for (std::string name, width, height, hex;
             std::getline(lines, name, '\t') && std::getline(lines, width, '\t') &&
             std::getline(lines, height, '\t') && std::getline(lines, hex);) {
            if (width == "error") {
                ADD_FAILURE() << name << ": " << hex;
                continue;
            }
            Decoded& d = decoded[name];
            const int w = std::stoi(width), h = std::stoi(height);
            // Four channels of two hex digits make eight characters per pixel, so a 4 x 3 image
            // needs 96. Any other length leaves ok false.
            if (hex.size() != std::size_t(w) * h * 8) continue;
            d.ok = true;
            for (int y = 0; y < h; ++y) {
                d.picture.emplace_back();
                for (int x = 0; x < w; ++x) {
                    auto byte = [&](int k) {
                        // Channel k of pixel (x, y). With a width of 4, the pixel at x 1, y 2
                        // starts at character 72 and its alpha is at 78.
                        return static_cast<std::uint8_t>(
                            std::stoi(hex.substr((std::size_t(y) * w + x) * 8 + k * 2, 2), nullptr, 16));
                    };
                    d.picture.back().push_back({byte(0), byte(1), byte(2), byte(3)});
                }
            }
        }
        return decoded;
    }

    // Files whose names begin with a dot count as leftovers of an unfinished write. The tests
    // expect none, after failures too.
    std::vector<std::string> temporaries() {
        std::vector<std::string> left;
        for (const std::string& name : work.names())
            if (name.starts_with(".")) left.push_back(name);
        return left;
    }

    // GoogleTest builds a new fixture for each test, so each starts with an empty folder of its
    // own.
    TempFolder work;
};

// Pictures are compared as text so that a failed EXPECT_EQ prints the pixels row by row. The casts
// to int keep the channels from being printed as characters.
std::string describe(const Picture& picture) {
    std::ostringstream text;
    for (const auto& row : picture) {
        for (const Rgba& p : row)
            text << '(' << int(p.r) << ',' << int(p.g) << ',' << int(p.b) << ',' << int(p.a) << ')';
        text << '\n';
    }
    return text.str();
}

TgaCase variant(const char* file, Layout layout, int depth, bool runLength, bool topLeft,
                bool rightToLeft = false, std::string id = "", const Picture* picture = &kColours) {
    return {file, layout, depth, runLength, topLeft, rightToLeft, std::move(id), picture};
}

// The first entry must stay a plain 24-bit file without identification: the tests use it as their
// good image and cut it at fixed offsets. It has 18 header bytes and 36 pixel bytes, 54 in all.
const std::vector<TgaCase> kVariants{
    variant("rgb24.tga", Layout::TrueColour, 24, false, false),
    variant("rgb24_top.tga", Layout::TrueColour, 24, false, true),
    variant("rgb24_right_to_left.tga", Layout::TrueColour, 24, false, false, true),
    variant("rgb24_with_id.tga", Layout::TrueColour, 24, false, false, false, "made by a test"),
    variant("rgba32.tga", Layout::TrueColour, 32, false, false),
    variant("rgba32_top.tga", Layout::TrueColour, 32, false, true),
    variant("rgb16.tga", Layout::TrueColour, 16, false, false),
    variant("rle_rgb24.tga", Layout::TrueColour, 24, true, false),
    variant("rle_rgba32_top.tga", Layout::TrueColour, 32, true, true),
    variant("rle_rgb16_top.tga", Layout::TrueColour, 16, true, true),
    variant("grey.tga", Layout::Grey, 8, false, false, false, "", &kGreys),
    variant("rle_grey_top.tga", Layout::Grey, 8, true, true, false, "", &kGreys),
    variant("mapped.tga", Layout::ColourMapped, 8, false, false),
    variant("rle_mapped_top.tga", Layout::ColourMapped, 8, true, true),
};

// Throws for an unknown name, so a misspelt variant fails its test instead of checking something
// else.
const TgaCase& variantNamed(const std::string& file) {
    for (const TgaCase& c : kVariants)
        if (c.file == file) return c;
    throw std::logic_error("no variant " + file);
}

// Replaces the last four characters, so the name must end in a dot and three letters.
std::string pngNameOf(const std::string& tga) { return tga.substr(0, tga.size() - 4) + ".png"; }

TEST_F(tools_texsmith, ConvertsEveryVariantWithItsPixelsAndOrientation) {
    std::vector<std::string> pngs;
    // All variants are converted by a single run, so state carried over from one file to the next
    // would show as well.
    for (const TgaCase& c : kVariants) {
        writeFile(work / c.file, tgaFile(c));
        pngs.push_back(pngNameOf(c.file));
    }
    RunResult result = convert();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    std::map<std::string, Decoded> decoded = decode(pngs);
    for (const TgaCase& c : kVariants) {
        SCOPED_TRACE(c.file);
        // An assertion rather than an expectation: it ends the test at the first PNG that could
        // not be decoded.
        ASSERT_TRUE(decoded[pngNameOf(c.file)].ok) << "no readable PNG";
        EXPECT_EQ(describe(decoded[pngNameOf(c.file)].picture), describe(expectedPicture(c)));
        EXPECT_TRUE(fs::exists(work / c.file)) << "the TGA file must stay";
    }
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(tools_texsmith, TakesEveryCaseOfTheExtensionAndNothingElse) {
    const std::string image = tgaFile(kVariants.front());
    for (const char* name :
         {"lower.tga", "UPPER.TGA", "Mixed.Tga", "two dots.v2.tga", "notes.tga.txt", "tga"})
        writeFile(work / name, image);
    // A folder whose name matches must be passed over without a message or a failing status.
    fs::create_directories(work / "folder.tga");
    // Not a valid PNG, so stale.png can only decode below if the run has replaced it.
    writeFile(work / "stale.png", "left from an earlier run");
    writeFile(work / "stale.tga", image);

    RunResult result = convert();
    EXPECT_EQ(result.status, 0) << result.err;
    // The full listing also proves that nothing extra was written. It is in byte order, capitals
    // first, and only the last extension is replaced: "two dots.v2.tga" gives "two dots.v2.png".
    EXPECT_EQ(work.names(),
              (std::vector<std::string>{"Mixed.Tga", "Mixed.png", "UPPER.TGA", "UPPER.png", "folder.tga",
                                        "lower.png", "lower.tga", "notes.tga.txt", "stale.png", "stale.tga",
                                        "tga", "two dots.v2.png", "two dots.v2.tga"}));
    std::map<std::string, Decoded> decoded =
        decode({"lower.png", "UPPER.png", "Mixed.png", "two dots.v2.png", "stale.png"});
    for (const auto& [name, d] : decoded) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(describe(d.picture), describe(expectedPicture(kVariants.front())));
    }
}

// A file that cannot be converted is named, keeps whatever PNG it had, and
// does not stop the others.
TEST_F(tools_texsmith, NamesEveryBadFileAndStillConvertsTheGoodOnes) {
    const TgaCase good = kVariants.front();
    const std::string image = tgaFile(good);
    std::string rle = tgaFile(variantNamed("rle_rgb24.tga"));
    std::string mapped = tgaFile(variantNamed("mapped.tga"));
    // Pixel data ends the file, so the last byte is the index of the last pixel, green's 6 before
    // this change.
    mapped.back() = char(200);  // the colour map has 7 entries
    // Each entry breaks one thing. rle_short loses two of the three bytes of its last pixel,
    // no_pixels has width 0 and height 3, and text.tga, at 29 bytes, is longer than a header.
    std::map<std::string, std::string> bad{
        {"empty.tga", ""},
        {"header_only.tga", image.substr(0, 18)},
        {"short_by_one.tga", image.substr(0, image.size() - 1)},
        {"rle_short.tga", rle.substr(0, rle.size() - 2)},
        {"text.tga", "this is a note, not an image\n"},
        {"no_pixels.tga", image.substr(0, 12) + le16(0) + le16(3) + image.substr(16)},
        {"unknown_type.tga", image.substr(0, 2) + char(7) + image.substr(3)},
        {"index_beyond_map.tga", mapped},
        {"odd_depth.tga", image.substr(0, 16) + char(12) + image.substr(17)},
    };
    for (const auto& [name, bytes] : bad) {
        writeFile(work / name, bytes);
        writeFile(work / pngNameOf(name), "earlier PNG");
    }
    // Permissions do not stop the superuser; otherwise an unreadable file joins in.
    if (geteuid() != 0) {
        writeFile(work / "locked.tga", image);
        chmod((work / "locked.tga").c_str(), 0);
        // Added after the loop that writes the files, so that only the checks below see it. They
        // use the name and not the bytes.
        bad["locked.tga"] = image;
        writeFile(work / "locked.png", "earlier PNG");
    }
    writeFile(work / "good.tga", image);
    // Sorts after every bad name, so a converter that went by name and stopped at a failure would
    // leave it out.
    writeFile(work / "zz_good.tga", image);

    RunResult result = convert();
    EXPECT_EQ(result.status, 1);
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_NE(result.err.find("texsmith: " + name + ": "), std::string::npos) << result.err;
        EXPECT_EQ(readFile(work / pngNameOf(name)), "earlier PNG");
    }
    // Exactly one line per bad file: nine, or ten with the locked one. The good files must add
    // none.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), long(bad.size())) << result.err;
    std::map<std::string, Decoded> decoded = decode({"good.png", "zz_good.png"});
    for (const auto& [name, d] : decoded) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(describe(d.picture), describe(expectedPicture(good)));
    }
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

// A run-length file of a few megabytes can claim an image of hundreds of
// megabytes; beyond 8192 x 8192 pixels it is refused by name, whatever its
// shape, and the others are still converted.
TEST_F(tools_texsmith, RefusesImagesBeyondTheSizeLimitAndConvertsTheRest) {
    // Builds a 32-bit image of one colour, with the top row first, in five bytes per 128 pixels.
    // 9000 x 8000 pixels take 562,500 packets, about 2.8 MB, and would unpack to 288 MB.
    auto runLengthImage = [](unsigned width, unsigned height) {
        std::string file(2, '\0');
        file += char(10);  // run-length true colour
        file += std::string(9, '\0') + le16(width) + le16(height) + char(32) + char(0x28);
        const std::string run = std::string(1, char(0xff)) + "\x10\x20\x30\xff";  // 128 pixels
        const std::size_t pixels = std::size_t{width} * height;
        file.reserve(file.size() + pixels / 128 * run.size() + 8);
        for (std::size_t done = 0; done + 128 <= pixels; done += 128) file += run;
        // The remainder gets a shorter run. 65535 pixels are 511 full runs and 127 more, with the
        // header 0xFE.
        if (pixels % 128) file += std::string(1, char(0x80 + pixels % 128 - 1)) + "\x10\x20\x30\xff";
        return file;
    };
    writeFile(work / "huge.tga", runLengthImage(9000, 8000));
    // Wider than 8192 but only 65535 pixels in all, so it must be converted: the limit is on the
    // pixel count, not on either side.
    writeFile(work / "wide.tga", runLengthImage(65535, 1));
    writeFile(work / "good.tga", tgaFile(kVariants.front()));

    RunResult result = convert();
    EXPECT_EQ(result.status, 1);
    // Compared whole, which also shows that wide.tga and good.tga cause no message.
    EXPECT_EQ(result.err,
              "texsmith: huge.tga: image of 9000 x 8000 pixels is larger than the 67108864 pixels "
              "(8192 x 8192) converted\n");
    EXPECT_FALSE(fs::exists(work / "huge.png"));
    std::map<std::string, Decoded> decoded = decode({"wide.png", "good.png"});
    EXPECT_TRUE(decoded["wide.png"].ok);
    EXPECT_TRUE(decoded["good.png"].ok);
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(tools_texsmith, RefusesNamesThatWouldBecomeOnePng) {
    writeFile(work / "wood.tga", tgaFile(kVariants.front()));
    // Differs from wood.tga only in case and holds another image. This needs a file system that
    // tells the two names apart.
    writeFile(work / "wood.TGA", tgaFile(variantNamed("rgba32.tga")));
    RunResult result = convert();
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("wood.TGA"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("wood.tga"), std::string::npos) << result.err;
    // Neither file may win: both are named in the message and no PNG is written.
    EXPECT_FALSE(fs::exists(work / "wood.png"));
}

TEST_F(tools_texsmith, RejectsAnyOtherArgumentsWithUsage) {
    writeFile(work / "a.tga", tgaFile(kVariants.front()));
    // Only the exact pair in this order is accepted. Real file names are refused, and so is
    // "*.TGA", although file extensions match in any case.
    const std::vector<std::vector<std::string>> wrong{
        {},
        {"*.tga"},
        {"*.png", "*.tga"},
        {"a.tga", "a.png"},
        {"*.TGA", "*.png"},
        {"*.tga", "*.png", "extra"},
        {"-x"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult result = texsmith(args);
        // Status 2 marks wrong usage, as against 1 for files that could not be converted.
        EXPECT_EQ(result.status, 2);
        EXPECT_TRUE(result.err.starts_with("texsmith: ")) << result.err;
        EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
        // a.tga could be converted, so a PNG here would mean that work began before the arguments
        // were checked.
        EXPECT_EQ(work.names(), std::vector<std::string>{"a.tga"});
    }
}

TEST_F(tools_texsmith, HelpNamesThePatternPair) {
    RunResult result = texsmith({"--help"});
    EXPECT_EQ(result.status, 0);
    // Help goes to the output stream, while usage errors go to the error stream.
    EXPECT_TRUE(result.out.starts_with("usage: texsmith.exe *.tga *.png\n")) << result.out;
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(work.names().empty());
}

}  // namespace
