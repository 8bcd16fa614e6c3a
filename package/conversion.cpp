// The converter is run directly, with its two wildcards as plain arguments,
// in the working folder as the child's own current directory: no command
// interpreter ever sees a path, and the host's current directory stays put.
#include "package/conversion.h"

#include "host/bitmap.h"
#include "package/export_log.h"
#include "package/outside_tools.h"
#include "package/textures.h"
#include "package/work_folder.h"
#include "package/xml.h"
#include "platform/file_entry.h"
#include "platform/unicode.h"
#include "platform/winapi.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBaseSeconds = 10;
constexpr unsigned long long kBytesPerSecond = 1024 * 1024;

bool endsWith(const std::u16string& text, std::u16string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::u16string baseOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The TGA copy a PNG is to be made from: texture collection lists it right
// before the PNG it promises. Empty when the file is no promised PNG.
std::u16string sourceOfPromisedPng(const NameTab& files, const std::u16string& name) {
    if (!endsWith(name, u".png")) return {};
    const std::u16string stem = name.substr(0, name.size() - 4);
    for (const char16_t* ext : kConvertedExtensions)
        if (files.FindName((stem + ext).c_str()) >= 0) return stem + ext;
    return {};
}

// The materials already name the PNG: each line whose last word is that name
// gets the TGA's name instead, so the material names a file of the package.
bool renameInMaterialFile(const std::u16string& mtlPath, const std::u16string& from,
                          const std::u16string& to) {
    const std::string path = platform::toUtf8(mtlPath);
    std::string text;
    {
        HANDLE file =
            CreateFileW(mtlPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        char buffer[64 * 1024];
        DWORD n = 0;
        while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
        CloseHandle(file);
    }
    // A name as a line's last word: after a space.
    const auto lastWord = [](const std::u16string& name) {
        std::string word(1, ' ');
        word += platform::toUtf8(name);
        return word;
    };
    const std::string before = lastWord(from), after = lastWord(to);
    std::string changed;
    bool any = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.size() >= before.size() &&
            line.compare(line.size() - before.size(), before.size(), before) == 0) {
            line.replace(line.size() - before.size(), before.size(), after);
            any = true;
        }
        changed += line;
        if (end == std::string::npos) break;
        changed += '\n';
        start = end + 1;
    }
    if (!any) return true;
    MaxSDK::Util::TextFile::Writer out;
    if (!out.Open(mtlPath.c_str(), false, MaxSDK::Util::TextFile::UTF8_NO_BOM, 1)) return false;
    out.WriteUtf8(changed);
    return out.Close();
}

void renameInDescription(ContentDocument& content, const std::u16string& from, const std::u16string& to) {
    if (!content.doc) return;
    const std::string name = platform::toUtf8(from);
    for (XmlNode texture : content.texturesElem.children("texture")) {
        pugi::xml_attribute file = texture.attribute("file");
        if (file && name == file.value()) setTextAttribute(texture, u"file", to.c_str());
    }
}

}  // namespace

unsigned toolTimeLimit(unsigned long long bytes) {
    const unsigned long long extra = (bytes + kBytesPerSecond - 1) / kBytesPerSecond;
    return extra > 86400 ? 86400 + kBaseSeconds : kBaseSeconds + unsigned(extra);
}

unsigned long long filesSize(const NameTab& files) {
    unsigned long long total = 0;
    for (int i = 0; i < files.Count(); ++i) total += platform::fileEntry(files[i]).size;
    return total;
}

bool convertTextures(PackageOutput out, HINSTANCE module, const MCHAR* toolName, const MCHAR* workFolder) {
    const WStr tool = pathBesideModule(module, toolName);
    return convertTextures(out, BMMIsFile(tool) ? tool : WStr(), workFolder);
}

bool convertTextures(PackageOutput out, const WStr& tool, const MCHAR* workFolder) {
    if (tool.isNull()) return true;
    WorkFolder& work = out.folder;
    ExportLog& log = out.log;

    // The converter reads the TGA files collected for it: those listed for
    // the package before the PNG they promise, and (without a packer, when
    // nothing is listed) those copied for conversion.
    NameTab sources;
    for (int i = 0; i < work.packageFiles.Count(); ++i) {
        std::u16string source = sourceOfPromisedPng(work.packageFiles, work.packageFiles[i]);
        if (!source.empty()) sources.AddName(source.c_str());
    }
    for (int i = 0; i < work.convertedCopies.Count(); ++i)
        if (sources.FindName(work.convertedCopies[i]) < 0) sources.AddName(work.convertedCopies[i]);
    const unsigned limit = toolTimeLimit(filesSize(sources));

    _flushall();
    std::u16string error;
    std::string said;
    const std::vector<std::u16string> arguments = {u"*.tga", u"*.png"};
    const auto started = std::chrono::steady_clock::now();
    const int status = RunProgram(tool.str(), arguments, workFolder ? workFolder : u"", &error, limit, &said);
    log.programsRun.push_back(
        ProgramRun{tool.str(), arguments, status, error,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
    WStr message;
    if (status == -1) {
        message.printf(u"Texture conversion failed: %s could not be run (%s)", tool.data(), error.c_str());
        log.logLine(message);
    } else if (status != 0) {
        message.printf(u"Texture conversion failed: %s ended with exit status %d", tool.data(), status);
        log.logLine(message);
    }
    for (const std::u16string& line : log.toolMessages(said)) log.logLine(line.c_str());
    if (status == -1 && error.rfind(u"did not end within", 0) == 0) return false;

    // Materials and the content description already name these files, so a
    // missing one must be visible in the log; its TGA then goes in its place.
    std::vector<std::pair<std::u16string, std::u16string>> replaced;
    for (int i = 0; i < sources.Count(); ++i) {
        const std::u16string source = sources[i];
        const std::u16string png = source.substr(0, source.size() - 4) + u".png";
        if (BMMIsFile(png.c_str())) continue;
        message.printf(u"Texture conversion did not produce %s", png.c_str());
        const std::u16string name = source.substr(source.find_last_of(u"/\\") + 1);
        log.warn(
            ExportWarning{"texture-not-converted", source, u"texture " + name + u" was not converted to PNG"},
            message);
        replaced.emplace_back(png, source);
    }
    if (replaced.empty()) return true;

    NameTab kept;
    for (int i = 0; i < work.packageFiles.Count(); ++i) {
        bool missing = false;
        for (const auto& entry : replaced) missing = missing || entry.first == work.packageFiles[i];
        if (!missing) kept.AddName(work.packageFiles[i]);
    }
    work.packageFiles = kept;

    // The material files: those listed, and those beside the geometry files
    // the content description names.
    NameTab materials;
    for (int i = 0; i < work.packageFiles.Count(); ++i)
        if (endsWith(work.packageFiles[i], u".mtl")) materials.AddName(work.packageFiles[i]);
    if (out.document.doc) {
        const std::u16string folder = workFolder ? workFolder : u"";
        for (pugi::xpath_node found : out.document.doc->select_nodes("//*[@file]")) {
            const std::u16string file = platform::fromUtf8(found.node().attribute("file").value());
            if (!endsWith(file, u".obj")) continue;
            const std::u16string mtl = folder + file.substr(0, file.size() - 4) + u".mtl";
            if (materials.FindName(mtl.c_str()) < 0 && BMMIsFile(mtl.c_str())) materials.AddName(mtl.c_str());
        }
    }
    for (const auto& [pngPath, tgaPath] : replaced) {
        const std::u16string png = baseOf(pngPath), tga = baseOf(tgaPath);
        renameInDescription(out.document, png, tga);
        for (int i = 0; i < materials.Count(); ++i)
            if (!renameInMaterialFile(materials[i], png, tga))
                log.noteWriteFailure(materials[i], GetLastError());
    }
    return true;
}
