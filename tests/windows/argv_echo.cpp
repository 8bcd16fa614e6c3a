// argv_echo: writes the arguments it was started with, as the system's own
// splitter (CommandLineToArgvW) and the C run time's start-up code both read
// them, and its current folder, one UTF-8 line each, into the file named by
// the environment variable ARGV_ECHO_OUT. The exit status is the number in
// ARGV_ECHO_STATUS, so tests can see statuses come back. On request it also
// writes ARGV_ECHO_BYTES bytes to its output stream and one line to its error
// stream, reads its input to the end (ARGV_ECHO_READ, the byte count goes
// into the file), or sleeps ARGV_ECHO_SLEEP milliseconds first. With
// ARGV_ECHO_SPAWN it first starts a copy of itself, which writes into the file
// that variable names and sleeps as long, and puts "child ID" into its own.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? size_t(n - 1) : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* out = _wgetenv(L"ARGV_ECHO_OUT");
    if (!out) return 100;
    FILE* f = _wfopen(out, L"wb");
    if (!f) return 101;
    int systemCount = 0;
    wchar_t** systemArgs = CommandLineToArgvW(GetCommandLineW(), &systemCount);
    std::fprintf(f, "system %d\n", systemCount - 1);
    for (int i = 1; i < systemCount; ++i) std::fprintf(f, "%s\n", utf8(systemArgs[i]).c_str());
    LocalFree(systemArgs);
    std::fprintf(f, "runtime %d\n", argc - 1);
    for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", utf8(argv[i]).c_str());
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    std::fprintf(f, "cwd %s\n", utf8(cwd).c_str());
    if (_wgetenv(L"ARGV_ECHO_READ")) {
        long total = 0;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) total += long(n);
        std::fprintf(f, "stdin %ld\n", total);
    }
    if (const wchar_t* spawn = _wgetenv(L"ARGV_ECHO_SPAWN")) {
        const std::wstring childOut = spawn;
        SetEnvironmentVariableW(L"ARGV_ECHO_SPAWN", nullptr);
        SetEnvironmentVariableW(L"ARGV_ECHO_OUT", childOut.c_str());
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" child";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child{};
        if (CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &child)) {
            std::fprintf(f, "child %lu\n", static_cast<unsigned long>(child.dwProcessId));
            CloseHandle(child.hThread);
            CloseHandle(child.hProcess);
        }
    }
    std::fclose(f);
    if (const wchar_t* bytes = _wgetenv(L"ARGV_ECHO_BYTES")) {
        for (long i = 0, n = _wtol(bytes); i < n; ++i) std::fputc('o', stdout);
        std::fflush(stdout);
        std::fputs("to the error stream\n", stderr);
    }
    if (const wchar_t* sleep = _wgetenv(L"ARGV_ECHO_SLEEP")) Sleep(DWORD(_wtol(sleep)));
    const wchar_t* status = _wgetenv(L"ARGV_ECHO_STATUS");
    return status ? _wtoi(status) : 0;
}
