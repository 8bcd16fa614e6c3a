// An Exporter set up by hand as the driver leaves it before packaging: a
// working folder in a temporary output folder, files placed and listed, the
// log open, and a temporary folder presented as the host program's own.
#pragma once

#include "export/exporter.h"
#include "support/outside_readers.h"
#include "platform/winapi.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace qvxtest {

// Public, so that tables of cases can arrange what they need.
class PackageFixture : public ::testing::Test {
public:
    void SetUp() override {
        fs::create_directories(app);
        SetHostExecutablePath(u16(app / "qvxhost"));
        useRegistry("");
        fs::create_directory(work);
        e.workFolder = u16(work.string() + "/");
        ASSERT_TRUE(e.log.Open(u16(logFile).c_str(), false, 0x2000FDE9, 1));
        e.logOpen = 1;
    }
    void TearDown() override {
        SetHostExecutablePath(u"");
        std::u16string error;
        LoadRegistryFile(u"", &error);
    }

    // Writes a file into the working folder and lists it for packaging.
    fs::path place(const std::string& name, const std::string& content) {
        writeFile(work / name, content);
        e.packageFiles.AddName(u16(work / name).c_str());
        return work / name;
    }
    // Lists a file that is not (yet) there.
    void list(const std::string& name) { e.packageFiles.AddName(u16(work / name).c_str()); }

    void useRegistry(const std::string& text) {
        std::u16string path;
        if (!text.empty()) {
            writeFile(other / "machine.reg", text);
            path = u16(other / "machine.reg");
        }
        std::u16string error;
        ASSERT_TRUE(LoadRegistryFile(path, &error)) << u8(error);
    }

    std::vector<std::string> logLines() {
        if (e.logOpen) {
            e.log.Close();
            e.logOpen = 0;
        }
        return readLines(logFile);
    }

    // Every file of a folder with its content.
    static std::map<std::string, std::string> contents(const fs::path& folder) {
        std::map<std::string, std::string> files;
        for (const auto& name : listFolder(folder)) files[name] = readFile(folder / name);
        return files;
    }

    TempDir out, other;
    fs::path app = other / "host program";  // a space on the way to the tools
    fs::path work = out / "_qvx1_";
    fs::path logFile = out / "scene.qvx.log";
    Exporter e;
};

}  // namespace qvxtest
