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
#include <system_error>
#include <utility>

namespace {

constexpr const MCHAR* kCaption = u"Quorvix Exporter";

}  // namespace

Exporter::Exporter(HINSTANCE module) : module_(module), comResult_(CoInitialize(nullptr)) {}

Exporter::~Exporter() {
    if (tablesFreed_.joinable()) tablesFreed_.join();
    // Every reference into the document goes before the component it lives in.
    ContentDocument& d = document_;
    d.partGeometries.clear();
    d.singleTemplateElem = XmlNode();
    d.templatesElem = XmlNode();
    d.geometriesElem = XmlNode();
    d.texturesElem = XmlNode();
    d.designElem = XmlNode();
    d.libraryElem = XmlNode();
    d.projectElem = XmlNode();
    d.doc.reset();
    if (comResult_ >= 0) CoUninitialize();
}

void Exporter::Progress::step() {
    stepProgress();
    ++done;
    const HostHooks& hooks = hostHooks();
    if (hooks.progress) hooks.progress(hooks.context, "writing geometry", done, total);
}
void Exporter::Progress::label(const MCHAR* nodeName) { setProgressLabel(nodeName); }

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
    stepName_ = name;
    stepStart_ = std::chrono::steady_clock::now();
    const HostHooks& hooks = hostHooks();
    if (!hooks.progress) return;
    if (shown.empty()) hooks.progress(hooks.context, name, 0, total);
    else hooks.progress(hooks.context, ToUtf8(shown).c_str(), 0, 0);
}

void Exporter::endStep() {
    if (!stepName_) return;
    lastExportReport().steps.emplace_back(
        stepName_, std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart_).count());
    stepName_ = nullptr;
}

// The host learns of the working folder as soon as it is there and once it
// is gone, so that an interruption can say what stays.
void Exporter::tellWorkFolder() {
    const HostHooks& hooks = hostHooks();
    if (!hooks.workFolder) return;
    const WStr& folder = folder_.workFolder;
    const bool there = !folder.isNull() && GetFileAttributesW(folder) == FILE_ATTRIBUTE_DIRECTORY;
    hooks.workFolder(hooks.context, there ? folder.data() : u"");
}

std::u16string Exporter::warningsNote() const {
    const std::vector<ExportWarning>& earlier = hostHooks().earlierWarnings;
    const std::vector<ExportWarning>& own = log_.warningList;
    const size_t count = earlier.size() + own.size();
    if (count == 0) return {};
    const std::u16string& first = earlier.empty() ? own.front().summary : earlier.front().summary;
    return count == 1 ? u"1 warning: " + first
                      : FormatWide(u"%d warnings, the first: %s", int(count), first.c_str());
}

// What the report tells beyond the outcome: every warning, the counts of
// what was written, the steps' times and the programs run.
void Exporter::completeReport() {
    endStep();
    ExportReport& report = lastExportReport();
    report.warnings = hostHooks().earlierWarnings;
    report.warnings.insert(report.warnings.end(), log_.warningList.begin(), log_.warningList.end());
    report.programs = log_.programsRun;
    report.counts.triangles = log_.trianglesWritten;
    report.counts.textures = folder_.textureNames.Count();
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

// Below this many geometry files the working folder's own entries are
// made in no measurable time, and it stays one folder.
constexpr size_t kGeometriesWorthSpreading = 256;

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
    suppressPrompts_ = suppress != FALSE;
    settings_ = takeSettings(output, host, plugin);
    if (!prepare()) {
        tellOutcome();
        completeReport();
        return outcome_.hostResult();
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
    if (document_.doc) {
        const DescriptionCounts described = countElements(document_);
        ExportReport::Counts& counts = lastExportReport().counts;
        counts.templates = described.templates;
        counts.instances = described.instances;
        counts.geometries = described.geometries;
    }

    finish();
    tellOutcome();
    completeReport();
    return outcome_.hostResult();
}

// Everything the steps read is decided here, once: the plug-in's option,
// the scene time, the unit scale, the outside tools, the output's folder and
// base name.
ExportSettings Exporter::takeSettings(const MCHAR* output, Interface& host, const ExportOptions& plugin) {
    host_ = &host;
    content_.ip = &host;
    outputPath_ = output;
    ExportSettings settings;
    settings.time = host.GetAnimRange().Start();
    settings.singleObject = plugin.singleObject != 0;
    // Asked once per export rather than for every geometry file.
    settings.geometryThreads = geometryThreads > 0 ? geometryThreads : geometryWriterThreads();
    settings.zUp = true;

    int unitType = 5;
    float unitMultiplier = 1.0f;
    GetMasterUnitInfo(&unitType, &unitMultiplier);
    unitScale(unitType, settings.unitFactor);
    // One system unit is multiplier units of its type (1 unit = 2.5 cm), so
    // every position and vertex takes both; the "scaling" attribute keeps the
    // whole-number form of the type's own factor that it always had.
    settings.scale = float(double(settings.unitFactor) * double(unitMultiplier));

    // The archiver beside the host program, or one registered; the
    // converter beside this module.
    tools_ = findOutsideTools(module_);
    settings.packaged = tools_.archiver();
    settings.converting = tools_.hasConverter();

    WStr name, extension;
    BMMSplitFilename(outputPath_, &outputFolder_, &name, &extension);
    settings.baseName = name;
    BMMAppendSlash(outputFolder_);
    log_.logFileName = WStr(outputPath_) + WStr(u".log");
    return settings;
}

bool Exporter::openLog() {
    if (log_.logOpen) return true;
    if (const std::u16string what = notReplaceable(log_.logFileName); !what.empty()) {
        SetLastError(ERROR_BAD_FILE_TYPE);
        return false;
    }
    log_.logOpen = log_.log.Open(log_.logFileName, false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1);
    return log_.logOpen;
}

// Names that are no files of ours are refused before anything is made; then
// the working folder, the document's frame and the log.
bool Exporter::prepare() {
    WStr message;
    if (const std::u16string what = notReplaceable(outputPath_); !what.empty()) {
        message.printf(u"the output %s is %s, which is left as it is", outputPath_, what.c_str());
        fail(message, WStr());
        return false;
    }
    if (const std::u16string what = notReplaceable(log_.logFileName); !what.empty()) {
        message.printf(u"the log file name %s is %s, which is left as it is", log_.logFileName.data(),
                       what.c_str());
        fail(message, WStr());
        return false;
    }
    if (comResult_ < 0) {
        fail(WStr(u"the XML component is not available; nothing was written"), WStr());
        return false;
    }

    // The working folder beside the output, the export's own.
    DWORD folderError = 0;
    if (!makeWorkFolder(outputFolder_, settings_.packaged, folder_.workFolder, folderError,
                        folder_.workHold)) {
        message.printf(u"the working folder %s could not be created (%s)", folder_.workFolder.data(),
                       systemErrorText(folderError).c_str());
        WStr entry;
        entry.printf(u"Error: %s", message.data());
        openLog();
        fail(message, entry, folderError);
        return false;
    }

    document_.doc = std::make_unique<XmlDocument>();
    document_.nextId = 1;
    createContentSkeleton(contentBuild());
    if (!openLog()) {
        const DWORD reason = GetLastError();
        message.printf(u"the log file %s could not be created (%s); nothing was written",
                       log_.logFileName.data(), systemErrorText(reason).c_str());
        RemoveDirectoryW(folder_.workFolder);  // still empty, and ours
        fail(message, WStr(), reason);
        return false;
    }
    return true;
}

// The header and the two passes over the whole tree: unique names, then
// the geometry records with the geometries the walk will write, whose
// textures are then copied and converted before any material names them.
void Exporter::runPasses(INode* root) {
    WStr version;
    if (!pluginVersionText(module_, version)) version = u"";
    writeProjectHeader(contentBuild(), version);
    beginStep("naming");
    SceneTables named = nameScene(settings_, root);
    beginStep("instancing");
    tables_ = instanceScene(settings_, std::move(named), root);
    decided_ = decideTextures(settings_, folder_.workFolder, tables_.plannedGeometries);
    if (settings_.converting && decided_.sources.Count() > 0) {
        beginStep("converting textures", 0,
                  decided_.sources.Count() == 1
                      ? std::u16string(u"converting 1 texture")
                      : FormatWide(u"converting %d textures", decided_.sources.Count()));
        convertTextures(log_, tools_.converter, folder_.workFolder, decided_);
    }
    endStep();

    WStr message;
    message.printf(u"Scaling factor: %g", double(settings_.scale));
    log_.logLine(message);
    message.printf(u"Export as single object: %s", settings_.singleObject ? u"yes" : u"no");
    log_.logLine(message);
}

// The walk, under one guard: what was exported before an error stays. The
// geometry files are written side by side as the walk hands them over; all
// of them are written and reported before the walk's end is logged, and no
// writer thread outlives it.
void Exporter::walk(INode* root) {
    Progress progress;
    progress.total = countNodes(root);
    beginStep("writing geometry", progress.total);
    if (showProgress) createProgressWindow(module_, root);
    GeometryWriters writers(settings_.geometryThreads);
    // Where the package is to hold the files, each writer thread gets a
    // sub-folder's worth of them: files made in one folder wait for each
    // other. The package and what a failed export keeps name them plainly.
    if (settings_.packaged && writers.threads() > 1 &&
        tables_.plannedGeometries.size() >= kGeometriesWorthSpreading)
        spreadWorkFolder(folder_, writers.threads(), decided_.plannedNames);
    try {
        exportNodeTree(contentBuild(showProgress ? &progress : nullptr, &writers), root);
        writers.finish();
    } catch (const std::exception& error) {
        writers.finish();
        log_.logLine(u"An error occured during conversion. Details:");
        log_.logLine(WStr::FromUTF8(error.what()));
    } catch (...) {
        writers.finish();
        log_.logLine(u"An unknown error occured during conversion.");
    }
    endStep();
}

// A file that could not be written fails the export, whatever else was
// made: a package without it would pass for the whole scene. The data
// written so far stays, with the content description beside it.
bool Exporter::whole() {
    if (!log_.writeFailed) return true;
    failKeepingData(log_.writeFailure, false, log_.writeFailureCode);
    return false;
}

void Exporter::finish() {
    if (!whole()) return;
    if (content_.exportedCount == 0) return nothingExported();
    // The converter ran before the walk; what it came to is logged here,
    // where it always was.
    if (!reportConversion(log_, decided_, content_.written))
        return failKeepingData(WStr(u"the texture converter did not end within its time limit"), true);
    if (!whole()) return;
    // The earlier output stays when warnings are to fail the export; the
    // data stays for a look at what was met.
    if (hostHooks().strict) {
        if (const std::u16string note = warningsNote(); !note.empty()) {
            WStr what;
            what.printf(u"the export had %s (--strict)", note.c_str());
            return failKeepingData(what, false);
        }
    }

    listPackageFiles(folder_, settings_.packaged, content_.written, packagedDescription());
    if (settings_.packaged)
        beginStep("packaging", 0, FormatWide(u"packaging %d files", folder_.packageFiles.Count()));
    else beginStep("saving");
    const bool saved = settings_.packaged ? saveAsPackage() : saveDescription();
    endStep();
    if (!saved) return;
    lastExportReport().output = outputPath_;

    log_.logLine(u"The following objects can be imported as library object:");
    for (int i = 0; i < content_.libraryNames.Count(); ++i) log_.logLine(content_.libraryNames[i]);
    if (log_.writeFailed) {
        // Only the log is short: the output itself is whole.
        WStr what;
        what.printf(u"%s; the output %s was written", log_.writeFailure.data(), outputPath_);
        return fail(what, WStr(), log_.writeFailureCode);
    }
    end(ExportOutcome::Written, std::u16string());
}

// Nothing exported: the output is not touched.
void Exporter::nothingExported() {
    log_.logLine(u"No valid objects have been found to export.");
    listPackageFiles(folder_, settings_.packaged, content_.written, WStr());
    cleanUpWorkFolder(folder_);
    end(ExportOutcome::NothingExportable, u"No valid objects have been found to export.");
}

// Without a packer the content description is the output: saved beside it
// first and put in its place whole, so a failed save leaves the earlier
// one. False when the export failed instead.
bool Exporter::saveDescription() {
    ExportReport& report = lastExportReport();
    const WStr fresh = folder_.workFolder + settings_.baseName + WStr(u".xml.new");
    // What lies at the output is looked at again just before it is replaced.
    if (!saveDocument(fresh, *document_.doc) || !notReplaceable(outputPath_).empty() ||
        !MoveFileExW(fresh, outputPath_, MOVEFILE_REPLACE_EXISTING)) {
        if (!notReplaceable(outputPath_).empty()) SetLastError(ERROR_BAD_FILE_TYPE);
        const DWORD reason = GetLastError();
        if (BMMIsFile(fresh)) DeleteFileW(fresh);
        WStr message, what;
        message.printf(u"Error: the content description could not be written to %s", outputPath_);
        what.printf(u"the content description could not be written to %s (%s); the exported data stays in %s",
                    outputPath_, systemErrorText(reason).c_str(), folder_.workFolder.data());
        report.kept = folder_.workFolder.str();
        fail(what, message, reason);
        return false;
    }
    report.kept = folder_.workFolder.str();
    return true;
}

// The description goes into the working folder and the folder into a
// package. False when the export failed instead.
bool Exporter::saveAsPackage() {
    ExportReport& report = lastExportReport();
    const WStr described = packagedDescription();
    if (!saveDocument(described, *document_.doc)) {
        gatherWorkFolder(folder_, content_.written);
        WStr message, what;
        message.printf(u"Error: the content description could not be written to %s", described.data());
        log_.logLine(message);
        what.printf(u"the content description could not be written to %s; the exported data stays in %s",
                    described.data(), folder_.workFolder.data());
        report.kept = folder_.workFolder.str();
        fail(what, WStr());
        return false;
    }
    // The archive is made inside the working folder and replaces the output
    // only once it is complete: a failure leaves the earlier package as it
    // was. Under a short name of its own: the output's name may be as long
    // as the file system allows, and the archiver's temporary name is longer.
    WStr fresh = folder_.workFolder + WStr(u"package.qvx");
    for (int n = 2; folder_.packageFiles.FindName(fresh) >= 0; ++n)
        fresh.printf(u"%spackage%d.qvx", folder_.workFolder.data(), n);
    // Nothing reads the scene's tables after the walk. Freed one by one, the
    // records and names of a scene of many objects take tens of
    // milliseconds; the archiver's run leaves this thread idle, so they go
    // then, on a thread of their own (not earlier: freeing beside this
    // thread's own work only makes both wait for the allocator).
    try {
        tablesFreed_ = std::thread([tables = std::move(tables_)]() mutable { tables = SceneTables(); });
    } catch (const std::system_error&) {
        // No thread to be had: they go with the export.
    }
    if (!packageWorkFolder(packageOutput(), fresh, tools_, settings_.geometryThreads)) {
        failKeepingData(WStr(u"packaging failed"), true);
        return false;
    }
    WStr what;
    if (const std::u16string other = notReplaceable(outputPath_); !other.empty()) {
        what.printf(u"the output %s is now %s, which is left as it is; the package is %s", outputPath_,
                    other.c_str(), fresh.data());
        failKeepingData(what, false);
        return false;
    }
    if (!MoveFileExW(fresh, outputPath_, MOVEFILE_REPLACE_EXISTING)) {
        const DWORD reason = GetLastError();
        what.printf(u"the package could not be moved to %s (%s); it is %s", outputPath_,
                    systemErrorText(reason).c_str(), fresh.data());
        failKeepingData(what, false, reason);
        return false;
    }
    cleanUpWorkFolder(folder_, settings_.geometryThreads);
    report.packaged = true;
    return true;
}

// An export that ends without its output: the log says why (when it can be
// written), and the outcome what failed.
void Exporter::fail(const WStr& reason, const WStr& logEntry, DWORD systemError) {
    if (log_.logOpen && !logEntry.isNull()) log_.logLine(logEntry);
    end(ExportOutcome::Failed, reason.str(), systemError);
}

// A failure after the walk: the data exported so far stays in the working
// folder, with its content description when a package was to hold it.
void Exporter::failKeepingData(const WStr& what, bool logged, DWORD systemError) {
    WStr message;
    if (!logged) {
        message.printf(u"Error: %s", what.data());
        log_.logLine(message);
    }
    gatherWorkFolder(folder_, content_.written);
    if (settings_.packaged) {
        if (document_.doc) saveDocument(packagedDescription(), *document_.doc);
        message.printf(u"Packaging failed. Unpackaged data files can be found in folder: %s",
                       folder_.workFolder.data());
        log_.logLine(message);
    }
    lastExportReport().kept = folder_.workFolder.str();
    WStr reason;
    reason.printf(u"%s; the exported data stays in %s", what.data(), folder_.workFolder.data());
    fail(reason, WStr(), systemError);
}

// The one place an export's outcome is filled; the first end met is the
// one kept. The log is closed here, the document let go.
void Exporter::end(ExportOutcome::Status status, const std::u16string& reason, DWORD systemError) {
    if (outcome_.status != ExportOutcome::None) return;
    outcome_.status = status;
    outcome_.reason = reason;
    outcome_.systemError = systemError;
    logWasOpen_ = log_.logOpen;
    if (log_.logOpen) {
        logWritten_ = log_.log.Close() && !log_.logFailed;
        if (!logWritten_) log_.logFailed = true;
        log_.logOpen = false;
    }
    document_.doc.reset();
}

// What the outcome tells: the report's outcome and log, and the summary the
// user sees. DoExport's result is the outcome's too.
void Exporter::tellOutcome() {
    ExportReport& report = lastExportReport();
    report.outcome = outcome_;
    if (logWritten_) report.log = log_.logFileName.str();
    const std::u16string logNote = u"\r\n\r\nLog file written to: " + log_.logFileName.str();
    std::u16string summary;
    const MCHAR* caption = kCaption;
    switch (outcome_.status) {
    case ExportOutcome::Written: {
        const std::u16string note = warningsNote();
        summary = note.empty() ? std::u16string(u"Done") : u"Done, with " + note;
        if (logWritten_) summary += u"." + logNote;
        // The caption of this box is the summary itself.
        caption = nullptr;
        break;
    }
    case ExportOutcome::NothingExportable:
        // Named as soon as it was open: the log has this line unless the disk refused it.
        summary = outcome_.reason + (logWasOpen_ ? logNote : std::u16string());
        break;
    default:
        summary = u"Export failed: " + outcome_.reason + u"." + (logWritten_ ? logNote : std::u16string());
    }
    if (!suppressPrompts_)
        MessageBoxW(host_->GetMAXHWnd(), summary.c_str(), caption ? caption : summary.c_str(), MB_OK);
}

int ExportOutcome::hostResult() const {
    switch (status) {
    case Written:
    case NothingExportable: return IMPEXP_SUCCESS;
    case Cancelled: return IMPEXP_CANCEL;
    default: return IMPEXP_FAIL;
    }
}

int endBeforeExport(const ExportOutcome& outcome, Interface* ip, BOOL suppressPrompts) {
    ExportReport& report = lastExportReport();
    report = ExportReport{};
    report.outcome = outcome;
    if (!suppressPrompts && outcome.status != ExportOutcome::Cancelled)
        MessageBoxW(ip ? ip->GetMAXHWnd() : nullptr, outcome.reason.c_str(), kCaption, MB_OK);
    return outcome.hostResult();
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
