// One export from start to end.
#include "export/exporter.h"

#include "content/content.h"
#include "content/node_export.h"
#include "export/progress.h"
#include "geometry/geometry_writers.h"
#include "geometry/line_blocks.h"
#include "geometry/obj_writer.h"
#include "host/bitmap.h"
#include "package/conversion.h"
#include "package/packaging.h"
#include "platform/file_entry.h"
#include "platform/folder_hold.h"
#include "platform/winapi.h"
#include "platform/winuser.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"
#include "scene/walk.h"

#include <algorithm>
#include <chrono>
#include <exception>

namespace {

constexpr const MCHAR* kCaption = u"Quorvix Exporter";

}  // namespace

Exporter::Exporter() : comResult(CoInitialize(nullptr)) {}

Exporter::~Exporter() {
    // Every reference into the document goes before the component it lives in.
    partGeometries.clear();
    singleTemplateElem = XmlNode();
    templatesElem = XmlNode();
    geometriesElem = XmlNode();
    texturesElem = XmlNode();
    designElem = XmlNode();
    libraryElem = XmlNode();
    projectElem = XmlNode();
    doc.reset();
    if (comResult >= 0) CoUninitialize();
}

void Exporter::step() {
    stepProgress(*this);
    ++walkDone;
    const HostHooks& hooks = hostHooks();
    if (hooks.progress) hooks.progress(hooks.context, "writing geometry", walkDone, walkTotal);
}
void Exporter::label(const MCHAR* nodeName) { setProgressLabel(*this, nodeName); }

ExportReport& lastExportReport() {
    static ExportReport report;
    return report;
}

HostHooks& hostHooks() {
    static HostHooks hooks;
    return hooks;
}

void Exporter::beginStep(const char* name, long long total, const std::u16string& shown) {
    endStep();
    stepName = name;
    stepStart = std::chrono::steady_clock::now();
    const HostHooks& hooks = hostHooks();
    if (!hooks.progress) return;
    if (shown.empty()) hooks.progress(hooks.context, name, 0, total);
    else hooks.progress(hooks.context, ToUtf8(shown).c_str(), 0, 0);
}

void Exporter::endStep() {
    if (!stepName) return;
    lastExportReport().steps.emplace_back(
        stepName, std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart).count());
    stepName = nullptr;
}

// The host learns of the working folder as soon as it is there and once it
// is gone, so that an interruption can say what stays.
void Exporter::tellWorkFolder() {
    const HostHooks& hooks = hostHooks();
    if (!hooks.workFolder) return;
    const bool there = !workFolder.isNull() && GetFileAttributesW(workFolder) == FILE_ATTRIBUTE_DIRECTORY;
    hooks.workFolder(hooks.context, there ? workFolder.data() : u"");
}

std::u16string Exporter::warningsNote() const {
    const std::vector<ExportWarning>& earlier = hostHooks().earlierWarnings;
    const size_t count = earlier.size() + warningList.size();
    if (count == 0) return {};
    const std::u16string& first = earlier.empty() ? warningList.front().summary : earlier.front().summary;
    return count == 1 ? u"1 warning: " + first
                      : FormatWide(u"%d warnings, the first: %s", int(count), first.c_str());
}

// What the report tells beyond the outcome: every warning, the counts of
// what was written, the steps' times and the programs run.
void Exporter::completeReport() {
    endStep();
    ExportReport& report = lastExportReport();
    report.warnings = hostHooks().earlierWarnings;
    report.warnings.insert(report.warnings.end(), warningList.begin(), warningList.end());
    report.programs = programsRun;
    report.counts.triangles = trianglesWritten;
    report.counts.textures = textureNames.Count();
    tellWorkFolder();
}

namespace {

// What lies under a name the export is to replace: nothing, or a regular file,
// may be replaced; anything else is left alone. Empty when it may be.
std::u16string notReplaceable(const MCHAR* path) {
    switch (platform::fileEntry(path).kind) {
    case platform::EntryKind::Missing:
    case platform::EntryKind::File: return {};
    case platform::EntryKind::Folder: return u"a folder";
    case platform::EntryKind::Link: return u"a symbolic link";
    case platform::EntryKind::Pipe: return u"a pipe";
    case platform::EntryKind::Device: return u"a device";
    case platform::EntryKind::Other: break;
    }
    return u"not a regular file";
}

// Makes the export's own working folder: with a packer the time-stamped
// name, or the next free one when another export already has it, so that no
// two exports ever share one; without a packer the shared "data/" folder
// that the content description's file names point into.
bool makeWorkFolder(const WStr& outputFolder, bool packer, WStr& folder, DWORD& reason,
                    platform::FolderHold& hold) {
    // The sub-folder's name ends with the system's separator, as every
    // folder text does.
    const WStr separator(std::u16string(1, PATH_SEPARATOR));
    if (!packer) {
        folder = outputFolder + WStr(u"data") + separator;
        if (CreateDirectoryW(folder, nullptr)) return true;
        reason = GetLastError();
        return reason == ERROR_ALREADY_EXISTS && GetFileAttributesW(folder) == FILE_ATTRIBUTE_DIRECTORY &&
               (reason = 0, true);
    }
    const int stamp = static_cast<int>(static_cast<std::uint32_t>(_time64(nullptr)));
    for (int n = 1; n <= 1000; ++n) {
        WStr sub;
        if (n == 1) sub.printf(u"_qvx%d_", stamp);
        else sub.printf(u"_qvx%d_%d_", stamp, n);
        folder = outputFolder + sub + separator;
        if (CreateDirectoryW(folder, nullptr)) {
            // Held while the export runs: a later export tells a folder this
            // one left, when it was interrupted, from one still in use.
            hold = platform::FolderHold(folder);
            return true;
        }
        reason = GetLastError();
        if (reason != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

}  // namespace

int Exporter::run(const MCHAR* output, Interface& host, const ExportOptions& plugin, BOOL suppress) {
    lastExportReport() = ExportReport{};
    suppressPrompts = suppress != FALSE;
    takeSettings(output, host, plugin);
    if (!prepare()) {
        completeReport();
        return 0;
    }
    tellWorkFolder();

    const HCURSOR waitCursor = LoadCursorW(nullptr, IDC_WAIT);
    const HCURSOR arrowCursor = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(waitCursor);
    INode* root = host.GetRootNode();
    runPasses(root);
    walk(root);
    SetCursor(arrowCursor);
    destroyProgressWindow();
    // The document is whole after the walk.
    if (doc) {
        const DescriptionCounts described = countElements(*this);
        ExportReport::Counts& counts = lastExportReport().counts;
        counts.templates = described.templates;
        counts.instances = described.instances;
        counts.geometries = described.geometries;
    }

    const int result = finish();
    completeReport();
    return result;
}

void Exporter::takeSettings(const MCHAR* output, Interface& host, const ExportOptions& plugin) {
    ip = &host;
    outputPath = output;
    time = host.GetAnimRange().Start();
    singleObject = plugin.singleObject != 0;
    // Asked once per export rather than for every geometry file.
    if (geometryThreads <= 0) geometryThreads = geometryWriterThreads();
    nextId = 1;
    zUp = true;
    textureNames.ZeroCount();
    libraryNames.ZeroCount();
    written.clear();
    assetList = WStr();
    writeFailed = false;
    logFailed = false;

    // The archiver beside the host program, or one registered; the
    // converter beside this module.
    tools = findOutsideTools(hInstance);
    hasPacker = tools.archiver();
    hasConverter = tools.hasConverter();
    decided = DecidedTextures{};

    WStr name, extension;
    BMMSplitFilename(outputPath, &outputFolder, &name, &extension);
    baseName = name;
    BMMAppendSlash(outputFolder);
    logFileName = WStr(outputPath) + WStr(u".log");
}

bool Exporter::openLog() {
    if (logOpen) return true;
    if (const std::u16string what = notReplaceable(logFileName); !what.empty()) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return false;
    }
    logOpen = log.Open(logFileName, false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1);
    return logOpen;
}

// Names that are no files of ours are refused before anything is made; then
// the working folder, the document's frame, the scaling factor and the log.
bool Exporter::prepare() {
    WStr message;
    if (const std::u16string what = notReplaceable(outputPath); !what.empty()) {
        message.printf(u"the output %s is %s, which is left as it is", outputPath, what.c_str());
        fail(message, WStr());
        return false;
    }
    if (const std::u16string what = notReplaceable(logFileName); !what.empty()) {
        message.printf(u"the log file name %s is %s, which is left as it is", logFileName.data(),
                       what.c_str());
        fail(message, WStr());
        return false;
    }
    if (comResult < 0) {
        fail(WStr(u"the XML component is not available; nothing was written"), WStr());
        return false;
    }

    // The working folder beside the output, the export's own.
    DWORD folderError = 0;
    if (!makeWorkFolder(outputFolder, hasPacker, workFolder, folderError, workHold)) {
        message.printf(u"the working folder %s could not be created (%s)", workFolder.data(),
                       systemErrorText(folderError).c_str());
        WStr entry;
        entry.printf(u"Error: %s", message.data());
        openLog();
        fail(message, entry);
        return false;
    }

    doc = std::make_unique<XmlDocument>();
    createContentSkeleton(*this);
    int unitType = 5;
    float unitMultiplier = 1.0f;
    GetMasterUnitInfo(&unitType, &unitMultiplier);
    unitScale(unitType, unitFactor);
    // One system unit is multiplier units of its type (1 unit = 2.5 cm), so
    // every position and vertex takes both; the "scaling" attribute keeps the
    // whole-number form of the type's own factor that it always had.
    scale = float(double(unitFactor) * double(unitMultiplier));
    if (!openLog()) {
        message.printf(u"the log file %s could not be created (%s); nothing was written", logFileName.data(),
                       systemErrorText(GetLastError()).c_str());
        RemoveDirectoryW(workFolder);  // still empty, and ours
        fail(message, WStr());
        return false;
    }
    return true;
}

// The header and the two passes over the whole tree: unique names, then
// the geometry records with the geometries the walk will write, whose
// textures are then copied and converted before any material names them.
void Exporter::runPasses(INode* root) {
    writeProjectHeader(*this);
    beginStep("naming");
    nameNodes(*this, root);
    beginStep("instancing");
    collectInstances(*this, root);
    decideTextures(*this, plannedGeometries);
    if (hasConverter && decided.sources.Count() > 0) {
        beginStep("converting textures", 0,
                  decided.sources.Count() == 1
                      ? std::u16string(u"converting 1 texture")
                      : FormatWide(u"converting %d textures", decided.sources.Count()));
        convertTextures(*this, tools.converter, workFolder, decided);
    }
    endStep();

    WStr message;
    message.printf(u"Scaling factor: %g", double(scale));
    logLine(message);
    message.printf(u"Export as single object: %s", singleObject ? u"yes" : u"no");
    logLine(message);
}

// The walk, under one guard: what was exported before an error stays. The
// geometry files are written side by side as the walk hands them over; all
// of them are written and reported before the walk's end is logged, and no
// writer thread outlives it.
void Exporter::walk(INode* root) {
    walkTotal = countNodes(root);
    walkDone = 0;
    beginStep("writing geometry", walkTotal);
    if (showProgress) createProgressWindow(*this, root);
    GeometryWriters writers(geometryThreads);
    geometryWriters = &writers;
    struct Detach {
        GeometryWriters*& writers;
        ~Detach() { writers = nullptr; }
    } detach{geometryWriters};
    try {
        exportNodeTree(*this, root);
        writers.finish();
    } catch (const std::exception& error) {
        writers.finish();
        logLine(u"An error occured during conversion. Details:");
        logLine(WStr::FromUTF8(error.what()));
    } catch (...) {
        writers.finish();
        logLine(u"An unknown error occured during conversion.");
    }
    endStep();
}

// A file that could not be written fails the export, whatever else was
// made: a package without it would pass for the whole scene. The data
// written so far stays, with the content description beside it.
int Exporter::finish() {
    if (writeFailed && exportedCount == 0) return failKeepingData(writeFailure, false);
    if (exportedCount == 0) return nothingExported();
    if (writeFailed) return failKeepingData(writeFailure, false);

    // The converter ran before the walk; what it came to is logged here,
    // where it always was.
    if (!reportConversion(*this, decided, written))
        return failKeepingData(WStr(u"the texture converter did not end within its time limit"), true);
    if (writeFailed) return failKeepingData(writeFailure, false);
    // The earlier output stays when warnings are to fail the export; the
    // data stays for a look at what was met.
    if (hostHooks().strict) {
        if (const std::u16string note = warningsNote(); !note.empty()) {
            WStr what;
            what.printf(u"the export had %s (--strict)", note.c_str());
            return failKeepingData(what, false);
        }
    }

    listPackageFiles(*this, written, workFolder + WStr(u"content.xml"));
    if (hasPacker) beginStep("packaging", 0, FormatWide(u"packaging %d files", packageFiles.Count()));
    else beginStep("saving");
    const int saved = hasPacker ? saveAsPackage() : saveDescription();
    endStep();
    if (saved >= 0) return saved;
    lastExportReport().output = outputPath;

    logLine(u"The following objects can be imported as library object:");
    for (int i = 0; i < libraryNames.Count(); ++i) logLine(libraryNames[i]);
    const bool logWritten = logOpen && log.Close() && !logFailed;
    logOpen = false;
    doc.reset();
    if (writeFailed) {
        // Only the log is short: the output itself is whole.
        WStr what;
        what.printf(u"%s; the output %s was written", writeFailure.data(), outputPath);
        return fail(what, WStr());
    }
    ExportReport& report = lastExportReport();
    report.outcome = ExportReport::Written;
    WStr summary;
    const std::u16string note = warningsNote();
    const std::u16string done = note.empty() ? std::u16string(u"Done") : u"Done, with " + note;
    if (logWritten) {
        report.log = logFileName.str();
        summary.printf(u"%s.\r\n\r\nLog file written to: %s", done.c_str(), logFileName.data());
    } else {
        summary = done.c_str();
    }
    // The caption of this box is the summary itself.
    if (!suppressPrompts) MessageBoxW(ip->GetMAXHWnd(), summary, summary, MB_OK);
    return 1;
}

// Nothing exported: the output is not touched.
int Exporter::nothingExported() {
    ExportReport& report = lastExportReport();
    WStr summary = u"No valid objects have been found to export.";
    logLine(summary);
    if (logOpen) {
        summary.printf(u"No valid objects have been found to export.\r\n\r\nLog file written to: %s",
                       logFileName.data());
        if (log.Close()) report.log = logFileName.str();
        logOpen = false;
    }
    listPackageFiles(*this, written, WStr());
    cleanUpWorkFolder(*this);
    doc.reset();
    report.outcome = ExportReport::NothingExportable;
    report.reason = u"No valid objects have been found to export.";
    if (!suppressPrompts) MessageBoxW(ip->GetMAXHWnd(), summary, kCaption, MB_OK);
    return 1;
}

// Without a packer the content description is the output: saved beside it
// first and put in its place whole, so a failed save leaves the earlier
// one. -1 when it is in place, else what run gives.
int Exporter::saveDescription() {
    ExportReport& report = lastExportReport();
    const WStr fresh = workFolder + baseName + WStr(u".xml.new");
    // What lies at the output is looked at again just before it is replaced.
    if (!saveDocument(fresh, *doc) || !notReplaceable(outputPath).empty() ||
        !MoveFileExW(fresh, outputPath, MOVEFILE_REPLACE_EXISTING)) {
        if (!notReplaceable(outputPath).empty()) SetLastError(ERROR_BAD_FILE_TYPE);
        const DWORD reason = GetLastError();
        if (BMMIsFile(fresh)) DeleteFileW(fresh);
        WStr message, what;
        message.printf(u"Error: the content description could not be written to %s", outputPath);
        what.printf(u"the content description could not be written to %s (%s); the exported data stays in %s",
                    outputPath, systemErrorText(reason).c_str(), workFolder.data());
        report.kept = workFolder.str();
        return fail(what, message);
    }
    report.kept = workFolder.str();
    return -1;
}

// The description goes into the working folder and the folder into a
// package. -1 when the package is at the output, else what run gives.
int Exporter::saveAsPackage() {
    ExportReport& report = lastExportReport();
    const WStr described = workFolder + WStr(u"content.xml");
    if (!saveDocument(described, *doc)) {
        WStr message, what;
        message.printf(u"Error: the content description could not be written to %s", described.data());
        logLine(message);
        what.printf(u"the content description could not be written to %s; the exported data stays in %s",
                    described.data(), workFolder.data());
        report.kept = workFolder.str();
        return fail(what, WStr());
    }
    // The archive is made inside the working folder and replaces the output
    // only once it is complete: a failure leaves the earlier package as it
    // was. Under a short name of its own: the output's name may be as long
    // as the file system allows, and the archiver's temporary name is longer.
    WStr fresh = workFolder + WStr(u"package.qvx");
    for (int n = 2; packageFiles.FindName(fresh) >= 0; ++n)
        fresh.printf(u"%spackage%d.qvx", workFolder.data(), n);
    if (!packageWorkFolder(*this, fresh, tools)) return failKeepingData(WStr(u"packaging failed"), true);
    WStr what;
    if (const std::u16string other = notReplaceable(outputPath); !other.empty()) {
        what.printf(u"the output %s is now %s, which is left as it is; the package is %s", outputPath,
                    other.c_str(), fresh.data());
        return failKeepingData(what, false);
    }
    if (!MoveFileExW(fresh, outputPath, MOVEFILE_REPLACE_EXISTING)) {
        what.printf(u"the package could not be moved to %s (%s); it is %s", outputPath,
                    systemErrorText(GetLastError()).c_str(), fresh.data());
        return failKeepingData(what, false);
    }
    cleanUpWorkFolder(*this, geometryThreads);
    report.packaged = true;
    return -1;
}

// An export that ends without its output: the log says why (when it can be
// written), the summary names what failed, and DoExport gives 0.
int Exporter::fail(const WStr& reason, const WStr& logEntry) {
    ExportReport& report = lastExportReport();
    if (logOpen && !logEntry.isNull()) logLine(logEntry);
    if (logOpen) {
        if (!log.Close()) logFailed = true;
        logOpen = false;
        if (!logFailed) report.log = logFileName.str();
    }
    report.outcome = ExportReport::Failed;
    report.reason = reason.str();
    WStr summary;
    if (report.log.empty()) {
        summary.printf(u"Export failed: %s.", reason.data());
    } else {
        summary.printf(u"Export failed: %s.\r\n\r\nLog file written to: %s", reason.data(),
                       logFileName.data());
    }
    doc.reset();
    if (!suppressPrompts) MessageBoxW(ip->GetMAXHWnd(), summary, kCaption, MB_OK);
    return 0;
}

// A failure after the walk: the data exported so far stays in the working
// folder, with its content description when a package was to hold it.
int Exporter::failKeepingData(const WStr& what, bool logged) {
    WStr message;
    if (!logged) {
        message.printf(u"Error: %s", what.data());
        logLine(message);
    }
    if (hasPacker) {
        if (doc) saveDocument(workFolder + WStr(u"content.xml"), *doc);
        message.printf(u"Packaging failed. Unpackaged data files can be found in folder: %s",
                       workFolder.data());
        logLine(message);
    }
    lastExportReport().kept = workFolder.str();
    WStr reason;
    reason.printf(u"%s; the exported data stays in %s", what.data(), workFolder.data());
    return fail(reason, WStr());
}

int countNodes(INode* node) {
    int count = 0;
    for (PreOrderWalk walk(node); walk.next();) ++count;
    return count;
}

bool unitScale(int unitType, float& factor) {
    switch (unitType) {
    case 0: factor = 0.0254f; return true;
    case 1: factor = 0.3048f; return true;
    case 2: factor = 1609.344f; return true;
    case 3: factor = 0.001f; return true;
    case 4: factor = 0.01f; return true;
    case 6: factor = 1000.0f; return true;
    default: factor = 1.0f; return false;  // metres, and units it does not know
    }
}
