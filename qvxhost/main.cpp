// qvxhost: the host program. It reads a scene file, loads the exporter
// module and calls it the way the host application does when the user
// exports the open scene to a .qvx file.
#include "host/interface.h"
#include "host/plugapi.h"
#include "qvxhost/report.h"
#include "qvxhost/scene_reader.h"
#include "host/textfile.h"
#include "platform/unicode.h"
#include "platform/winapi.h"
#include "platform/winuser.h"
#include "plugin/plugin.h"

#ifdef _WIN32
// Windows: the module is a DLL loaded by the system's loader, the dialogs are
// the system's windows, the registry is the machine's, and model files are
// read by the Linux build only.
#else
#include "qvxhost/batch.h"
#include "qvxhost/model_reader.h"
#include "qvxhost/progress_line.h"
#include "qvxhost/terminal_ui.h"
#include "qvxhost/work_folders.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <chrono>
#include <cerrno>
#include <climits>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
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
constexpr int kExitNothingExportable = 4;

// A scene file larger than this is refused before it is read: no scene of
// the host is that large, and a device or an endless stream never ends.
constexpr unsigned long long kSceneFileLimit = 256ull * 1024 * 1024;

// One help text; the pieces between are what the two builds offer differently.
#ifdef _WIN32
#define QVX_HELP_SCENE_FILES                                                               \
    "Model files (.gltf .glb .obj .fbx .3ds .dae .ply .stl) are read by the Linux build\n" \
    "only; here the scene file is a JSON scene (.json, at most 256 MiB).\n"
#define QVX_HELP_HOST_OPTIONS ""
#define QVX_HELP_LOOKUP                                                                    \
    "The archiver maxzip.exe is looked for beside qvxhost.exe, WinZip in the machine's\n"  \
    "registry. Without --no-prompt the options dialog is shown and waits for an answer.\n" \
    "\n"
#define QVX_HELP_UNUSABLE "the scene or the module"
#define QVX_HELP_BATCH "Batch mode (-o) is offered by the Linux build.\n"
#else
#define QVX_HELP_BATCH                                                                     \
    "With -o, each INPUT is exported to FOLDER/NAME.qvx (NAME: the input's name without\n" \
    "its extension), -j N of them side by side (default: one per processor); one line\n"   \
    "per input and a summary line; the exit status is the worst one; --report writes\n"    \
    "one JSON document per line (JSON Lines). A failing input does not stop the others.\n"
#define QVX_HELP_SCENE_FILES                                                                \
    "In place of the scene file, a model file (.gltf .glb .obj .fbx .3ds .dae .ply .stl)\n" \
    "is read as a scene; see docs/model-formats.md. Only .json files are read as scene\n"   \
    "files (at most 256 MiB); other file types are refused.\n"
#define QVX_HELP_HOST_OPTIONS                                                                  \
    "  --app-dir DIR       the folder presented as the host's own (where maxzip.exe is\n"      \
    "                      looked for; default: the folder of qvxhost)\n"                      \
    "  --registry FILE     a registry export standing in for the registry (default: empty)\n"  \
    "  --textures-anywhere take the texture files a model file names from anywhere; without\n" \
    "                      it only files inside the model's own folder are taken\n"            \
    "  -o FOLDER           batch mode: export every INPUT into FOLDER\n"                       \
    "  -j N                batch mode: N exports side by side\n"                               \
    "  --clean OUTPUT.qvx  remove the working folders beside OUTPUT.qvx that interrupted\n"    \
    "                      exports left (unchanged for a day, in use by no process)\n"
#define QVX_HELP_LOOKUP ""
#define QVX_HELP_UNUSABLE "the scene, the registry or the module"
#endif

const char kUsage[] =
    "Usage: qvxhost [options] SCENE.json OUTPUT.qvx\n"
    "       qvxhost [options] -o FOLDER INPUT...\n"
    "\n"
    "Reads the scene file, loads the exporter module and exports the scene to "
    "OUTPUT.qvx.\n" QVX_HELP_SCENE_FILES QVX_HELP_BATCH
    "\n"
    "Options:\n"
    "  --no-prompt         suppress prompts: no options dialog, no message box\n"
    "  --single-object     export the whole scene as one library object (the default)\n"
    "  --separate-objects  export every geometry as a library object of its own\n"
    "  --plugin FILE       the exporter module to load (default: qvx.dle beside "
    "qvxhost)\n" QVX_HELP_HOST_OPTIONS
    "  --strict            an export with warnings fails (status 1; an earlier output stays)\n"
    "  --report FILE       write a JSON report of the export to FILE (\"-\": standard output)\n"
    "  -q, --quiet         no progress line and no summary box on the terminal\n"
    "  --version           print the exporter module's version and exit\n"
    "  -h, --help          show this text\n"
    "\n" QVX_HELP_LOOKUP
    "One line on standard error tells the outcome: the package written (with the number\n"
    "of warnings and the first of them), that nothing was exportable, or what failed and\n"
    "where the log and the kept data are. On a terminal a progress line shows the step.\n"
    "\n"
    "Exit status:\n"
    "  0  the output was written (a package, or the content description and its data\n"
    "     folder when no archiver is found)\n"
    "  1  the export failed, or " QVX_HELP_UNUSABLE
    " could not be used\n"
    "  2  bad usage (also: the output is the scene file itself, or its folder does not\n"
    "     exist)\n"
    "  3  the options dialog was cancelled\n"
    "  4  nothing was exportable (an empty scene, or no node with geometry); no output\n";

#ifdef _WIN32
const char kSupportedTypes[] = ".json (scene file); model files are read by the Linux build only";

// The model file types, which only the Linux build reads.
bool isModelFileName(const std::u16string& path) {
    const size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    const std::u16string ext = platform::asciiLower(path.substr(dot));
    for (const char16_t* model : {u".gltf", u".glb", u".obj", u".fbx", u".3ds", u".dae", u".ply", u".stl"})
        if (ext == model) return true;
    return false;
}
#else
const char kSupportedTypes[] = ".json (scene file), .gltf .glb .obj .fbx .3ds .dae .ply .stl (model files)";
#endif

struct Options {
    bool noPrompt = false;
    bool texturesAnywhere = false;
    bool version = false;
    bool quiet = false;
    bool clean = false;
    bool strict = false;
    std::optional<int> singleObject;
    std::string plugin, appDir, registry;
    std::optional<std::string> report;
    std::optional<std::string> outputFolder;  // batch mode
    int jobs = 0;                             // 0: one per processor
    std::vector<std::string> files;
};

// The last outcome line written, for the report.
std::string lastLine;

// The scene of the export, after it (see exportScene). Volatile: a store to
// a variable nothing reads would be left out, and the scene would then look
// lost to a leak checker.
Scene* volatile sceneKeptToExit = nullptr;

// One line on standard error, "qvxhost: " and the text; a progress line on
// the terminal goes first.
void say(const std::string& text) {
    lastLine = text;
#ifndef _WIN32
    if (ProgressLine::shown) {
        (void)!::write(2, "\r\x1b[K", 4);
        ProgressLine::shown = 0;
    }
#endif
    // Every message names files, and many carry a model's or scene's texts
    // (names, a reader's reason): shown with their control characters escaped.
    std::fprintf(stderr, "qvxhost: %s\n", platform::visibleText(text).c_str());
}

int usageError(const std::string& message) {
    lastLine = message;
    std::fprintf(stderr, "qvxhost: %s\nTry 'qvxhost --help' for more information.\n", message.c_str());
    return kExitUsage;
}

int failure(const std::string& message) {
    say(message);
    return kExitFailure;
}

// Parses the arguments; a return value other than -1 is the exit status.
int parseArguments(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return kExitSuccess;
        }
    }
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] != '-') {
            // The short options: -q, and -o FOLDER and -j N (also -oFOLDER, -j4).
            const char letter = arg[1];
            if (letter == 'q' && arg.size() == 2) {
                options.quiet = true;
                continue;
            }
            if (letter != 'o' && letter != 'j') return usageError("unknown option " + arg);
            std::string value = arg.substr(2);
            if (value.empty()) {
                if (i + 1 >= argc) return usageError(std::string("option -") + letter + " needs a value");
                value = argv[++i];
            }
            if (value.empty()) return usageError(std::string("option -") + letter + " needs a value");
            if (letter == 'o') {
                options.outputFolder = value;
            } else {
                char* end = nullptr;
                errno = 0;
                const long jobs = std::strtol(value.c_str(), &end, 10);
                if (*end != 0 || errno != 0 || jobs < 1 || jobs > 1024)
                    return usageError("option -j needs a number of exports from 1 to 1024, not " + value);
                options.jobs = int(jobs);
            }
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
            return usageError("option " + name +
                              " is not offered on Windows: the host's folder is that of "
                              "its program file and the registry is the machine's");
#endif
        if (name == "--plugin" || name == "--app-dir" || name == "--registry" || name == "--report") {
            if (!inlineValue) {
                if (i + 1 >= argc) return usageError("option " + name + " needs a value");
                value = argv[++i];
            }
            if (value.empty()) return usageError("option " + name + " needs a value");
            if (name == "--report") options.report = value;
            else
                (name == "--plugin"    ? options.plugin
                 : name == "--app-dir" ? options.appDir
                                       : options.registry) = value;
            continue;
        }
        if (inlineValue) return usageError("option " + name + " takes no value");
        if (name == "--no-prompt") options.noPrompt = true;
        else if (name == "--quiet") options.quiet = true;
        else if (name == "--strict") options.strict = true;
        else if (name == "--textures-anywhere") options.texturesAnywhere = true;
        else if (name == "--version") options.version = true;
#ifndef _WIN32
        else if (name == "--clean") options.clean = true;
#endif
        else if (name == "--single-object") options.singleObject = 1;  // the last of the two wins
        else if (name == "--separate-objects") options.singleObject = 0;
        else return usageError("unknown option " + name);
    }
    if (options.version) {
        if (!options.files.empty() || options.outputFolder)
            return usageError("--version takes no file names");
        return -1;
    }
    if (options.clean) {
        if (options.files.size() != 1 || options.outputFolder || options.jobs > 0)
            return usageError("--clean takes the output file's name only");
        if (options.files[0].empty()) return usageError("the output file name is empty");
        return -1;
    }
    if (options.outputFolder) {
#ifdef _WIN32
        return usageError("batch mode (-o) is offered by the Linux build");
#else
        if (options.files.empty()) return usageError("no input to export into " + *options.outputFolder);
        return -1;
#endif
    }
    if (options.jobs > 0) return usageError("-j is for batch mode: -o FOLDER INPUT...");
    if (options.files.size() != 2)
        return usageError(options.files.size() < 2 ? "a scene file and an output file are needed"
                                                   : "too many arguments");
    if (options.files[1].empty()) return usageError("the output file name is empty");
    return -1;
}

#ifdef _WIN32
constexpr char kSeparators[] = "\\/";
constexpr char kSeparator = '\\';

std::u16string wideName(const std::string& path) { return FromUtf8(path); }
const wchar_t* system(const std::u16string& name) { return platform::win32::wide(name.c_str()); }

std::string currentFolder() {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetCurrentDirectoryW(MAX_PATH, platform::win32::wide(buffer));
    return n > 0 && n < MAX_PATH ? ToUtf8(std::u16string_view(buffer, n)) : ".";
}

// A name relative to the current folder made absolute, otherwise as given:
// absolute are a drive's paths (C:\...) and network paths (\\server\...).
std::string absolute(const std::string& path) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (path.empty() || (path.size() >= 2 && path[1] == ':') ||
        (path.size() >= 2 && separator(path[0]) && separator(path[1])))
        return path;
    return currentFolder() + "\\" + path;
}

std::string programFolder() {
    WCHAR buffer[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return currentFolder();
    std::string path = ToUtf8(std::u16string_view(buffer, n));
    return path.substr(0, path.find_last_of(kSeparators));
}

// The system's loader: the module's own DllMain runs as it is loaded.
void* openModule(const std::string& file, std::string& reason) {
    const std::u16string name = wideName(file);
    HMODULE module = LoadLibraryExW(system(name), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!module) {
        const DWORD code = GetLastError();
        WCHAR text[512] = {};
        DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                 platform::win32::wide(text), 512, nullptr);
        std::string message = ToUtf8(std::u16string_view(text, n));
        while (!message.empty() &&
               (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
            message.pop_back();
        reason = (message.empty() ? "system error" : message) + " (" + std::to_string(code) + ")";
    }
    return module;
}
void* moduleSymbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
constexpr char kSeparators[] = "/";
constexpr char kSeparator = '/';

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
    const char* missing = !description     ? "LibDescription"
                          : !numberClasses ? "LibNumberClasses"
                          : !classDesc     ? "LibClassDesc"
                          : !version       ? "LibVersion"
                          : !autoDefer     ? "CanAutoDefer"
                                           : nullptr;
    if (missing) {
        error = file + " is not a plug-in module: it has no entry point " + missing;
        return std::nullopt;
    }
    if ((version() >> 8) != (kHostVersion >> 8)) {
        error =
            file + " was built for host version " + hex(version()) + ", this host is " + hex(kHostVersion);
        return std::nullopt;
    }
    ClassDesc* desc = module.desc = numberClasses() > 0 ? classDesc(0) : nullptr;
    if (!desc) {
        error = file + " offers no plug-in class";
        return std::nullopt;
    }
    if (desc->SuperClassID() != SCENE_EXPORT_CLASS_ID) {
        error =
            file + " offers no scene exporter (its class has super class " + hex(desc->SuperClassID()) + ")";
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

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        return {};
    return platform::asciiLower(path.substr(dot));
}

// The input must be a regular file: a device or a pipe would be read for
// ever. Empty when it may be read.
#ifdef _WIN32
std::string inputProblem(const std::string& path, bool sceneFile) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(system(wideName(path)), GetFileExInfoStandard, &data)) return {};
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return "cannot read " + path + ": it is a folder";
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) return "cannot read " + path + ": not a regular file";
    const unsigned long long size =
        (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (sceneFile && size > kSceneFileLimit)
        return "cannot read " + path + ": a scene file may hold at most 256 MiB, this one holds " +
               std::to_string(size) + " bytes";
    return {};
}

// The same file has the same volume and file index, whatever names lead to it.
bool sameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
        HANDLE file =
            CreateFileW(system(wideName(path)), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        const bool ok = GetFileInformationByHandle(file, &info);
        CloseHandle(file);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!identity(a, ia) || !identity(b, ib)) return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
           ia.nFileIndexLow == ib.nFileIndexLow;
}
#else
std::string inputProblem(const std::string& path, bool sceneFile) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};  // the reader says why it cannot be read
    if (S_ISDIR(st.st_mode)) return "cannot read " + path + ": it is a folder";
    if (!S_ISREG(st.st_mode)) return "cannot read " + path + ": not a regular file";
    if (sceneFile && (unsigned long long)st.st_size > kSceneFileLimit)
        return "cannot read " + path + ": a scene file may hold at most 256 MiB, this one holds " +
               std::to_string((unsigned long long)st.st_size) + " bytes";
    return {};
}

// The output must not be the file the scene comes from: the package would
// replace it.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
#endif

// The material libraries an OBJ file names that are not there: the model
// reader goes on without them, and the log says so.
std::vector<std::string> missingMaterialLibraries(const std::string& objFile) {
    std::vector<std::string> warnings;
    std::ifstream in(objFile, std::ios::binary);
    std::string line;
    const std::filesystem::path folder = std::filesystem::path(objFile).parent_path();
    while (std::getline(in, line)) {
        if (line.rfind("mtllib", 0) != 0 || line.size() < 7 || (line[6] != ' ' && line[6] != '\t')) continue;
        std::string rest = line.substr(7);
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
            rest.pop_back();
        size_t first = rest.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        rest = rest.substr(first);
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / rest, ec)) continue;
        // Several names on one line, separated by blanks.
        size_t at = 0;
        while (at < rest.size()) {
            size_t end = rest.find_first_of(" \t", at);
            if (end == std::string::npos) end = rest.size();
            const std::string name = rest.substr(at, end - at);
            if (!name.empty() && !std::filesystem::is_regular_file(folder / name, ec))
                warnings.push_back("Warning: the material library " + name + " of model file " + objFile +
                                   " does not exist; its materials are left out.");
            at = rest.find_first_not_of(" \t", end);
            if (at == std::string::npos) break;
        }
    }
    return warnings;
}

// Appends lines to the log the export wrote.
void appendToLog(const std::u16string& log, const std::vector<std::string>& lines) {
    if (log.empty() || lines.empty()) return;
    MaxSDK::Util::TextFile::Writer writer;
    if (!writer.Open(log.c_str(), true, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1)) return;
    for (const std::string& line : lines)
        writer.WriteUtf8(platform::visibleText(line, platform::Tabs::kept) + "\n");
    writer.Close();
}

std::string logNote(const QvxExportReport& report) {
    return report.log && *report.log ? " (log: " + ToUtf8(report.log) + ")" : " (no log written)";
}

// " with 3 warnings, the first: ...", or "" without warnings.
std::string warningsNote(const QvxExportReport& report) {
    if (report.warningCount <= 0 || !report.warnings) return {};
    const std::string first = ToUtf8(report.warnings[0].summary ? report.warnings[0].summary : u"");
    if (report.warningCount == 1) return " with 1 warning: " + first;
    return " with " + std::to_string(report.warningCount) + " warnings, the first: " + first;
}

// One line on standard error for every export, and the exit status.
// modelReason: why a model file holds nothing exportable, which says more
// than the exporter can.
int tellOutcome(const QvxExportReport* report, int result, const std::string& sceneFile,
                const std::string& output, const std::string& modelReason, ExportFacts& facts) {
    if (!report || report->outcome == 0) {
        // A module that does not tell more: its result only.
        if (result == IMPEXP_CANCEL) {
            facts.outcome = "cancelled";
            say("the export was cancelled; nothing was written");
            return kExitCancelled;
        }
        if (result == IMPEXP_SUCCESS) {
            facts.outcome = "written";
            say("the exporter reported success for " + output);
            return kExitSuccess;
        }
        facts.outcome = "failed";
        return failure("the exporter reported that the export failed");
    }
    facts.output = ToUtf8(report->output ? report->output : u"");
    facts.log = ToUtf8(report->log ? report->log : u"");
    facts.reason = ToUtf8(report->reason ? report->reason : u"");
    facts.packaged = report->packaged != 0;
    facts.templates = report->templates;
    facts.instances = report->instances;
    facts.geometries = report->geometries;
    facts.triangles = report->triangles;
    facts.textures = report->textures;
    for (int i = 0; report->warnings && i < report->warningCount; ++i) {
        const QvxWarning& w = report->warnings[i];
        facts.warnings.push_back(
            {w.kind ? w.kind : "", ToUtf8(w.file ? w.file : u""), ToUtf8(w.summary ? w.summary : u"")});
    }
    for (int i = 0; report->steps && i < report->stepCount; ++i)
        facts.steps.emplace_back(report->steps[i].name ? report->steps[i].name : "",
                                 report->steps[i].seconds);
    for (int i = 0; report->programs && i < report->programCount; ++i) {
        const QvxProgram& p = report->programs[i];
        ReportedProgram run;
        run.program = ToUtf8(p.program ? p.program : u"");
        for (int a = 0; p.arguments && a < p.argumentCount; ++a)
            run.arguments.push_back(ToUtf8(p.arguments[a]));
        run.status = p.status;
        run.error = ToUtf8(p.error ? p.error : u"");
        run.seconds = p.seconds;
        facts.programs.push_back(run);
    }
    switch (report->outcome) {
    case 1:
        facts.outcome = "written";
        if (report->packaged)
            say("package written to " + ToUtf8(report->output) + warningsNote(*report) + logNote(*report));
        else
            say("no archiver found: content description written to " + ToUtf8(report->output) +
                ", its data in " + ToUtf8(report->kept) + (report->warningCount > 0 ? "," : "") +
                warningsNote(*report) + logNote(*report));
        return kExitSuccess;
    case 2: {
        facts.outcome = "nothing-exportable";
        facts.output.clear();
        std::string reason =
            platform::visibleText(modelReason.empty() ? ToUtf8(report->reason) : modelReason);
        if (!reason.empty() && reason.back() != '.') reason += '.';
        say("nothing exportable in " + sceneFile + ": " + reason + " No output was written" +
            logNote(*report));
        return kExitNothingExportable;
    }
    case 4:
        facts.outcome = "cancelled";
        facts.output.clear();
        say("the export was cancelled; nothing was written");
        return kExitCancelled;
    default:
        facts.outcome = "failed";
        facts.output.clear();
        return failure("export failed: " + ToUtf8(report->reason) + logNote(*report));
    }
}

// What an interruption is to name: the working folder the export made (two
// slots, so that a handler never reads one half written), the log, and the
// folder of a model's embedded textures.
#ifndef _WIN32
constexpr size_t kNameRoom = PATH_MAX + 1;
char workFolderSlots[2][kNameRoom];
volatile std::sig_atomic_t workFolderSlot = -1;
char logName[kNameRoom];
char texturesName[kNameRoom];
volatile std::sig_atomic_t texturesNamed = 0;

void keepName(char* into, const std::string& name) {
    const size_t n = std::min(name.size(), kNameRoom - 1);
    std::memcpy(into, name.data(), n);
    into[n] = 0;
}

extern "C" void noteWorkFolder(void* context, const char16_t* folder) {
    const std::string name = ToUtf8(folder ? folder : u"");
    static_cast<ExportFacts*>(context)->workingFolder = name;
    const int slot = workFolderSlot == 0 ? 1 : 0;
    keepName(workFolderSlots[slot], name);
    workFolderSlot = slot;
}

ProgressLine* progressLine = nullptr;

extern "C" void noteProgress(void*, const char* step, long long done, long long total) {
    if (progressLine) progressLine->show(step ? step : "", done, total);
}

// Only what a signal handler may call: the line is put together by hand.
void appendText(char* line, size_t& at, size_t room, const char* text) {
    while (*text && at + 1 < room) line[at++] = *text++;
    line[at] = 0;
}

// The one line an interruption leaves: what of the export stays.
void tellInterruption() {
    char line[3 * kNameRoom + 200];
    size_t at = 0;
    appendText(line, at, sizeof line,
               ProgressLine::shown ? "\r\x1b[Kqvxhost: interrupted; " : "qvxhost: interrupted; ");
    const int slot = workFolderSlot;
    const char* folder = slot >= 0 ? workFolderSlots[slot] : "";
    const bool folderStays = *folder && ::access(folder, F_OK) == 0;
    const bool logStays = slot >= 0 && *logName && ::access(logName, F_OK) == 0;
    const bool texturesStay = texturesNamed && ::access(texturesName, F_OK) == 0;
    if (folderStays) {
        appendText(line, at, sizeof line, "the working folder ");
        appendText(line, at, sizeof line, folder);
        appendText(line, at, sizeof line, " stays with the data exported so far");
    } else if (logStays || texturesStay) {
        appendText(line, at, sizeof line, "no working folder was left");
    } else {
        appendText(line, at, sizeof line, "nothing was left");
    }
    if (texturesStay) {
        appendText(line, at, sizeof line, "; the model's embedded textures stay in ");
        appendText(line, at, sizeof line, texturesName);
    }
    if (logStays) {
        appendText(line, at, sizeof line, " (log: ");
        appendText(line, at, sizeof line, logName);
        appendText(line, at, sizeof line, ")");
    }
    appendText(line, at, sizeof line, "\n");
    (void)!::write(2, line, at);
}
#endif

// An interruption reaches the outside program the export is waiting for, as
// a console's would, so that it can clean up after itself; then the program
// says what stays and ends as the signal says. The working folder and its
// data stay.
#ifndef _WIN32
extern "C" void passInterruptionOn(int signalNumber) {
    // The program leads a process group of its own: the signal reaches
    // whatever it started too. What is still in the group once the program
    // has ended, or two seconds on (as at a time limit), is made to end: a
    // script's background job ignores SIGINT.
    if (int child = RunningProgramId(); child > 0) {
        ::kill(-child, signalNumber);
        for (int waited = 0; waited < 200; ++waited) {
            siginfo_t info{};
            if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child)
                break;
            const struct timespec moment = {0, 10 * 1000 * 1000};
            ::nanosleep(&moment, nullptr);
        }
        ::kill(-child, SIGKILL);
    }
    tellInterruption();
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}
#endif

#ifndef _WIN32
// Removes what interrupted exports left beside the output and says so.
int cleanWorkingFolders(const std::string& outputArgument) {
    const std::vector<std::string> stale = staleWorkingFolders(absolute(outputArgument));
    int status = kExitSuccess;
    size_t removed = 0;
    for (const std::string& folder : stale) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (ec) {
            std::fprintf(stderr, "qvxhost: cannot remove %s: %s\n", folder.c_str(), ec.message().c_str());
            status = kExitFailure;
            continue;
        }
        std::fprintf(stderr, "qvxhost: removed %s (left by an interrupted export)\n", folder.c_str());
        ++removed;
    }
    if (stale.empty())
        std::fprintf(stderr, "qvxhost: no working folders left by interrupted exports beside %s\n",
                     outputArgument.c_str());
    else
        std::fprintf(stderr,
                     "qvxhost: removed %zu of %zu working folders left by interrupted exports beside %s\n",
                     removed, stale.size(), outputArgument.c_str());
    return status;
}

// A warning the model reader met, in the form the exporter reports its own.
ReportedWarning readerWarning(const std::string& text) {
    const std::string texture = "the texture ", outside = " lies outside the model's folder";
    const size_t at = text.find(outside);
    if (text.rfind(texture, 0) == 0 && at != std::string::npos)
        return {"texture-outside-model-folder", text.substr(texture.size(), at - texture.size()), text};
    return {"model-reader", "", text};
}
#endif

std::string moduleVersion(const std::string& file) {
    std::u16string name = FromUtf8(file);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(name.c_str(), &handle);
    if (size == 0) return {};
    std::vector<unsigned char> block(size);
    void* value = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(name.c_str(), handle, size, block.data()) ||
        !VerQueryValueW(block.data(), u"\\", &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO))
        return {};
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    return std::to_string(HIWORD(info->dwProductVersionMS)) + "." +
           std::to_string(LOWORD(info->dwProductVersionMS)) + "." +
           std::to_string(HIWORD(info->dwProductVersionLS)) + "." +
           std::to_string(LOWORD(info->dwProductVersionLS));
}

// The one export of the run; facts gathers what the report tells.
int exportScene(const Options& options, ExportFacts& facts) {
    using Clock = std::chrono::steady_clock;
    const std::string pluginFile =
        options.plugin.empty() ? programFolder() + kSeparator + "qvx.dle" : absolute(options.plugin);
    if (std::string problem = inputProblem(pluginFile, false); !problem.empty()) return failure(problem);

#ifndef _WIN32
    if (!options.appDir.empty()) {
        // Absolute, so that the archiver found there still runs from inside
        // the working folder.
        std::string dir = absolute(options.appDir);
        while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
        SetHostExecutablePath(FromUtf8(dir + "/qvxhost"));
    }
    if (!options.registry.empty()) {
        if (std::string problem = inputProblem(options.registry, false); !problem.empty())
            return failure(problem);
        std::u16string error;
        if (!LoadRegistryFile(FromUtf8(options.registry), &error)) return failure(ToUtf8(error));
    }
#endif

    const std::string& sceneName = options.files[0];
    const std::u16string sceneFile = FromUtf8(sceneName);
    const std::string outputName = absolute(options.files[1]);
    if (sameFile(sceneName, outputName) || absolute(sceneName) == outputName)
        return usageError("the output " + options.files[1] + " is the scene file itself");
    // An output folder is the user's to make: a mistyped one is refused
    // rather than created, as copying programs do.
    if (const size_t cut = outputName.find_last_of(kSeparators); cut != std::string::npos && cut > 0) {
        const std::string folder = outputName.substr(0, cut);
        // Other reasons it cannot be looked at (a loop of links, no right to
        // look) are the export's to name, with the system's words.
        std::error_code ec;
#ifdef _WIN32
        // The narrow form of a path is the code page's there, not UTF-8.
        const std::filesystem::path folderPath(FromUtf8(folder));
#else
        const std::filesystem::path folderPath(folder);
#endif
        const std::filesystem::file_status status = std::filesystem::status(folderPath, ec);
        const bool missing = ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
        if ((!ec || missing) && !std::filesystem::is_directory(status)) {
            say("the output folder " + folder +
                (std::filesystem::exists(status) ? " is not a folder" : " does not exist"));
            return kExitUsage;
        }
    }
    const std::string extension = lowerExtension(sceneName);
    const bool model = isModelFileName(sceneFile);
#ifdef _WIN32
    if (model) return failure("cannot read " + sceneName + ": model files are read by the Linux build only");
#endif
    if (!model && extension != ".json")
        return failure("cannot read " + sceneName + ": unsupported file type" +
                       (extension.empty() ? std::string(" (no extension)") : " \"" + extension + "\"") +
                       "; supported: " + kSupportedTypes);
    if (std::string problem = inputProblem(sceneName, !model); !problem.empty()) return failure(problem);

#ifndef _WIN32
    // Progress only for a terminal: a pipe or a file keeps its one line.
    ProgressLine line(2, !options.quiet && ::isatty(2));
    progressLine = &line;
    struct Forget {
        ~Forget() { progressLine = nullptr; }
    } forget;
    keepName(logName, outputName + ".log");
#endif
    std::u16string sceneError;
#ifndef _WIN32
    // Images embedded in a model go into a fresh folder of this run's own,
    // never into one that another export onto the same output could share.
    std::optional<EmbeddedImageFolder> embedded;
    if (model) {
        embedded.emplace(outputName);
        if (!embedded->folder().empty()) {
            keepName(texturesName, embedded->folder());
            texturesNamed = 1;
        }
    }
#endif
    std::vector<std::string> readerWarnings =
        model && extension == ".obj" ? missingMaterialLibraries(sceneName) : std::vector<std::string>{};
    std::vector<ReportedWarning> hostWarnings;
    for (const std::string& lineText : readerWarnings) {
        // "Warning: the material library NAME of model file MODEL does not exist; ..."
        const std::string lead = "Warning: the material library ", of = " of model file ";
        const std::string name = lineText.substr(lead.size(), lineText.find(of) - lead.size());
        hostWarnings.push_back({"material-library-missing", name, "material library " + name + " not found"});
    }
    std::unique_ptr<Scene> scene;
    std::string nothingExportable;
    const auto readStart = Clock::now();
#ifdef _WIN32
    scene = readSceneFile(sceneFile, &sceneError);
#else
    if (model) {
        ModelReadOptions read;
        read.embeddedTextureFolder = FromUtf8(embedded->folder());
        read.embeddedFolderProblem = embedded->problem();
        read.texturesAnywhere = options.texturesAnywhere;
        std::vector<std::string> textureWarnings;
        read.warnings = &textureWarnings;
        read.nothingExportable = &nothingExportable;
        std::vector<std::string> textureNotes;
        read.notes = &textureNotes;
        if (line.enabled())
            read.progress = [&line](const char* stage, long long done, long long total) {
                line.show(std::string("reading the model: ") + stage, done, total,
                          std::strcmp(stage, "receiving") == 0 ? ProgressLine::Unit::Bytes
                                                               : ProgressLine::Unit::Count);
            };
        scene = readModelFile(sceneFile, read, &sceneError);
        for (const std::string& warning : textureWarnings) {
            readerWarnings.push_back("Warning: model file " + sceneName + ": " + warning + ".");
            hostWarnings.push_back(readerWarning(warning));
        }
        for (const std::string& note : textureNotes)
            readerWarnings.push_back("Model file " + sceneName + ": " + note + ".");
        if (!nothingExportable.empty())
            readerWarnings.push_back("Model file " + sceneName +
                                     " holds nothing exportable: " + nothingExportable + ".");
    } else {
        line.show("reading the scene", 0, 0);
        scene = readSceneFile(sceneFile, &sceneError);
    }
#endif
    facts.steps.emplace_back(model ? "reading the model" : "reading the scene",
                             std::chrono::duration<double>(Clock::now() - readStart).count());
    if (!scene) return failure(ToUtf8(sceneError));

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

    // Only this project's exporter takes the hooks: progress, the working
    // folder for an interruption, --strict and the reader's warnings.
    auto setHooks = reinterpret_cast<QvxSetHostHooksFn>(moduleSymbol(module->handle, "QvxSetHostHooks"));
    if (options.strict && !setHooks)
        return failure(pluginFile + ": its exporter cannot refuse warnings (--strict)");
    std::vector<std::u16string> warningTexts;
    for (const ReportedWarning& w : hostWarnings) {
        warningTexts.push_back(FromUtf8(w.file));
        warningTexts.push_back(FromUtf8(w.summary));
    }
    std::vector<QvxWarning> earlier;
    for (size_t i = 0; i < hostWarnings.size(); ++i)
        earlier.push_back(
            {hostWarnings[i].kind.c_str(), warningTexts[2 * i].c_str(), warningTexts[2 * i + 1].c_str()});
    QvxHostHooks hooks{};
    hooks.context = &facts;
#ifndef _WIN32
    hooks.progress = noteProgress;
    hooks.workFolder = noteWorkFolder;
#endif
    hooks.strict = options.strict ? 1 : 0;
    hooks.warningCount = int(earlier.size());
    hooks.warnings = earlier.data();
    if (setHooks) setHooks(&hooks);

#ifdef _WIN32
    // The dialogs are the system's windows, answered by whoever uses them.
    const bool suppressPrompts = options.noPrompt;
#else
    // Prompts need someone to answer them: without a terminal (or a front
    // end on it) they are suppressed rather than answered with Cancel; a
    // program in the background of its terminal cannot read it either.
    bool suppressPrompts = options.noPrompt || !::isatty(0) || !::isatty(2) || ::tcgetpgrp(0) != ::getpgrp();
    std::unique_ptr<WindowFrontEnd> frontEnd;
    if (!suppressPrompts) {
        TerminalOptions terminal;
        terminal.drawProgress = false;  // the progress line above covers every step
        terminal.showMessageBoxes = !options.quiet;
        frontEnd = makeTerminalFrontEnd(0, 2, terminal);
        if (frontEnd) SetWindowFrontEnd(frontEnd.get());
        else suppressPrompts = true;
    }
#endif

    Interface ip(*scene);
    ExpInterface ei;
    SetCOREInterface(&ip);
    const std::u16string output = FromUtf8(outputName);
    int result = IMPEXP_FAIL;
    std::string thrown;
    try {
        result = module->exporter->DoExport(output.c_str(), &ei, &ip, suppressPrompts ? TRUE : FALSE, 0);
    } catch (const std::exception& e) {
        thrown = e.what();
    } catch (...) {
        thrown = "an unknown error";
    }
    if (module->desc->ClassID() == QVX_EXPORTER_CLASS_ID) {
        int QVXExportPlugin::*flag = &QVXExportPlugin::singleObject;
        facts.mode =
            static_cast<QVXExportPlugin*>(module->created)->*flag ? "single-object" : "separate-objects";
    }
    delete module->exporter;
    if (setHooks) setHooks(nullptr);
    SetCOREInterface(nullptr);
    // The scene is let go of with the process, which ends after this
    // export: freeing a scene of 10,000 objects piece by piece took some
    // 20 ms after every byte had been written. Held here, it stays reachable to the end, so
    // that a leak checker counts it as memory in use, not lost.
    sceneKeptToExit = scene.release();
#ifndef _WIN32
    if (frontEnd) SetWindowFrontEnd(nullptr);
    line.clear();
    progressLine = nullptr;
#endif

    if (!thrown.empty()) return failure("the export failed: " + thrown);
    // Only this project's exporter tells more than its result.
    auto lastExport = reinterpret_cast<QvxLastExportFn>(moduleSymbol(module->handle, "QvxLastExport"));
    const QvxExportReport* report = lastExport ? lastExport() : nullptr;
#ifndef _WIN32
    if (report && report->log) {
        const std::string note = staleFoldersNote(staleWorkingFolders(outputName), options.files[1]);
        if (!note.empty()) readerWarnings.push_back(note);
    }
#endif
    if (report && report->log) appendToLog(report->log, readerWarnings);
    return tellOutcome(report, result, sceneName, outputName, nothingExportable, facts);
}

int hostMain(int argc, char** argv) {
    Options options;
    if (int status = parseArguments(argc, argv, options); status >= 0) return status;
#ifndef _WIN32
    if (options.clean) return cleanWorkingFolders(options.files[0]);
#endif

#ifndef _WIN32
    // A file-size limit makes a write fail, as a full disk does; the export
    // then reports the failure instead of the program being killed. (On
    // Windows the outside programs share the console, and an interruption
    // reaches them from it.)
    ::signal(SIGXFSZ, SIG_IGN);
    if (options.outputFolder) {
        BatchSettings batch;
        batch.folder = *options.outputFolder;
        batch.inputs = options.files;
        batch.jobs = options.jobs;
        batch.report = options.report;
        batch.progress = !options.quiet && ::isatty(2);
        batch.program = "/proc/self/exe";
        // What every export of the batch is given.
        if (options.singleObject)
            batch.options.push_back(*options.singleObject ? "--single-object" : "--separate-objects");
        if (!options.plugin.empty()) batch.options.push_back("--plugin=" + absolute(options.plugin));
        if (!options.appDir.empty()) batch.options.push_back("--app-dir=" + absolute(options.appDir));
        if (!options.registry.empty()) batch.options.push_back("--registry=" + absolute(options.registry));
        if (options.texturesAnywhere) batch.options.push_back("--textures-anywhere");
        if (options.strict) batch.options.push_back("--strict");
        return runBatch(batch);
    }
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        if (::signal(signalNumber, passInterruptionOn) == SIG_IGN) ::signal(signalNumber, SIG_IGN);
#endif

    if (options.version) {
        const std::string pluginFile =
            options.plugin.empty() ? programFolder() + kSeparator + "qvx.dle" : absolute(options.plugin);
        if (std::string problem = inputProblem(pluginFile, false); !problem.empty()) return failure(problem);
        std::string loadError;
        std::optional<Module> module = loadExporter(pluginFile, loadError);
        if (!module) return failure(loadError);
        auto description = reinterpret_cast<LibDescriptionFn>(moduleSymbol(module->handle, "LibDescription"));
        const std::string version = moduleVersion(pluginFile);
        std::printf("%s %s (%s)\n", ToUtf8(description()).c_str(),
                    version.empty() ? "(no version)" : version.c_str(), pluginFile.c_str());
        delete module->exporter;
        return kExitSuccess;
    }

    ExportFacts facts;
    facts.input = options.files[0];
    const auto started = std::chrono::steady_clock::now();
    int status = exportScene(options, facts);
    if (!options.report) return status;
    facts.status = status;
    facts.message = lastLine;
    if (facts.outcome.empty()) facts.outcome = status == kExitUsage ? "refused" : "failed";
    if (facts.outcome != "written") facts.output.clear();
    facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (std::string problem = writeReport(*options.report, reportJson(facts)); !problem.empty()) {
        say("cannot write the report " + *options.report + ": " + problem);
        if (status == kExitSuccess) status = kExitFailure;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // The arguments as the system keeps them, in UTF-16, made UTF-8 as on
    // Linux; the narrow ones are in the process's code page.
    int wideCount = 0;
    wchar_t** wideArgs = CommandLineToArgvW(GetCommandLineW(), &wideCount);
    std::vector<std::string> utf8Args;
    for (int i = 0; wideArgs && i < wideCount; ++i)
        utf8Args.push_back(ToUtf8(platform::win32::units(wideArgs[i])));
    if (wideArgs) LocalFree(wideArgs);
    std::vector<char*> utf8Argv;
    for (auto& a : utf8Args) utf8Argv.push_back(a.data());
    utf8Argv.push_back(nullptr);
    if (!utf8Args.empty()) {
        argc = int(utf8Args.size());
        argv = utf8Argv.data();
    }
#endif
    // Nothing may end the program without its one line on standard error.
    try {
        return hostMain(argc, argv);
    } catch (const std::exception& e) {
        return failure(std::string("unexpected error: ") + e.what());
    } catch (...) {
        return failure("unexpected error");
    }
}
