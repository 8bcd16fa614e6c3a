// qvxhost: the host program. It reads a scene file, loads the exporter
// module and calls it the way the host application does when the user
// exports the open scene to a .qvx file.
#include "host/interface.h"
#include "host/plugapi.h"
#include "host/qvxhost/scene_reader.h"
#include "platform/winapi.h"
#include "platform/winuser.h"
#include "plugin/plugin.h"

#ifdef _WIN32
// Windows: the module is a DLL, dialogs are the system's, the registry is the
// machine's, and model files are read by the Linux build only.
#include <io.h>
#else
#include "host/qvxhost/model_reader.h"
#include "host/qvxhost/terminal_ui.h"

#include <dlfcn.h>
#include <unistd.h>
#endif
#include <climits>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The host release and interface number this host offers; a module built
// for another interface is refused, whatever its revision (the low 8 bits).
constexpr unsigned long kHostVersion = 0x42682C00;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 3;

#ifdef _WIN32
const char kUsage[] =
    "Usage: qvxhost [options] SCENE.json OUTPUT.qvx\n"
    "\n"
    "Reads the scene file, loads the exporter module and exports the scene to OUTPUT.qvx.\n"
    "Model files (.gltf .glb .obj .fbx .3ds .dae .ply .stl) are read by the Linux build\n"
    "only; here the scene file is a JSON scene.\n"
    "\n"
    "Options:\n"
    "  --no-prompt         suppress prompts: no options dialog, no message box\n"
    "  --single-object     export the whole scene as one library object (the default)\n"
    "  --separate-objects  export every geometry as a library object of its own\n"
    "  --plugin FILE       the exporter module to load (default: qvx.dle beside qvxhost)\n"
    "  --help              show this text\n"
    "\n"
    "The archiver maxzip.exe is looked for beside qvxhost.exe, WinZip in the machine's\n"
    "registry. Without --no-prompt the options dialog is shown and waits for its answer.\n"
    "\n"
    "Exit status: 0 exported, 1 the scene or the module could not be used, 2 bad usage,\n"
    "3 the options dialog was cancelled.\n";
#else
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
    "  --help              show this text\n"
    "\n"
    "Exit status: 0 exported, 1 the scene or the module could not be used, 2 bad usage,\n"
    "3 the options dialog was cancelled.\n";
#endif

struct Options {
    bool noPrompt = false;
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
#ifdef _WIN32
        if (name == "--app-dir" || name == "--registry")
            return usageError("option " + name + " is not offered on Windows: the host's folder is that of "
                              "its program file and the registry is the machine's");
#endif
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

#ifdef _WIN32
std::string currentFolder() {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, platform::win32::wide(buffer));
    return n > 0 && n < MAX_PATH ? ToUtf8(std::u16string_view(buffer, n)) : ".";
}

// A name relative to the current folder made absolute, otherwise as given:
// absolute are a drive's root path (C:\...) and a network path (\\server\...).
std::string absolute(const std::string& path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.empty() || (path.size() >= 3 && path[1] == ':' && separator(path[2])) ||
        (path.size() >= 2 && separator(path[0]) && separator(path[1])))
        return path;
    return currentFolder() + "\\" + path;
}

std::string programFolder() {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return currentFolder();
    std::string path = ToUtf8(std::u16string_view(buffer, n));
    return path.substr(0, path.find_last_of("\\/"));
}
#else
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
#endif

std::string hex(unsigned long value) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08lX", value);
    return text;
}

#ifdef _WIN32
// The system's loader: the module's own DllMain runs as it is loaded.
void* openModule(const std::string& file, std::string& reason) {
    const std::u16string name = FromUtf8(file);
    HMODULE module = LoadLibraryExW(platform::win32::wide(name.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        WCHAR text[512] = {};
        DWORD code = GetLastError();
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 platform::win32::wide(text), 512, nullptr);
        std::string message = ToUtf8(std::u16string_view(text, n));
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
            message.pop_back();
        reason = (message.empty() ? "system error" : message) + " (" + std::to_string(code) + ")";
    }
    return module;
}
void* moduleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
void* openModule(const std::string& file, std::string& reason) {
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = ::dlerror();
        reason = text ? text : "unknown reason";
    }
    return handle;
}
void* moduleSymbol(void* module, const char* name) { return ::dlsym(module, name); }
#endif

struct Module {
    void* handle = nullptr;
    ClassDesc* desc = nullptr;
    SceneExport* exporter = nullptr;
};

// Loads the module and creates its exporter object, checking every step the
// way the host does before it lists a plug-in.
std::optional<Module> loadExporter(const std::string& file, std::string& error) {
    Module module;
    std::string reason;
    module.handle = openModule(file, reason);
    if (!module.handle) {
        error = "cannot load the exporter module " + file + ": " + reason;
        return std::nullopt;
    }
    auto symbol = [&](const char* name) { return moduleSymbol(module.handle, name); };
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
    module.exporter = static_cast<SceneExport*>(desc->Create(FALSE));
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
#ifdef _WIN32
    // The arguments as the system keeps them, in UTF-16, made UTF-8 as on
    // Linux; the narrow ones are in the process's code page.
    int wideCount = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    std::vector<std::string> utf8Args;
    for (int i = 0; wideArgs && i < wideCount; ++i) utf8Args.push_back(ToUtf8(platform::win32::units(wideArgs[i])));
    if (wideArgs) LocalFree(wideArgs);
    std::vector<char*> utf8Argv;
    for (auto& a : utf8Args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    if (!utf8Args.empty()) {
        argc = int(utf8Args.size());
        argv = utf8Argv.data();
    }
#endif
    Options options;
    if (int status = parseArguments(argc, argv, options); status >= 0) return status;

#ifndef _WIN32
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
#endif

    std::u16string sceneError;
    const std::u16string sceneFile = FromUtf8(options.files[0]);
    EmbeddedTextures embedded(absolute(options.files[1]) + ".textures");
#ifdef _WIN32
    std::unique_ptr<Scene> scene = readSceneFile(sceneFile, &sceneError);
#else
    std::unique_ptr<Scene> scene = isModelFileName(sceneFile)
                                       ? readModelFile(sceneFile, FromUtf8(embedded.folder), &sceneError)
                                       : readSceneFile(sceneFile, &sceneError);
#endif
    if (!scene) return failure(ToUtf8(sceneError));

#ifdef _WIN32
    std::string pluginFile = options.plugin.empty() ? programFolder() + "\\qvx.dle" : absolute(options.plugin);
#else
    std::string pluginFile = options.plugin.empty() ? programFolder() + "/qvx.dle" : absolute(options.plugin);
#endif
    std::string loadError;
    std::optional<Module> module = loadExporter(pluginFile, loadError);
    if (!module) return failure(loadError);

    if (options.singleObject) {
        // The option lives in the exporter object; its class was checked above.
        if (!(module->desc->ClassID() == QVX_EXPORTER_CLASS_ID))
            return failure(pluginFile + ": its exporter has no single-object option");
        static_cast<QVXExportPlugin*>(module->exporter)->singleObject = *options.singleObject;
    }

#ifdef _WIN32
    // The dialogs are the system's windows, answered by whoever uses them.
    const bool suppressPrompts = options.noPrompt;
#else
    // Prompts need someone to answer them: without a terminal (or a front
    // end on it) they are suppressed rather than answered with Cancel.
    bool suppressPrompts = options.noPrompt || !::isatty(0) || !::isatty(2);
    std::unique_ptr<WindowFrontEnd> frontEnd;
    if (!suppressPrompts) {
        frontEnd = makeTerminalFrontEnd(0, 2);
        if (frontEnd) SetWindowFrontEnd(frontEnd.get());
        else suppressPrompts = true;
    }
#endif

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
#ifndef _WIN32
    if (frontEnd) SetWindowFrontEnd(nullptr);
#endif

    if (!thrown.empty()) return failure("the export failed: " + thrown);
    if (result == IMPEXP_SUCCESS) return kExitSuccess;
    if (result == IMPEXP_CANCEL) return kExitCancelled;
    return failure("the exporter reported that the export failed");
}
