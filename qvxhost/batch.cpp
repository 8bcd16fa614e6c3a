/*
 * Exports many inputs side by side, each in a child process running the host program, and reduces
 * the results to one exit status. runBatch first settles every output name and refuses clashes,
 * then fills free slots through start, gathers the children's two pipes with poll, and hands a job
 * to finish once both pipes are closed. The signal handler shares only two globals with that loop:
 * the list of running processes and the number of the signal received. After an interruption
 * nothing new is started, but the running exports are still collected and reported.
 */
#include "qvxhost/batch.h"

#include "qvxhost/progress_line.h"
#include "qvxhost/report.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The exit statuses from the best to the worst: written, nothing
// exportable, cancelled, failed, bad usage.
int severity(int status) {
    // Exit statuses do not rank by their numbers: of 0, 4 and 3 the batch returns 3, since
    // cancelled (2) outranks nothing exportable (1). Unlisted statuses, such as 1 or 127, count as
    // failures.
    switch (status) {
    case 0: return 0;
    case 4: return 1;
    case 3: return 2;
    case 2: return 4;
    default: return 3;
    }
}

// One input and its child process. out and err are the read ends of the child's pipes and turn -1
// when closed; the job is ready for finish when both are -1.
struct Job {
    std::string input, output;
    pid_t pid = -1;
    int out = -1, err = -1;
    std::string said, report;  // its standard error and standard output
    int status = -1;
    bool interrupted = false;
};

// The exports running now, for the signal handler to pass an interruption on.
constexpr int kMaxJobs = 1024;
// Indexed by slot, with 0 for a free one. The handler must skip zeros, because kill with process 0
// would signal the batch's own process group.
volatile pid_t running[kMaxJobs];
volatile std::sig_atomic_t interruption = 0;

// Runs as a signal handler, so it only stores the number and calls kill; messages and cleanup are
// left to the loop in runBatch.
extern "C" void interruptBatch(int signalNumber) {
    interruption = signalNumber;
    for (int i = 0; i < kMaxJobs; ++i)
        if (running[i] > 0) ::kill(running[i], signalNumber);
}

// The affinity mask counts just the processors this process may run on, which can be fewer than
// the machine has. hardware_concurrency may return 0, hence the lower bound of 1.
int processorsAvailable() {
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

// Starts the export of one job and lists it under slot. On false no child runs, the pipes are
// closed and job is unchanged; the caller tells an interruption from a failure by looking at
// interruption. Close-on-exec keeps children started later from inheriting these pipes, which
// would hold back the end of file.
bool start(Job& job, int slot, const BatchSettings& settings) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    std::vector<std::string> argv{settings.program};
    argv.insert(argv.end(), settings.options.begin(), settings.options.end());
    // The child's report goes to its standard output, which is the job's out pipe. The closing
    // "--" lets an input whose name begins with a dash pass as a file name.
    for (const char* fixed : {"--no-prompt", "--quiet", "--report", "-", "--"}) argv.push_back(fixed);
    argv.push_back(job.input);
    argv.push_back(job.output);
    // These pointers lead into the strings of argv, so argv must not change from here until execv.
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::fflush(nullptr);
    // An interruption between the caller's look and the child's being
    // listed would miss the child: it waits until the child is listed (and,
    // in the child, until the program's own handling is back).
    sigset_t interruptions, previous;
    sigemptyset(&interruptions);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interruptions, s);
    ::sigprocmask(SIG_BLOCK, &interruptions, &previous);
    // With the signals blocked this look is final: an earlier signal is seen here, and a later one
    // stays pending until the child is in running.
    if (interruption) {
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::close(out[0]);
        ::close(out[1]);
        ::close(err[0]);
        ::close(err[1]);
        errno = EINTR;
        return false;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Nobody answers a prompt of an export in a batch.
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) ::dup2(none, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // Until execv the child has a copy of the handler and of running. Without the default
        // action set before unblocking, a signal here could make it signal its sibling exports.
        for (int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // Listed before the signals are unblocked. The parent then closes its write ends, or read
    // would never report the end of the child's output.
    if (pid > 0) running[slot] = pid;
    ::sigprocmask(SIG_SETMASK, &previous, nullptr);
    ::close(out[1]);
    ::close(err[1]);
    if (pid < 0) {
        ::close(out[0]);
        ::close(err[0]);
        return false;
    }
    job.pid = pid;
    job.out = out[0];
    job.err = err[0];
    return true;
}

// The last line of a text.
std::string lastLineOf(const std::string& text) {
    // Trailing line ends go first, otherwise a text such as "a\nb\n" would give an empty line
    // instead of "b".
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    const size_t cut = t.rfind('\n');
    return cut == std::string::npos ? t : t.substr(cut + 1);
}

std::string signalName(int signalNumber) {
    const char* name = ::strsignal(signalNumber);
    return name ? name : "signal " + std::to_string(signalNumber);
}

}  // namespace

// For the folder "out//" and the input "dir/car.v2.fbx" the result is "out/car.v2.qvx". A dot at
// the very start does not count as an extension, so ".scene" keeps its whole name.
std::string batchOutputName(const std::string& folder, const std::string& input) {
    std::string name = fs::path(input).filename().string();
    if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/" + name + ".qvx";
}

int runBatch(const BatchSettings& settings) {
    std::error_code ec;
    const fs::file_status folderStatus = fs::status(settings.folder, ec);
    if (!fs::is_directory(folderStatus)) {
        std::fprintf(stderr, "qvxhost: the output folder %s %s\n", settings.folder.c_str(),
                     fs::exists(folderStatus) ? "is not a folder" : "does not exist");
        return kExitUsage;
    }
    std::vector<Job> jobs;
    // Inputs from different folders or of different types can meet in one output: a/car.obj and
    // b/car.fbx both become car.qvx. That is refused here, before any process starts.
    std::map<std::string, std::string> taken;  // output -> input
    for (const std::string& input : settings.inputs) {
        Job job;
        job.input = input;
        job.output = batchOutputName(settings.folder, input);
        if (auto [at, fresh] = taken.emplace(job.output, input); !fresh) {
            std::fprintf(stderr, "qvxhost: %s and %s would both be exported to %s; nothing was exported\n",
                         at->second.c_str(), input.c_str(), job.output.c_str());
            return kExitUsage;
        }
        jobs.push_back(job);
    }
    std::FILE* report = nullptr;
    if (settings.report) {
        // Opening truncates an existing report, so it comes after the checks that can refuse the
        // batch.
        report = *settings.report == "-" ? stdout : std::fopen(settings.report->c_str(), "wb");
        if (!report) {
            std::fprintf(stderr, "qvxhost: cannot write the report %s: %s\n", settings.report->c_str(),
                         std::strerror(errno));
            return kExitFailure;
        }
    }

    // A signal that was ignored when the batch started, as under nohup, is set back to ignored.
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        if (::signal(s, interruptBatch) == SIG_IGN) ::signal(s, SIG_IGN);
    // With -j 8 and 3 inputs this gives 3. It may not exceed kMaxJobs, the size of running.
    const int side = std::min<int>(
        std::min(kMaxJobs, settings.jobs > 0 ? settings.jobs : processorsAvailable()), int(jobs.size()));
    // slotOf leads from a job to its slot and slots from a slot to its job; SIZE_MAX marks a free
    // slot.
    std::vector<int> slotOf(jobs.size(), -1);
    std::vector<size_t> slots(size_t(side), SIZE_MAX);
    ProgressLine line(2, settings.progress);
    size_t next = 0, done = 0;
    int worst = 0, written = 0, withWarnings = 0, failed = 0, nothing = 0, interrupted = 0;
    bool reportFailed = false;

    // Collects a child whose streams are both closed: waits for it, frees its slot, prints its
    // line, writes its report document and counts it. Call it once per started job, since it reaps
    // the process.
    auto finish = [&](size_t index) {
        Job& job = jobs[index];
        int status = 0;
        while (::waitpid(job.pid, &status, 0) < 0 && errno == EINTR) {
        }
        running[slotOf[index]] = 0;
        slots[size_t(slotOf[index])] = SIZE_MAX;
        // The child's last line on standard error is its outcome. Its prefix is dropped because
        // the line is printed again below with a prefix and the input's name.
        std::string said = lastLineOf(job.said);
        const std::string prefix = "qvxhost: ";
        if (said.rfind(prefix, 0) == 0) said = said.substr(prefix.size());
        if (WIFEXITED(status)) {
            job.status = WEXITSTATUS(status);
            if (job.status == 127 && said.empty()) said = "the host program could not be run";
        } else if (interruption && WTERMSIG(status) == interruption) {
            job.status = kExitFailure;
            job.interrupted = true;
            // Ended before its own handling began: it had made nothing.
            if (said.rfind("interrupted", 0) != 0) said = "interrupted; nothing was left";
        } else {
            job.status = kExitFailure;
            const std::string ended = "the export ended by " + signalName(WTERMSIG(status));
            said = said.empty() ? ended : said + "; " + ended;
        }
        std::string document = lastLineOf(job.report);
        // Parsing without exceptions yields a non-object for empty or broken text, which leads to
        // the substitute document below. A readable document is passed on as the child wrote it.
        nlohmann::json parsed = nlohmann::json::parse(document, nullptr, false);
        if (!parsed.is_object()) {
            // An export that ended before its report: one of the batch's own.
            ExportFacts facts;
            facts.status = job.status;
            facts.outcome = "failed";
            facts.input = job.input;
            facts.message = said;
            facts.reason = said;
            document = reportJson(facts);
        } else if (parsed.contains("warnings") && parsed["warnings"].is_array() &&
                   !parsed["warnings"].empty() && job.status == 0) {
            ++withWarnings;
        }
        line.clear();
        std::fprintf(stderr, "qvxhost: %s: %s\n", job.input.c_str(), said.c_str());
        // Flushed per document, so a reader can follow the batch and a write error shows at once.
        // Such an error does not stop the exports.
        if (report && (std::fprintf(report, "%s\n", document.c_str()) < 0 || std::fflush(report) != 0))
            reportFailed = true;
        if (severity(job.status) > severity(worst)) worst = job.status;
        if (job.status == 0) ++written;
        else if (job.status == 4) ++nothing;
        else if (job.interrupted) ++interrupted;
        else ++failed;
        ++done;
    };

    while (done < jobs.size()) {
        while (!interruption && next < jobs.size()) {
            auto free = std::find(slots.begin(), slots.end(), SIZE_MAX);
            if (free == slots.end()) break;
            const int slot = int(free - slots.begin());
            if (!start(jobs[next], slot, settings)) {
                // The input is not counted here, so the summary lists it as not exported.
                if (interruption) break;
                slotOf[next] = slot;
                jobs[next].said = "qvxhost: cannot start an export: " + std::string(std::strerror(errno));
                jobs[next].pid = -1;
                // Counted as a failure without a process to wait for.
                line.clear();
                std::fprintf(stderr, "qvxhost: %s: %s\n", jobs[next].input.c_str(),
                             jobs[next].said.c_str() + 9);
                ExportFacts facts;
                facts.status = kExitFailure;
                facts.outcome = "failed";
                facts.input = jobs[next].input;
                facts.message = facts.reason = jobs[next].said.substr(9);
                if (report) std::fprintf(report, "%s\n", reportJson(facts).c_str());
                worst = severity(kExitFailure) > severity(worst) ? kExitFailure : worst;
                ++failed;
                ++done;
                ++next;
                // The slot was never taken, so the next input tries the same one.
                continue;
            }
            slotOf[next] = slot;
            *free = next++;
        }
        if (interruption && std::all_of(slots.begin(), slots.end(), [](size_t s) { return s == SIZE_MAX; }))
            break;
        // Rebuilt every round because streams close and slots change hands; owners runs parallel
        // to fds.
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, bool>> owners;  // job, standard output
        for (size_t s : slots) {
            if (s == SIZE_MAX) continue;
            if (jobs[s].out >= 0) {
                fds.push_back({jobs[s].out, POLLIN, 0});
                owners.emplace_back(s, true);
            }
            if (jobs[s].err >= 0) {
                fds.push_back({jobs[s].err, POLLIN, 0});
                owners.emplace_back(s, false);
            }
        }
        line.show("exporting", (long long)done, (long long)jobs.size());
        // Also reached when no export could be started: all slots are free then, and the outer
        // condition decides whether to go on.
        if (fds.empty()) {
            // Every running export closed its streams: collect them.
            for (size_t s : std::vector<size_t>(slots))
                if (s != SIZE_MAX) finish(s);
            continue;
        }
        // A signal arriving just before poll would not wake it; the 200 ms limit bounds how long
        // that goes unnoticed. Watching both pipes of every child keeps one from blocking on a
        // full pipe while the other is read.
        const int ready = ::poll(fds.data(), fds.size(), 200);
        if (ready < 0 && errno != EINTR) break;
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Job& job = jobs[owners[i].first];
            int& fd = owners[i].second ? job.out : job.err;
            char buffer[65536];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Data can remain after a hang-up, so a stream is closed only when read returns 0 or a
            // real error.
            if (n > 0) {
                (owners[i].second ? job.report : job.said).append(buffer, size_t(n));
                continue;
            }
            ::close(fd);
            fd = -1;
            if (job.out < 0 && job.err < 0) finish(owners[i].first);
        }
    }
    line.clear();

    // Three inputs, two written and one of those with warnings, give "3 inputs: 2 written (1 with
    // warnings), 1 failed; the packages are in out".
    std::string summary = std::to_string(jobs.size()) + (jobs.size() == 1 ? " input: " : " inputs: ") +
                          std::to_string(written) + " written";
    if (withWarnings > 0) summary += " (" + std::to_string(withWarnings) + " with warnings)";
    if (nothing > 0) summary += ", " + std::to_string(nothing) + " with nothing exportable";
    if (failed > 0) summary += ", " + std::to_string(failed) + " failed";
    if (interrupted > 0) summary += ", " + std::to_string(interrupted) + " interrupted";
    if (done < jobs.size()) summary += ", " + std::to_string(jobs.size() - done) + " not exported";
    summary += "; the packages are in " + settings.folder;
    // fclose can still uncover a write error. Standard output is not the batch's to close.
    if (report && report != stdout && std::fclose(report) != 0) reportFailed = true;
    if (reportFailed) {
        std::fprintf(stderr, "qvxhost: cannot write the report %s: %s\n", settings.report->c_str(),
                     std::strerror(errno));
        if (worst == 0) worst = kExitFailure;
    }
    // Ending by the signal itself, with its default action restored, lets the calling shell see an
    // interruption rather than an ordinary exit status.
    if (interruption) {
        std::fprintf(stderr, "qvxhost: interrupted; %s\n", summary.c_str());
        const int signalNumber = interruption;
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
    }
    std::fprintf(stderr, "qvxhost: %s\n", summary.c_str());
    return worst;
}
