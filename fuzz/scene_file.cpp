// The host program's scene reader on any bytes as a scene file (its fast
// parser checked against the reference parser: the same document or the same
// refusal, word for word), and the
// whole export of every scene it accepts, in single-object and
// separate-objects mode, into a folder of this process's own. The exporter
// finds neither archiver nor converter (none lies beside this program or the
// host folder given), so no outside program runs: the files stay in data/.
#include "fuzz/fuzz_folder.h"
#include "qvxhost/scene_document.h"
#include "qvxhost/scene_reader.h"
#include "plugin/plugin.h"
#include "platform/winapi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

struct Place {
    Place() {
        fs::create_directories(folder / "host");
        fs::create_directories(folder / "out");
        // The exporter's module is this program; the host's folder is empty.
        registerModuleResources(RegisterModule(reinterpret_cast<const void*>(&LLVMFuzzerTestOneInput)));
        SetHostExecutablePath(u16(folder / "host" / "qvxhost"));
        SetClockForTesting(1387361730);
        std::u16string error;
        LoadRegistryFile(u"", &error);
    }
    static std::u16string u16(const fs::path& p) {
        std::string s = p.string();
        return std::u16string(s.begin(), s.end());
    }
    fuzzing::FuzzFolder own{"scene"};
    const fs::path& folder = own.path();
};

Place& place() {
    static Place p;
    return p;
}

// What a parser made of the bytes: the document, or the refusal.
std::string parsed(std::string_view bytes, scenedoc::Parser parser) {
    scenedoc::Document doc;
    std::string where, place, message;
    if (doc.parse(bytes, parser, &where, &place, &message))
        return "document " + scenedoc::canonicalText(doc.root());
    return "refused " + where + "|" + place + "|" + message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (parsed(bytes, scenedoc::Parser::Fast) != parsed(bytes, scenedoc::Parser::Reference)) std::abort();

    Place& here = place();
    const fs::path sceneFile = here.folder / "scene.json";
    std::FILE* out = std::fopen(sceneFile.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    std::u16string error;
    std::unique_ptr<Scene> scene = readSceneFile(Place::u16(sceneFile), &error);
    if (!scene) return 0;
    for (int single : {1, 0}) {
        Interface ip(*scene);
        SetCOREInterface(&ip);
        QVXExportPlugin plugin;
        plugin.singleObject = single;
        const std::u16string output = Place::u16(here.folder / "out" / "scene.qvx");
        plugin.DoExport(output.c_str(), nullptr, &ip, TRUE, 0);
        SetCOREInterface(nullptr);
        std::error_code ec;
        fs::remove_all(here.folder / "out", ec);
        fs::create_directories(here.folder / "out", ec);
    }
    return 0;
}
