// The host program on a terminal: the options dialog is shown and answered
// there, and its Cancel is the program's exit status 3.
#include "support/support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qvxtest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct TerminalRun {
    int status = -1;
    std::string screen;
};

// Runs qvxhost on a new pseudo-terminal, typing each key once the screen
// shows the text that goes with it.
TerminalRun runOnTerminal(std::vector<std::string> argv,
                          const std::vector<std::pair<std::string, std::string>>& answers) {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        std::vector<char*> raw;
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    TerminalRun run;
    size_t next = 0, seen = 0;
    for (;;) {
        if (next < answers.size() && run.screen.find(answers[next].first, seen) != std::string::npos) {
            seen = run.screen.find(answers[next].first, seen) + answers[next].first.size();
            const std::string& keys = answers[next++].second;
            if (::write(master, keys.data(), keys.size()) < 0) break;
        }
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) break;  // nothing for ten seconds: give up
        char buffer[4096];
        ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the program has ended
        run.screen.append(buffer, size_t(n));
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    ::close(master);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TerminalRun onTerminal(const std::vector<std::string>& args,
                       const std::vector<std::pair<std::string, std::string>>& answers) {
    return runOnTerminal(hostCommand(args), answers);
}

const char kLightScene[] =
    R"({"objects": {"sun": {"kind": "light"}}, "nodes": [{"name": "Sun", "object": "sun"}]})";

TEST(HostOnATerminal, CancellingTheOptionsDialogIsStatusThree) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    TerminalRun run =
        onTerminal({(dir / "scene.json").string(), (dir / "out.qvx").string()}, {{"Escape or q", "q"}});
    EXPECT_EQ(run.status, 3) << run.screen;
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"scene.json"}) << "nothing written";
}

TEST(HostOnATerminal, AcceptedOptionsExportAndShowTheSummary) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    TerminalRun run = onTerminal({(dir / "scene.json").string(), (dir / "out.qvx").string()},
                                 {{"Escape or q", "\r"}, {"Press Enter", "\r"}});
    EXPECT_EQ(run.status, 4) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("No valid objects have been found to export."));
    EXPECT_TRUE(fs::exists(dir / "out.qvx.log"));
}

// With --no-prompt nothing asks, but the terminal shows the progress line,
// rewritten in place and gone before the outcome line; -q leaves the outcome
// line alone.
TEST(HostOnATerminal, NoPromptShowsTheProgressAndTheOutcomeLineQuietOnlyTheLine) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    const std::string outcome = "qvxhost: nothing exportable in " + (dir / "scene.json").string() +
                                ": No valid objects have been found to export. No output was written (log: " +
                                (dir / "out.qvx.log").string() + ")\r\n";
    TerminalRun run =
        onTerminal({"--no-prompt", (dir / "scene.json").string(), (dir / "out.qvx").string()}, {});
    EXPECT_EQ(run.status, 4) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("\rqvxhost: writing geometry 2 of 2 (100%)\x1b[K"));
    const size_t erased = run.screen.rfind("\r\x1b[K");
    ASSERT_NE(erased, std::string::npos) << run.screen;
    EXPECT_EQ(run.screen.substr(erased + 4), outcome);
    EXPECT_EQ(run.screen.find('\n'), run.screen.size() - 1) << "no line of its own: " << run.screen;

    for (const char* quiet : {"-q", "--quiet"}) {
        run =
            onTerminal({"--no-prompt", quiet, (dir / "scene.json").string(), (dir / "out.qvx").string()}, {});
        EXPECT_EQ(run.status, 4) << run.screen;
        EXPECT_EQ(run.screen, outcome) << quiet;
    }
}

// Reading a model file (in the importer's own process) shows on the
// progress line too, before the exporter's steps.
TEST(HostOnATerminal, ReadingAModelShowsOnTheProgressLine) {
    TempDir dir;
    const fs::path model = fs::path(QVX_SOURCE_DIR) / "examples" / "dining-table" / "dining-table.gltf";
    TerminalRun run = onTerminal({"--no-prompt", model.string(), (dir / "table.qvx").string()}, {});
    EXPECT_EQ(run.status, 0) << run.screen;
    const size_t reading = run.screen.find("\rqvxhost: reading the model: parsing");
    const size_t building = run.screen.find("\rqvxhost: reading the model: building the scene");
    const size_t writing = run.screen.find("\rqvxhost: writing geometry ");
    EXPECT_NE(reading, std::string::npos) << run.screen;
    EXPECT_LT(reading, building) << run.screen;
    EXPECT_LT(building, writing) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("\r\x1b[Kqvxhost: package written to "));
}

// A program in the background of its terminal could not read an answer (the
// terminal would stop it): it asks nothing and exports as without prompts.
TEST(HostOnATerminal, InTheBackgroundNothingAsks) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    const std::string host = hostCommand({(dir / "scene.json").string(), (dir / "out.qvx").string()})[0];
    // A shell with job control puts the job in a process group of its own.
    TerminalRun run =
        runOnTerminal({"/bin/sh", "-c", "set -m; \"$0\" \"$1\" \"$2\" & wait $!; echo \"status $?\"", host,
                       (dir / "scene.json").string(), (dir / "out.qvx").string()},
                      {});
    EXPECT_THAT(run.screen, Not(HasSubstr("Escape or q"))) << run.screen;
    EXPECT_THAT(run.screen, Not(HasSubstr("Press Enter"))) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("qvxhost: nothing exportable in ")) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("status 4")) << run.screen;
}

// -q also leaves out the summary box: the options dialog is answered, and
// the outcome line is the last word.
TEST(HostOnATerminal, QuietShowsNoSummaryBox) {
    TempDir dir;
    writeFile(dir / "scene.json", kLightScene);
    TerminalRun run = onTerminal({"-q", (dir / "scene.json").string(), (dir / "out.qvx").string()},
                                 {{"Escape or q", "\r"}});
    EXPECT_EQ(run.status, 4) << run.screen;
    EXPECT_THAT(run.screen, Not(HasSubstr("Press Enter")));
    EXPECT_THAT(run.screen, HasSubstr("qvxhost: nothing exportable in "));
}

}  // namespace
