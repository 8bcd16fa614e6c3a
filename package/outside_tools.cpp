/*
 * Builds candidate paths from a module's own file name and keeps one only when a file lies there,
 * so an empty string stands for an absent program. WinZip is instead looked for in the registry.
 * Nothing is cached: each call looks afresh, and callers share one result by passing it on.
 */
#include "package/outside_tools.h"

#include "host/bitmap.h"
#include "platform/winapi.h"

#include <string_view>
#include <vector>

namespace {

// Only the key's existence counts; findArchiver can still fail later on its open command.
bool winZipRegistered() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\classes\\WinZip", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// The path when a file lies there, else empty.
WStr presentFile(WStr path) { return BMMIsFile(path) ? path : WStr(); }

}  // namespace

WStr pathBesideModule(HMODULE module, const MCHAR* fileName) {
    WCHAR path[MAX_PATH];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n >= MAX_PATH) n = 0;  // a truncated name is no folder to look in
    size_t cut = 0;
    for (DWORD i = 0; i < n; ++i)
        if (path[i] == u'\\' || path[i] == u'/') cut = size_t(i) + 1;
    const std::u16string_view name(fileName ? fileName : u"");
    // What does not fit names nothing, so the file is never found.
    if (cut + name.size() + 1 > MAX_PATH) return WStr();
    std::u16string full(path, cut);
    full += name;
    return WStr(std::move(full));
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
    // The root block holds the fixed version data; value points into block, which must outlive its
    // use.
    if (!VerQueryValueW(block.data(), u"\\", &value, &length) || !value || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each DWORD packs two numbers: 0x00010002 gives 1.2.
    text.printf(u"%d.%d.%d.%d", int(HIWORD(info->dwProductVersionMS)), int(LOWORD(info->dwProductVersionMS)),
                int(HIWORD(info->dwProductVersionLS)), int(LOWORD(info->dwProductVersionLS)));
    return true;
}

OutsideTools findOutsideTools(HMODULE converterModule) {
    OutsideTools tools;
    tools.maxzip = presentFile(pathBesideModule(nullptr, u"maxzip.exe"));
    // False also when maxzip was found, since the registry is then not consulted.
    tools.winZip = tools.maxzip.isNull() && winZipRegistered();
    tools.converter = presentFile(pathBesideModule(converterModule, u"texsmith.exe"));
    return tools;
}
