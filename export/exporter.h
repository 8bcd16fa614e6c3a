// The state of one export and the driver that runs it from start to end.
#pragma once

#include "content/xml.h"
#include "geometry/numbers.h"
#include "host/interface.h"
#include "host/nametab.h"
#include "host/strclass.h"
#include "host/textfile.h"
#include "package/export_log.h"
#include "package/outside_tools.h"
#include "package/work_folder.h"
#include "platform/wintypes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class FileNameTable;
class GeometryTable;
class NodeNameTable;
struct OwnerCache;
class INode;
class Object;
class QVXExportPlugin;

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
};
ExportReport& lastExportReport();

// The state of one export beyond its number style, its log, its content
// description and its working folder, and its driver.
class Exporter : public NumberStyle, public ExportLog, public ContentDocument, public WorkFolder {
public:
    Exporter();
    ~Exporter();
    Exporter(const Exporter&) = delete;
    Exporter& operator=(const Exporter&) = delete;

    // One export of the scene behind ip to outputPath: 1 when the output was
    // made or nothing was found to export, 0 when an export failed (the
    // summary and lastExportReport() say what failed).
    int run(const MCHAR* outputPath, Interface& ip, QVXExportPlugin& plugin, BOOL suppressPrompts);

    // Writes the node's geometry and material files into the working folder;
    // 1 when both were written (outName then names the geometry file), 0 when
    // the node was skipped (the reason is in the log).
    int writeGeometryFiles(INode* node, Object* meshObject, int mirrored, WStr& outName);

    Interface* ip = nullptr;
    const MCHAR* outputPath = nullptr;
    WStr baseName;
    NameTab libraryNames;
    float unitFactor = 1.0f;  // metres per unit of the system unit's type, without its multiplier
    int exportedCount = 0;
    std::unique_ptr<GeometryTable> geometryTable;
    std::unique_ptr<NodeNameTable> nodeNames;
    std::unique_ptr<FileNameTable> fileNames;
    std::unique_ptr<OwnerCache> owners;  // single-object mode: the owner look-ups
    bool showProgress = true;
    TimeValue time = 0;
    bool exportHidden = false;
    bool singleObject = true;
    // The threads the geometry files are formatted on; 0 for one per
    // processor the export may run on. The files are the same for any number.
    int geometryThreads = 0;
    HRESULT comResult = E_FAIL;

private:
    // The steps of run, in order.
    void takeSettings(const MCHAR* output, Interface& host, QVXExportPlugin& plugin);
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

    WStr outputFolder;
    bool suppressPrompts = false;
};

// The plug-in module's handle, kept when the module is loaded.
extern HINSTANCE hInstance;

// The nodes of the subtree, the node itself included; 0 for none.
int countNodes(INode* node);
// The product version of the module's file as "a.b.c.d"; false (text
// unchanged) when the file has no version.
bool pluginVersionText(HMODULE module, WStr& text);
// The factor from the host's unit type to metres; false for metres and
// unknown types, which both give 1.
bool unitScale(int unitType, float& factor);
