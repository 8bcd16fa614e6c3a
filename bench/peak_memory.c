// The peak memory of every process of a benchmarked export, as each ends.
//
// bench_export loads this into the host program with LD_PRELOAD, which its
// children inherit: the model-reading child (a fork, ending with _exit) and
// the outside tools (run by the host with posix_spawn). Each process appends
// one line "PID PARENT NAME KIB" to the file QVX_PEAK_MEMORY_FILE names: its
// peak resident size in KiB, the kernel's high-water mark of its own memory
// (VmHWM). That is the figure GNU time prints for a process it starts
// itself; the rusage the host collects for a tool is not, since a tool
// started by vfork and exec is charged the host's peak at the moment of the
// exec as well.
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

static long peakKib(void) {
    char text[4096];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    const char* at = strstr(text, "VmHWM:");
    return at ? strtol(at + 6, NULL, 10) : -1;
}

static void report(void) {
    const char* file = getenv("QVX_PEAK_MEMORY_FILE");
    if (!file || !*file) return;
    char name[64] = "?";
    const int comm = open("/proc/self/comm", O_RDONLY | O_CLOEXEC);
    if (comm >= 0) {
        const ssize_t n = read(comm, name, sizeof name - 1);
        name[n > 0 ? n : 0] = 0;
        name[strcspn(name, "\n ")] = 0;
        close(comm);
    }
    char line[160];
    const int length =
        snprintf(line, sizeof line, "%d %d %s %ld\n", (int)getpid(), (int)getppid(), name, peakKib());
    // One short write in append mode: lines of processes ending together
    // do not interleave.
    const int out = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out < 0) return;
    if (write(out, line, (size_t)length) < 0) {
        // Nothing to be done: the benchmark reports the process as missing.
    }
    close(out);
}

__attribute__((destructor)) static void atExit(void) { report(); }

// A process that ends with _exit runs no destructors; it ends here as
// the C library's _exit ends it, with the system call itself.
void _exit(int status) {
    report();
    for (;;) syscall(SYS_exit_group, status);
}
