// Texture files found as the authoring system finds them, through the host
// program as a process: a name in another letter case than on disk, or
// another system's absolute path, is the file of that name in the model's
// folder; each so found is one line in the log, and the package holds it.
// Names that reach out of the model's folder are still refused.
#include "model_checks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace qvxtest;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

struct Lookup {
    const char* given;  // as the MTL file names it
    const char* found;  // the file taken, below the model's folder; "" for none
    const char* line;   // the log's line after "Model file PATH: " or "Warning: model file PATH: "
};

// One material, object and line of the log per case.
const std::vector<Lookup> kLookups = {
    {"WOOD.PNG", "wood.png", "the texture WOOD.PNG is taken as {dir}/wood.png."},
    // Each folder of a relative name, too.
    {"maps\\METAL.png", "Maps/metal.png", "the texture maps\\METAL.png is taken as {dir}/Maps/metal.png."},
    {"D:\\projects\\game\\textures\\EngineFlare1.JPG", "engineflare1.jpg",
     "the texture D:\\projects\\game\\textures\\EngineFlare1.JPG is taken as {dir}/engineflare1.jpg."},
    {"/home/someone/models/wood.png", "wood.png",
     "the texture /home/someone/models/wood.png is taken as {dir}/wood.png."},
    // Two files match but for case: the first by byte order ("S" before "s").
    {"STONE.png", "Stone.png",
     "the texture STONE.png is taken as {dir}/Stone.png (stone.PNG also matches the name but for letter "
     "case)."},
    // As written it is there: no line, and not its other-case twin.
    {"stone.PNG", "stone.PNG", ""},
    {"../OUTSIDE/secret.png", "",
     "Warning: the texture ../OUTSIDE/secret.png lies outside the model's folder and is left out "
     "(--textures-anywhere takes it)."},
};

std::string replaced(std::string text, const std::string& dir) {
    const std::string key = "{dir}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + dir.size()))
        text.replace(at, key.size(), dir);
    return text;
}

TEST(TextureLookup, NamesInAnotherCaseOrFromAnotherSystemAreFoundInTheModelsFolder) {
    TempDir top, out;
    const fs::path dir = top / "model";
    fs::create_directories(dir / "Maps");
    fs::create_directories(top / "outside");
    for (const char* file : {"wood.png", "Maps/metal.png", "engineflare1.jpg", "Stone.png", "stone.PNG"})
        writeFile(dir / file, modeltest::smallPng());
    writeFile(top / "outside/secret.png", modeltest::smallPng());
    std::string mtl, obj = "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    for (size_t i = 0; i < kLookups.size(); ++i) {
        mtl += "newmtl m" + std::to_string(i) + "\nmap_Kd " + kLookups[i].given + "\n";
        obj += "o N" + std::to_string(i) + "\nusemtl m" + std::to_string(i) + "\nf 1 2 3\n";
    }
    writeFile(dir / "m.mtl", mtl);
    writeFile(dir / "m.obj", obj);
    const std::string model = (dir / "m.obj").string();
    ProcessResult r = runProcess({(binDir() / "qvxhost").string(), "--no-prompt", "--separate-objects", model,
                                  (out / "m.qvx").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> log = readLines(out / "m.qvx.log");
    ProcessResult list = runProcess({"/usr/bin/unzip", "-Z1", (out / "m.qvx").string()});
    ASSERT_EQ(list.status, 0) << list.err;
    int lines = 0;
    for (const std::string& l : log)
        if (l.find("the texture") != std::string::npos) ++lines;
    for (const Lookup& c : kLookups) {
        SCOPED_TRACE(c.given);
        const std::string line = replaced(c.line, dir.string());
        if (line.rfind("Warning: ", 0) == 0) {
            EXPECT_THAT(log, Contains("Warning: model file " + model + ": " + line.substr(9)));
        } else if (!line.empty()) {
            EXPECT_THAT(log, Contains("Model file " + model + ": " + line));
        }
        if (*c.found) {
            EXPECT_THAT(list.out, HasSubstr(fs::path(c.found).filename().string() + "\n"));
        }
    }
    // One line for each texture found other than as written, or refused:
    // WOOD.PNG and the other system's path to wood.png are two names.
    EXPECT_EQ(lines, 6) << ::testing::PrintToString(log);
    EXPECT_THAT(log, Not(Contains(HasSubstr("does not exist"))));
    EXPECT_THAT(list.out, Not(HasSubstr("secret")));
}

}  // namespace
