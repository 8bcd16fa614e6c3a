// The module's entry points, the class descriptor and the exporter class.
#include "plugin/plugin.h"

#include "export/exporter.h"
#include "export/progress.h"
#include "host/interface.h"
#include "plugin/dialogs.h"
#include "platform/winapi.h"
#include "platform/winuser.h"

#include <vector>

// The module handle under which the dialogs are looked up. DoExport passes it to the options
// dialog and the Exporter, the dialog procedures use it for the About box and about.rtf, and the
// class descriptor reports it to the host. It has to match the module given to
// registerModuleResources, or the templates won't be found.
HINSTANCE hInstance = nullptr;

// The descriptor is built on the first call and the same object is returned from then on. It is
// static, so callers must not delete it.
QVXExporterClassDesc* exporterClassDesc() {
    static QVXExporterClassDesc desc;
    return &desc;
}

extern "C" {
const MCHAR* LibDescription() { return u"Quorvix Exporter plug-in"; }
int LibNumberClasses() { return 1; }
// Valid indexes run from 0 to LibNumberClasses() - 1; any other gives null.
ClassDesc* LibClassDesc(int i) { return i == 0 ? exporterClassDesc() : nullptr; }
unsigned long LibVersion() { return QVX_LIB_VERSION; }
int CanAutoDefer() { return 1; }

// Presents the last export's report as plain structs and pointers for callers across the C
// interface. The arrays are static and the strings belong to the report itself, so what is
// returned holds only until the next call here or the next export. Callers that need it longer
// must copy it.
const QvxExportReport* QvxLastExport() {
    static QvxExportReport view;
    static std::vector<QvxWarning> warnings;
    static std::vector<QvxStep> steps;
    static std::vector<QvxProgram> programs;
    static std::vector<std::vector<const char16_t*>> arguments;
    // A reference, not a copy: the c_str() pointers below must point into the lasting report, not
    // into a local that dies on return.
    const ExportReport& report = lastExportReport();
    view.outcome = report.outcome.status;
    view.packaged = report.packaged ? 1 : 0;
    view.output = report.output.c_str();
    view.log = report.log.c_str();
    view.kept = report.kept.c_str();
    view.reason = report.outcome.reason.c_str();
    warnings.clear();
    for (const ExportWarning& w : report.warnings)
        warnings.push_back({w.kind.c_str(), w.file.c_str(), w.summary.c_str()});
    view.warningCount = int(warnings.size());
    // Taken after the loop has finished, since a growing vector may move its elements and leave an
    // earlier pointer dangling. The steps and programs below follow the same order.
    view.warnings = warnings.data();
    view.templates = report.counts.templates;
    view.instances = report.counts.instances;
    view.geometries = report.counts.geometries;
    view.triangles = report.counts.triangles;
    view.textures = report.counts.textures;
    steps.clear();
    for (const auto& step : report.steps) steps.push_back({step.first.c_str(), step.second});
    view.stepCount = int(steps.size());
    view.steps = steps.data();
    // Makes one empty argument list per program and drops those of the previous call. With three
    // programs, arguments[0] to arguments[2] exist before the loop starts.
    arguments.assign(report.programs.size(), {});
    programs.clear();
    for (size_t i = 0; i < report.programs.size(); ++i) {
        const ProgramRun& run = report.programs[i];
        // A program's list must be complete before the next statement stores its size and data
        // pointer.
        for (const std::u16string& a : run.arguments) arguments[i].push_back(a.c_str());
        programs.push_back({run.program.c_str(), int(arguments[i].size()), arguments[i].data(), run.status,
                            run.error.c_str(), run.seconds});
    }
    view.programCount = int(programs.size());
    view.programs = programs.data();
    return &view;
}

// Replaces all the hooks at once rather than merging: anything set by an earlier call is gone, and
// null just restores the defaults.
void QvxSetHostHooks(const QvxHostHooks* given) {
    HostHooks& hooks = hostHooks();
    hooks = HostHooks{};
    if (!given) return;
    hooks.context = given->context;
    hooks.progress = given->progress;
    hooks.workFolder = given->workFolder;
    hooks.strict = given->strict != 0;
    for (int i = 0; i < given->warningCount; ++i) {
        const QvxWarning& w = given->warnings[i];
        // Null members become empty strings, so callers may leave out a kind, file or summary.
        hooks.earlierWarnings.push_back(
            {w.kind ? w.kind : "", w.file ? w.file : u"", w.summary ? w.summary : u""});
    }
}
}

// Must run before a dialog is opened for this module, because DialogBoxParamW finds the templates
// by module and resource number.
void registerModuleResources(HINSTANCE module) {
    RegisterDialogTemplate(module, progressDialogTemplate());
    RegisterDialogTemplate(module, aboutDialogTemplate());
    RegisterDialogTemplate(module, optionsDialogTemplate());
    VS_FIXEDFILEINFO version;
    // Two 16-bit parts share each 32-bit word, the first in the high half: parts 2 and 5 would
    // give 0x00020005. A part above 65535 would not fit its half.
    version.dwProductVersionMS = DWORD(QVX_VERSION_MAJOR) << 16 | DWORD(QVX_VERSION_MINOR);
    version.dwProductVersionLS = DWORD(QVX_VERSION_PATCH) << 16 | DWORD(QVX_VERSION_TWEAK);
    version.dwFileVersionMS = version.dwProductVersionMS;
    version.dwFileVersionLS = version.dwProductVersionLS;
    RegisterVersionResource(module, version);
}

// ---------------------------------------------------------------- class descriptor

int QVXExporterClassDesc::IsPublic() { return 1; }
// Each call makes a new exporter, which passes to the caller. The argument is ignored.
void* QVXExporterClassDesc::Create(BOOL) { return new QVXExportPlugin; }
const MCHAR* QVXExporterClassDesc::ClassName() { return u"Quorvix Export"; }
SClass_ID QVXExporterClassDesc::SuperClassID() { return SCENE_EXPORT_CLASS_ID; }
Class_ID QVXExporterClassDesc::ClassID() { return QVX_EXPORTER_CLASS_ID; }
const MCHAR* QVXExporterClassDesc::Category() { return u"Scene Export"; }
const MCHAR* QVXExporterClassDesc::InternalName() { return u"QVX31MaxExporter"; }
HINSTANCE QVXExporterClassDesc::HInstance() { return hInstance; }

// ---------------------------------------------------------------- exporter class

int QVXExportPlugin::ExtCount() { return 1; }
// Matches ExtCount: only index 0 has an extension, and other indexes give an empty string rather
// than null.
const MCHAR* QVXExportPlugin::Ext(int n) { return n == 0 ? u"qvx" : u""; }
const MCHAR* QVXExportPlugin::LongDesc() { return u"Quorvix"; }
const MCHAR* QVXExportPlugin::ShortDesc() { return u"Quorvix"; }
const MCHAR* QVXExportPlugin::AuthorName() { return u"The Quorvix exporter team"; }
const MCHAR* QVXExportPlugin::CopyrightMessage() { return u"Copyright (c) the Quorvix exporter team"; }
const MCHAR* QVXExportPlugin::OtherMessage1() { return u""; }
const MCHAR* QVXExportPlugin::OtherMessage2() { return u""; }
unsigned int QVXExportPlugin::Version() { return 100; }
void QVXExportPlugin::ShowAbout(HWND) {}

// Checks the scene, asks for the options unless prompts are suppressed, then hands over to
// Exporter. Both early exits go through endBeforeExport with their outcome.
int QVXExportPlugin::DoExport(const MCHAR* name, ExpInterface*, Interface* ip, BOOL suppressPrompts, DWORD) {
    // Cleared first, so an export that ends early can't leave the previous run's results for
    // QvxLastExport to show.
    lastExportReport() = ExportReport{};
    // A null interface gives a null root and is handled as an empty scene, which also means ip is
    // not null by the time it is dereferenced below.
    INode* root = ip ? ip->GetRootNode() : nullptr;
    if (!root || root->NumberOfChildren() == 0)
        return endBeforeExport({ExportOutcome::NothingExportable, u"Empty scene. Nothing to convert"}, ip,
                               suppressPrompts);
    if (!suppressPrompts) {
        // Passing this lets optionsDlgProc write the checkbox straight into the plugin. The call
        // is modal, so the choice is in place before the exporter receives *this. With prompts
        // suppressed, singleObject keeps the value it already has.
        INT_PTR answer = DialogBoxParamW(hInstance, MAKEINTRESOURCEW(IDD_OPTIONS), GetActiveWindow(),
                                         optionsDlgProc, reinterpret_cast<LPARAM>(this));
        if (answer == 0) return endBeforeExport({ExportOutcome::Cancelled, {}}, ip, suppressPrompts);
    }
    Exporter exporter(hInstance);
    return exporter.run(name, *ip, *this, suppressPrompts);
}
