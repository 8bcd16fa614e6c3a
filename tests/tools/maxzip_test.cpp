// The archiver as the exporter runs it: a real process in a working folder,
// its archives read back with unzip and Python's zipfile, not with libzip.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "maxzip_run.h"

namespace {

namespace fs = std::filesystem;
using namespace tooltest;

struct Member {
    std::string name;
    int method = -1;  // zip compression method: 8 is deflate
};

// Named after the test area so that `ctest -R tools` selects these tests.
class tools_maxzip : public ::testing::Test {
protected:
    RunResult maxzip(const std::vector<std::string>& args) { return runMaxzip(args, work.path()); }

    // Python checks every member's CRC and reports each member's method.
    std::vector<Member> zipfileMembers(const fs::path& archive) {
        static const char script[] =
            "import sys, zipfile\n"
            "z = zipfile.ZipFile(sys.argv[1])\n"
            "bad = z.testzip()\n"
            "if bad: sys.exit('bad CRC in ' + bad)\n"
            "for i in z.infolist(): print(i.compress_type, i.filename)\n";
        RunResult checked = tooltest::run({"/usr/bin/python3", "-c", script, archive.string()}, work.path());
        EXPECT_EQ(checked.status, 0) << checked.err;
        std::vector<Member> members;
        std::istringstream lines(checked.out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t space = line.find(' ');
            members.push_back({line.substr(space + 1), std::stoi(line.substr(0, space))});
        }
        return members;
    }

    // Every listed file is in the archive under its plain name, in list order,
    // deflated, with its exact bytes.
    void expectArchiveHolds(const fs::path& archive,
                            const std::vector<std::pair<std::string, fs::path>>& files) {
        std::vector<std::string> expectedNames;
        for (const auto& [name, source] : files) expectedNames.push_back(name);
        EXPECT_EQ(unzipNames(archive), expectedNames);
        for (const auto& [name, source] : files)
            EXPECT_EQ(unzipMember(archive, name), readFile(source)) << name;
        std::vector<Member> members = zipfileMembers(archive);
        ASSERT_EQ(members.size(), files.size());
        for (const Member& member : members) EXPECT_EQ(member.method, 8) << member.name << " is not deflated";
    }

    TempFolder work;
    TempFolder elsewhere;
};

std::string allByteValues() {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
    return bytes;
}

TEST_F(tools_maxzip, PacksListedFilesUnderPlainNamesInBothCommandForms) {
    fs::create_directories(work / "sub");
    writeFile(work / "content.xml", "<content>\n  <geometry file=\"Box001_geom.obj\"/>\n</content>\n");
    std::string obj;
    for (int i = 0; i < 2000; ++i) obj += "v 1.5 2.25 -3\n";
    writeFile(work / "sub" / "Box001_geom.obj", obj);
    writeFile(elsewhere / "binary.tga", allByteValues());
    writeFile(work / "Stoß wood.png", "not really a png");
    writeFile(work / "empty.mtl", "");
    // The list as the exporter's text writer makes it: BOM, CRLF, full paths,
    // here mixed with relative ones.
    writeFile(work / "assetlist.txt", "\xEF\xBB\xBF" + (elsewhere / "binary.tga").string() +
                                          "\r\nsub/Box001_geom.obj\r\n" + (work / "Stoß wood.png").string() +
                                          "\r\nempty.mtl\r\ncontent.xml\r\n");
    const std::vector<std::pair<std::string, fs::path>> expected{
        {"binary.tga", elsewhere / "binary.tga"},
        {"Box001_geom.obj", work / "sub" / "Box001_geom.obj"},
        {"Stoß wood.png", work / "Stoß wood.png"},
        {"empty.mtl", work / "empty.mtl"},
        {"content.xml", work / "content.xml"}};

    const fs::path output = elsewhere / "scene.qvx";
    const std::vector<std::vector<std::string>> forms{{output.string(), "@assetlist.txt"},
                                                      {"-a", output.string(), "@assetlist.txt"}};
    for (const auto& form : forms) {
        SCOPED_TRACE(form.front());
        fs::remove(output);
        RunResult result = maxzip(form);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        expectArchiveHolds(output, expected);
    }
    EXPECT_LT(fs::file_size(output), obj.size() / 10) << "the geometry file should shrink under deflate";
}

TEST_F(tools_maxzip, ReadsEveryLineEndingAndBlankLineForm) {
    writeFile(work / "a.obj", "first");
    writeFile(work / "b.mtl", "second");
    const std::vector<std::pair<std::string, std::string>> lists{
        {"LF", "a.obj\nb.mtl\n"},
        {"CRLF", "a.obj\r\nb.mtl\r\n"},
        {"BOM and LF",
         "\xEF\xBB\xBF"
         "a.obj\nb.mtl\n"},
        {"no final line end", "a.obj\r\nb.mtl"},
        {"blank lines", "\r\na.obj\n\nb.mtl\r\n\r\n"},
        // The list of an export of 100,000 objects (200,001 files by their
        // full paths) is some 20 MB.
        {"longer than 20 MiB", "a.obj\n" + std::string(20u << 20, '\n') + "b.mtl\n"},
    };
    for (const auto& [label, text] : lists) {
        SCOPED_TRACE(label);
        writeFile(work / "list.txt", text);
        fs::remove(work / "out.zip");
        RunResult result = maxzip({"out.zip", "@list.txt"});
        ASSERT_EQ(result.status, 0) << result.err;
        expectArchiveHolds(work / "out.zip", {{"a.obj", work / "a.obj"}, {"b.mtl", work / "b.mtl"}});
    }
}

TEST_F(tools_maxzip, ReplacesAnExistingOutputWhole) {
    fs::create_directories(work / "old");
    writeFile(work / "old" / "stale.obj", "from an earlier export");
    writeFile(work / "list.txt", "old/stale.obj\n");
    ASSERT_EQ(maxzip({"scene.qvx", "@list.txt"}).status, 0);

    writeFile(work / "fresh.obj", "from this export");
    writeFile(work / "list.txt", "fresh.obj\n");
    RunResult result = maxzip({"scene.qvx", "@list.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    expectArchiveHolds(work / "scene.qvx", {{"fresh.obj", work / "fresh.obj"}});

    // Something that is no archive at all is replaced just the same.
    writeFile(work / "scene.qvx", "plain text, no archive");
    ASSERT_EQ(maxzip({"scene.qvx", "@list.txt"}).status, 0);
    expectArchiveHolds(work / "scene.qvx", {{"fresh.obj", work / "fresh.obj"}});
}

// Each bad input must fail with a one-line message naming the culprit, leave an
// earlier archive byte for byte as it was, and leave no partial file behind.
TEST_F(tools_maxzip, FailsWithoutTouchingTheOutputOnBadInput) {
    struct Case {
        const char* label;
        std::string list;       // content of list.txt
        std::string argument;   // the @ argument
        std::string mentioned;  // what the message must name
    };
    fs::create_directories(work / "sub");
    fs::create_directories(work / "folder.obj");
    ASSERT_EQ(::mkfifo((work / "pipe.obj").c_str(), 0600), 0);
    writeFile(work / "good.obj", "good");
    writeFile(work / "sub" / "good.obj", "same name, other folder");
    const std::vector<Case> cases{
        {"missing listed file", "good.obj\nmissing.png\n", "@list.txt", "missing.png"},
        {"listed folder", "good.obj\nfolder.obj\n", "@list.txt", "folder.obj"},
        // Neither may block the run, nor be read without end.
        {"listed FIFO", "good.obj\npipe.obj\n", "@list.txt",
         "cannot pack 'pipe.obj' (listed in 'list.txt'): not a regular file"},
        {"listed device", "good.obj\n/dev/zero\n", "@list.txt",
         "cannot pack '/dev/zero' (listed in 'list.txt'): not a regular file"},
        {"same plain name twice", "good.obj\nsub/good.obj\n", "@list.txt", "sub/good.obj"},
        {"list file missing", "", "@nolist.txt", "nolist.txt"},
        {"list names nothing", "\xEF\xBB\xBF\r\n", "@list.txt", "list.txt"},
        // Readable when checked, failing while packed: the archive is abandoned
        // half-way, which must not leave its temporary file or a short member.
        {"read error while packing", "good.obj\n/proc/self/mem\n", "@list.txt", "reading"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeFile(work / "list.txt", c.list);
        expectRefusedKeepingTheEarlierArchive(
            work,
            [&] {
                return maxzip({"scene.qvx", c.argument});
            },
            c.mentioned);
    }
}

TEST_F(tools_maxzip, FailsWhenTheOutputCannotBeWritten) {
    writeFile(work / "good.obj", "good");
    writeFile(work / "list.txt", "good.obj\n");
    writeFile(work / "plain-file", "");
    fs::create_directories(work / "a-folder.qvx");
    std::vector<std::pair<std::string, fs::path>> outputs{
        {"missing folder", work / "no-such-folder" / "scene.qvx"},
        {"folder that is a file", work / "plain-file" / "scene.qvx"},
        {"output is a folder", work / "a-folder.qvx"},
    };
    // Permissions do not stop the superuser, so a read-only folder only tells
    // something when the tests run as someone else.
    const fs::path readOnly = work / "read-only";
    if (geteuid() != 0) {
        fs::create_directories(readOnly);
        fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
        outputs.push_back({"read-only folder", readOnly / "scene.qvx"});
    }
    for (const auto& [label, output] : outputs) {
        SCOPED_TRACE(label);
        const std::vector<std::string> before = work.names();
        RunResult result = maxzip({output.string(), "@list.txt"});
        EXPECT_EQ(result.status, 1);
        expectOneLineError(result, output.string());
        EXPECT_EQ(work.names(), before);
    }
    if (fs::exists(readOnly)) {
        EXPECT_TRUE(fs::is_empty(readOnly));
    }
}

TEST_F(tools_maxzip, TakesAnOutputNameWithShellCharactersAsOneArgument) {
    writeFile(work / "good.obj", "good");
    writeFile(work / "list.txt", "good.obj\n");
    const std::string name = "it's \"my\" scene & more; $(touch pwned) `touch pwned2` >x.qvx";
    fs::create_directories(work / "a folder with spaces");
    const fs::path output = work / "a folder with spaces" / name;

    RunResult result = maxzip({output.string(), "@list.txt"});
    ASSERT_EQ(result.status, 0) << result.err;
    ASSERT_TRUE(fs::is_regular_file(output));
    expectArchiveHolds(output, {{"good.obj", work / "good.obj"}});
    EXPECT_EQ(work.names(), (std::vector<std::string>{"a folder with spaces", "good.obj", "list.txt"}));
}

TEST_F(tools_maxzip, RejectsWrongArgumentsWithUsage) {
    writeFile(work / "good.obj", "good");
    writeFile(work / "list.txt", "good.obj\n");
    const std::vector<std::vector<std::string>> wrong{
        {},
        {"out.zip"},
        {"out.zip", "list.txt"},
        {"out.zip", "@"},
        {"-a"},
        {"-a", "out.zip"},
        {"-x", "out.zip", "@list.txt"},
        {"out.zip", "@list.txt", "extra"},
        {"-a", "-a", "out.zip", "@list.txt"},
    };
    for (const auto& args : wrong) {
        SCOPED_TRACE(::testing::PrintToString(args));
        RunResult result = maxzip(args);
        EXPECT_EQ(result.status, 2);
        expectOneLineError(result, "--help");
        EXPECT_EQ(work.names(), (std::vector<std::string>{"good.obj", "list.txt"}));
    }
}

TEST_F(tools_maxzip, HelpDescribesBothForms) {
    RunResult result = maxzip({"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(result.out.starts_with("usage: maxzip.exe [-a] OUTPUT @LIST\n")) << result.out;
    EXPECT_EQ(result.err, "");
}

}  // namespace
