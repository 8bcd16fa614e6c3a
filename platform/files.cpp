// Files and folders on POSIX, with the results the exporter expects of them.
#include "platform/winapi.h"

#include "platform/file_entry.h"
#include "platform/folder_hold.h"
#include "platform/unicode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
thread_local DWORD lastError = 0;
// The system's own error number behind the last error, when one is known:
// its text is the system's (strerror), in the wording of this system.
thread_local int lastErrno = 0;

BOOL fail() {
    lastErrno = errno;
    lastError = ErrorCodeFromErrno(errno);
    return FALSE;
}

BOOL ok() {
    lastError = 0;
    lastErrno = 0;
    return TRUE;
}

std::string path8(LPCWSTR path) { return path ? platform::toUtf8(path) : std::string(); }

// Folder texts end with a separator; the system calls want it gone.
std::string folder8(LPCWSTR path) {
    std::string p = path8(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

struct FindHandle {
    int magic = 0x46494e44;
};
struct FileHandle {
    int fd;
};

bool copyBytes(int from, int to) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(to, buffer + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}
}  // namespace

DWORD GetLastError() { return lastError; }
// A caller that turns errno into a code itself (the text writer, the
// process runner) sets it right after the failed call: errno is then still
// the cause.
void SetLastError(DWORD code) {
    lastError = code;
    lastErrno = code != 0 && ErrorCodeFromErrno(errno) == code ? errno : 0;
}

// The messages are this system's own (strerror): the error number behind
// the code when it is the last error's, else the number the code stands for.
DWORD FormatMessageW(DWORD flags, const void*, DWORD code, DWORD, LPWSTR buffer, DWORD size, void*) {
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) || !buffer || size == 0) return 0;
    int number = 0;
    switch (code) {
    case ERROR_SUCCESS: number = 0; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: number = ENOENT; break;
    case ERROR_ACCESS_DENIED: number = EACCES; break;
    case ERROR_WRITE_PROTECT: number = EROFS; break;
    case ERROR_GEN_FAILURE: number = EIO; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: number = EEXIST; break;
    case ERROR_DISK_FULL: number = ENOSPC; break;
    case ERROR_DIR_NOT_EMPTY: number = ENOTEMPTY; break;
    case ERROR_FILENAME_EXCED_RANGE: number = ENAMETOOLONG; break;
    case ERROR_FILE_TOO_LARGE: number = EFBIG; break;
    case ERROR_DIRECTORY_NOT_SUPPORTED: number = EISDIR; break;
    case ERROR_CANT_RESOLVE_FILENAME: number = ELOOP; break;
    case ERROR_BAD_FILE_TYPE: number = -1; break;  // set for what is no regular file; no errno says that
    default: return 0;
    }
    if (lastErrno != 0 && code == lastError && ErrorCodeFromErrno(lastErrno) == code) number = lastErrno;
    const std::u16string owned =
        number < 0 ? std::u16string(u"Not a regular file") : platform::fromUtf8(std::strerror(number));
    std::u16string_view view(owned);
    const size_t n = std::min<size_t>(view.size(), size - 1);
    std::copy(view.begin(), view.begin() + long(n), buffer);
    buffer[n] = 0;
    return DWORD(n);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
    std::string p = path8(pattern);
    struct stat st {};
    if (p.empty() || ::stat(p.c_str(), &st) != 0) {
        fail();
        return INVALID_HANDLE_VALUE;
    }
    if (data) {
        *data = WIN32_FIND_DATAW{};
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
        std::u16string name = pattern;
        auto slash = name.find_last_of(u'/');
        if (slash != std::u16string::npos) name = name.substr(slash + 1);
        name = name.substr(0, MAX_PATH - 1);
        std::copy(name.begin(), name.end(), data->cFileName);
    }
    ok();
    return new FindHandle;
}

BOOL FindClose(HANDLE find) {
    if (!find || find == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<FindHandle*>(find);
    return ok();
}

DWORD GetFileAttributesW(LPCWSTR path) {
    struct stat st {};
    if (::stat(path8(path).c_str(), &st) != 0) {
        fail();
        return INVALID_FILE_ATTRIBUTES;
    }
    ok();
    return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
    if (::mkdir(folder8(path).c_str(), 0777) != 0) {
        // The system names a missing parent a missing path.
        if (errno == ENOENT) {
            lastErrno = ENOENT;
            lastError = ERROR_PATH_NOT_FOUND;
            return FALSE;
        }
        return fail();
    }
    return ok();
}

BOOL RemoveDirectoryW(LPCWSTR path) {
    if (::rmdir(folder8(path).c_str()) != 0) return fail();
    return ok();
}

BOOL DeleteFileW(LPCWSTR path) {
    // A folder is never deleted as a file: Linux refuses to unlink one with
    // EISDIR, which the system stood in for calls an access denied. No look
    // beforehand, since an export deletes thousands of files at its end.
    if (::unlink(path8(path).c_str()) != 0) {
        if (errno == EISDIR) errno = EACCES;
        return fail();
    }
    return ok();
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
    // Opened without waiting, so that a pipe or a device under the name
    // cannot hold the copy up; only a regular file is copied.
    int in = ::open(path8(from).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) return fail();
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        return fail();
    }
    ::fcntl(in, F_SETFL, ::fcntl(in, F_GETFL) & ~O_NONBLOCK);
    int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    std::string target = path8(to);
    int out = ::open(target.c_str(), flags, 0666);
    if (out < 0) {
        int saved = errno;
        ::close(in);
        errno = saved;
        if (saved == EEXIST) {
            lastErrno = EEXIST;
            lastError = ERROR_FILE_EXISTS;
            return FALSE;
        }
        return fail();
    }
    bool copied = copyBytes(in, out);
    int saved = errno;
    ::close(in);
    if (::close(out) != 0) copied = false;
    if (!copied) {
        ::unlink(target.c_str());
        errno = saved ? saved : EIO;
        return fail();
    }
    return ok();
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
    std::string source = path8(from), target = path8(to);
    // Like the system it stands in for, a move never replaces a file.
    if (::link(source.c_str(), target.c_str()) == 0) {
        ::unlink(source.c_str());
        return ok();
    }
    if (errno != EXDEV && errno != EPERM && errno != ENOTSUP) return fail();
    if (!CopyFileW(from, to, TRUE)) return FALSE;
    ::unlink(source.c_str());
    return ok();
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
    if (!(flags & MOVEFILE_REPLACE_EXISTING)) return MoveFileW(from, to);
    // A replacing move within one volume is one rename: whoever looks at the
    // target sees the old file or the new one, never a mixture or nothing.
    if (::rename(path8(from).c_str(), path8(to).c_str()) != 0) return fail();
    return ok();
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (access != GENERIC_READ || disposition != OPEN_EXISTING) {
        errno = EINVAL;
        fail();
        return INVALID_HANDLE_VALUE;
    }
    int fd = ::open(path8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        fail();
        return INVALID_HANDLE_VALUE;
    }
    ok();
    return new FileHandle{fd};
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD size, DWORD* read, void*) {
    if (read) *read = 0;
    if (!file || file == INVALID_HANDLE_VALUE) return FALSE;
    auto* h = static_cast<FileHandle*>(file);
    for (;;) {
        ssize_t n = ::read(h->fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail();
        if (read) *read = DWORD(n);
        return ok();
    }
}

BOOL CloseHandle(HANDLE handle) {
    if (!handle || handle == INVALID_HANDLE_VALUE) return FALSE;
    auto* h = static_cast<FileHandle*>(handle);
    ::close(h->fd);
    delete h;
    return ok();
}

LPWSTR _wgetcwd(LPWSTR buffer, int size) {
    char path[4096];
    if (!::getcwd(path, sizeof path)) return nullptr;
    std::u16string wide = platform::fromUtf8(path);
    if (!buffer || size <= 0 || wide.size() + 1 > size_t(size)) return nullptr;
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return buffer;
}

int _wchdir(LPCWSTR path) { return ::chdir(folder8(path).c_str()) == 0 ? 0 : -1; }

int _flushall() {
    std::fflush(nullptr);
    return 0;
}

namespace platform {

FileEntry fileEntry(const char16_t* path) {
    struct stat st {};
    if (!path || ::lstat(path8(path).c_str(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {EntryKind::File, static_cast<unsigned long long>(st.st_size)};
    if (S_ISDIR(st.st_mode)) return {EntryKind::Folder, 0};
    if (S_ISLNK(st.st_mode)) return {EntryKind::Link, 0};
    if (S_ISFIFO(st.st_mode)) return {EntryKind::Pipe, 0};
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return {EntryKind::Device, 0};
    return {EntryKind::Other, 0};
}

// The hold is a lock on the folder itself, which the system drops with the
// last descriptor, so with the process. The descriptor is not inherited: an
// outside program the export runs holds nothing.
FolderHold::FolderHold(const char16_t* folder) {
    if (!folder) return;
    const int fd = ::open(path8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    handle_ = fd;
}

FolderHold& FolderHold::operator=(FolderHold&& other) noexcept {
    if (this != &other) {
        release();
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

void FolderHold::release() {
    if (handle_ >= 0) ::close(int(handle_));
    handle_ = -1;
}

bool folderHeld(const char16_t* folder) {
    if (!folder) return true;
    const int fd = ::open(path8(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return true;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

}  // namespace platform
