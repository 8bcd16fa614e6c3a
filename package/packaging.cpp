// The archiver is run directly with an argument vector, in the working folder
// as the child's current directory, so an output name holding quotes, '&',
// ';' or '$(...)' reaches it as one argument and can never start anything
// else. A package counts as made only when the archiver ended with status 0
// and left a file at the output: anything less keeps the working folder, so
// nothing exported is lost before a package holds it.
#include "package/packaging.h"

#include "host/bitmap.h"
#include "package/conversion.h"
#include "base/export_log.h"
#include "package/outside_tools.h"
#include "base/work_folder.h"
#include "platform/file_entry.h"
#include "platform/winapi.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

constexpr const MCHAR* kListName = u"assetlist.txt";

struct Archiver {
    std::u16string program;
    std::vector<std::u16string> arguments;
};

// Every failure on the way to a package is logged with its cause; the driver
// then logs where the unpackaged files are.
template <class... Args>
void logProblem(ExportLog& log, const MCHAR* format, Args... args) {
    WStr reason, line;
    reason.printf(format, args...);
    line.printf(u"Error during packaging. Reason: %s", reason.data());
    log.logLine(line);
}

bool fitsPathBuffer(const std::u16string& path) { return path.size() < MAX_PATH; }

// work(0) to work(count - 1) on up to threads threads, each index once, in
// no particular order; with fewer threads to be had, on those there are.
template <class Work>
void sideBySide(int count, int threads, const Work& work) {
    std::atomic<int> next{0};
    const auto take = [&] {
        for (int i = next++; i < count; i = next++) work(i);
    };
    std::vector<std::thread> helpers;
    try {
        for (int t = 1; t < std::min(threads, count); ++t) helpers.emplace_back(take);
    } catch (const std::system_error&) {
        // Those that run take every index between them.
    }
    take();
    for (std::thread& helper : helpers) helper.join();
}

// The archiver runs in the working folder, so a name relative to the host's
// current directory would point elsewhere there.
std::u16string absolute(const std::u16string& path) {
    // Rooted are names from a separator, and where folders are separated by
    // backslashes also names from a drive letter and its colon.
    if (path.empty() || path[0] == PATH_SEPARATOR ||
        (PATH_SEPARATOR == u'\\' && path.size() >= 2 && path[1] == u':'))
        return path;
    WCHAR cwd[4096];
    if (!_wgetcwd(cwd, 4096)) return path;
    WStr folder(cwd);
    BMMAppendSlash(folder);
    return folder.str() + path;
}

bool writeAssetList(const WorkFolder& work, const std::u16string& listFile) {
    MaxSDK::Util::TextFile::Writer list;
    if (!list.Open(listFile.c_str(), false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1)) return false;
    bool ok = true;
    for (int i = 0; i < work.packageFiles.Count(); ++i)
        ok = list.Printf(u"%s\n", absolute(work.packageFiles[i]).c_str()) && ok;
    return list.Close() && ok;
}

// The program of a registered open command: the quoted path at its start, or
// its first word. Split as the host splits file names, it runs as folder and
// base name; the registered extension is kept when the file exists with it,
// since here, unlike where the command was written, no extension is implied.
std::u16string programOfOpenCommand(const std::u16string& command) {
    size_t start = command.find_first_not_of(u" \t");
    if (start == std::u16string::npos) return {};
    std::u16string path;
    if (command[start] == u'"') {
        size_t end = command.find(u'"', start + 1);
        path = command.substr(start + 1, end == std::u16string::npos ? end : end - start - 1);
    } else {
        size_t end = command.find_first_of(u" \t", start);
        path = command.substr(start, end == std::u16string::npos ? end : end - start);
    }
    MSTR folder, base, extension;
    BMMSplitFilename(path.c_str(), &folder, &base, &extension);
    if (base.isNull()) return {};
    std::u16string program = folder.str() + base.str();
    if (!extension.isNull() && BMMIsFile((program + extension.str()).c_str())) program += extension.str();
    return program;
}

// The archiver the export found at its start: its own beside the host, or
// the program of WinZip's registered open command.
bool findArchiver(ExportLog& log, const OutsideTools& tools, const std::u16string& output,
                  Archiver& archiver) {
    const std::u16string list = std::u16string(u"@") + kListName;
    if (!tools.maxzip.isNull()) {
        archiver.program = tools.maxzip.str();
        archiver.arguments = {output, list};
        return true;
    }
    if (!tools.winZip) {
        logProblem(log, u"no archiver found (%s beside the host, or WinZip)", u"maxzip.exe");
        return false;
    }
    WCHAR command[MAX_PATH] = {};
    LONG size = LONG(sizeof command);
    if (RegQueryValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\classes\\WinZip\\shell\\open\\command", command,
                       &size) != ERROR_SUCCESS) {
        logProblem(log, u"the open command of WinZip could not be read");
        return false;
    }
    command[MAX_PATH - 1] = 0;
    archiver.program = programOfOpenCommand(command);
    if (archiver.program.empty()) {
        logProblem(log, u"the open command of WinZip names no program: %s", command);
        return false;
    }
    archiver.arguments = {u"-a", output, list};
    return true;
}

}  // namespace

void listPackageFiles(WorkFolder& folder, bool packaged, const std::vector<GeometryFiles>& written,
                      const WStr& contentFile) {
    NameTab& list = folder.packageFiles;
    list.ZeroCount();
    if (!packaged) return;
    for (const GeometryFiles& files : written) {
        for (const CollectedTexture& texture : files.textures) {
            list.AddName(texture.copy.data());
            if (!texture.png.isNull()) list.AddName(texture.png.data());
        }
        if (!files.written) continue;
        list.AddName(files.materialPath.data());
        list.AddName(files.geometryPath.data());
    }
    if (!contentFile.isNull()) list.AddName(contentFile.data());
}

int packageWorkFolder(PackageOutput out, const char16_t* outputPath, const OutsideTools& tools, int threads) {
    WorkFolder& work = out.folder;
    ExportLog& log = out.log;
    const std::u16string listFile = work.workFolder.str() + kListName;
    if (!fitsPathBuffer(listFile)) {
        logProblem(log, u"path too long: %s", listFile.c_str());
        return 0;
    }
    if (!writeAssetList(work, listFile)) {
        log.logLine(u"Error during packaging. Reason: Failed to create asset list file");
        DeleteFileW(listFile.c_str());  // a list cut short would name only part of the export
        return 0;
    }
    work.assetList = listFile;

    const std::u16string output = absolute(outputPath ? outputPath : u"");
    if (output.empty()) {
        logProblem(log, u"no output file name");
        return 0;
    }
    Archiver archiver;
    if (!findArchiver(log, tools, output, archiver)) return 0;

    // Every listed file must be there before an archive is made of them: a
    // package that lacks one would pass for a whole export. The one look at
    // each also gives the size the archiver's time limit is made of.
    // Looked at side by side when they are many: each look is mostly the
    // system's walk along the path. Of several missing the first listed is
    // named, as when they were looked at in turn.
    std::atomic<unsigned long long> bytes{0};
    std::atomic<int> firstMissing{work.packageFiles.Count()};
    sideBySide(work.packageFiles.Count(), work.spreadFolders.empty() ? 1 : threads, [&](int i) {
        const platform::FileEntry entry = platform::fileEntry(work.packageFiles[i]);
        const bool present = entry.kind == platform::EntryKind::File ||
                             (entry.kind == platform::EntryKind::Link && BMMIsFile(work.packageFiles[i]));
        if (present) {
            bytes += entry.size;
            return;
        }
        int first = firstMissing.load();
        while (i < first && !firstMissing.compare_exchange_weak(first, i)) {
        }
    });
    if (firstMissing < work.packageFiles.Count()) {
        logProblem(log, u"the file %s is missing", work.packageFiles[firstMissing]);
        return 0;
    }

    _flushall();
    std::u16string error;
    std::string said;
    const unsigned limit = toolTimeLimit(bytes);
    const auto started = std::chrono::steady_clock::now();
    const int status =
        RunProgram(archiver.program, archiver.arguments, work.workFolder.str(), &error, limit, &said);
    log.programsRun.push_back(
        ProgramRun{archiver.program, archiver.arguments, status, error,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
    for (const std::u16string& line : log.toolMessages(said)) log.logLine(line.c_str());
    if (status == 0 && BMMIsFile(output.c_str())) return 1;

    if (status == -1) {
        logProblem(log, u"the archiver %s could not be run (%s)", archiver.program.c_str(), error.c_str());
    } else if (status != 0) {
        logProblem(log, u"the archiver %s ended with exit status %d", archiver.program.c_str(), status);
    } else {
        logProblem(log, u"the archiver %s wrote no archive to %s", archiver.program.c_str(), output.c_str());
    }
    // The archive is made under a name of the export's own, so whatever a
    // failed archiver left there is its own unfinished work; anything that is
    // not a file is no archive of ours and stays.
    if (BMMIsFile(output.c_str())) DeleteFileW(output.c_str());
    return 0;
}

void spreadWorkFolder(WorkFolder& work, int count, const NameTab& taken) {
    // Names a texture copy could also want are passed over; so is anything
    // already there. A few tries more than asked for is enough.
    for (int n = 1; int(work.spreadFolders.size()) < count && n <= 2 * count + 16; ++n) {
        WStr name;
        name.printf(u"_%d_", n);
        if (taken.FindName(name.data()) >= 0) continue;
        const WStr folder = work.workFolder + name + WStr(std::u16string(1, PATH_SEPARATOR));
        if (CreateDirectoryW(folder, nullptr)) work.spreadFolders.push_back(folder);
    }
    work.spreadNext = 0;
}

namespace {

// The file's name without its folder.
WStr plainName(const WStr& path) {
    const std::u16string& text = path.str();
    const size_t cut = text.find_last_of(u"/\\");
    return WStr(cut == std::u16string::npos ? text : text.substr(cut + 1));
}

bool inFolder(const WStr& path, const WStr& folder) { return path.str().rfind(folder.str(), 0) == 0; }

}  // namespace

void gatherWorkFolder(WorkFolder& work, std::vector<GeometryFiles>& written) {
    if (work.spreadFolders.empty()) return;
    std::unordered_map<std::u16string, WStr> moved;
    const auto gather = [&](WStr& path) {
        if (path.isNull()) return;
        for (const WStr& folder : work.spreadFolders) {
            if (!inFolder(path, folder)) continue;
            const WStr flat = work.workFolder + plainName(path);
            // A file that is not there (deleted when its writing failed) or
            // whose name is taken stays as it is.
            if (MoveFileW(path, flat)) {
                moved.emplace(path.str(), flat);
                path = flat;
            }
            return;
        }
    };
    for (GeometryFiles& files : written) {
        gather(files.materialPath);
        gather(files.geometryPath);
    }
    for (const WStr& folder : work.spreadFolders) RemoveDirectoryW(folder);  // only when emptied
    work.spreadFolders.clear();
    // The list follows the files, and so does the archiver's list when it
    // was written: it still names what the archiver was asked to pack.
    NameTab listed;
    for (int i = 0; i < work.packageFiles.Count(); ++i) {
        const auto found = moved.find(work.packageFiles[i]);
        listed.AddName(found != moved.end() ? found->second.data() : work.packageFiles[i]);
    }
    work.packageFiles = listed;
    if (!work.assetList.isNull() && BMMIsFile(work.assetList) && !writeAssetList(work, work.assetList.str()))
        DeleteFileW(work.assetList);  // a list that names no file any more would mislead
}

namespace {

// The listed files a sub-folder to a thread: deletions in one folder wait
// for each other, those in different folders do not. Each sub-folder goes
// once emptied; an empty folder is still read whole to be sure of it.
void deleteSpreadFiles(WorkFolder& work, int threads) {
    const size_t folders = work.spreadFolders.size();
    std::unordered_map<std::u16string_view, size_t> bucketOf;
    for (size_t f = 0; f < folders; ++f) bucketOf.emplace(work.spreadFolders[f].str(), f);
    std::vector<std::vector<int>> byFolder(folders + 1);  // the last: the folder itself
    for (int i = 0; i < work.packageFiles.Count(); ++i) {
        const std::u16string_view path(work.packageFiles[i]);
        const size_t cut = path.find_last_of(u"/\\");
        const auto found =
            cut == std::u16string_view::npos ? bucketOf.end() : bucketOf.find(path.substr(0, cut + 1));
        byFolder[found != bucketOf.end() ? found->second : folders].push_back(i);
    }
    sideBySide(int(byFolder.size()), threads, [&](int f) {
        for (int i : byFolder[size_t(f)]) DeleteFileW(work.packageFiles[i]);
        if (size_t(f) < folders) RemoveDirectoryW(work.spreadFolders[size_t(f)]);
    });
}

}  // namespace

void cleanUpWorkFolder(WorkFolder& work, int threads, std::chrono::microseconds slowDelete) {
    if (!work.spreadFolders.empty()) {
        deleteSpreadFiles(work, threads);
        if (!work.assetList.isNull()) DeleteFileW(work.assetList);
        RemoveDirectoryW(work.workFolder);  // only when nothing unlisted is left in it
        return;
    }
    // Deleting a file still only in memory takes some 20 microseconds here.
    // On a disk that hands freed blocks back to the device as they are freed
    // (ext4 mounted with "discard"), deleting one already written out waits
    // for the device, some 150 microseconds, and deletions side by side wait
    // together (three times faster on eight threads). Quick deletions
    // contend for the folder's lock side by side, but the work around it
    // still overlaps: 20,000 of them took 0.43 s on one thread and 0.26 s on
    // two (0.29 s on two cores of a busy machine), using a fifth more
    // processor time; three or four threads were no faster and only spun on
    // the lock, taking twice as much. So the first files tell which it is,
    // and quick ones are left to two threads.
    constexpr int kProbeFiles = 256;
    constexpr int kQuickDeleteThreads = 2;
    const int count = work.packageFiles.Count();
    const auto start = std::chrono::steady_clock::now();
    int probed = 0;
    for (; probed < count && probed < kProbeFiles; ++probed) DeleteFileW(work.packageFiles[probed]);
    const bool slow = std::chrono::steady_clock::now() - start > slowDelete * probed;
    const int workers = std::min(
        {slow ? threads : std::min(threads, kQuickDeleteThreads), (count - probed) / kProbeFiles + 1});
    sideBySide(count - probed, workers, [&](int i) { DeleteFileW(work.packageFiles[probed + i]); });
    if (!work.assetList.isNull()) DeleteFileW(work.assetList);
    RemoveDirectoryW(work.workFolder);  // only when nothing unlisted is left in it
}
