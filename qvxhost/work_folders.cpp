/*
 * Makes and removes a temporary folder beside an export's output, and finds similar folders that
 * earlier runs left there. Both sides meet in the name: the constructor builds one that
 * workingFolderName accepts, so a folder whose destructor never ran can be found by a later scan.
 * The scan only lists candidates and deletes nothing; its result feeds the note for the log.
 */
#include "qvxhost/work_folders.h"

#include "platform/unicode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr std::time_t kStaleAfterSeconds = 24 * 60 * 60;

std::string folderOf(const std::string& outputName) {
    // The slash is kept so that a name can be appended directly: "out/a.x" gives "out/", and a
    // bare "a.x" gives "./".
    const size_t slash = outputName.rfind('/');
    return slash == std::string::npos ? std::string("./") : outputName.substr(0, slash + 1);
}

bool digits(const std::string& s, size_t from, size_t to) {
    // An empty range is no number, which rejects "_qvx_" and "_qvx-_".
    if (from >= to) return false;
    for (size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// "_qvx<time>_", "_qvx<time>_<n>_" (the exporter's) or
// "_qvx<time>_embedded_XXXXXX" (this program's); the time may be negative,
// as the exporter writes a 32-bit time.
bool workingFolderName(const std::string& name) {
    if (name.rfind("_qvx", 0) != 0) return false;
    size_t at = 4;
    if (at < name.size() && name[at] == '-') ++at;
    const size_t end = name.find('_', at);
    if (end == std::string::npos || !digits(name, at, end)) return false;
    const std::string rest = name.substr(end + 1);
    if (rest.empty()) return true;
    if (rest.back() == '_' && digits(rest, 0, rest.size() - 1)) return true;
    const std::string embedded = "embedded_";
    // Six characters of any kind, as mkdtemp chooses them.
    return rest.size() == embedded.size() + 6 && rest.compare(0, embedded.size(), embedded) == 0;
}

}  // namespace

EmbeddedImageFolder::EmbeddedImageFolder(const std::string& outputName) {
    // Wraps to a negative number once the time passes 2^31 - 1, hence the optional minus sign in
    // workingFolderName.
    const int stamp = static_cast<int>(static_cast<std::uint32_t>(std::time(nullptr)));
    std::string name = folderOf(outputName) + "_qvx" + std::to_string(stamp) + "_embedded_XXXXXX";
    if (!::mkdtemp(name.data())) {
        problem_ =
            "no folder for it could be made in " + folderOf(outputName) + " (" + std::strerror(errno) + ")";
        return;
    }
    // Set only on success, so after a failure the destructor has nothing to remove.
    folder_ = name;
    hold_ = platform::FolderHold(platform::fromUtf8(folder_).c_str());
}

EmbeddedImageFolder::~EmbeddedImageFolder() {
    hold_.release();
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::vector<std::string> staleWorkingFolders(const std::string& outputName) {
    std::vector<std::string> found;
    const std::string folder = folderOf(outputName);
    const std::time_t now = std::time(nullptr);
    std::error_code ec;
    // An error while opening or stepping ends the scan quietly with what was found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!workingFolderName(name)) continue;
        const std::string path = folder + name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link to a folder is passed over.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        // A change time in the future gives a negative age and counts as recent.
        if (now - st.st_mtime < kStaleAfterSeconds) continue;
        if (platform::folderHeld(platform::fromUtf8(path).c_str())) continue;
        found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string staleFoldersNote(const std::vector<std::string>& folders, const std::string& outputName) {
    if (folders.empty()) return {};
    std::string list;
    for (const std::string& f : folders) list += (list.empty() ? "" : ", ") + f;
    return "Note: " + std::string(folders.size() == 1 ? "a working folder" : "working folders") +
           " left by an interrupted export, unchanged for more than a day, beside the output: " + list +
           " (qvxhost --clean " + outputName + " removes " + (folders.size() == 1 ? "it" : "them") + ").";
}
