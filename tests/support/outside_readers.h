// Checks of written packages by readers we did not write (Python's zipfile,
// the pure-Python PNG decoder), and the small files and programs that
// packaging and conversion tests put in place.
#pragma once

#include "support/support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace qvxtest {

inline const char* python() { return "/usr/bin/python3"; }

// Entry names of a zip archive, in archive order, after Python has checked
// every entry's CRC; an empty list with a failure when it is no sound archive.
inline std::vector<std::string> zipEntries(const fs::path& archive) {
    ProcessResult r = runProcess({python(), "-c",
                                  "import sys, zipfile\n"
                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                  "bad = z.testzip()\n"
                                  "if bad: sys.exit('bad entry ' + bad)\n"
                                  "print('\\n'.join(z.namelist()))\n",
                                  archive.string()});
    EXPECT_EQ(r.status, 0) << archive << ": " << r.err;
    return r.status == 0 ? splitLines(r.out) : std::vector<std::string>{};
}

// Unpacks the archive into a fresh folder with Python's zipfile.
inline void unzipTo(const fs::path& archive, const fs::path& folder) {
    ProcessResult r = runProcess({python(), "-m", "zipfile", "-e", archive.string(), folder.string()});
    ASSERT_EQ(r.status, 0) << r.err;
}

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgba& p) {
    return out << '(' << p.r << ',' << p.g << ',' << p.b << ',' << p.a << ')';
}

struct DecodedImage {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;  // rows top to bottom
};

// Decodes a PNG file with the pure-Python decoder (python3-png).
inline DecodedImage decodePng(const fs::path& file) {
    ProcessResult r = runProcess({python(), "-c",
                                  "import sys, png\n"
                                  "w, h, rows, info = png.Reader(filename=sys.argv[1]).asRGBA8()\n"
                                  "print(w, h)\n"
                                  "for row in rows: print(' '.join(map(str, row)))\n",
                                  file.string()});
    DecodedImage image;
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    if (r.status != 0) return image;
    std::istringstream in(r.out);
    in >> image.width >> image.height;
    for (int i = 0; i < image.width * image.height; ++i) {
        Rgba p{};
        in >> p.r >> p.g >> p.b >> p.a;
        image.pixels.push_back(p);
    }
    return image;
}

// An uncompressed 24-bit TGA stored top row first: 2 x 2 pixels, red and
// green above, blue and white below.
inline std::string smallTga() {
    std::string tga(18, '\0');
    tga[2] = 2;      // true colour
    tga[12] = 2;     // width
    tga[14] = 2;     // height
    tga[16] = 24;    // bits per pixel
    tga[17] = 0x20;  // top-left origin
    const unsigned char bgr[] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
    tga.append(reinterpret_cast<const char*>(bgr), sizeof bgr);
    return tga;
}
inline const std::vector<Rgba>& smallTgaPixels() {
    static const std::vector<Rgba> pixels = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    return pixels;
}

// A stand-in program: a shell script made executable.
inline void writeScript(const fs::path& file, const std::string& body) {
    writeFile(file, "#!/bin/sh\n" + body);
    fs::permissions(file, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// A copy of one of the built programs, as it would be installed elsewhere.
inline void installProgram(const std::string& name, const fs::path& folder) {
    fs::copy_file(binDir() / name, folder / name, fs::copy_options::overwrite_existing);
}

// A registry file in which WinZip is registered with the given open command.
inline std::string winZipRegistry(const std::string& openCommand) {
    return "Windows Registry Editor Version 5.00\n"
           "\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip]\n"
           "\n"
           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\classes\\WinZip\\shell\\open\\command]\n"
           "@=" +
           quotedString(openCommand) + "\n";
}

}  // namespace qvxtest
