// The converter is run directly, with its two wildcards as plain arguments,
// in the working folder as the child's own current directory: no command
// interpreter ever sees a path, and the host's current directory stays put.
#include "package/conversion.h"

#include "export/exporter.h"
#include "host/bitmap.h"
#include "platform/winapi.h"

#include <string>
#include <vector>

namespace {

bool toolPresent(const WStr& path) {
    if (path.isNull()) return false;  // its path did not fit
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(path, &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

bool endsWith(const std::u16string& text, std::u16string_view tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A PNG the converter owes us: texture collection lists it right after the
// TGA copy it is to be made from.
bool isPromisedPng(const NameTab& files, const std::u16string& name) {
    if (!endsWith(name, u".png")) return false;
    const std::u16string stem = name.substr(0, name.size() - 4);
    return files.FindName((stem + u".tga").c_str()) >= 0 || files.FindName((stem + u".TGA").c_str()) >= 0;
}

}  // namespace

void convertTextures(Exporter& e, HINSTANCE module, const MCHAR* toolName, const MCHAR* workFolder) {
    const WStr tool = pathBesideModule(module, toolName);
    if (!toolPresent(tool)) return;

    _flushall();
    std::u16string error;
    const int status = RunProgram(tool.str(), {u"*.tga", u"*.png"}, workFolder ? workFolder : u"", &error);
    WStr message;
    if (status == -1) {
        message.printf(u"Texture conversion failed: %s could not be run (%s)", tool.data(), error.c_str());
        e.logLine(message);
    } else if (status != 0) {
        message.printf(u"Texture conversion failed: %s ended with exit status %d", tool.data(), status);
        e.logLine(message);
    }

    // Materials and the content description already name these files, so a
    // missing one must be visible in the log rather than only in the package.
    for (int i = 0; i < e.packageFiles.Count(); ++i) {
        const std::u16string name = e.packageFiles[i];
        if (isPromisedPng(e.packageFiles, name) && !BMMIsFile(name.c_str())) {
            message.printf(u"Texture conversion did not produce %s", name.c_str());
            e.logLine(message);
        }
    }
}
