// The driver of one export, from start to end: the settings it decides, the
// parts it holds, and how the export ended.
#pragma once

#include "content/content.h"
#include "content/document.h"
#include "content/node_export.h"
#include "export/options.h"
#include "geometry/numbers.h"
#include "geometry/output.h"
#include "host/interface.h"
#include "host/nametab.h"
#include "host/plugapi.h"
#include "host/strclass.h"
#include "host/textfile.h"
#include "base/export_log.h"
#include "base/textures.h"
#include "base/work_folder.h"
#include "package/outside_tools.h"
#include "platform/wintypes.h"
#include "scene/state.h"

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class INode;

// How an export ended, as one value: which of the ways it can end, the
// reason in words, and the system's error code behind a failure. Filled in
// one place, where the export ends, and read by the summary, DoExport's
// result and the report. The status numbers are those the host program's
// report gives (QvxExportReport::outcome).
struct ExportOutcome {
    enum Status { None = 0, Written = 1, NothingExportable = 2, Failed = 3, Cancelled = 4 };
    Status status = None;
    std::u16string reason;  // what failed, or why nothing was exported; empty when written
    DWORD systemError = 0;  // the system's code behind a failure; 0 when none is known

    // The export did what it was asked: its output was written, or there was
    // nothing to write.
    explicit operator bool() const { return status == Written || status == NothingExportable; }
    // What DoExport gives the host for it.
    int hostResult() const;
};

// What the last export came to. DoExport's result is all a host learns; the
// host program of this project also tells a caller which file was written,
// where the log and any kept data are, and what failed.
struct ExportReport {
    ExportOutcome outcome;
    bool packaged = false;  // the output is a package (else the content description)
    std::u16string output;  // the file written
    std::u16string log;     // the log, when it was written in full
    std::u16string kept;    // the folder that keeps the exported data, when it stays
    // The host's warnings (met before the export) first, then the export's.
    std::vector<ExportWarning> warnings;
    struct Counts {
        long long templates = 0, instances = 0, geometries = 0, triangles = 0, textures = 0;
    } counts;
    std::vector<std::pair<std::string, double>> steps;  // each step's name and seconds, in order
    std::vector<ProgramRun> programs;                   // the outside programs run
};
ExportReport& lastExportReport();

// An export that ends before the driver runs (an empty scene, the options
// dialog cancelled): the report holds the outcome, the summary shows its
// reason unless prompts are suppressed or it was cancelled; DoExport's result.
int endBeforeExport(const ExportOutcome& outcome, Interface* ip, BOOL suppressPrompts);

// What the host program of this project hands the exporter before an export
// (a real host hands nothing, and the export goes as it always did): whom to
// tell the progress and the working folder, whether warnings fail the
// export, and the warnings the host met before it (reading a model file).
struct HostHooks {
    void* context = nullptr;
    // The step's name, and done of total (total 0: no count).
    void (*progress)(void* context, const char* step, long long done, long long total) = nullptr;
    // The working folder once it exists; an empty text once it is gone.
    void (*workFolder)(void* context, const char16_t* folder) = nullptr;
    bool strict = false;
    std::vector<ExportWarning> earlierWarnings;
};
HostHooks& hostHooks();

// One export and its driver. The driver composes: it decides the settings
// once (one value, handed to every step by const reference) and holds what
// each step made (the log, the scene's tables, the content description, the
// working folder with its lists); each step is handed only the parts it
// reads and fills.
class Exporter {
public:
    // module: the plug-in module's handle, handed down by the plug-in: the
    // converter is looked for beside its file, the version read from it and
    // the progress window made from its template.
    explicit Exporter(HINSTANCE module);
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // One export of the scene behind ip to outputPath; DoExport's result
    // for its outcome (outcome(), which the summary and lastExportReport()
    // tell too): 1 when the output was made or nothing was found to export,
    // 0 when the export failed. Of the plug-in object only its option is
    // read. An Exporter runs one export: its parts start empty.
    int run(const MCHAR* outputPath, Interface& ip, const ExportOptions& plugin, BOOL suppressPrompts);

    // What a caller may ask for before run: the geometry writer's threads
    // (0: one per processor) and whether the progress window is shown.
    int geometryThreads = 0;
    bool showProgress = true;

    // What the export decided and made, for a look after run.
    const ExportSettings& settings() const { return settings_; }
    const WorkFolder& folder() const { return folder_; }
    const DecidedTextures& decided() const { return decided_; }
    const ContentDocument& document() const { return document_; }
    const ContentState& content() const { return content_; }
    const ExportOutcome& outcome() const { return outcome_; }

private:
    // Where the walk reports each node: the progress window and the host.
    class Progress final : public WalkProgress {
    public:
        void step() override;
        void label(const MCHAR* nodeName) override;
        long long total = 0, done = 0;
    };

    // The steps of run, in order.
    ExportSettings takeSettings(const MCHAR* output, Interface& host, const ExportOptions& plugin);
    bool prepare();
    void runPasses(INode* root);
    void walk(INode* root);
    void finish();
    // The ways an export ends but for the written one. A save is true when
    // the output is in place, else the export has failed.
    void nothingExported();
    bool saveDescription();
    bool saveAsPackage();
    void fail(const WStr& reason, const WStr& logEntry, DWORD systemError = 0);
    void failKeepingData(const WStr& what, bool logged, DWORD systemError = 0);
    // False when a file could not be written: the export has then failed.
    bool whole();
    // Every end comes here: the outcome is filled once, the log closed.
    void end(ExportOutcome::Status status, const std::u16string& reason, DWORD systemError = 0);
    // The outcome told: the report and the summary.
    void tellOutcome();
    bool openLog();
    // The step that begins now ends the one before it, whose time the report keeps.
    // A step whose one long call shows no counts names what it works on
    // instead (shown: the progress text, the report keeps the name).
    void beginStep(const char* name, long long total = 0, const std::u16string& shown = {});
    void endStep();
    void tellWorkFolder();
    // The content description's place in the working folder, when a package is to hold it.
    WStr packagedDescription() const { return folder_.workFolder + WStr(u"content.xml"); }
    // The warnings count and the first of them, for the summaries; empty without warnings.
    std::u16string warningsNote() const;
    void completeReport();

    // The parts each step is handed.
    GeometryOutput geometryOutput() { return {settings_, log_, folder_, decided_, tables_}; }
    PackageOutput packageOutput() { return {log_, folder_}; }
    ContentBuild contentBuild(WalkProgress* progress = nullptr, GeometryWriters* writers = nullptr) {
        return {settings_, log_, folder_, decided_, document_, tables_, content_, progress, writers};
    }

    HINSTANCE module_ = nullptr;
    HRESULT comResult_ = E_FAIL;
    Interface* host_ = nullptr;
    const MCHAR* outputPath_ = nullptr;
    WStr outputFolder_;
    OutsideTools tools_;  // found once, at the start of the export
    bool suppressPrompts_ = false;

    ExportSettings settings_;  // decided once by takeSettings, then only read
    ExportLog log_;
    SceneTables tables_;  // what the scene passes returned
    // Frees the tables while the archiver runs, when the walk is long done
    // with them; joined before the export ends.
    std::thread tablesFreed_;
    ContentDocument document_;
    ContentState content_;
    WorkFolder folder_;
    DecidedTextures decided_;  // returned by decideTextures, then what conversion made
    ExportOutcome outcome_;
    bool logWasOpen_ = false;  // when the export ended
    bool logWritten_ = false;  // closed in full when the export ended

    const char* stepName_ = nullptr;
    std::chrono::steady_clock::time_point stepStart_;
};

// The nodes of the subtree, the node itself included; 0 for none.
int countNodes(INode* node);
// The factor from the host's unit type to metres; false for metres and
// unknown types, which both give 1.
bool unitScale(int unitType, float& factor);
