// The converter is run directly, with its two wildcards as plain arguments,
// in the working folder as the child's own current directory: no command
// interpreter ever sees a path, and the host's current directory stays put.
#include "package/conversion.h"

#include "host/bitmap.h"
#include "base/export_log.h"
#include "package/outside_tools.h"
#include "base/textures.h"
#include "platform/file_entry.h"
#include "platform/winapi.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

constexpr unsigned kBaseSeconds = 10;
constexpr unsigned long long kBytesPerSecond = 1024 * 1024;

// Cuts four characters without looking at them, so the name must end in a three-letter extension:
// "a/b.tga" gives "a/b.png".
std::u16string pngOf(const std::u16string& tga) { return tga.substr(0, tga.size() - 4) + u".png"; }

}  // namespace

// Rounds a started MiB up to a full second: 0 bytes give 10 seconds, 1 byte gives 11 and 2.5 MiB
// give 13. The size-dependent part is capped at a day (86400) before it is narrowed to unsigned,
// so a huge total cannot wrap to a short limit.
unsigned toolTimeLimit(unsigned long long bytes) {
    const unsigned long long extra = (bytes + kBytesPerSecond - 1) / kBytesPerSecond;
    return extra > 86400 ? 86400 + kBaseSeconds : kBaseSeconds + unsigned(extra);
}

unsigned long long filesSize(const NameTab& files) {
    unsigned long long total = 0;
    for (int i = 0; i < files.Count(); ++i) total += platform::fileEntry(files[i]).size;
    return total;
}

void convertTextures(ExportLog& log, HINSTANCE module, const MCHAR* toolName, const MCHAR* workFolder,
                     DecidedTextures& decided) {
    const WStr tool = pathBesideModule(module, toolName);
    // A tool that is not there is passed on as an empty name, which the other overload takes as
    // nothing to do.
    convertTextures(log, BMMIsFile(tool) ? tool : WStr(), workFolder, decided);
}

void convertTextures(ExportLog& log, const WStr& tool, const MCHAR* workFolder, DecidedTextures& decided) {
    // Returning here leaves decided untouched, so converted is not set and no program run is
    // recorded.
    if (tool.isNull() || decided.sources.Count() == 0) return;
    const unsigned limit = toolTimeLimit(filesSize(decided.sources));

    _flushall();
    std::u16string error;
    std::string said;
    const std::vector<std::u16string> arguments = {u"*.tga", u"*.png"};
    const auto started = std::chrono::steady_clock::now();
    const int status = RunProgram(tool.str(), arguments, workFolder ? workFolder : u"", &error, limit, &said);
    log.programsRun.push_back(
        ProgramRun{tool.str(), arguments, status, error,
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()});
    // Set once a run was tried, even if it failed; which textures really have a PNG is told by
    // madePngs.
    decided.converted = true;
    WStr message;
    // A run stopped by the time limit also arrives as -1, and only the error text tells it apart.
    if (status == -1) {
        message.printf(u"Texture conversion failed: %s could not be run (%s)", tool.data(), error.c_str());
        decided.conversionLog.push_back(message.str());
    } else if (status != 0) {
        message.printf(u"Texture conversion failed: %s ended with exit status %d", tool.data(), status);
        decided.conversionLog.push_back(message.str());
    }
    // The tool's own output follows the failure line and is only stored here; reportConversion
    // writes it to the log.
    for (std::u16string& line : log.toolMessages(said)) decided.conversionLog.push_back(std::move(line));
    // Recognized by how the error text begins, so this must change together with RunProgram's
    // wording.
    decided.timedOut = status == -1 && error.rfind(u"did not end within", 0) == 0;

    // Looks at each file whatever the exit status, so PNGs finished before a failure still count.
    for (int i = 0; i < decided.sources.Count(); ++i) {
        const std::u16string png = pngOf(decided.sources[i]);
        if (BMMIsFile(png.c_str())) decided.madePngs.insert(png);
    }
}

bool reportConversion(ExportLog& log, const DecidedTextures& decided,
                      const std::vector<GeometryFiles>& written) {
    const auto promises = [](const GeometryFiles& files) {
        return std::any_of(files.textures.begin(), files.textures.end(),
                           [](const CollectedTexture& texture) { return texture.promised; });
    };
    // Without a promised texture in the written files the conversion does not matter: nothing is
    // logged, and even a timeout gives true.
    if (std::none_of(written.begin(), written.end(), promises)) return true;
    for (const std::u16string& line : decided.conversionLog) log.logLine(line.c_str());
    // The only false result; it comes after the stored lines are logged and before any warning
    // about a single texture.
    if (decided.timedOut) return false;
    // The materials and the content description name the TGA of each of
    // these, which the package holds; the log says why.
    WStr message;
    for (const GeometryFiles& files : written)
        for (const CollectedTexture& texture : files.textures) {
            if (!texture.promised) continue;
            const std::u16string source = texture.copy.str();
            const std::u16string png = pngOf(source);
            // Matches by exact text, so texture.copy must spell the path as decided.sources does.
            if (decided.madePngs.count(png)) continue;
            message.printf(u"Texture conversion did not produce %s", png.c_str());
            // Without a separator find_last_of gives npos, and adding 1 wraps to 0, which keeps
            // the whole name.
            const std::u16string name = source.substr(source.find_last_of(u"/\\") + 1);
            log.warn(ExportWarning{"texture-not-converted", source,
                                   u"texture " + name + u" was not converted to PNG"},
                     message);
        }
    return true;
}
