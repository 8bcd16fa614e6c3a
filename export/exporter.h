// The state of one export and the driver that runs it from start to end.
#pragma once

#include "content/content.h"
#include "content/document.h"
#include "content/node_export.h"
#include "export/options.h"
#include "geometry/numbers.h"
#include "geometry/output.h"
#include "host/interface.h"
#include "host/nametab.h"
#include "host/strclass.h"
#include "host/textfile.h"
#include "base/export_log.h"
#include "package/outside_tools.h"
#include "base/work_folder.h"
#include "platform/wintypes.h"
#include "scene/state.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

class INode;

// What the last export came to. DoExport's result is all a host learns; the
// host program of this project also tells a caller which file was written,
// where the log and any kept data are, and what failed.
struct ExportReport {
    enum Outcome { None = 0, Written = 1, NothingExportable = 2, Failed = 3, Cancelled = 4 };
    int outcome = None;
    bool packaged = false;  // the output is a package (else the content description)
    std::u16string output;  // the file written
    std::u16string log;     // the log, when it was written in full
    std::u16string kept;    // the folder that keeps the exported data, when it stays
    std::u16string reason;  // what failed, or why nothing was exported
    // The host's warnings (met before the export) first, then the export's.
    std::vector<ExportWarning> warnings;
    struct Counts {
        long long templates = 0, instances = 0, geometries = 0, triangles = 0, textures = 0;
    } counts;
    std::vector<std::pair<std::string, double>> steps;  // each step's name and seconds, in order
    std::vector<ProgramRun> programs;                   // the outside programs run
};
ExportReport& lastExportReport();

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

// The state of one export, made of the parts each subsystem takes (the
// settings with the number style, the log, the content description and its
// own state, the working folder, the scene's tables), and its driver, which
// hands each subsystem the parts it works with.
class Exporter : public NumberStyle,
                 public ExportLog,
                 public SceneTables,
                 public ContentDocument,
                 public ContentState,
                 public WorkFolder,
                 private WalkProgress {
public:
    Exporter();
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // One export of the scene behind ip to outputPath: 1 when the output was
    // made or nothing was found to export, 0 when an export failed (the
    // summary and lastExportReport() say what failed). Of the plug-in object
    // only its option is read.
    int run(const MCHAR* outputPath, Interface& ip, const ExportOptions& plugin, BOOL suppressPrompts);

    // The parts of the state each subsystem works with.
    operator ScenePass() { return {*this, *this}; }
    operator GeometryOutput() { return {*this, *this, *this, *this}; }
    operator PackageOutput() { return {*this, *this}; }
    operator ContentBuild() { return {*this, *this, *this, *this, *this, *this, this, geometryWriters}; }

    const MCHAR* outputPath = nullptr;
    HRESULT comResult = E_FAIL;

private:
    // The walk's progress, shown in the progress window.
    void step() override;
    void label(const MCHAR* nodeName) override;

    // The steps of run, in order.
    void takeSettings(const MCHAR* output, Interface& host, const ExportOptions& plugin);
    bool prepare();
    void runPasses(INode* root);
    void walk(INode* root);
    int finish();
    // The ways an export ends after the walk but for the written one; each
    // gives what run returns (-1 from a save: the output is in place).
    int nothingExported();
    int saveDescription();
    int saveAsPackage();
    int fail(const WStr& reason, const WStr& logEntry);
    int failKeepingData(const WStr& what, bool logged);
    bool openLog();
    // The step that begins now ends the one before it, whose time the report keeps.
    // A step whose one long call shows no counts names what it works on
    // instead (shown: the progress text, the report keeps the name).
    void beginStep(const char* name, long long total = 0, const std::u16string& shown = {});
    void endStep();
    void tellWorkFolder();
    // The warnings count and the first of them, for the summaries; empty without warnings.
    std::u16string warningsNote() const;
    void completeReport();

    const char* stepName = nullptr;
    std::chrono::steady_clock::time_point stepStart;
    long long walkTotal = 0, walkDone = 0;

    WStr outputFolder;
    OutsideTools tools;  // found once, at the start of the export
    bool suppressPrompts = false;
    GeometryWriters* geometryWriters = nullptr;  // during the walk
};

// The nodes of the subtree, the node itself included; 0 for none.
int countNodes(INode* node);
// The factor from the host's unit type to metres; false for metres and
// unknown types, which both give 1.
bool unitScale(int unitType, float& factor);
