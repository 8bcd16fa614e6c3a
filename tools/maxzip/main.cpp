// maxzip: packs the files named in a list file into one zip archive.
//
//   maxzip.exe OUTPUT @LIST
//   maxzip.exe -a OUTPUT @LIST
//
// Every listed file is stored under its plain file name, deflated on all
// cores (packer.h). The archive is written beside OUTPUT under a temporary
// name and renamed over OUTPUT only once it is complete, so a failed run
// leaves any earlier OUTPUT as it was.
#include "tools/maxzip/archive_file.h"
#include "tools/maxzip/list_file.h"
#include "tools/maxzip/packer.h"
#include "tools/tool_support.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

using tools::inQuotes;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "usage: maxzip.exe [-a] OUTPUT @LIST\n"
    "\n"
    "Packs every file named in LIST into the zip archive OUTPUT, each under its\n"
    "plain file name (no folder), compressed with deflate on every processor the\n"
    "program may run on. An existing OUTPUT is replaced only when the new archive\n"
    "is complete.\n"
    "\n"
    "  -a       accepted for compatibility with archivers that take an 'add' switch\n"
    "  OUTPUT   the archive to write\n"
    "  LIST     a UTF-8 text file of at most 256 MiB, one path per line (LF or CRLF,\n"
    "           a leading BOM is ignored); relative paths are taken from the current\n"
    "           folder; the list and every file it names must be regular files\n"
    "  --help   shows this text\n";

// Interruption: the archive being written is a temporary file beside OUTPUT
// until it is complete. An interruption cancels the write, so that libzip
// removes that file, and then ends the program as the signal asks.
volatile std::sig_atomic_t interruptedBy = 0;

extern "C" void noteInterruption(int signalNumber) { interruptedBy = signalNumber; }

int cancelWhenInterrupted(zip_t*, void*) { return interruptedBy != 0 ? 1 : 0; }

void catchInterruptions() {
#ifdef _WIN32
    // The run time delivers a console's Ctrl+C and Ctrl+Break as these.
    for (int signalNumber : {SIGINT, SIGTERM, SIGBREAK}) std::signal(signalNumber, noteInterruption);
#else
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
        action = {};
        action.sa_handler = noteInterruption;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(signalNumber, &action, nullptr);
    }
#endif
}

int endIfInterrupted(int status) {
    if (interruptedBy == 0) return status;
    const int signalNumber = interruptedBy;
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
    return 128 + signalNumber;
}

struct Entry {
    std::string path;  // as listed
    std::string name;  // name inside the archive
    maxzip::PackInput input;
};

void fail(const std::string& message) { std::fprintf(stderr, "maxzip: %s\n", message.c_str()); }

// What the check of one listed file found.
struct Checked {
    enum class Outcome { Packable, Unreadable, NotRegular } outcome = Outcome::Unreadable;
    int error = 0;  // why it is unreadable
    struct stat info {};
};

// A listed file is opened without waiting (a FIFO put in its place cannot
// block) and must be a regular file, both by its name and as opened.
Checked check(const std::string& path) {
    Checked checked;
    if (stat(path.c_str(), &checked.info) != 0) {
        checked.error = errno;
        return checked;
    }
    if (!S_ISREG(checked.info.st_mode)) {
        checked.outcome = Checked::Outcome::NotRegular;
        return checked;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        checked.error = errno;
        return checked;
    }
    const bool looked = ::fstat(fd, &checked.info) == 0;
    checked.error = errno;
    ::close(fd);
    if (!looked) return checked;
    checked.error = 0;
    checked.outcome =
        S_ISREG(checked.info.st_mode) ? Checked::Outcome::Packable : Checked::Outcome::NotRegular;
    return checked;
}

// Checks every listed file, on several threads when there are many: on a
// scene of many objects each check is mostly the system's look-up of a long
// path, and tens of thousands of them one after another took a third of the
// run. A thread that cannot be started leaves its share to the others.
std::vector<Checked> checkAll(const std::vector<std::string>& paths) {
    constexpr std::size_t kFilesPerThread = 256;
    constexpr unsigned kMaxCheckThreads = 8;  // more only wait for each other in the file system
    std::vector<Checked> results(paths.size());
    std::atomic<std::size_t> next{0};
    const auto checkSome = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) results[i] = check(paths[i]);
    };
    const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(
        {maxzip::Packer::availableProcessors(), kMaxCheckThreads, paths.size() / kFilesPerThread + 1}));
    std::vector<std::thread> helpers;
    try {
        for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(checkSome);
    } catch (const std::system_error&) {
        // Fewer helpers: the files are taken one at a time, so those that run check them all.
    }
    checkSome();
    for (std::thread& helper : helpers) helper.join();
    return results;
}

// Checks every listed file up front, so that a missing one is reported by its
// listed name before any archive is started; of several failures the one of
// the file listed first is reported, as if they were checked in list order.
std::optional<std::vector<Entry>> collectEntries(const std::vector<std::string>& paths,
                                                 const std::string& listPath) {
    const std::vector<Checked> checked = checkAll(paths);
    std::vector<Entry> entries;
    entries.reserve(paths.size());
    std::unordered_map<std::string, const std::string*> pathByName;
    pathByName.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = paths[i];
        const Checked& file = checked[i];
        if (file.outcome != Checked::Outcome::Packable) {
            const std::string where = inQuotes(path) + " (listed in " + inQuotes(listPath) + ")";
            if (file.outcome == Checked::Outcome::NotRegular)
                fail("cannot pack " + where + ": not a regular file");
            else fail("cannot read " + where + ": " + std::strerror(file.error));
            return std::nullopt;
        }
#ifdef _WIN32
        // The listed name is UTF-8; the C++ library would read a narrow path in
        // another code page. Folders end at either separator.
        const std::size_t cut = path.find_last_of("/\\");
        std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
#else
        std::string name = std::filesystem::path(path).filename().string();
#endif
        auto [it, inserted] = pathByName.emplace(name, &path);
        if (!inserted) {
            // Both would land under one name and the archive would lose one of them.
            fail("two listed files have the name " + inQuotes(name) + ": " + inQuotes(*it->second) + " and " +
                 inQuotes(path));
            return std::nullopt;
        }
        maxzip::PackInput input{path, static_cast<std::uint64_t>(file.info.st_size), file.info.st_mode,
                                file.info.st_mtime};
        entries.push_back({path, std::move(name), std::move(input)});
    }
    return entries;
}

bool writeArchive(const std::string& output, const std::vector<Entry>& entries) {
    // libzip writes the archive to a temporary file beside OUTPUT when it is
    // closed and renames it over OUTPUT only on success; on failure it removes
    // the temporary and OUTPUT is left untouched.
    struct stat existing {};
    if (::stat(output.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            fail("cannot write archive " + inQuotes(output) + ": it is a folder");
            return false;
        }
        if (!S_ISREG(existing.st_mode)) {
            fail("cannot write archive " + inQuotes(output) + ": not a regular file");
            return false;
        }
    }
    // The folder OUTPUT goes in must be there: libzip finds a missing one only
    // when the archive is closed, and on Windows reports either case as a read
    // error without its cause.
#ifdef _WIN32
    const std::size_t cut = output.find_last_of("/\\");
#else
    const std::size_t cut = output.rfind('/');
#endif
    if (cut != std::string::npos && cut > 0) {
        struct stat place {};
        int why = 0;
        if (::stat(output.substr(0, cut).c_str(), &place) != 0) why = errno;
        else if (!S_ISDIR(place.st_mode)) why = ENOTDIR;
        if (why != 0) {
            fail("cannot write archive " + inQuotes(output) + ": " + std::strerror(why));
            return false;
        }
    }
#ifdef _WIN32
    int code = 0;
    zip_t* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        fail("cannot write archive " + inQuotes(output) + ": " + zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
#else
    // The file outlives the archive, whose source refers to it; it removes
    // its temporary file on every way out that did not complete the archive.
    maxzip::ArchiveFile file(output);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* destination = file.source(&error);
    zip_t* archive =
        destination != nullptr ? zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
    if (archive == nullptr) {
        if (destination != nullptr) zip_source_free(destination);
        fail("cannot write archive " + inQuotes(output) + ": " + zip_error_strerror(&error));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
#endif
    zip_register_cancel_callback_with_state(archive, cancelWhenInterrupted, nullptr, nullptr);
    std::vector<maxzip::PackInput> inputs;
    for (const Entry& entry : entries) inputs.push_back(entry.input);
    // The packer outlives the archive: libzip frees the sources when it closes
    // or discards the archive, and the workers stop when the packer goes.
    maxzip::Packer packer(std::move(inputs), maxzip::Packer::availableProcessors());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        zip_source_t* source = packer.source(archive, i);
        if (source == nullptr) {
            fail("cannot read " + inQuotes(entry.path) + ": " + zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
        zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            fail("cannot add " + inQuotes(entry.path) + ": " + zip_strerror(archive));
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    packer.start();
    if (interruptedBy != 0 || zip_close(archive) != 0) {
        if (interruptedBy != 0) {
            zip_discard(archive);  // removes the temporary file, if any
            return false;
        }
        // The listed files are read only now, so a read error here is theirs.
        const bool readFailed = zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_READ;
        const std::string reason = packer.failureReason();
        fail("cannot write archive " + inQuotes(output) + ": " +
             (reason.empty() ? zip_strerror(archive) : reason) +
             (readFailed ? " (while reading a listed file)" : ""));
        zip_discard(archive);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = tools::arguments(argc, argv);
    if (tools::asksForHelp(args)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!args.empty() && args[0] == "-a") args.erase(args.begin());
    if (args.size() != 2 || args[0].empty() || args[0].starts_with("-") || !args[1].starts_with("@") ||
        args[1].size() == 1) {
        fail("expected OUTPUT @LIST (see --help)");
        return kExitUsage;
    }
    const std::string& output = args[0];
    const std::string listPath = args[1].substr(1);

    std::string listError;
    std::optional<std::vector<std::string>> paths = maxzip::readListFile(listPath, listError);
    if (!paths) {
        fail(listError);
        return kExitFailure;
    }
    if (paths->empty()) {
        fail("list file " + inQuotes(listPath) + " names no files");
        return kExitFailure;
    }
    std::optional<std::vector<Entry>> entries = collectEntries(*paths, listPath);
    if (!entries) return kExitFailure;
    catchInterruptions();
    return endIfInterrupted(writeArchive(output, *entries) ? 0 : kExitFailure);
}
