// The POSIX file calls the outside tools make, on Windows: included ahead of
// their sources by the Windows build (never by the exporter).
//
// Every file the tools open, they open with O_CLOEXEC; on Windows that also
// asks for binary reads, since the run time would otherwise translate line
// ends and stop at a ^Z. O_NONBLOCK means nothing for files there. pread is
// a positioned ReadFile, safe from several threads at once as on POSIX, and
// the processor count comes from the process's affinity mask.
#pragma once

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/win32/lean.h"

#include <windows.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif

inline ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    const unsigned long long where = static_cast<unsigned long long>(offset);
    at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    const DWORD wanted = size > 0x7FFFFFFFu ? 0x7FFFFFFFu : static_cast<DWORD>(size);
    if (!ReadFile(file, buffer, wanted, &got, &at)) {
        if (GetLastError() == ERROR_HANDLE_EOF) return 0;
        errno = EIO;
        return -1;
    }
    return static_cast<ssize_t>(got);
}

struct cpu_set_t {
    unsigned long long mask;
};
#define CPU_ZERO(set) ((set)->mask = 0)
#define CPU_COUNT(set) __builtin_popcountll((set)->mask)
inline int sched_getaffinity(int, size_t, cpu_set_t* set) {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return -1;
    set->mask = process;
    return 0;
}
