// What the parallel deflate of maxzip.exe can break: files cut into pieces
// deflated apart and joined into one stream (at, around and far past the
// piece size), empty files, many small files, a read that fails while other
// files are being deflated, lists and outputs that are no regular files.
// Every archive is read back by unzip, Python's zipfile and libzip.
#include "maxzip_readers.h"
#include "maxzip_run.h"
#include "tools/maxzip/list_file.h"
#include "tools/maxzip/packer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

constexpr std::size_t kPiece = maxzip::kChunkBytes;

// Deterministic bytes of three kinds in turns: OBJ-like text (deflates with
// dynamic blocks), noise (stored blocks) and runs of one byte (long matches),
// so that the pieces end their streams at every kind of bit position.
std::string mixedBytes(std::size_t size, std::uint32_t seed) {
    std::string bytes;
    bytes.reserve(size + 64);
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    while (bytes.size() < size) {
        const std::uint32_t kind = next() % 3, length = 1000 + next() % 60000;
        for (std::uint32_t i = 0; i < length && bytes.size() < size;) {
            if (kind == 0) {
                const std::string line = "v " + std::to_string(next() % 1000) + "." +
                                         std::to_string(next() % 97) + " 0.25 -" +
                                         std::to_string(next() % 50) + "\n";
                bytes += line;
                i += std::uint32_t(line.size());
            } else if (kind == 1) {
                bytes.push_back(char(next()));
                ++i;
            } else {
                bytes.append(std::min<std::size_t>(length - i, size - bytes.size()), char('a' + seed % 26));
                i = length;
            }
        }
    }
    bytes.resize(size);
    return bytes;
}

// Bytes no deflate can shrink: every piece becomes stored blocks.
std::string noiseBytes(std::size_t size) {
    std::string noise(size, '\0');
    std::uint32_t x = 7;
    for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    return noise;
}

std::string objText(std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i)
        text += "v " + std::to_string(i % 1000) + ".5 " + std::to_string(i % 313) + ".25 -3\nvt 0." +
                std::to_string(i % 997) + " 0.5\nf " + std::to_string(i + 1) + "/" + std::to_string(i + 1) +
                " " + std::to_string(i + 2) + "/" + std::to_string(i + 2) + " " + std::to_string(i + 3) +
                "/" + std::to_string(i + 3) + "\n";
    text.resize(size);
    return text;
}

class tools_maxzip_parallel : public ::testing::Test {
protected:
    RunResult maxzip(const std::vector<std::string>& args) { return runMaxzip(args, work.path()); }

    // Writes the files into the data folder and the list naming them in order.
    std::vector<ArchivedFile> writeFiles(const std::vector<std::pair<std::string, std::string>>& files) {
        return writeListedFiles(data, work / "list.txt", files);
    }

    TempFolder work;
    TempFolder elsewhere;
    fs::path data = elsewhere / "data";
};

TEST_F(tools_maxzip_parallel, PiecesOfLargeFilesJoinIntoOneStreamPerFile) {
    const std::vector<std::pair<std::string, std::string>> files{
        {"exactly-one-piece.obj", objText(kPiece)},
        {"one-piece-and-a-byte.obj", objText(kPiece + 1)},
        {"a-byte-short-of-two.bin", mixedBytes(2 * kPiece - 1, 1)},
        {"exactly-two-pieces.bin", mixedBytes(2 * kPiece, 2)},
        {"empty-between.mtl", ""},
        {"many-pieces-mixed.bin", mixedBytes(7 * kPiece + 12345, 3)},
        {"noise.tga", noiseBytes(3 * kPiece + 17)},
        {"one-byte-run.obj", std::string(5 * kPiece / 2, 'z')},
        {"one-byte.txt", "x"},
        {"empty-last.xml", ""},
    };
    const std::vector<ArchivedFile> archived = writeFiles(files);
    RunResult result = maxzip({"scene.qvx", "@list.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const tooltest::ArchiveFacts facts = expectReadersAgree(work / "scene.qvx", archived, work.path());
    ASSERT_EQ(facts.names.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(facts.names[i], files[i].first);
        EXPECT_EQ(facts.methods[i], 8) << files[i].first << " is not deflated";
    }
}

TEST_F(tools_maxzip_parallel, PacksManySmallFilesInListOrder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3000; ++i) {
        // Names that do not sort as listed, sizes from empty to a few pages,
        // and now and then a file of several pieces among them.
        const std::string name =
            "Node" + std::to_string((i * 7919) % 3000) + (i % 2 ? "_geom.obj" : "_geom.mtl");
        files.push_back(
            {name, i % 500 == 250 ? objText(3 * kPiece + i) : objText(std::size_t(i * 37 % 5000))});
    }
    const std::vector<ArchivedFile> archived = writeFiles(files);
    RunResult result = maxzip({"scene.qvx", "@list.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    const tooltest::ArchiveFacts facts = expectReadersAgree(work / "scene.qvx", archived, work.path());
    ASSERT_EQ(facts.names.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(facts.names[i], files[i].first);
}

// The pieces and their joins do not depend on how many workers deflate
// them: one processor makes the very archive that all of them make.
TEST_F(tools_maxzip_parallel, MakesTheSameArchiveOnOneProcessorAsOnAll) {
    writeFiles({{"Terrain_geom.obj", objText(6 * kPiece + 99)},
                {"noise.tga", noiseBytes(2 * kPiece + 5)},
                {"small.mtl", "newmtl a\n"},
                {"mixed.bin", mixedBytes(4 * kPiece, 9)}});
    RunResult all = maxzip({"all.qvx", "@list.txt"});
    ASSERT_EQ(all.status, 0) << all.err;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    RunResult one = tooltest::run({"/usr/bin/taskset", "-c", std::to_string(first),
                                   tooltest::builtProgram("maxzip.exe"), "one.qvx", "@list.txt"},
                                  work.path());
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(readFile(work / "one.qvx") == readFile(work / "all.qvx"));
}

// The archive may not grow against today's level 9 by more than 1%: on the
// text of exported geometry, large and small, it is no larger at all.
TEST_F(tools_maxzip_parallel, DeflatesNoWorseThanZlibLevelNine) {
    std::vector<std::pair<std::string, std::string>> files{
        {"Terrain_geom.obj", objText(9 * kPiece + 4321)},
        {"content.xml", std::string(200, ' ') + "<content/>"}};
    for (int i = 0; i < 200; ++i)
        files.push_back({"Box" + std::to_string(i) + "_geom.obj", objText(std::size_t(300 + i * 13))});
    const std::vector<ArchivedFile> archived = writeFiles(files);
    RunResult result = maxzip({"scene.qvx", "@list.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    const tooltest::ArchiveFacts facts = expectReadersAgree(work / "scene.qvx", archived, work.path());
    ASSERT_GT(facts.level9Bytes, 0u);
    EXPECT_LE(facts.storedBytes, facts.level9Bytes) << "level 9 gives " << facts.level9Bytes;
}

// A listed file that cannot be read while the others are being deflated on
// every core: the run stops, no archive and no temporary file are left, and
// an earlier archive is kept byte for byte.
TEST_F(tools_maxzip_parallel, FailingReadMidwayLeavesNoArchiveAndKeepsTheEarlierOne) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 12; ++i)
        files.push_back({"Part" + std::to_string(i) + "_geom.obj", objText(3 * kPiece + i)});
    writeFiles(files);
    // /proc/self/mem passes every check (a regular file, readable), but
    // reading it fails: it is maxzip's own memory, unmapped at offset 0.
    std::string list;
    for (std::size_t i = 0; i < files.size(); ++i) {
        list += (data / files[i].first).string() + "\n";
        if (i == 5) list += "/proc/self/mem\n";
    }
    writeFile(work / "list.txt", list);
    expectRefusedKeepingTheEarlierArchive(
        work,
        [&] {
            return maxzip({"scene.qvx", "@list.txt"});
        },
        "cannot write archive 'scene.qvx': Read error: Input/output error (while reading a listed file)");
}

// A long list is checked on several threads; of several bad entries the
// one listed first is reported, as when the files were checked in turn.
TEST_F(tools_maxzip_parallel, ReportsTheFirstListedFaultOfALongList) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 3000; ++i) files.push_back({"Node" + std::to_string(i) + "_geom.obj", "v 0 0 0\n"});
    writeFiles(files);
    fs::create_directories(elsewhere / "other");
    writeFile(elsewhere / "other" / "Node10_geom.obj", "same name, other folder");
    ASSERT_EQ(::mkfifo((elsewhere / "pipe.obj").c_str(), 0600), 0);
    const std::string missing = (elsewhere / "missing.obj").string();
    const std::string twin = (elsewhere / "other" / "Node10_geom.obj").string();
    const std::string pipe = (elsewhere / "pipe.obj").string();
    struct Case {
        const char* label;
        std::vector<std::pair<std::size_t, std::string>> inserted;  // after the file at that place
        std::string reported;
    };
    const std::vector<Case> cases{
        {"missing first", {{700, missing}, {1500, twin}, {2900, pipe}}, "cannot read '" + missing + "'"},
        {"same name first", {{20, twin}, {1500, missing}, {2900, pipe}}, "two listed files have the name"},
        {"FIFO first", {{1200, pipe}, {2500, missing}, {2999, twin}}, "cannot pack '" + pipe + "'"},
        {"only the last entry", {{2999, missing}}, "cannot read '" + missing + "'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string list;
        for (std::size_t i = 0; i < files.size(); ++i) {
            list += (data / files[i].first).string() + "\n";
            for (const auto& [after, path] : c.inserted)
                if (after == i) list += path + "\n";
        }
        writeFile(work / "list.txt", list);
        expectRefusedKeepingTheEarlierArchive(
            work,
            [&] {
                return maxzip({"scene.qvx", "@list.txt"});
            },
            c.reported);
    }
}

// Files whose size says nothing, such as those under /proc, are read to
// their end, as before.
TEST_F(tools_maxzip_parallel, ReadsAFileToItsEndWhateverItsSizeSaid) {
    writeFile(work / "list.txt", "/proc/self/status\n");
    RunResult result = maxzip({"scene.qvx", "@list.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    RunResult member = tooltest::run({"/usr/bin/unzip", "-p", "scene.qvx", "status"}, work.path());
    EXPECT_EQ(member.status, 0);
    EXPECT_TRUE(member.out.starts_with("Name:")) << member.out;
}

// Opens the FIFO's other end once maxzip waits on it, so that a maxzip that
// blocked reads an empty list instead of hanging the test.
class FifoReleaser {
public:
    explicit FifoReleaser(const fs::path& fifo)
        : thread_([this, fifo] {
              const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
              while (!done_ && std::chrono::steady_clock::now() < deadline) {
                  const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails while nobody reads
                  if (fd >= 0) {
                      ::close(fd);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    ~FifoReleaser() {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(tools_maxzip_parallel, RefusesAListFileThatIsNoRegularFile) {
    writeFile(work / "good.obj", "good");
    fs::create_directories(work / "lists.d");
    ASSERT_EQ(::mkfifo((work / "list.fifo").c_str(), 0600), 0);
    // A sparse file one byte past the limit: no list is that long.
    {
        const int fd = ::open((work / "huge.txt").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(maxzip::kMaxListFileBytes) + 1), 0);
        ::close(fd);
    }
    struct Case {
        const char* label;
        std::string list;
        std::string said;
    };
    const std::vector<Case> cases{
        {"a folder", "lists.d", "cannot read list file 'lists.d': it is a folder"},
        {"a FIFO", "list.fifo", "cannot read list file 'list.fifo': not a regular file"},
        {"a device", "/dev/null", "cannot read list file '/dev/null': not a regular file"},
        {"too large", "huge.txt", "cannot read list file 'huge.txt': larger than 256 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        expectRefusedKeepingTheEarlierArchive(
            work,
            [&] {
                FifoReleaser releaser(work / "list.fifo");
                return maxzip({"scene.qvx", "@" + c.list});
            },
            c.said);
    }
}

TEST_F(tools_maxzip_parallel, RefusesToReplaceAnOutputThatIsNoRegularFile) {
    writeFile(work / "good.obj", "good");
    writeFile(work / "list.txt", "good.obj\n");
    ASSERT_EQ(::mkfifo((work / "scene.qvx").c_str(), 0600), 0);
    RunResult result = maxzip({"scene.qvx", "@list.txt"});
    EXPECT_EQ(result.status, 1);
    expectOneLineError(result, "cannot write archive 'scene.qvx': not a regular file");
    struct stat info {};
    ASSERT_EQ(::lstat((work / "scene.qvx").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_EQ(work.names(), (std::vector<std::string>{"good.obj", "list.txt", "scene.qvx"}));
}

}  // namespace
