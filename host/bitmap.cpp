/*
 * Resolves bitmap names to full paths, tests whether they name a file, and splits paths into
 * parts. A BitmapInfo carries its name in and the resolved path out as its asset, so
 * BMMGetFullFilename must run before the asset is read. Splitting cuts at the last slash of either
 * kind, and the folder part keeps that slash, so folder and file join again by plain
 * concatenation.
 */
#include "host/bitmap.h"

#include "host/interface.h"
#include "platform/unicode.h"

#ifdef _WIN32
#include "platform/winapi.h"
#else
#include <sys/stat.h>
#endif

namespace {
bool isSeparator(MCHAR c) { return c == u'/' || c == u'\\'; }

// A name from a root: a separator first, or on Windows a drive letter and its colon.
bool isRooted(const std::u16string& name) {
    if (name.empty()) return false;
#ifdef _WIN32
    if (name.size() >= 2 && name[1] == u':') return true;
#endif
    return isSeparator(name[0]);
}

// Returns -1 when there is none, so that sep + 1 is 0 in the callers: the folder is then empty and
// the file part is the whole string.
int lastSeparator(const std::u16string& s) {
    for (int i = int(s.size()) - 1; i >= 0; --i)
        if (isSeparator(s[size_t(i)])) return i;
    return -1;
}
}  // namespace

BOOL BMMIsFile(const MCHAR* name) {
    if (!name || !*name) return FALSE;
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? TRUE : FALSE;
#else
    struct stat st {};
    // stat follows links, so a link to a regular file counts as a file.
    if (::stat(platform::toUtf8(name).c_str(), &st) != 0) return FALSE;
    return S_ISREG(st.st_mode) ? TRUE : FALSE;
#endif
}

BOOL BMMGetFullFilename(BitmapInfo* info) {
    if (!info) return FALSE;
    std::u16string name = info->Name();
    if (!name.empty() && !isRooted(name)) {
        MSTR folder;
        if (Interface* ip = GetCOREInterface()) folder = ip->scene().folder;
        if (!folder.isNull()) {
            BMMAppendSlash(folder);
            name = folder.str() + name;
        }
    }
    // The asset is set even when no file is there; whatLiesThere reads it to say what the path
    // holds instead.
    info->SetAsset(MaxSDK::AssetManagement::AssetUser(MSTR(name)));
    return BMMIsFile(name.c_str());
}

// "maps/wood.old.tga" gives "maps/", "wood.old" and ".tga": only the last dot after the folder
// starts the extension. Null outputs are skipped.
void BMMSplitFilename(const MCHAR* name, MSTR* path, MSTR* file, MSTR* ext) {
    std::u16string s = name ? name : u"";
    int sep = lastSeparator(s);
    std::u16string folder = s.substr(0, size_t(sep + 1));
    std::u16string rest = s.substr(size_t(sep + 1));
    auto dot = rest.rfind(u'.');
    std::u16string base = dot == std::u16string::npos ? rest : rest.substr(0, dot);
    std::u16string extension = dot == std::u16string::npos ? u"" : rest.substr(dot);
    if (path) *path = MSTR(folder);
    if (file) *file = MSTR(base);
    if (ext) *ext = MSTR(extension);
}

// An empty path stays empty, since a lone separator would turn a relative name into a rooted one.
void BMMAppendSlash(MSTR& path) {
    if (!path.isNull() && !isSeparator(path[path.Length() - 1]))
        path += MSTR(std::u16string(1, PATH_SEPARATOR));
}

// path must not be the same string as full, which is read again after path is written.
void SplitPathFile(const MSTR& full, MSTR* path, MSTR* file) {
    int sep = lastSeparator(full.str());
    if (path) *path = MSTR(full.str().substr(0, size_t(sep + 1)));
    if (file) *file = MSTR(full.str().substr(size_t(sep + 1)));
}
