// qvxhost: the host program. It reads a scene file, loads the exporter
// module and calls it the way the host application does when the user
// exports the open scene to a .qvx file.
#include "host/interface.h"
#include "host/plugapi.h"
#include "host/qvxhost/model_reader.h"
#include "host/qvxhost/scene_reader.h"
#include "host/qvxhost/terminal_ui.h"
#include "platform/winapi.h"
#include "platform/winuser.h"
#include "plugin/plugin.h"

#include <dlfcn.h>
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The host release and interface number this host offers; a module built
// for another interface is refused, whatever its revision (the low 8 bits).
constexpr unsigned long kHostVersion = 0x42682C00;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

const char kUsage[] =
    "Usage: qvxhost [options] SCENE.json OUTPUT.qvx\n"
    "\n"
    "Reads the scene file, loads the exporter module and exports the scene to OUTPUT.qvx.\n"
    "In place of the scene file, a model file (.gltf .glb .obj .fbx .3ds .dae .ply .stl)\n"
    "is read as a scene; see docs/model-formats.md.\n"
    "\n"
    "Options:\n"
    "  --no-prompt         suppress prompts: no options dialog, no message box\n"
    "  --single-object     export the whole scene as one library object (the default)\n"
    "  --separate-objects  export every geometry as a library object of its own\n"
    "  --plugin FILE       the exporter module to load (default: qvx.dle beside qvxhost)\n"
    "  --app-dir DIR       the folder presented as the host's own (where maxzip.exe is\n"
    "                      looked for; default: the folder of qvxhost)\n"
    "  --registry FILE     a registry export standing in for the registry (default: empty)\n"
    "  --textures-anywhere take the texture files a model file names from anywhere; without\n"
    "                      it only files inside the model's own folder are taken\n"
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 exported, 1 the scene or the module could not be used, 2 bad usage,\n"
    "3 the options dialog was cancelled.\n";

struct Options {
    bool noPrompt = false;
    bool texturesAnywhere = false;
    std::optional<int> singleObject;
    std::string plugin, appDir, registry;
    std::vector<std::string> files;
};

int usageError(const std::string& message) {
    std::fprintf(stderr, "qvxhost: %s\nTry 'qvxhost --help' for more information.\n", message.c_str());
    return kExitUsage;
}

int failure(const std::string& message) {
    std::fprintf(stderr, "qvxhost: %s\n", message.c_str());
    return kExitFailure;
}

// Images embedded in a model file are written into a folder beside the
// output for the export to collect; the folder goes when the program ends,
// unless it was there before.
struct EmbeddedTextures {
    explicit EmbeddedTextures(std::string f) : folder(std::move(f)), existed(std::filesystem::exists(folder)) {}
    ~EmbeddedTextures() {
        std::error_code ec;
        if (!existed) std::filesystem::remove_all(folder, ec);
    }
    std::string folder;
    bool existed;
};

// Parses the arguments; a return value other than -1 is the exit status.
int parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        }
    }
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0 || arg == "-") {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        if (auto eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name == "--plugin" || name == "--app-dir" || name == "--registry") {
            if (!inlineValue) {
                if (i + 1 >= argc) return usageError("option " + name + " needs a value");
                value = argv[++i];
            }
            if (value.empty()) return usageError("option " + name + " needs a value");
            (name == "--plugin" ? options.plugin : name == "--app-dir" ? options.appDir : options.registry) = value;
            continue;
        }
        if (inlineValue) return usageError("option " + name + " takes no value");
        if (name == "--no-prompt") options.noPrompt = true;
        else if (name == "--textures-anywhere") options.texturesAnywhere = true;
        else if (name == "--single-object") options.singleObject = 1;  // the last of the two wins
        else if (name == "--separate-objects") options.singleObject = 0;
        else return usageError("unknown option " + name);
    }
    if (options.files.size() != 2)
        return usageError(options.files.size() < 2 ? "a scene file and an output file are needed"
                                                   : "too many arguments");
    if (options.files[1].empty()) return usageError("the output file name is empty");
    return -1;
}

std::string currentFolder() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? buffer : ".";
}

// A name relative to the current folder made absolute, otherwise as given.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return currentFolder() + "/" + path;
}

std::string programFolder() {
    char buffer[PATH_MAX];
    if (!::realpath("/proc/self/exe", buffer)) return currentFolder();
    std::string path = buffer;
    return path.substr(0, path.rfind('/'));
}

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

struct Module {
    void* handle = nullptr;
    ClassDesc* desc = nullptr;
    SceneExport* exporter = nullptr;
    void* created = nullptr;  // the object as the class descriptor made it
};

// Loads the module and creates its exporter object, checking every step the
// way the host does before it lists a plug-in.
std::optional<Module> loadExporter(const std::string& file, std::string& error) {
    Module module;
    module.handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module.handle) {
        const char* reason = ::dlerror();
        error = "cannot load the exporter module " + file + ": " + (reason ? reason : "unknown reason");
        return std::nullopt;
    }
    auto symbol = [&](const char* name) { return ::dlsym(module.handle, name); };
    auto description = reinterpret_cast<LibDescriptionFn>(symbol("LibDescription"));
    auto numberClasses = reinterpret_cast<LibNumberClassesFn>(symbol("LibNumberClasses"));
    auto classDesc = reinterpret_cast<LibClassDescFn>(symbol("LibClassDesc"));
    auto version = reinterpret_cast<LibVersionFn>(symbol("LibVersion"));
    auto autoDefer = reinterpret_cast<CanAutoDeferFn>(symbol("CanAutoDefer"));
    const char* missing = !description ? "LibDescription" : !numberClasses ? "LibNumberClasses"
                          : !classDesc ? "LibClassDesc" : !version ? "LibVersion" : !autoDefer ? "CanAutoDefer" : nullptr;
    if (missing) {
        error = file + " is not a plug-in module: it has no entry point " + missing;
        return std::nullopt;
    }
    if ((version() >> 8) != (kHostVersion >> 8)) {
        error = file + " was built for host version " + hex(version()) + ", this host is " + hex(kHostVersion);
        return std::nullopt;
    }
    ClassDesc* desc = module.desc = numberClasses() > 0 ? classDesc(0) : nullptr;
    if (!desc) {
        error = file + " offers no plug-in class";
        return std::nullopt;
    }
    if (desc->SuperClassID() != SCENE_EXPORT_CLASS_ID) {
        error = file + " offers no scene exporter (its class has super class " + hex(desc->SuperClassID()) + ")";
        return std::nullopt;
    }
    module.created = desc->Create(FALSE);
    module.exporter = static_cast<SceneExport*>(module.created);
    if (!module.exporter) {
        error = file + ": its exporter class made no object";
        return std::nullopt;
    }
    bool qvx = false;
    for (int i = 0; i < module.exporter->ExtCount(); ++i) {
        const MCHAR* ext = module.exporter->Ext(i);
        qvx = qvx || (ext && std::u16string_view(ext) == u"qvx");
    }
    if (!qvx) {
        delete module.exporter;
        error = file + ": its scene exporter does not list the extension qvx";
        return std::nullopt;
    }
    return module;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = parseArguments(argc, argv, options); status >= 0) return status;

    if (!options.appDir.empty()) {
        // Absolute, so that the archiver found there still runs from inside
        // the working folder.
        std::string dir = absolute(options.appDir);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        SetHostExecutablePath(FromUtf8(dir + "/qvxhost"));
    }
    if (!options.registry.empty()) {
        std::u16string error;
        if (!LoadRegistryFile(FromUtf8(options.registry), &error)) return failure(ToUtf8(error));
    }

    std::u16string sceneError;
    const std::u16string sceneFile = FromUtf8(options.files[0]);
    EmbeddedTextures embedded(absolute(options.files[1]) + ".textures");
    std::unique_ptr<Scene> scene;
    if (isModelFileName(sceneFile)) {
        ModelReadOptions read;
        read.embeddedTextureFolder = FromUtf8(embedded.folder);
        read.texturesAnywhere = options.texturesAnywhere;
        std::vector<std::string> warnings;
        read.warnings = &warnings;
        scene = readModelFile(sceneFile, read, &sceneError);
        for (const std::string& warning : warnings)
            std::fprintf(stderr, "qvxhost: warning: %s: %s\n", options.files[0].c_str(), warning.c_str());
    } else {
        scene = readSceneFile(sceneFile, &sceneError);
    }
    if (!scene) return failure(ToUtf8(sceneError));

    std::string pluginFile = options.plugin.empty() ? programFolder() + "/qvx.dle" : absolute(options.plugin);
    std::string loadError;
    std::optional<Module> module = loadExporter(pluginFile, loadError);
    if (!module) return failure(loadError);

    if (options.singleObject) {
        // The option lives in the exporter object; its class was checked above.
        if (!(module->desc->ClassID() == QVX_EXPORTER_CLASS_ID))
            return failure(pluginFile + ": its exporter has no single-object option");
        // The class's type information lives only in the module, so the flag
        // is reached through a member pointer on the object as created, which
        // needs none (a checked down-cast would).
        int QVXExportPlugin::*flag = &QVXExportPlugin::singleObject;
        static_cast<QVXExportPlugin*>(module->created)->*flag = *options.singleObject;
    }

    // Prompts need someone to answer them: without a terminal (or a front
    // end on it) they are suppressed rather than answered with Cancel.
    bool suppressPrompts = options.noPrompt || !::isatty(0) || !::isatty(2);
    std::unique_ptr<WindowFrontEnd> frontEnd;
    if (!suppressPrompts) {
        frontEnd = makeTerminalFrontEnd(0, 2);
        if (frontEnd) SetWindowFrontEnd(frontEnd.get());
        else suppressPrompts = true;
    }

    Interface ip(*scene);
    ExpInterface ei;
    SetCOREInterface(&ip);
    const std::u16string output = FromUtf8(absolute(options.files[1]));
    int result = IMPEXP_FAIL;
    std::string thrown;
    try {
        result = module->exporter->DoExport(output.c_str(), &ei, &ip, suppressPrompts ? TRUE : FALSE, 0);
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (...) {
        thrown = "an unknown error";
    }
    delete module->exporter;
    SetCOREInterface(nullptr);
    if (frontEnd) SetWindowFrontEnd(nullptr);

    if (!thrown.empty()) return failure("the export failed: " + thrown);
    if (result == IMPEXP_SUCCESS) return kExitSuccess;
    if (result == IMPEXP_CANCEL) return kExitCancelled;
    return failure("the exporter reported that the export failed");
}
