/*
 * Opens a package by looking at its first bytes: markup makes the file a content description with
 * a data folder beside it, and anything else is handed to libzip. Callers get an object that
 * answers by plain file name, whichever of the two was found. Failures come back as a false or
 * empty result plus one line of error text, and a successful call leaves that text alone. The zip
 * form keeps its archive open for its whole life and reads entries on demand, while the folder
 * form holds the description from the start and goes to disk for each data file.
 */
#include "tools/qvxcheck/package_files.h"

#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qvxcheck {

namespace fs = std::filesystem;

// Both separators are refused on every platform, so "data/a.obj" and "data\a.obj" fail alike.
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // An embedded NUL has to be refused here because the zip lookup takes a C string: "a.obj"
    // followed by NUL and more text would otherwise match the entry "a.obj".
    return name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

namespace {

// A file is read into memory whole to be checked; a package that names a
// larger one (a hostile zip can claim any size) is told, not followed.
constexpr std::uint64_t kMaxReadBytes = std::uint64_t(1) << 30;
const char kTooLarge[] = "larger than 1 GiB, not read";

std::optional<std::string> readWholeFile(const fs::path& path, std::string& error) {
    std::error_code ec;
    // A file of exactly the limit still passes. When the size cannot be had, the code goes on and
    // lets opening the file report the cause.
    if (auto size = fs::file_size(path, ec); !ec && size > kMaxReadBytes) {
        error = kTooLarge;
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read error";
        return std::nullopt;
    }
    return bytes;
}

std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text belongs to the error object, so it is copied before zip_error_fini releases it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// Owns the archive handle from construction on. Copying is deleted because two owners would
// discard the same handle twice.
class ZipPackage : public PackageFiles {
public:
    explicit ZipPackage(zip_t* archive) : PackageFiles(Kind::Zip), archive_(archive) {}
    // Discarding closes the archive without writing anything back.
    ~ZipPackage() override { zip_discard(archive_); }
    ZipPackage(const ZipPackage&) = delete;
    ZipPackage& operator=(const ZipPackage&) = delete;

    std::string where() const override { return "the zip"; }

    std::optional<std::string> contentDescription(std::string& error) override {
        // Asked first so that a missing description and one that is present but unreadable give
        // different messages.
        if (!has(kContentName)) {
            error = std::string("the zip holds no ") + kContentName;
            return std::nullopt;
        }
        std::string why;
        auto text = read(kContentName, why);
        if (!text) error = std::string("cannot read ") + kContentName + ": " + why;
        return text;
    }

    bool has(const std::string& name) const override {
        return isPlainFileName(name) && zip_name_locate(archive_, name.c_str(), 0) >= 0;
    }

    std::optional<std::string> read(const std::string& name, std::string& error) override {
        // A name that is not plain gets index -1 without a lookup and so reports the same error as
        // a missing entry.
        zip_int64_t index = isPlainFileName(name) ? zip_name_locate(archive_, name.c_str(), 0) : -1;
        if (index < 0) {
            error = "not in the zip";
            return std::nullopt;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        // The stated size is an early way out before anything is inflated. If it is absent or
        // understated, readEntry still counts the real bytes.
        if (zip_stat_index(archive_, static_cast<zip_uint64_t>(index), 0, &stat) == 0 &&
            (stat.valid & ZIP_STAT_SIZE) && stat.size > kMaxReadBytes) {
            error = kTooLarge;
            return std::nullopt;
        }
        std::string bytes;
        if (!readEntry(static_cast<zip_uint64_t>(index), &bytes, error)) return std::nullopt;
        return bytes;
    }

    // Goes by index rather than by name, so entries with duplicate or non-plain names are checked
    // too. No bytes are kept, so the size limit does not apply here.
    std::vector<Damage> verifyAll() override {
        std::vector<Damage> damaged;
        zip_int64_t count = zip_get_num_entries(archive_, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            std::string error;
            if (!readEntry(static_cast<zip_uint64_t>(i), nullptr, error)) {
                const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
                damaged.push_back({name ? name : "?", error});
            }
        }
        return damaged;
    }

private:
    // Reads an entry to its end (libzip checks the stored checksum only
    // there), keeping the bytes when out is given.
    bool readEntry(zip_uint64_t index, std::string* out, std::string& error) {
        zip_file_t* file = zip_fopen_index(archive_, index, 0);
        if (!file) {
            error = zip_strerror(archive_);
            return false;
        }
        char buffer[65536];
        bool ok = true;
        for (;;) {
            zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
            if (got < 0) {
                // Copied while the handle is still open, since the text belongs to it.
                error = zip_file_strerror(file);
                ok = false;
                break;
            }
            if (got == 0) break;
            if (out) {
                // Tested before appending, so the string never grows past the limit, whatever size
                // the entry claims.
                if (out->size() + static_cast<std::size_t>(got) > kMaxReadBytes) {
                    error = kTooLarge;
                    ok = false;
                    break;
                }
                out->append(buffer, static_cast<std::size_t>(got));
            }
        }
        // A checksum mismatch can also show only when the file is closed.
        int closed = zip_fclose(file);
        // An earlier error is kept because it is the more specific one. The handle is gone by now,
        // so the text is made from the returned code.
        if (ok && closed != 0) {
            error = zipErrorText(closed);
            ok = false;
        }
        return ok;
    }

    zip_t* archive_;
};

class FolderPackage : public PackageFiles {
public:
    // The data folder is derived from the description's own path: "out/content.xml" gives
    // "out/data".
    FolderPackage(fs::path description, std::string text)
        : PackageFiles(Kind::Folder),
          dataFolder_(description.parent_path() / "data"),
          text_(std::move(text)) {}

    std::string where() const override { return dataFolder_.string() + "/"; }

    std::optional<std::string> contentDescription(std::string&) override { return text_; }

    bool has(const std::string& name) const override {
        std::error_code ec;
        // A folder of that name does not count, and a failed query gives false instead of
        // throwing.
        return isPlainFileName(name) && fs::is_regular_file(dataFolder_ / name, ec);
    }

    std::optional<std::string> read(const std::string& name, std::string& error) override {
        if (!has(name)) {
            error = "not in " + where();
            return std::nullopt;
        }
        return readWholeFile(dataFolder_ / name, error);
    }

    // Plain files carry no checksum; whatever is there reads as it is.
    std::vector<Damage> verifyAll() override { return {}; }

private:
    fs::path dataFolder_;
    std::string text_;
};

// A content description begins with markup (after an optional byte-order
// mark and white space); a zip archive never does.
bool looksLikeMarkup(const std::string& bytes) {
    // With a byte-order mark and one "\r\n" before the "<", i goes from 3 to 5 and the test below
    // succeeds. Empty or all-blank input runs off the end and gives false.
    std::size_t i = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

}  // namespace

std::unique_ptr<PackageFiles> PackageFiles::open(const fs::path& path, std::string& error, bool* unreadable) {
    bool unused = false;
    // Binding to a local when the caller passed null lets the code below set the flag without
    // testing the pointer.
    bool& cannotRead = unreadable ? *unreadable : unused;
    // Starts as true so that each early return up to the zip attempt reports an unreadable file.
    cannotRead = true;
    std::error_code ec;
    // Tested before opening because on some systems a folder opens as a stream and fails only when
    // read.
    if (fs::is_directory(path, ec)) {
        error = "cannot open " + path.string() + ": it is a folder";
        return nullptr;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string start(4096, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    if (in.bad()) {
        error = "cannot read " + path.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    // A file shorter than the buffer ends the read early without setting bad. Cutting to the count
    // drops the NUL padding: a 10-byte file leaves 10 bytes.
    start.resize(static_cast<std::size_t>(in.gcount()));
    if (looksLikeMarkup(start)) {
        std::string why;
        // Reads again from the beginning, as start holds at most 4096 bytes. A description over
        // the size limit fails here with the flag still true.
        auto text = readWholeFile(path, why);
        if (!text) {
            error = "cannot read " + path.string() + ": " + why;
            return nullptr;
        }
        cannotRead = false;
        return std::make_unique<FolderPackage>(path, std::move(*text));
    }

    int code = 0;
    // The consistency check makes libzip compare the archive's headers while opening, so a zip
    // that contradicts itself is refused here rather than at a later read.
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    // Only a failure to open or read the file is the file's; the rest say
    // what is wrong with the zip.
    cannotRead = !archive && (code == ZIP_ER_OPEN || code == ZIP_ER_READ || code == ZIP_ER_NOENT);
    if (!archive) {
        error = "cannot open " + path.string() + " as a zip: " + zipErrorText(code);
        return nullptr;
    }
    // Ownership of the handle passes to the package, whose destructor releases it.
    return std::make_unique<ZipPackage>(archive);
}

}  // namespace qvxcheck
