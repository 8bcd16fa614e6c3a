// Running outside programs: directly, with an argument vector, in a folder of
// the caller's choosing, so that no text of a name can become a command and
// the host's own current directory never changes. The child's streams are
// collected, and a time limit ends a program that hangs. Each program runs
// in a process group of its own, so that ending it (its time limit, or an
// interruption the host passes on) also ends whatever it started.
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

extern char** environ;

namespace {

constexpr size_t kOutputKept = 64 * 1024;
constexpr int kGraceMilliseconds = 2000;

std::atomic<int> runningChild{0};

struct ChildGuard {
    explicit ChildGuard(pid_t pid) { runningChild = int(pid); }
    ~ChildGuard() { runningChild = 0; }
};

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > 1000 ? 1000 : int(left);
}

}  // namespace

int RunningProgramId() { return runningChild.load(); }

// The one process handle there is: the calling process's own, which is what
// the system's pseudo handle names too.
HANDLE GetCurrentProcess() { return INVALID_HANDLE_VALUE; }

BOOL GetProcessAffinityMask(HANDLE process, DWORD_PTR* processMask, DWORD_PTR* systemMask) {
    if (process != GetCurrentProcess() || !processMask || !systemMask) {
        SetLastError(DWORD(ERROR_INVALID_PARAMETER));
        return FALSE;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        SetLastError(ErrorCodeFromErrno(errno));
        return FALSE;
    }
    constexpr int kBits = int(sizeof(DWORD_PTR) * 8);
    const long configured = sysconf(_SC_NPROCESSORS_CONF);
    DWORD_PTR mine = 0, machine = 0;
    for (int cpu = 0; cpu < kBits; ++cpu) {
        const DWORD_PTR bit = DWORD_PTR(1) << cpu;
        if (CPU_ISSET(cpu, &allowed)) mine |= bit;
        if (cpu < configured) machine |= bit;
    }
    *processMask = mine;
    *systemMask = machine | mine;
    return TRUE;
}

int RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& workDir, std::u16string* error, unsigned timeLimitSeconds,
               std::string* output) {
    std::vector<std::string> args;
    args.push_back(platform::toUtf8(program));
    for (const auto& a : arguments) args.push_back(platform::toUtf8(a));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        if (error) *error = platform::fromUtf8(std::string("cannot start: ") + std::strerror(errno));
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    std::string dir = platform::toUtf8(workDir);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    // An interruption waits until the program's id is known, so that the
    // host can pass it on: a program started just then would otherwise be
    // left running. The program itself starts with the signals as they were.
    sigset_t interruptions, before;
    sigemptyset(&interruptions);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, signalNumber);
    pthread_sigmask(SIG_BLOCK, &interruptions, &before);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attributes, 0);  // the group of the child's own id
    posix_spawnattr_setsigmask(&attributes, &before);

    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipeFds[1]);
    if (rc != 0) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ::close(pipeFds[0]);
        if (error) *error = platform::fromUtf8(std::string("cannot start: ") + std::strerror(rc));
        return -1;
    }
    ChildGuard guard(pid);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);

    const bool limited = timeLimitSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeLimitSeconds);
    Clock::time_point killAt{};
    bool terminated = false, killed = false;
    int readFd = pipeFds[0];
    int status = 0;
    bool ended = false;
    for (;;) {
        if (!ended) {
            // Seen ended but not yet collected, so that its id (the group's)
            // stays taken while what it left in its group is ended.
            siginfo_t info{};
            const int seen = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT);
            if (seen == 0 && info.si_pid == pid) {
                if (terminated) ::kill(-pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
                ended = true;
            } else if (seen < 0 && errno != EINTR) {
                ::close(readFd);
                if (error) *error = u"lost the child process";
                return -1;
            }
        }
        if (ended && readFd < 0) break;
        if (!ended && limited && !terminated && Clock::now() >= deadline) {
            ::kill(-pid, SIGTERM);
            terminated = true;
            killAt = Clock::now() + std::chrono::milliseconds(kGraceMilliseconds);
        }
        if (!ended && terminated && !killed && Clock::now() >= killAt) {
            ::kill(-pid, SIGKILL);
            killed = true;
        }
        // Wake up for the stream, and often enough to see the child end even
        // when a program it started still holds the stream open.
        int wait = 50;
        if (!ended && limited && !terminated) wait = std::min(wait, millisecondsUntil(deadline));
        if (ended) wait = 0;
        if (readFd >= 0) {
            pollfd fd{readFd, POLLIN, 0};
            int ready = ::poll(&fd, 1, wait);
            if (ready > 0) {
                char buffer[4096];
                ssize_t n = ::read(readFd, buffer, sizeof buffer);
                if (n > 0) {
                    if (output && output->size() < kOutputKept)
                        output->append(buffer, std::min(size_t(n), kOutputKept - output->size()));
                } else if (n == 0 || errno != EINTR) {
                    ::close(readFd);
                    readFd = -1;
                }
            } else if (ended) {
                // Whatever is still to come belongs to a program the child left behind.
                ::close(readFd);
                readFd = -1;
            }
        } else {
            ::usleep(useconds_t(wait) * 1000);
        }
    }

    if (terminated) {
        if (error)
            *error = platform::fromUtf8("did not end within " + std::to_string(timeLimitSeconds) +
                                        " seconds and was ended");
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (error)
        *error = platform::fromUtf8(std::string("ended by signal ") +
                                    std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    return -1;
}
