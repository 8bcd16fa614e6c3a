// Module handles and module file names. A module is a loaded shared object,
// named by its real path; the host program itself is the null module.
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <dlfcn.h>
#include <link.h>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

struct ModuleRecord {
    std::u16string path;
};

namespace {

// Records live until the process ends, so a handle stays valid however often
// the module registers itself.
std::map<std::u16string, std::unique_ptr<ModuleRecord>>& modules() {
    static std::map<std::u16string, std::unique_ptr<ModuleRecord>> records;
    return records;
}

std::u16string& hostPathOverride() {
    static std::u16string path;
    return path;
}

std::u16string realPath(const char* path) {
    char resolved[PATH_MAX];
    if (!path || !::realpath(path, resolved)) return {};
    return platform::fromUtf8(resolved);
}

std::u16string executablePath() {
    static const std::u16string path = realPath("/proc/self/exe");
    return path;
}

bool isRecord(HMODULE module) {
    for (const auto& [path, record] : modules())
        if (record.get() == module) return true;
    return false;
}

}  // namespace

HMODULE RegisterModule(const void* addressInside) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!::dladdr1(addressInside, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map)
        return nullptr;
    // The main program's link map has no name; its file is the executable.
    std::u16string path = map->l_name && *map->l_name ? realPath(map->l_name) : executablePath();
    if (path.empty()) return nullptr;
    auto& record = modules()[path];
    if (!record) record = std::make_unique<ModuleRecord>(ModuleRecord{path});
    return record.get();
}

void SetHostExecutablePath(const std::u16string& path) { hostPathOverride() = path; }

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::u16string path;
    if (!module) path = hostPathOverride().empty() ? executablePath() : hostPathOverride();
    else if (isRecord(module)) path = module->path;
    if (path.empty() || !buffer || size == 0) return 0;
    // As the system does it: a name that does not fit is cut to size - 1
    // units, still terminated, and the full size is returned to say so.
    if (path.size() >= size) {
        path.copy(buffer, size - 1);
        buffer[size - 1] = 0;
        return size;
    }
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return DWORD(path.size());
}

// Threads never notify modules here; there is nothing to turn off.
void DisableThreadLibraryCalls(HMODULE) {}
