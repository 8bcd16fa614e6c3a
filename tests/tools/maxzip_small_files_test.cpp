// What packing many small files quickly can break. maxzip.exe reads and
// deflates a small file while it checks it (and deflates files alike once),
// and writes the archive through a buffer of its own; the archive must stay
// byte for byte the one libzip wrote through its own file output with every
// file read by the packer, as the archiver did before. That archive is made
// here in the test, from the same files, and the two are compared; outside
// readers check them too. Then what the buffer and the early reading must
// not lose: a file that reads short of its size after its check, a write
// that fails midway or at the end, no temporary file left.
#include "maxzip_readers.h"
#include "maxzip_run.h"
#include "tools/maxzip/chunk_deflate.h"
#include "tools/maxzip/packer.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

// Text like the exporter's geometry files, different for each seed.
std::string objText(std::size_t size, int seed) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "v " + std::to_string((i * 7 + seed) % 1000) + ".5 " + std::to_string((i + seed) % 313) +
                " -3\nf " + std::to_string(i + 1) + "/" + std::to_string(seed % 17 + 1) + " " +
                std::to_string(i + 2) + "\n";
    text.resize(size);
    return text;
}

// Bytes no deflate can shrink, different for each seed.
std::string noiseBytes(std::size_t size, std::uint32_t seed) {
    std::string noise(size, '\0');
    std::uint32_t x = seed * 2654435761u + 7;
    for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    return noise;
}

// The archive as the archiver wrote it before: libzip's own file output
// (zip_open), every file read and deflated by the packer's workers, with
// what stat says of it.
bool writeReferenceArchive(const fs::path& archive,
                           const std::vector<std::pair<std::string, fs::path>>& files) {
    std::vector<maxzip::PackInput> inputs;
    for (const auto& [name, path] : files) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return false;
        inputs.push_back({path.string(), std::uint64_t(info.st_size), info.st_mode, info.st_mtime, {}});
    }
    int code = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) return false;
    maxzip::Packer packer(std::move(inputs), maxzip::Packer::availableProcessors());
    for (std::size_t i = 0; i < files.size(); ++i)
        if (zip_file_add(zip, files[i].first.c_str(), packer.source(zip, i), ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(zip);
            return false;
        }
    packer.start();
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return true;
}

class tools_maxzip_small_files : public ::testing::Test {
protected:
    RunResult maxzip(const std::vector<std::string>& args) { return runMaxzip(args, work.path()); }

    // Writes the files into the data folder and the list naming them in order.
    std::vector<ArchivedFile> writeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
        return writeListedFiles(data, work / "list.txt", files);
    }

    // No file but those named is left in the working folder: no temporary.
    void expectOnly(const std::vector<std::string>& names) { EXPECT_EQ(work.names(), names); }

    TempFolder work;
    TempFolder elsewhere;
    fs::path data = elsewhere / "data";
};

using Files = std::vector<std::pair<std::string, std::string>>;

TEST_F(tools_maxzip_small_files, MakesTheArchiveLibzipsOwnFileOutputMadeByteForByte) {
    constexpr std::size_t small = maxzip::kSmallPieceBytes, early = maxzip::kReadWhenCheckedBytes,
                          piece = maxzip::kChunkBytes;
    struct Case {
        const char* label;
        Files files;
    };
    std::vector<Case> cases;
    {
        // A scene of many objects: a geometry file each, and a material file
        // each of a few materials (files alike, deflated once).
        Files scene;
        for (int i = 0; i < 400; ++i) {
            scene.push_back({"Node" + std::to_string(i) + "_geom.obj", objText(200 + i * 2, i)});
            scene.push_back(
                {"Node" + std::to_string(i) + "_geom.mtl",
                 "newmtl " + std::to_string(i % 4) + "\nKd 0.2 0.8 0." + std::to_string(i % 4) + "\n"});
        }
        scene.push_back({"content.xml", objText(3000, 99)});
        cases.push_back({"many small files, many alike", scene});
    }
    {
        // Empty, and a byte below, at and above the size zlib is tried at too
        // and the size up to which files are read while checked.
        Files sizes{{"empty.obj", ""}, {"one.obj", "v"}};
        for (const std::size_t size :
             {small - 1, small, small + 1, early - 1, early, early + 1, piece, piece + 1})
            sizes.push_back({"text" + std::to_string(size) + ".obj", objText(size, int(size % 100))});
        for (const std::size_t size : {small - 1, small, early, early + 1})
            sizes.push_back({"noise" + std::to_string(size) + ".tga", noiseBytes(size, std::uint32_t(size))});
        sizes.push_back({"empty-last.mtl", ""});
        cases.push_back({"every size threshold", sizes});
    }
    {
        // Members that do not deflate, so that the archive passes its 1 MiB
        // blocks several times with members across the boundaries, and members
        // larger than a block, whose headers are completed in the file.
        Files blocks;
        for (int i = 0; i < 2500; ++i)
            blocks.push_back(
                {"stored" + std::to_string(i) + ".bin", noiseBytes(1000 + i % 700, std::uint32_t(i))});
        blocks.insert(blocks.begin() + 1200, {"big-noise.tga", noiseBytes(3 * piece + 5, 1)});
        blocks.push_back({"big-text-last.obj", objText(2 * piece + 77, 3)});
        cases.push_back({"past the archive's blocks", blocks});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<ArchivedFile> archived = writeFiles(c.files);
        ASSERT_TRUE(writeReferenceArchive(elsewhere / "reference.qvx", archived));
        const RunResult result = maxzip({"scene.qvx", "@list.txt"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(readFile(work / "scene.qvx") == readFile(elsewhere / "reference.qvx"))
            << "the archive differs from libzip's";
        const ArchiveFacts facts = expectReadersAgree(work / "scene.qvx", archived, work.path());
        EXPECT_EQ(facts.names.size(), c.files.size());
        expectOnly({"list.txt", "scene.qvx"});
        fs::remove(work / "scene.qvx");
    }
}

// A file that gives fewer bytes than its size said when it is read after its
// check (here a file of the kernel's that says a page and holds a line) is
// not taken as it read: packing reads it again and says it changed.
TEST_F(tools_maxzip_small_files, AFileReadingShortOfItsCheckedSizeFailsAsChanged) {
    const fs::path shortFile = "/sys/devices/system/cpu/online";
    struct stat info {};
    if (::stat(shortFile.c_str(), &info) != 0 || info.st_size <= 64 || readFile(shortFile).size() >= 64)
        GTEST_SKIP() << shortFile << " is not here, or does not read short of its size";
    writeFiles({{"before.obj", objText(500, 1)}, {"after.obj", objText(500, 2)}});
    writeFile(work / "list.txt", (data / "before.obj").string() + "\n" + shortFile.string() + "\n" +
                                     (data / "after.obj").string() + "\n");
    expectRefusedKeepingTheEarlierArchive(
        work,
        [&] {
            return maxzip({"scene.qvx", "@list.txt"});
        },
        "cannot write archive 'scene.qvx': '" + shortFile.string() +
            "' changed while it was packed (while reading a listed file)");
}

// A write that fails (a file-size limit, as a full disk fails it) in the
// middle of the archive or at its very end, when the buffer's last bytes go
// out: status 1, one line, no archive and no temporary file, the earlier
// archive kept.
TEST_F(tools_maxzip_small_files, AFailingWriteMidwayOrAtTheEndLeavesNothing) {
    Files files;
    for (int i = 0; i < 3000; ++i)
        files.push_back({"part" + std::to_string(i) + ".bin", noiseBytes(1000, i)});
    writeFiles(files);
    ASSERT_EQ(maxzip({"whole.qvx", "@list.txt"}).status, 0);
    const std::uintmax_t whole = fs::file_size(work / "whole.qvx");
    fs::remove(work / "whole.qvx");
    ASSERT_GT(whole, 3u << 20);
    struct Case {
        const char* label;
        std::uintmax_t limitBytes;  // a multiple of 512, as ulimit -f counts
    };
    const std::vector<Case> cases{
        {"midway, past the first block", (3u << 20) / 2},
        {"at the end", (whole - 1) / 512 * 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefusedKeepingTheEarlierArchive(
            work,
            [&] {
                // Ignored, the signal of the limit leaves the write to fail with EFBIG.
                return tooltest::run({"/bin/sh", "-c",
                                      "trap '' XFSZ; ulimit -f " + std::to_string(c.limitBytes / 512) +
                                          " && exec \"$0\" scene.qvx @list.txt",
                                      tooltest::builtProgram("maxzip.exe")},
                                     work.path());
            },
            "cannot write archive 'scene.qvx': Write error: File too large");
    }
}

}  // namespace
