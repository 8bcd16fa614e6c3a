// The C run time on Windows: its file entries looked up by UTF-8 names.
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <cerrno>

namespace platform::win32 {

int statUtf8(const char* path, struct stat* result) {
    if (!path || !result) {
        errno = EINVAL;
        return -1;
    }
    const std::u16string name = platform::fromUtf8(path);
    struct _stat64 entry {};
    if (::_wstat64(wide(name.c_str()), &entry) != 0) return -1;
    *result = {};
    result->st_mode = entry.st_mode;
    result->st_size = static_cast<decltype(result->st_size)>(entry.st_size);
    result->st_mtime = static_cast<decltype(result->st_mtime)>(entry.st_mtime);
    result->st_nlink = entry.st_nlink;
    return 0;
}

}  // namespace platform::win32
