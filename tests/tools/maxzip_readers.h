// Archives made by maxzip.exe, read back by outside readers: unzip -t,
// Python's zipfile and libzip (through its ziptool program), each checking
// every member's CRC-32; the members' bytes compared with the listed files.
#pragma once

#include "tool_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tooltest {

// A member's name in the archive and the file it must hold.
using ArchivedFile = std::pair<std::string, std::filesystem::path>;

struct ArchiveFacts {
    std::vector<std::string> names;      // in archive order
    std::vector<int> methods;            // 8 is deflate
    unsigned long long storedBytes = 0;  // compressed sizes, added up
    unsigned long long level9Bytes = 0;  // the members deflated by zlib at level 9, added up
};

// Checks the archive with all three readers against files (in order) and
// returns what Python saw of it.
inline ArchiveFacts expectReadersAgree(const std::filesystem::path& archive,
                                       const std::vector<ArchivedFile>& files,
                                       const std::filesystem::path& work) {
    ArchiveFacts facts;
    RunResult tested = run({"/usr/bin/unzip", "-tq", archive.string()}, work);
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    EXPECT_NE(tested.out.find("No errors detected"), std::string::npos) << tested.out;

    // Python: every member's CRC, its bytes against its file, its method, and
    // what zlib's level 9 makes of it (today's archiver's level).
    const std::filesystem::path manifest = work / "manifest.txt";
    {
        std::string text;
        for (const auto& [name, source] : files) text += name + "\t" + source.string() + "\n";
        writeFile(manifest, text);
    }
    static const char script[] =
        "import sys, zipfile, zlib\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "bad = z.testzip()\n"
        "if bad: sys.exit('bad CRC in ' + bad)\n"
        "expected = [l.rstrip('\\n').split('\\t') for l in open(sys.argv[2], encoding='utf-8')]\n"
        "infos = z.infolist()\n"
        "if [i.filename for i in infos] != [e[0] for e in expected]: sys.exit('names differ')\n"
        "level9 = 0\n"
        "for info, (name, path) in zip(infos, expected):\n"
        "    data = open(path, 'rb').read()\n"
        "    if z.read(info) != data: sys.exit('content differs: ' + name)\n"
        "    c = zlib.compressobj(9, zlib.DEFLATED, -15)\n"
        "    level9 += len(c.compress(data) + c.flush())\n"
        "for i in infos: print(i.compress_type, i.compress_size, i.filename)\n"
        "print('level9', level9)\n";
    RunResult checked = run({"/usr/bin/python3", "-c", script, archive.string(), manifest.string()}, work);
    EXPECT_EQ(checked.status, 0) << checked.err;
    std::istringstream lines(checked.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("level9 ")) {
            facts.level9Bytes = std::stoull(line.substr(7));
            continue;
        }
        std::istringstream fields(line);
        int method = -1;
        unsigned long long size = 0;
        fields >> method >> size;
        std::string name;
        std::getline(fields, name);
        facts.methods.push_back(method);
        facts.storedBytes += size;
        facts.names.push_back(name.empty() ? name : name.substr(1));
    }
    std::filesystem::remove(manifest);

    // libzip: the consistency check on opening, then every member read
    // through its CRC check, in one run.
    std::vector<std::string> ziptool{"/usr/bin/ziptool", "-c", archive.string()};
    std::string expected;
    for (std::size_t i = 0; i < files.size(); ++i) {
        ziptool.insert(ziptool.end(), {"cat", std::to_string(i)});
        expected += readFile(files[i].second);
    }
    RunResult read = run(ziptool, work);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(read.out == expected)
        << "libzip read other bytes (" << read.out.size() << " of " << expected.size() << ")";
    return facts;
}

}  // namespace tooltest
