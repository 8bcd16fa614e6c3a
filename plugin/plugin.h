// What the host sees of the exporter: the class descriptor and the exporter class.
#pragma once

#include "export/options.h"
#include "host/plugapi.h"

// The option singleObject (ExportOptions) lives in this object.
class QVXExportPlugin : public SceneExport, public ExportOptions {
public:
    QVXExportPlugin() = default;
    ~QVXExportPlugin() override = default;
    int ExtCount() override;
    const MCHAR* Ext(int n) override;
    const MCHAR* LongDesc() override;
    const MCHAR* ShortDesc() override;
    const MCHAR* AuthorName() override;
    const MCHAR* CopyrightMessage() override;
    const MCHAR* OtherMessage1() override;
    const MCHAR* OtherMessage2() override;
    unsigned int Version() override;
    void ShowAbout(HWND window) override;
    int DoExport(const MCHAR* name, ExpInterface* ei, Interface* ip, BOOL suppressPrompts = FALSE,
                 DWORD options = 0) override;
};

class QVXExporterClassDesc : public ClassDesc {
public:
    int IsPublic() override;
    void* Create(BOOL loading = FALSE) override;
    const MCHAR* ClassName() override;
    SClass_ID SuperClassID() override;
    Class_ID ClassID() override;
    const MCHAR* Category() override;
    const MCHAR* InternalName() override;
    HINSTANCE HInstance() override;
};

QVXExporterClassDesc* exporterClassDesc();

constexpr Class_ID QVX_EXPORTER_CLASS_ID(0x27B24ABB, 0x21852723);
constexpr unsigned long QVX_LIB_VERSION = 0x42682C00;

// The plug-in module's handle, kept when the module is loaded; the plug-in
// hands it to every export it runs.
extern HINSTANCE hInstance;

// Registers the module's resources (dialog templates, version) under
// module; the module does it when it is loaded, tests do it themselves.
void registerModuleResources(HINSTANCE module);

// What the last DoExport came to, for the host program of this project: a
// real host knows only the five entry points below and DoExport's result,
// and never asks. outcome: 0 no export yet, 1 the output was written, 2
// nothing was exportable, 3 the export failed, 4 it was cancelled. The texts
// are empty when they do not apply and stay valid until the next export.
// A warning: kind is a fixed word (docs/qvxhost.md), file the file it names
// (empty when none), summary a short text for one line.
struct QvxWarning {
    const char* kind;
    const char16_t* file;
    const char16_t* summary;
};
struct QvxStep {
    const char* name;
    double seconds;
};
// An outside program run: status -1 when it could not be run or was ended
// (error says why).
struct QvxProgram {
    const char16_t* program;
    int argumentCount;
    const char16_t* const* arguments;
    int status;
    const char16_t* error;
    double seconds;
};
struct QvxExportReport {
    int outcome;
    int packaged;            // 1 when the output is a package
    const char16_t* output;  // the file written
    const char16_t* log;     // the log, when it was written in full
    const char16_t* kept;    // the folder that keeps the exported data
    const char16_t* reason;  // what failed, or why nothing was exported
    int warningCount;        // the host's (QvxSetHostHooks) first, then the export's
    const QvxWarning* warnings;
    long long templates, instances, geometries, triangles, textures;
    int stepCount;
    const QvxStep* steps;
    int programCount;
    const QvxProgram* programs;
};
using QvxLastExportFn = const QvxExportReport* (*)();

// What the host program hands the exporter before DoExport, kept until it
// is called again (null: nothing). progress tells each step by name with
// done of total (total 0: no count); workFolder tells the working folder
// once it exists and an empty text once it is gone; strict makes an export
// with warnings fail, keeping the earlier output; the warnings are those the
// host met before the export, counted and reported with the export's own.
struct QvxHostHooks {
    void* context;
    void (*progress)(void* context, const char* step, long long done, long long total);
    void (*workFolder)(void* context, const char16_t* folder);
    int strict;
    int warningCount;
    const QvxWarning* warnings;
};
using QvxSetHostHooksFn = void (*)(const QvxHostHooks*);

// The entry points the module exports by name; nothing else is visible.
#define QVX_EXPORT __attribute__((visibility("default")))
extern "C" {
// The additions for the host program; the five after them are the host's own.
QVX_EXPORT const QvxExportReport* QvxLastExport();
QVX_EXPORT void QvxSetHostHooks(const QvxHostHooks* hooks);
QVX_EXPORT const MCHAR* LibDescription();
QVX_EXPORT int LibNumberClasses();
QVX_EXPORT ClassDesc* LibClassDesc(int i);
QVX_EXPORT unsigned long LibVersion();
QVX_EXPORT int CanAutoDefer();
}
