/*
 * Gives the tests temporary folders, byte-exact file access, child processes with captured output,
 * and small meshes. A process run goes through pipes: the parent drops its write ends once the
 * child has them, reads both streams until they end, and only then collects the exit status. The
 * two platforms share this order but not the means: a second thread reads along on Windows, poll
 * serves both streams elsewhere. The unzip and host helpers all run through runProcess. Failures
 * in files and pipes throw, while a failed unzip is recorded as a test failure and the test goes
 * on.
 */
#include "support/support.h"

#include "host/strclass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#if defined(_WIN32)
#include "platform/winapi.h"

#include <random>
#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qvxtest {

#if defined(_WIN32)
// No mkdtemp there: a random name, taken only if nobody has it yet.
TempDir::TempDir() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = fs::temp_directory_path() / ("qvxtest-" + std::to_string(seed()));
        // False means that the folder exists already, so the loop draws another number; any other
        // failure throws at once.
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}
#else
TempDir::TempDir() {
    // mkdtemp writes the chosen name over the six X in place, so the text must be writable and is
    // the real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "qvxtest-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    std::error_code ignored;
    // A test may have taken rights away from the folder, and remove_all needs them to list and
    // delete its entries. Errors go to a code because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::u16string TempDir::folder() const { return u16(path_) + char16_t(fs::path::preferred_separator); }

// The path's own UTF-8 form: on Windows string() would be the narrow code page's.
std::u16string u16(const fs::path& p) {
    const std::u8string text = p.u8string();
    return FromUtf8(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}
std::u16string u16(const std::string& utf8) { return FromUtf8(utf8); }
std::string u8(const std::u16string& text) { return ToUtf8(text); }

std::string readFile(const fs::path& p) {
    // Binary mode keeps line ends as they are in the file, so that tests compare exact bytes on
    // Windows too.
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> readLines(const fs::path& p) { return splitLines(readFile(p)); }

void writeFile(const fs::path& p, const std::string& content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::vector<std::string> listFolder(const fs::path& p) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(p)) {
        const std::u8string name = entry.path().filename().u8string();
        names.emplace_back(name.begin(), name.end());
    }
    // A directory iterator promises no order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A final line end adds no empty line: "a\n\nb\n" gives "a", "" and "b", and an empty text gives
// no lines.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

#if defined(_WIN32)
namespace {
struct Pipe {
    HANDLE read = nullptr, write = nullptr;
    Pipe() {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&read, &write, &inherit, 0)) throw std::runtime_error("CreatePipe failed");
        // Both ends were created inheritable and the child is to get only the write end, so the
        // read end is taken back here.
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }
    ~Pipe() {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
    }
    // Must come before collect, because a write end still open in this process would keep ReadFile
    // waiting for ever. The null keeps the destructor from closing the handle twice.
    void closeWrite() {
        CloseHandle(write);
        write = nullptr;
    }
    // Everything written until the last writer closes its end.
    void collect(std::string* into) const {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) into->append(buffer, got);
    }
};

}  // namespace

// The same contract through CreateProcessW; both streams are read at once so
// that neither fills while the other is waited on.
ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workDir) {
    std::vector<std::u16string> arguments;
    for (size_t i = 1; i < argv.size(); ++i) arguments.push_back(FromUtf8(argv[i]));
    const std::u16string program = FromUtf8(argv.at(0));
    // Not const, because CreateProcessW may write into the command line it is given.
    std::u16string line = BuildCommandLine(program, arguments);
    Pipe out, err;
    HANDLE nul = CreateFileW(u"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr);
    // A handle opened without security attributes is not inherited, and the child needs this one
    // as its input.
    SetHandleInformation(nul, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nul;
    start.hStdOutput = out.write;
    start.hStdError = err.write;
    PROCESS_INFORMATION child{};
    const std::u16string folder = workDir.empty() ? std::u16string() : u16(workDir);
    const BOOL started = CreateProcessW(
        platform::win32::wide(program.c_str()), platform::win32::wide(line.data()), nullptr, nullptr, TRUE, 0,
        nullptr, folder.empty() ? nullptr : platform::win32::wide(folder.c_str()), &start, &child);
    CloseHandle(nul);
    out.closeWrite();
    err.closeWrite();
    ProcessResult result;
    if (!started) {
        // The same status that the fork branch gives for a program that cannot be executed.
        result.status = 127;
        result.err = "cannot start " + argv[0] + " (error " + std::to_string(GetLastError()) + ")";
        return result;
    }
    // Each thread fills its own string of the result, and the join comes before the result is
    // returned.
    std::thread errors([&] { err.collect(&result.err); });
    out.collect(&result.out);
    errors.join();
    // Before the process has ended, its exit code would only say that it is still running.
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    // An exception ends a process with its code, which has the top bit set.
    result.status = (code & 0x80000000u) ? -1 : int(code);
    return result;
}
#else
// The caller owns the two read ends and the process afterwards; finishProcess closes the ones and
// reaps the other, so it is to be called once per child.
Child startProcess(const Launch& launch) {
    int out[2], err[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    if (::pipe(err) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    Child child;
    child.pid = ::fork();
    if (child.pid < 0) throw std::runtime_error("fork failed");
    if (child.pid == 0) {
        // The child becomes the leader of a group numbered by its own pid, so a signal to that
        // group also reaches programs it starts.
        if (launch.ownGroup) ::setpgid(0, 0);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        // Set after the fork, so the limit binds the child and not the test program; it survives
        // execv. Zero is a real limit, and only a negative value means none.
        if (launch.fileSizeLimit >= 0) {
            rlimit limit{rlim_t(launch.fileSizeLimit), rlim_t(launch.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // _exit leaves out the exit handlers and buffered output copied from the test program. As
        // the folder changes before execv, a relative argv[0] is looked up from the new one.
        if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0) ::_exit(127);
        std::vector<char*> args;
        for (const auto& a : launch.argv) args.push_back(const_cast<char*>(a.c_str()));
        // execv finds the end of the arguments by this null pointer. It does not search PATH, so
        // argv[0] has to be a path.
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

ProcessResult finishProcess(const Child& child) {
    ProcessResult result;
    // Both streams are watched together: a child that fills one pipe while the parent waits on the
    // other would block, and neither would go on.
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed pipe with nothing left in it may report only POLLHUP, so that too must lead
            // to a read, whose 0 marks the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[4096];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll passes over negative descriptors, so the finished stream stays in the array
                // without waking the loop again.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, size_t(n));
            }
        }
    }
    // Streams are left open here only when poll itself failed.
    for (const pollfd& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An exit with 3 gives status 3 and signal 0; an end by SIGKILL gives status -1 and signal 9.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const fs::path& workDir) {
    // Only the first two fields are given, so there is no file size limit and no group of its own.
    return finishProcess(startProcess({argv, workDir}));
}
#endif

std::vector<std::string> unzipNames(const fs::path& archive) {
    ProcessResult r = runProcess({"/usr/bin/unzip", "-Z1", archive.string()});
    EXPECT_EQ(r.status, 0) << archive << ": " << r.err;
    return splitLines(r.out);
}

std::string unzipMember(const fs::path& archive, const std::string& name) {
    ProcessResult r = runProcess({"/usr/bin/unzip", "-p", archive.string(), name});
    EXPECT_EQ(r.status, 0) << archive << " " << name << ": " << r.err;
    return r.out;
}

// The text a\b becomes "a\\b", with the outer quotation marks part of the result.
std::string quotedString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

fs::path workingFolderIn(const fs::path& folder) {
    // The names come sorted, so if several match, the first in that order is returned.
    for (const auto& name : listFolder(folder))
        if (name.rfind("_qvx", 0) == 0) return folder / name;
    return {};
}

fs::path binDir() { return QVX_BIN_DIR; }

std::vector<std::string> hostCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(binDir() / "qvxhost").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

ProcessResult runHost(const std::vector<std::string>& args, const fs::path& workDir) {
    return runProcess(hostCommand(args), workDir);
}

#if !defined(_WIN32)
// The front end found in place is kept and put back at the end, so nested recorders must be
// destroyed in reverse order.
RecordingFrontEnd::RecordingFrontEnd() : previous_(SetWindowFrontEnd(this)) {}
RecordingFrontEnd::~RecordingFrontEnd() { SetWindowFrontEnd(previous_); }

int RecordingFrontEnd::messageBox(HWND, const std::u16string& text, const std::u16string& caption,
                                  UINT type) {
    boxes.push_back({text, caption, type});
    return IDOK;
}

void RecordingFrontEnd::runModal(HWND dialog) {
    WCHAR caption[256] = {};
    // Read before the dialog is ended. Captions are cut to 255 characters plus the closing null.
    GetWindowTextW(dialog, caption, 256);
    modalCaptions.emplace_back(caption);
    // Ends the dialog at once with modalAnswer, so a test sets that field before the code under
    // test opens the dialog.
    EndDialog(dialog, modalAnswer);
}
#endif

TriObject* addTriangleMesh(Scene& scene) {
    auto object = std::make_unique<TriObject>();
    Mesh& m = object->mesh;
    m.verts = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    m.faces.resize(1);
    m.faces[0].setVerts(0, 1, 2);
    // The scene takes over the object; the pointer returned is for access only and must not be
    // deleted.
    return static_cast<TriObject*>(scene.addObject(std::move(object)));
}

TriObject* addBoxMesh(Scene& scene, float s) {
    auto object = std::make_unique<TriObject>();
    Mesh& m = object->mesh;
    const float o = 0.0f;
    // Corners 0 to 3 go round the bottom at height 0, and 4 to 7 lie above them in the same order
    // at height s.
    m.verts = {{o, o, o}, {s, o, o}, {s, s, o}, {o, s, o}, {o, o, s}, {s, o, s}, {s, s, s}, {o, s, s}};
    // Each side lists its corners counterclockwise as seen from outside, so for a positive s all
    // normals point outwards.
    const int quads[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4},
                             {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
    for (const auto& q : quads) {
        Face a, b;
        // Splits the side along the diagonal from its first to its third corner: 0 3 2 1 gives 0 3
        // 2 and 0 2 1. The box ends with 12 triangles on 8 shared corners.
        a.setVerts(DWORD(q[0]), DWORD(q[1]), DWORD(q[2]));
        b.setVerts(DWORD(q[0]), DWORD(q[2]), DWORD(q[3]));
        m.faces.push_back(a);
        m.faces.push_back(b);
    }
    return static_cast<TriObject*>(scene.addObject(std::move(object)));
}

}  // namespace qvxtest
