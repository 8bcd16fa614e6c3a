// One export from start to end.
#include "export/exporter.h"

#include "content/content.h"
#include "content/node_export.h"
#include "export/progress.h"
#include "geometry/file_names.h"
#include "host/bitmap.h"
#include "package/conversion.h"
#include "package/packaging.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"
#include "platform/winuser.h"
#include "scene/instancing.h"
#include "scene/node_naming.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr const MCHAR* kCaption = u"Quorvix Exporter";
constexpr unsigned int kTextEncoding = 0x2000FDE9;  // UTF-8 with the writer's no-BOM flag

bool fileExists(const MCHAR* path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool winZipRegistered() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\classes\\WinZip", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

Exporter::Exporter()
    : geometryTable(std::make_unique<GeometryTable>()),
      nodeNames(std::make_unique<NodeNameTable>()),
      fileNames(std::make_unique<FileNameTable>()),
      comResult(CoInitialize(nullptr)) {}

Exporter::~Exporter() {
    // Every reference into the document goes before the component it lives in.
    singleTemplateElem = XmlNode();
    templatesElem = XmlNode();
    geometriesElem = XmlNode();
    texturesElem = XmlNode();
    designElem = XmlNode();
    libraryElem = XmlNode();
    projectElem = XmlNode();
    doc.reset();
    if (comResult >= 0) CoUninitialize();
    fileNames.reset();
    nodeNames.reset();
    geometryTable.reset();
}

void Exporter::logLine(const MCHAR* text) {
    if (logOpen) log.Printf(u"%s\n", text);
}

int Exporter::run(const MCHAR* output, Interface& host, QVXExportPlugin& plugin, BOOL suppressPrompts) {
    // Settings.
    ip = &host;
    outputPath = output;
    time = host.GetAnimRange().Start();
    singleObject = plugin.singleObject ? 1 : 0;
    nextId = 1;
    zUp = 1;
    textureNames.ZeroCount();
    libraryNames.ZeroCount();

    // The archiver beside the host program, or one registered; the
    // converter beside this module.
    hasPacker = fileExists(pathBesideModule(nullptr, u"maxzip.exe")) || winZipRegistered() ? 1 : 0;
    hasConverter = fileExists(pathBesideModule(hInstance, u"texsmith.exe")) ? 1 : 0;
    needsConversion = 0;

    // The working folder beside the output.
    WStr folder, name, extension;
    BMMSplitFilename(outputPath, &folder, &name, &extension);
    baseName = name;
    workFolder = folder;
    BMMAppendSlash(workFolder);
    WStr subFolder;
    if (hasPacker) {
        subFolder.printf(u"_qvx%d_/", static_cast<int>(static_cast<std::uint32_t>(_time64(nullptr))));
        packageFiles.ZeroCount();
    } else {
        subFolder = u"data/";
    }
    workFolder += subFolder;
    CreateDirectoryW(workFolder, nullptr);

    WStr logFileName = WStr(outputPath) + WStr(u".log");

    // The document.
    if (comResult < 0) return 1;
    doc = std::make_unique<XmlDocument>();

    // The document's frame, the scaling factor, the log.
    createContentSkeleton(*this);
    int unitType = 5;
    float unitMultiplier = 1.0f;
    GetMasterUnitInfo(&unitType, &unitMultiplier);
    unitScale(unitType, unitFactor);
    // One system unit is multiplier units of its type (1 unit = 2.5 cm), so
    // every position and vertex takes both; the "scaling" attribute keeps the
    // whole-number form of the type's own factor that it always had.
    scale = float(double(unitFactor) * double(unitMultiplier));
    logOpen = log.Open(logFileName, false, kTextEncoding, 1) ? 1 : 0;

    // Wait cursor.
    HCURSOR waitCursor = LoadCursorW(nullptr, IDC_WAIT);
    HCURSOR arrowCursor = LoadCursorW(nullptr, IDC_ARROW);
    SetCursor(waitCursor);

    // Header and the two passes over the whole tree.
    writeProjectHeader(*this);
    INode* root = host.GetRootNode();
    nameNodes(*this, root);
    collectInstances(*this, root);

    WStr message;
    message.printf(u"Scaling factor: %g", double(scale));
    logLine(message);
    message.printf(u"Export as single object: %s", singleObject ? u"yes" : u"no");
    logLine(message);

    // The walk, under one guard: what was exported before an error stays.
    if (showProgress) createProgressWindow(*this, root);
    try {
        exportNodeTree(*this, root);
    } catch (const std::exception& error) {
        logLine(u"An error occured during conversion. Details:");
        logLine(WStr::FromUTF8(error.what()));
    } catch (...) {
        logLine(u"An unknown error occured during conversion.");
    }

    SetCursor(arrowCursor);
    destroyProgressWindow();

    WStr summary;
    if (exportedCount == 0) {
        // Nothing exported: the output is not touched.
        summary = u"No valid objects have been found to export.";
        if (logOpen) {
            logLine(summary);
            summary.printf(u"No valid objects have been found to export.\r\n\r\nLog file written to: %s",
                           logFileName.data());
            log.Close();
            logOpen = 0;
        }
        cleanUpWorkFolder(*this);
        doc.reset();
        if (!suppressPrompts) MessageBoxW(host.GetMAXHWnd(), summary, kCaption, MB_OK);
        return 1;
    }

    // Something exported.
    if (needsConversion) convertTextures(*this, hInstance, u"texsmith.exe", workFolder);
    bool saved = true;
    WStr savedTo;
    if (!hasPacker) {
        savedTo = outputPath;
        saved = saveDocument(outputPath, *doc);
    } else {
        DeleteFileW(outputPath);
        savedTo = workFolder + WStr(u"content.xml");
        saved = saveDocument(savedTo, *doc);
        if (saved) {
            packageFiles.AddName(savedTo);
            if (packageWorkFolder(*this, outputPath)) {
                cleanUpWorkFolder(*this);
            } else {
                MoveFileW(savedTo, outputPath);
                message.printf(u"Packaging failed. Unpackaged data files can be found in folder: %s",
                               workFolder.data());
                logLine(message);
            }
        }
    }
    // A description that could not be written at all must not pass for a
    // finished export; the data files stay where they are.
    if (!saved) {
        message.printf(u"Error: the content description could not be written to %s", savedTo.data());
        logLine(message);
    }
    const bool logWritten = logOpen != 0;
    if (logOpen) {
        logLine(u"The following objects can be imported as library object:");
        for (int i = 0; i < libraryNames.Count(); ++i) logLine(libraryNames[i]);
        log.Close();
        logOpen = 0;
    }
    doc.reset();
    const MCHAR* outcome =
        saved ? u"Done" : u"Export failed: the content description could not be written";
    if (logWritten)
        summary.printf(u"%s.\r\n\r\nLog file written to: %s", outcome, logFileName.data());
    else
        summary = outcome;
    // The caption of this box is the summary itself.
    if (!suppressPrompts) MessageBoxW(host.GetMAXHWnd(), summary, summary, MB_OK);
    return 1;
}

const MCHAR* pathBesideModule(HMODULE module, const MCHAR* fileName) {
    static WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n >= MAX_PATH) n = 0;  // a truncated name is no folder to look in
    path[n] = 0;
    int cut = 0;
    for (DWORD i = 0; i < n; ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = int(i) + 1;
    path[cut] = 0;
    std::u16string_view name(fileName ? fileName : u"");
    if (size_t(cut) + name.size() + 1 > MAX_PATH) {
        // Does not fit: a name that names nothing, so the file is never found.
        path[0] = 0;
        return path;
    }
    std::copy(name.begin(), name.end(), path + cut);
    path[size_t(cut) + name.size()] = 0;
    return path;
}

int countNodes(INode* node) {
    if (!node) return 0;
    int count = 1;
    for (int i = 0; i < node->NumberOfChildren(); ++i) count += countNodes(node->GetChildNode(i));
    return count;
}

bool pluginVersionText(HMODULE module, WStr& text) {
    WCHAR file[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, file, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &handle);
    if (size == 0) return false;
    std::vector<unsigned char> block(size);
    if (!GetFileVersionInfoW(file, handle, size, block.data())) return false;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), u"\\", &value, &length) || !value ||
        length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    text.printf(u"%d.%d.%d.%d", int(HIWORD(info->dwProductVersionMS)),
                int(LOWORD(info->dwProductVersionMS)), int(HIWORD(info->dwProductVersionLS)),
                int(LOWORD(info->dwProductVersionLS)));
    return true;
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
