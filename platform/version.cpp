// Version resources: a module registers the version its file carries; the
// version calls find it again by the file's name.
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// The block handed out: a tag that marks it, then the fixed file information.
struct VersionBlock {
    char tag[8] = {'Q', 'V', 'X', 'V', 'E', 'R', 'S', 0};
    VS_FIXEDFILEINFO info;
};

std::map<std::string, VS_FIXEDFILEINFO>& versions() {
    static std::map<std::string, VS_FIXEDFILEINFO> table;
    return table;
}

// Files are matched by their real path, so a link or another spelling of
// the same file finds its version; a file that does not exist has none.
std::string realPath(LPCWSTR name) {
    if (!name || !*name) return {};
    char resolved[PATH_MAX];
    if (!::realpath(platform::toUtf8(name).c_str(), resolved)) return {};
    return resolved;
}

const VS_FIXEDFILEINFO* find(LPCWSTR fileName) {
    std::string path = realPath(fileName);
    if (path.empty()) return nullptr;
    auto it = versions().find(path);
    return it == versions().end() ? nullptr : &it->second;
}

}  // namespace

void RegisterVersionResource(HMODULE module, const VS_FIXEDFILEINFO& info) {
    WCHAR name[4096];
    DWORD n = GetModuleFileNameW(module, name, DWORD(sizeof name / sizeof name[0]));
    if (n == 0 || n >= sizeof name / sizeof name[0]) return;
    std::string path = realPath(name);
    if (!path.empty()) versions()[path] = info;
}

DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle) {
    if (handle) *handle = 0;
    return find(fileName) ? DWORD(sizeof(VersionBlock)) : 0;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD, DWORD size, void* data) {
    const VS_FIXEDFILEINFO* info = find(fileName);
    if (!info || !data || size < sizeof(VersionBlock)) return FALSE;
    VersionBlock block;
    block.info = *info;
    std::memcpy(data, &block, sizeof block);
    return TRUE;
}

BOOL VerQueryValueW(const void* block, LPCWSTR subBlock, void** buffer, UINT* length) {
    if (!block || !subBlock || !buffer || !length) return FALSE;
    if (std::u16string_view(subBlock) != u"\\") return FALSE;  // only the root block is kept
    auto* version = static_cast<const VersionBlock*>(block);
    if (std::memcmp(version->tag, VersionBlock{}.tag, sizeof version->tag) != 0) return FALSE;
    *buffer = const_cast<VS_FIXEDFILEINFO*>(&version->info);
    *length = UINT(sizeof(VS_FIXEDFILEINFO));
    return TRUE;
}
