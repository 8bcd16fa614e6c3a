// The host program in a real pseudo-terminal: the options dialog and the
// About box drawn on it and answered with keys, the progress line and the
// summary box; and the same program without a terminal, where nothing asks.
#include "support/support.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace qvxtest;

namespace {

// The text must turn up behind the previous match, so what was already on the screen before an
// earlier stroke does not count again.
struct Stroke {
    std::string waitFor;
    std::string keys;
};

// A status of -1 means that the fork failed or that the program ended by a signal instead of
// exiting.
struct TerminalRun {
    int status = -1;
    std::string screen;
    std::string missed;  // what never appeared
    bool modesRestored = false;
};

// False covers a timeout, the end of the output and a failed read alike. On Linux a read from the
// master fails once the program has closed its side, so the loops that call this need no case of
// their own for that.
bool readSome(int fd, std::string& into, int milliseconds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return false;
    into.append(buffer, size_t(n));
    return true;
}

// Runs the program on a new terminal of 80 by 24 and plays the strokes.
TerminalRun runInTerminal(const std::vector<std::string>& argv, const std::vector<Stroke>& strokes) {
    TerminalRun run;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return run;
    if (pid == 0) {
        std::vector<char*> args;
        // execv takes pointers to non-const characters but does not write through them. The
        // strings belong to argv, which outlives the call.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        // Reached only when execv fails. _exit skips the exit handlers and the flushing of buffers
        // that the child has copied from the test process.
        _exit(127);
    }
    // On Linux the master reports the modes of the side the program uses, so they can still be
    // compared after the program has gone.
    termios initial{};
    tcgetattr(master, &initial);
    size_t from = 0;
    for (const Stroke& s : strokes) {
        // Each stroke gets 20 seconds of its own, looked at again at least every 100 ms because
        // the read below waits no longer than that.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        size_t at;
        while ((at = run.screen.find(s.waitFor, from)) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            readSome(master, run.screen, 100);
        }
        if (at == std::string::npos) {
            run.missed = s.waitFor;
            break;
        }
        // Continuing behind the match makes a repeated text wait for a new drawing instead of
        // finding the old one.
        from = at + s.waitFor.size();
        (void)!write(master, s.keys.data(), s.keys.size());
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // The output is read while waiting for the exit: a program that fills the terminal's buffer
    // would block in its write and never end.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        // After a missed text no more keys will come, so the program is killed at once instead of
        // after the 60 seconds. The second waitpid collects the killed child.
        if (!run.missed.empty() || std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        readSome(master, run.screen, 50);
    }
    // What the program wrote just before its exit can still be in the buffer; this reads until 50
    // ms pass without output or the read fails.
    while (readSome(master, run.screen, 50)) {
    }
    termios final{};
    // c_lflag holds the local modes, among them echo and line-by-line input.
    run.modesRestored = tcgetattr(master, &final) == 0 && final.c_lflag == initial.c_lflag;
    close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Two nodes share one cube of 8 vertices and 12 triangles; the second is moved by 3 along x, so
// the two do not overlap.
const char* const kScene = R"({
  "objects": {
    "box": { "kind": "mesh", "mesh": {
      "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[0,0,1],[1,0,1],[1,1,1],[0,1,1]],
      "faces": [ {"v":[0,2,1]}, {"v":[0,3,2]}, {"v":[4,5,6]}, {"v":[4,6,7]},
                 {"v":[0,1,5]}, {"v":[0,5,4]}, {"v":[1,2,6]}, {"v":[1,6,5]},
                 {"v":[2,3,7]}, {"v":[2,7,6]}, {"v":[3,0,4]}, {"v":[3,4,7]} ] } }
  },
  "nodes": [
    { "name": "Box001", "object": "box" },
    { "name": "Box002", "object": "box", "transform": [[1,0,0],[0,1,0],[0,0,1],[3,0,0]] }
  ]
})";

class HostTerminalTest : public ::testing::Test {
protected:
    void SetUp() override { writeFile(scene(), kScene); }

    fs::path scene() const { return dir / "scene.json"; }
    fs::path output() const { return dir / "scene.qvx"; }
    // The options go before the two paths, with the scene first and the package second.
    std::vector<std::string> host(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> argv{(binDir() / "qvxhost").string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(scene().string());
        argv.push_back(output().string());
        return argv;
    }
    // content.xml of the package, or the output itself when it was saved unpacked.
    std::string contentDescription() const {
        std::string bytes = readFile(output());
        // rfind with position 0 only tests the start of the bytes, where a zip archive has its
        // letters PK.
        if (bytes.rfind("PK", 0) != 0) return bytes;
        ProcessResult unzip = runProcess({"/usr/bin/unzip", "-p", output().string(), "content.xml"});
        EXPECT_EQ(unzip.status, 0) << unzip.err;
        return unzip.out;
    }

    TempDir dir;
};

TEST_F(HostTerminalTest, ToggledOptionExportsSeparateObjects) {
    // The option starts switched on. Space turns it off, the redrawn box proves that, and Enter
    // accepts; the last Enter closes the summary box.
    TerminalRun run = runInTerminal(
        host(),
        {{"[x] Export as single object", " "}, {"[ ] Export as single object", "\r"}, {"Press Enter", "\r"}});
    ASSERT_EQ(run.missed, "") << run.screen;
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_TRUE(run.modesRestored);
    EXPECT_NE(run.screen.find("\rqvxhost: writing geometry 3 of 3 (100%)"), std::string::npos)
        << "the progress line";
    EXPECT_NE(run.screen.find("\rqvxhost: packaging "), std::string::npos) << "the progress line";
    const size_t box = run.screen.find("Log file written to:");
    EXPECT_NE(box, std::string::npos) << "the summary box";
    // Searching from one character behind the first match finds only a second copy.
    EXPECT_EQ(run.screen.find("Log file written to:", box + 1), std::string::npos)
        << "the box's text once: " << run.screen;
    ASSERT_TRUE(fs::exists(output())) << run.screen;
    EXPECT_NE(contentDescription().find("singleobject=\"0\""), std::string::npos);
}

TEST_F(HostTerminalTest, CancelWritesNothing) {
    // Both keys must end the program with status 3, leaving neither a package nor a log behind.
    for (const char* key : {"q", "\x1b"}) {
        TerminalRun run = runInTerminal(host(), {{"Escape or q: Cancel", key}});
        ASSERT_EQ(run.missed, "") << run.screen;
        EXPECT_EQ(run.status, 3) << run.screen;
        EXPECT_TRUE(run.modesRestored);
        EXPECT_FALSE(fs::exists(output()));
        EXPECT_FALSE(fs::exists(dir / "scene.qvx.log"));
        EXPECT_EQ(run.screen.find("Press Enter"), std::string::npos) << "no summary after a cancel";
    }
}

TEST_F(HostTerminalTest, AboutBoxShowsTheFileBesideTheModuleAndIgnoresEscape) {
    // A copy of the module in a folder of its own, without about.rtf.
    TempDir lone;
    fs::copy_file(binDir() / "qvx.dle", lone / "qvx.dle");
    struct Case {
        std::vector<std::string> options;
        std::string firstLine;  // what follows the About box's caption
    };
    // In the first case the text comes from the about.rtf beside the module. The copy has none in
    // its folder, so the OK button follows the caption directly.
    const Case cases[] = {{{}, "  Quorvix Exporter 1.0.0.0\r\n"},
                          {{"--plugin", (lone / "qvx.dle").string()}, "  < OK >\r\n"}};
    for (const Case& c : cases) {
        // Escape goes to the About box, and the caption must then appear once more, which shows
        // that the box stayed open. Enter closes it, and q cancels the options behind it.
        TerminalRun run = runInTerminal(host(c.options), {{"a: About", "a"},
                                                          {"Enter: OK", "\x1b"},
                                                          {"== About Quorvix Exporter ==", "\r"},
                                                          {"Escape or q: Cancel", "q"}});
        ASSERT_EQ(run.missed, "") << run.screen;
        EXPECT_EQ(run.status, 3) << run.screen;
        const std::string caption = "== About Quorvix Exporter ==\r\n";
        size_t about = run.screen.find(caption);
        ASSERT_NE(about, std::string::npos);
        EXPECT_EQ(run.screen.substr(about + caption.size(), c.firstLine.size()), c.firstLine);
    }
}

TEST_F(HostTerminalTest, WithoutATerminalNothingAsks) {
    ProcessResult run = runProcess(host());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("Export as single object"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Done"), std::string::npos) << "no message box either";
    EXPECT_EQ(run.err.find("Processing:"), std::string::npos);
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << "no progress line in a pipe";
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    ASSERT_TRUE(fs::exists(output())) << run.err;
    // Without a dialog the option keeps its default, a single object.
    EXPECT_NE(contentDescription().find("singleobject=\"1\""), std::string::npos);
}

}  // namespace
