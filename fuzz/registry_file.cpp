// The registry file (a registry export given with --registry): read, then
// the keys the exporter asks for looked up, on a file of any bytes.
#include "fuzz/fuzz_folder.h"
#include "platform/winapi.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// In a folder of the target's own, which goes with everything in it when
// the target ends.
std::string inputFile() {
    static fuzzing::FuzzFolder own{"registry"};
    static const std::string name = (own.path() / "registry.txt").string();
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file = inputFile();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    std::u16string error;
    std::u16string path(file.begin(), file.end());
    if (LoadRegistryFile(path, &error)) {
        for (const char16_t* key : {u"SOFTWARE\\classes\\WinZip", u"SOFTWARE", u"", u"SOFTWARE\\classes"}) {
            HKEY handle = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &handle) == ERROR_SUCCESS) {
                WCHAR value[260];
                LONG length = sizeof value;
                RegQueryValueW(handle, nullptr, value, &length);
                length = sizeof value;
                RegQueryValueW(handle, u"shell", value, &length);
                RegCloseKey(handle);
            }
        }
    }
    LoadRegistryFile(u"", &error);
    return 0;
}
