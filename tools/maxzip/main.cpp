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
#include "tools/maxzip/chunk_deflate.h"
#include "tools/maxzip/list_file.h"
#include "tools/maxzip/packer.h"
#include "tools/tool_support.h"

#include <libdeflate.h>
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
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    maxzip::PackInput input;  // its path as listed
    std::size_t nameAt = 0;   // where the name inside the archive starts in the path (its plain file name)
};

void fail(const std::string& message) { std::fprintf(stderr, "maxzip: %s\n", message.c_str()); }

// What the check of one listed file found.
struct Checked {
    enum class Outcome { Packable, Unreadable, NotRegular } outcome = Outcome::Unreadable;
    int error = 0;  // why it is unreadable
    struct stat info {};
    std::optional<maxzip::DeflatedFile> deflated;  // a small file, read and deflated while open
};

// What the checking threads share: the bytes they may read ahead of the
// packing, in all (the packer's own read-ahead bound).
struct CheckBudget {
    std::atomic<std::uint64_t> left{maxzip::kReadAheadBytes};

    bool take(std::uint64_t bytes) {
        std::uint64_t now = left.load(std::memory_order_relaxed);
        while (now >= bytes)
            if (left.compare_exchange_weak(now, now - bytes, std::memory_order_relaxed)) return true;
        return false;
    }
};

// Reads the whole of an open small file and deflates it as its packing would
// (ChunkDeflater with last set). Returns nothing, and the file is packed the
// usual way, when it is not as small as checked, reads short of its checked
// size (packing then says it changed), or fails to read or deflate.
// What one checking thread has deflated of the smallest files, by their
// bytes: such a file costs mostly the setting up of both deflaters, and
// scenes of many objects hold many alike (a material file per object, of a
// few materials). Deflating is deterministic, so a file alike gets the
// stream byte for byte as if deflated itself.
struct SmallStreams {
    static constexpr std::size_t kMaxKept = 4096;  // at most some 16 MiB a thread
    std::unordered_map<std::string, std::vector<unsigned char>> byBytes;
};

// Its thread's own deflater and what it has kept.
struct CheckDeflater {
    maxzip::ChunkDeflater deflater;
    SmallStreams small;
    std::vector<unsigned char> bytes;
};

std::optional<maxzip::DeflatedFile> readAndDeflate(int fd, std::uint64_t checkedSize, CheckDeflater& work) {
    std::vector<unsigned char>& bytes = work.bytes;
    bytes.resize(static_cast<std::size_t>(checkedSize) + 1);
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            // More than it said (files under /proc say 0): read on, up to the limit.
            if (bytes.size() > maxzip::kReadWhenCheckedBytes) return std::nullopt;
            bytes.resize(std::min<std::size_t>(bytes.size() * 2 + 4096, maxzip::kReadWhenCheckedBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        const bool shortRead = static_cast<std::size_t>(n) < bytes.size() - got;
        got += static_cast<std::size_t>(n);
        // A regular file that gives fewer bytes than asked for, having given
        // all it said it holds, is at its end: no second read to learn so.
        if (shortRead && checkedSize > 0 && got >= checkedSize) break;
    }
    if (got < checkedSize) return std::nullopt;
    maxzip::DeflatedFile file;
    file.bytesRead = got;
    file.crc = libdeflate_crc32(0, bytes.data(), got);
    if (got >= maxzip::kSmallPieceBytes) {
        if (!work.deflater.deflate(bytes.data(), got, true, file.stream)) return std::nullopt;
        return file;
    }
    std::string key(reinterpret_cast<const char*>(bytes.data()), got);
    if (auto kept = work.small.byBytes.find(key); kept != work.small.byBytes.end()) {
        file.stream = kept->second;
        return file;
    }
    if (!work.deflater.deflate(bytes.data(), got, true, file.stream)) return std::nullopt;
    if (work.small.byBytes.size() < SmallStreams::kMaxKept)
        work.small.byBytes.emplace(std::move(key), file.stream);
    return file;
}

// A listed file is opened without waiting (a FIFO put in its place cannot
// block) and must be a regular file, both by its name and as opened. A small
// one is read and deflated while it is open, if the budget allows.
Checked check(const std::string& path, std::unique_ptr<CheckDeflater>& deflater, CheckBudget& budget) {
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
    tools::FileCloser closer{fd};
    if (::fstat(fd, &checked.info) != 0) {
        checked.error = errno;
        return checked;
    }
    if (!S_ISREG(checked.info.st_mode)) {
        checked.outcome = Checked::Outcome::NotRegular;
        return checked;
    }
    checked.outcome = Checked::Outcome::Packable;
    const auto size = static_cast<std::uint64_t>(checked.info.st_size);
    if (size <= maxzip::kReadWhenCheckedBytes && budget.take(size + 1)) {
        try {
            // The thread's deflater is made for its first small file.
            if (!deflater) deflater = std::make_unique<CheckDeflater>();
            checked.deflated = readAndDeflate(fd, size, *deflater);
        } catch (const std::bad_alloc&) {
            // Packed the usual way, which has its own bound.
        }
    }
    return checked;
}

// Checks every listed file, on several threads when there are many: on a
// scene of many objects each check is mostly the system's look-up of a long
// path, and tens of thousands of them one after another took a third of the
// run. A thread that cannot be started leaves its share to the others.
std::vector<Checked> checkAll(const std::vector<std::string>& paths) {
    constexpr std::size_t kFilesPerThread = 256;
    constexpr unsigned kMaxCheckThreads = maxzip::kMaxWorkers;
    std::vector<Checked> results(paths.size());
    std::atomic<std::size_t> next{0};
    CheckBudget budget;
    const auto checkSome = [&] {
        std::unique_ptr<CheckDeflater> deflater;
        for (std::size_t i = next++; i < paths.size(); i = next++)
            results[i] = check(paths[i], deflater, budget);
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
std::optional<std::vector<Entry>> collectEntries(std::vector<std::string> paths,
                                                 const std::string& listPath) {
    std::vector<Checked> checked = checkAll(paths);
    std::vector<Entry> entries;
    entries.reserve(paths.size());
    // The names are views into the paths, which stay where they are: the
    // entries take them only once all are known to be distinct.
    std::unordered_map<std::string_view, std::size_t> listedByName;
    listedByName.reserve(paths.size());
    std::vector<std::size_t> nameAt(paths.size());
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
        // The plain file name: what follows the last separator (on Windows
        // either; the listed name is UTF-8, which the C++ library would read
        // in another code page there), as std::filesystem's filename() gives it.
#ifdef _WIN32
        const std::size_t cut = path.find_last_of("/\\");
#else
        const std::size_t cut = path.rfind('/');
#endif
        nameAt[i] = cut == std::string::npos ? 0 : cut + 1;
        const std::string_view name = std::string_view(path).substr(nameAt[i]);
        auto [it, inserted] = listedByName.emplace(name, i);
        if (!inserted) {
            // Both would land under one name and the archive would lose one of them.
            fail("two listed files have the name " + inQuotes(std::string(name)) + ": " +
                 inQuotes(paths[it->second]) + " and " + inQuotes(path));
            return std::nullopt;
        }
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Checked& file = checked[i];
        entries.push_back(
            {maxzip::PackInput{std::move(paths[i]), static_cast<std::uint64_t>(file.info.st_size),
                               file.info.st_mode, file.info.st_mtime, std::move(file.deflated)},
             nameAt[i]});
    }
    return entries;
}

bool writeArchive(const std::string& output, std::vector<Entry>& entries) {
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
    zip_t* archive = destination != nullptr
                         ? zip_open_from_source(destination, ZIP_CREATE | ZIP_TRUNCATE, &error)
                         : nullptr;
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
    inputs.reserve(entries.size());
    for (Entry& entry : entries) inputs.push_back(std::move(entry.input));
    // The packer outlives the archive: libzip frees the sources when it closes
    // or discards the archive, and the workers stop when the packer goes.
    maxzip::Packer packer(std::move(inputs), maxzip::Packer::availableProcessors());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string& path = packer.path(i);
        zip_source_t* source = packer.source(archive, i);
        if (source == nullptr) {
            fail("cannot read " + inQuotes(path) + ": " + zip_strerror(archive));
            zip_discard(archive);
            return false;
        }
        zip_int64_t index = zip_file_add(archive, path.c_str() + entries[i].nameAt, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            fail("cannot add " + inQuotes(path) + ": " + zip_strerror(archive));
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
    std::optional<std::vector<Entry>> entries = collectEntries(std::move(*paths), listPath);
    if (!entries) return kExitFailure;
    catchInterruptions();
    return endIfInterrupted(writeArchive(output, *entries) ? 0 : kExitFailure);
}
