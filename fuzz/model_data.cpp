// The boundary where the importer's model reaches the host program: any
// bytes as what the importer's process hands back (which a crashed or
// misled importer may cut short or garble), checked by decodeModel, and
// every model it accepts built into a host scene, embedded images written,
// texture names resolved against a model folder of this process's own.
#include "fuzz/fuzz_folder.h"
#include "qvxhost/model_data.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Place {
    Place() {
        fs::create_directories(folder / "model" / "sub");
        std::error_code ec;
        fs::create_symlink("/etc/hostname", folder / "model" / "link.png", ec);
    }
    fuzzing::FuzzFolder own{"model"};
    const fs::path& folder = own.path();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Place here;
    ModelData model;
    std::string error;
    if (!decodeModel(std::string_view(reinterpret_cast<const char*>(data), size), &model, &error)) return 0;
    std::vector<std::string> warnings, notes;
    TexturePolicy policy;
    policy.modelFolder = here.folder / "model";
    policy.embeddedFolder = here.folder / "embedded";
    policy.stem = "model";
    policy.warnings = &warnings;
    policy.notes = &notes;
    try {
        buildModelScene(model, policy);
    } catch (const std::runtime_error&) {
        // an embedded image that cannot be written: the reader's own error
    }
    std::error_code ec;
    fs::remove_all(policy.embeddedFolder, ec);
    return 0;
}
