// The host program's terminal front end on a real pseudo-terminal: a user
// thread reads what is drawn and types keys; the dialogs run as in the host.
#include "export/exporter.h"
#include "export/progress.h"
#include "host/interface.h"
#include "qvxhost/terminal_ui.h"
#include "plugin/dialogs.h"
#include "platform/winapi.h"
#include "plugin/plugin.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// One thing the user waits to see, and the keys typed once it is there.
struct Stroke {
    // Searched for from the end of the previous stroke's match, so the same text in two strokes
    // needs two drawings.
    std::string waitFor;
    std::string keys;
    bool hangUp = false;  // then the user closes the terminal
};

// Both ends of a pseudo-terminal: the code under test uses the slave, while the user thread reads
// and types on the master. The thread changes the transcript, the missed text and the master
// descriptor without a lock, so the test may look at them only after stopUser has joined it.
class Terminal {
public:
    // The height can be chosen because the front end cuts long texts to the screen.
    explicit Terminal(unsigned short rows = 24) {
        winsize size{};
        size.ws_row = rows;
        size.ws_col = 80;
        ok_ = openpty(&master_, &slave_, nullptr, nullptr, &size) == 0;
    }
    // The thread must be joined before the descriptors are closed, since it still reads from the
    // master; destroying a joinable std::thread would also end the test program.
    ~Terminal() {
        stopUser();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return ok_; }
    int slave() const { return slave_; }

    // The user reads the screen and types; when something does not appear in
    // time, the user goes away (the terminal closes) so nothing waits forever.
    void startUser(std::vector<Stroke> strokes) {
        // The strokes are captured by copy because the parameter is gone as soon as startUser
        // returns, while the thread is still running.
        user_ = std::thread([this, strokes] {
            size_t from = 0;
            for (const Stroke& s : strokes) {
                size_t at = waitFor(s.waitFor, from);
                if (at == std::string::npos) {
                    missed_ = s.waitFor;
                    break;
                }
                from = at + s.waitFor.size();
                // A stroke with empty keys types nothing and only moves the search position past
                // its text.
                if (!s.keys.empty()) (void)!write(master_, s.keys.data(), s.keys.size());
                if (s.hangUp) hangUp();
            }
            // Reads on after the last key, so that what the dialog draws while closing is in the
            // transcript too.
            drain(std::chrono::milliseconds(200));
            if (!missed_.empty()) hangUp();
        });
    }
    void stopUser() {
        // The joinable test allows repeated calls: a test, TearDown and the destructor may each
        // call this. After the join, startUser can start another user.
        if (user_.joinable()) user_.join();
    }
    // The member is reset before the close, so a second call or the destructor does not close the
    // descriptor again, and readSome returns false from then on.
    void hangUp() {
        int fd = master_;
        master_ = -1;
        if (fd >= 0) close(fd);
    }
    // Reads what has arrived so far, without a user thread.
    void collect() {
        while (readSome(50)) {
        }
    }
    // What the screen received; call after stopUser.
    const std::string& transcript() const { return seen_; }
    const std::string& missed() const { return missed_; }

private:
    size_t waitFor(const std::string& text, size_t from) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            // The search comes before the read, because one read may have brought the texts for
            // several strokes.
            size_t at = seen_.find(text, from);
            if (at != std::string::npos) return at;
            if (std::chrono::steady_clock::now() > deadline) return std::string::npos;
            readSome(100);
        }
    }
    // The time is a pause, not a total: each successful read starts it again.
    void drain(std::chrono::milliseconds quiet) {
        while (readSome(int(quiet.count()))) {
        }
    }
    bool readSome(int milliseconds) {
        if (master_ < 0) return false;
        pollfd p{master_, POLLIN, 0};
        // A hang-up without data left to read sets no POLLIN and counts as the end.
        if (poll(&p, 1, milliseconds) <= 0 || !(p.revents & POLLIN)) return false;
        char buffer[4096];
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen_.append(buffer, size_t(n));
        return true;
    }

    bool ok_ = false;
    int master_ = -1, slave_ = -1;
    std::thread user_;
    std::string seen_, missed_;
};

class TerminalFrontEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvxtest::useTestProgramAsModule();
        ASSERT_TRUE(terminal.ok());
        // Taken before the front end exists, so that a test can compare the modes after a dialog
        // with the untouched ones.
        ASSERT_EQ(tcgetattr(terminal.slave(), &before), 0);
        frontEnd = makeTerminalFrontEnd(terminal.slave(), terminal.slave());
        ASSERT_NE(frontEnd, nullptr);
        previous = SetWindowFrontEnd(frontEnd.get());
    }
    void TearDown() override {
        // The installed pointer is not an owner. It has to be replaced before the fixture destroys
        // frontEnd, or it would point to a dead object.
        SetWindowFrontEnd(previous);
        terminal.stopUser();
        EXPECT_EQ(terminal.missed(), "") << "never shown; the screen had:\n" << terminal.transcript();
    }

    // DialogBoxParamW keeps the test's thread until the dialog ends, so the user must already be
    // running to answer it. The tests expect 1 after OK and 0 after a cancel.
    INT_PTR showOptions(std::vector<Stroke> strokes) {
        terminal.startUser(std::move(strokes));
        INT_PTR result = DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_OPTIONS), nullptr, optionsDlgProc,
                                         reinterpret_cast<LPARAM>(&plugin));
        terminal.stopUser();
        return result;
    }

    // Declared before frontEnd and so destroyed after it: the descriptors stay open for as long as
    // the front end may use them.
    Terminal terminal;
    termios before{};
    std::unique_ptr<WindowFrontEnd> frontEnd;
    WindowFrontEnd* previous = nullptr;
    QVXExportPlugin plugin;
};

TEST_F(TerminalFrontEndTest, DrawsTheOptionsAndTogglesBeforeOk) {
    // The second stroke waits for the empty check box, so Enter is typed only after the toggle has
    // been drawn.
    EXPECT_EQ(showOptions({{"[x] Export as single object", " "}, {"[ ] Export as single object", "\r"}}), 1);
    EXPECT_EQ(plugin.singleObject, 0);
    const std::string& screen = terminal.transcript();
    for (const char* shown : {"Quorvix Export Options", "< OK >", "[ Cancel ]", "Space or x: toggle",
                              "Enter: OK", "Escape or q: Cancel", "a: About"}) {
        EXPECT_NE(screen.find(shown), std::string::npos) << shown;
    }
    EXPECT_EQ(screen.find("[ About ]"), std::string::npos) << "the hidden button is not drawn";
    termios after{};
    ASSERT_EQ(tcgetattr(terminal.slave(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "the terminal's modes are restored";
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(TerminalFrontEndTest, CancelKeysLeaveTheOption) {
    // The box is switched off with x before the cancel, so a value of 1 afterwards shows that the
    // dialog's change was thrown away.
    for (const char* key : {"\x1b", "q"}) {
        plugin.singleObject = 1;
        EXPECT_EQ(showOptions({{"[x] Export as single object", "x"}, {"[ ] Export as single object", key}}),
                  0)
            << "key " << int(key[0]);
        EXPECT_EQ(plugin.singleObject, 1);
    }
}

TEST_F(TerminalFrontEndTest, AboutBoxShowsItsTextAndClosesOnlyWithEnter) {
    // The options dialog also offers "Enter: OK". The stroke without keys moves the search past
    // the About caption first, so Escape is typed into the About box and not into the options.
    EXPECT_EQ(showOptions({{"a: About", "a"},
                           {"About Quorvix Exporter", ""},
                           {"Enter: OK", "\x1b"},
                           // Still there after Escape: drawn once more, then OK.
                           {"About Quorvix Exporter", "\r"},
                           {"Quorvix Export Options", "q"}}),
              0);
    const std::string& screen = terminal.transcript();
    size_t about = screen.find("== About Quorvix Exporter ==");
    ASSERT_NE(about, std::string::npos);
    std::string aboutBox = screen.substr(about, screen.find("Enter: OK", about) - about);
    EXPECT_NE(aboutBox.find("  Quorvix Exporter"), std::string::npos) << "the plain text of about.rtf";
    // \f0 is an RTF font command; finding it would mean that markup reached the screen.
    EXPECT_EQ(aboutBox.find("\\f0"), std::string::npos);
    size_t keys = screen.find("Enter: OK", about);
    std::string keyLine = screen.substr(keys, screen.find('\r', keys) - keys);
    EXPECT_EQ(keyLine, "Enter: OK") << "Escape is not offered in the About box";
}

// A text longer than the screen is cut, so that each drawing can replace the
// last one in place.
TEST(TerminalAboutBox, LongTextIsCutToTheScreen) {
    qvxtest::useTestProgramAsModule();
    qvxtest::TempDir lone;
    std::filesystem::copy_file(qvxtest::binDir() / "qvx.dle", lone / "qvx.dle");
    std::string body;
    // Forty paragraphs, each ended by \par, are far more than the 12 rows of the terminal below.
    for (int i = 1; i <= 40; ++i) body += "line " + std::to_string(i) + "\\par ";
    qvxtest::writeFile(lone / "about.rtf", "{\\rtf1 " + body + "}");
    void* module = dlopen((lone / "qvx.dle").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    // The module handle is a global that other tests use too, so it is kept here and put back
    // before the copied module is unloaded.
    HINSTANCE ownModule = hInstance;
    hInstance = RegisterModule(dlsym(module, "LibDescription"));
    registerModuleResources(hInstance);

    Terminal terminal(12);
    ASSERT_TRUE(terminal.ok());
    auto frontEnd = makeTerminalFrontEnd(terminal.slave(), terminal.slave());
    WindowFrontEnd* previous = SetWindowFrontEnd(frontEnd.get());
    // Escape does not close the box but makes it draw again, which gives the second drawing
    // examined below.
    terminal.startUser({{"Enter: OK", "\x1b"}, {"Enter: OK", "\r"}});
    INT_PTR result = DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_ABOUT), nullptr, aboutDlgProc, 0);
    terminal.stopUser();
    SetWindowFrontEnd(previous);
    hInstance = ownModule;
    dlclose(module);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(terminal.missed(), "");
    const std::string& screen = terminal.transcript();
    size_t first = screen.find("== About Quorvix Exporter ==");
    // The first escape sequence behind the caption starts the second drawing, so everything before
    // it is the first one.
    size_t redraw = screen.find("\x1b[", first);
    ASSERT_NE(redraw, std::string::npos) << screen;
    std::string drawing = screen.substr(first, redraw - first);
    // Eleven line ends on 12 rows leave the cursor on the last row without scrolling. The redraw
    // can therefore go up exactly 11 rows, the 11A checked below, and start on the first line
    // again.
    EXPECT_EQ(std::count(drawing.begin(), drawing.end(), '\n'), 11) << drawing;
    EXPECT_NE(drawing.find("  line 1\r\n"), std::string::npos);
    // The dots take the place of the lines that were cut, directly above the button.
    EXPECT_NE(drawing.find("  ...\r\n  < OK >"), std::string::npos);
    EXPECT_EQ(drawing.find("line 40"), std::string::npos);
    EXPECT_EQ(screen.substr(redraw, 5), "\x1b[11A") << "moved back over the whole drawing";
}

// A box shows its text once: the summary's caption is its own text, so it
// gets no caption line; another caption stands above the text.
TEST_F(TerminalFrontEndTest, MessageBoxShowsItsTextOnceAndWaitsForEnter) {
    const char16_t* summary = u"Done.\r\n\r\nLog file written to: x.log";
    const struct {
        const char16_t* caption;
        std::string shown;
    } cases[] = {
        {summary, "\r\nDone.\r\n\r\nLog file written to: x.log\r\nPress Enter"},
        {u"Quorvix Exporter",
         "\r\n== Quorvix Exporter ==\r\nDone.\r\n\r\nLog file written to: x.log\r\nPress Enter"},
    };
    // Each box needs its own Enter: the second stroke matches only the prompt behind the first
    // one.
    terminal.startUser({{"Press Enter", "\r"}, {"Press Enter", "\r"}});
    for (const auto& c : cases) EXPECT_EQ(MessageBoxW(nullptr, summary, c.caption, MB_OK), IDOK);
    terminal.stopUser();
    const std::string& screen = terminal.transcript();
    size_t from = 0;
    for (const auto& c : cases) {
        const size_t at = screen.find(c.shown, from);
        ASSERT_NE(at, std::string::npos) << screen;
        // Moving on behind each match also checks that the boxes came in the order of the cases.
        from = at + c.shown.size();
    }
    size_t count = 0;
    for (size_t at = screen.find("Log file written to"); at != std::string::npos;
         at = screen.find("Log file written to", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << "once for each box:\n" << screen;
}

// Standard error on another descriptor for the length of a test.
class StderrTo {
public:
    // The old descriptor is duplicated first, because dup2 closes whatever standard error was. The
    // destructor copies it back and closes the duplicate.
    explicit StderrTo(int fd) : saved_(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
    ~StderrTo() {
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

TEST(TerminalProgressLine, DrawnLiveOnTheTerminalAndClearedAtTheEnd) {
    qvxtest::useTestProgramAsModule();
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    {
        // Declared before the front end, so standard error still leads to the terminal while the
        // front end is destroyed. The block ends before the checks, whose failure messages then go
        // to the usual place.
        StderrTo redirect(terminal.slave());
        auto frontEnd = makeTerminalFrontEnd(terminal.slave(), terminal.slave());
        WindowFrontEnd* previous = SetWindowFrontEnd(frontEnd.get());
        Scene scene;
        // Three children and the root make four steps, hence the 4/4 expected at the end.
        for (const char16_t* name : {u"Box001", u"Box002", u"Box003"}) scene.root()->AddChild(name);
        Exporter exporter;
        createProgressWindow(exporter, scene.root());
        for (const char16_t* name : {u"root", u"Box001", u"Box002", u"Box003"}) {
            // The step comes before the label, so the name shown with 4/4 is that of the last
            // node, Box003.
            stepProgress(exporter);
            setProgressLabel(exporter, name);
        }
        destroyProgressWindow();
        SetWindowFrontEnd(previous);
    }
    terminal.collect();
    const std::string& screen = terminal.transcript();
    EXPECT_NE(screen.find("\rProcessing: Box003 [####################] 4/4\x1b[K"), std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("/100"), std::string::npos) << "the control's default range is not shown";
    // A carriage return and the sequence that erases to the end of the line, four characters
    // together.
    EXPECT_EQ(screen.substr(screen.size() - 4), "\r\x1b[K") << "the line is cleared at the end";
}

TEST(TerminalProgressLine, NothingWhenStandardErrorIsNotATerminal) {
    qvxtest::useTestProgramAsModule();
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    {
        StderrTo redirect(pipeFds[1]);
        auto frontEnd = makeTerminalFrontEnd(terminal.slave(), terminal.slave());
        WindowFrontEnd* previous = SetWindowFrontEnd(frontEnd.get());
        Scene scene;
        Exporter exporter;
        createProgressWindow(exporter, scene.root());
        stepProgress(exporter);
        destroyProgressWindow();
        SetWindowFrontEnd(previous);
    }
    // The block has already put standard error back, so this closes the last writing end. Only
    // then does the read below return 0 for the end of the pipe; with a writer left it would wait.
    close(pipeFds[1]);
    char c;
    EXPECT_EQ(read(pipeFds[0], &c, 1), 0) << "nothing written to standard error";
    close(pipeFds[0]);
    terminal.collect();
    EXPECT_EQ(terminal.transcript(), "");
}

TEST(TerminalFrontEnd, NoneWithoutATerminal) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    EXPECT_EQ(makeTerminalFrontEnd(pipeFds[0], pipeFds[1]), nullptr);
    close(pipeFds[0]);
    close(pipeFds[1]);
    // /dev/null can be opened for reading and writing and is a character device like a terminal,
    // but that is not enough for a front end.
    int devNull = open("/dev/null", O_RDWR);
    EXPECT_EQ(makeTerminalFrontEnd(devNull, devNull), nullptr);
    close(devNull);
}

}  // namespace
