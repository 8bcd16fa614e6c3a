// Running outside programs on Windows: CreateProcessW with the program named
// on its own and a command line built from the argument vector, so that the
// child's start-up code splits it back into exactly these arguments. No
// command interpreter is started, so '&', '^', '%', '|' and '<' in a name are
// plain characters; batch files, which the system would hand to one, are not
// run at all. The child's output is collected through a pipe, as on POSIX.
#include "platform/unicode.h"
#include "platform/winapi.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using platform::win32::wide;

// One argument as the start-up code (CommandLineToArgvW's rules) reads it
// back: unquoted when it holds no blank or quote; otherwise in quotes, with
// each quote escaped and the backslashes before a quote, or before the
// closing quote, doubled.
void appendArgument(std::u16string& line, const std::u16string& argument) {
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
        line += argument;
        return;
    }
    line += u'"';
    for (size_t i = 0;; ++i) {
        size_t backslashes = 0;
        while (i < argument.size() && argument[i] == u'\\') {
            ++backslashes;
            ++i;
        }
        if (i == argument.size()) {
            line.append(backslashes * 2, u'\\');
            break;
        }
        if (argument[i] == u'"') {
            line.append(backslashes * 2 + 1, u'\\');
            line += u'"';
        } else {
            line.append(backslashes, u'\\');
            line += argument[i];
        }
    }
    line += u'"';
}

std::u16string lowerExtension(const std::u16string& path) {
    size_t cut = path.find_last_of(u"\\/");
    size_t dot = path.rfind(u'.');
    if (dot == std::u16string::npos || (cut != std::u16string::npos && dot < cut)) return {};
    return platform::asciiLower(path.substr(dot));
}

std::u16string units(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

bool isFile(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message;
    if (n && text) message.assign(platform::win32::units(text), n);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == u'\n' || message.back() == u'\r' ||
                                message.back() == u' ' || message.back() == u'.'))
        message.pop_back();
    const std::string number = std::to_string(code);
    if (message.empty()) message = u"system error";
    return message + u" (" + std::u16string(number.begin(), number.end()) + u")";
}

}  // namespace

std::u16string BuildCommandLine(const std::u16string& program, const std::vector<std::u16string>& arguments) {
    // The program name is read up to the next quote, without escapes; a
    // Windows file name cannot hold a quote.
    std::u16string line = u"\"" + program + u"\"";
    for (const auto& argument : arguments) {
        line += u' ';
        appendArgument(line, argument);
    }
    return line;
}

namespace {
std::atomic<int> runningChild{0};
constexpr size_t kOutputKept = 64 * 1024;

// Moves what the pipe holds now into output (its first 64 KiB); false once
// the pipe has no writer left.
bool drain(HANDLE pipe, std::string* output) {
    for (;;) {
        DWORD available = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) return true;
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) return false;
        if (output && output->size() < kOutputKept)
            output->append(buffer, std::min<size_t>(got, kOutputKept - output->size()));
    }
}
}  // namespace

int RunningProgramId() { return runningChild.load(); }

int RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& workDir, std::u16string* error, unsigned timeLimitSeconds,
               std::string* output) {
    auto fail = [&](const std::u16string& why) {
        if (error) *error = why;
        return -1;
    };
    if (program.empty() || program.find(u'"') != std::u16string::npos)
        return fail(u"cannot start: not a program name");
    // Where the command was written the extension may have been implied.
    std::u16string file = program;
    if (!isFile(file) && lowerExtension(file).empty() && isFile(file + u".exe")) file += u".exe";
    const std::u16string extension = lowerExtension(file);
    if (extension == u".bat" || extension == u".cmd")
        return fail(u"cannot start: a batch file would run under the command interpreter");

    std::u16string line = BuildCommandLine(file, arguments);
    std::vector<wchar_t> mutableLine(line.begin(), line.end());
    mutableLine.push_back(0);

    // The child reads the null device and writes both its streams into one
    // pipe; it inherits these two handles and nothing else.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
        return fail(u"cannot start: " + systemMessage(GetLastError()));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                 OPEN_EXISTING, 0, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nothing == INVALID_HANDLE_VALUE ? nullptr : nothing;
    startup.StartupInfo.hStdOutput = writeEnd;
    startup.StartupInfo.hStdError = writeEnd;
    std::vector<HANDLE> inherited{writeEnd};
    if (nothing != INVALID_HANDLE_VALUE) inherited.push_back(nothing);
    std::vector<char> attributeBuffer;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributeBuffer.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    if (size && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    // The program and whatever it starts belong to one job, which the time
    // limit ends as a whole; closing the job (this process ending included)
    // ends whatever is still in it.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        flags |= CREATE_SUSPENDED;
    }

    PROCESS_INFORMATION process{};
    BOOL started =
        CreateProcessW(wide(file.c_str()), mutableLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                       workDir.empty() ? nullptr : wide(workDir.c_str()), &startup.StartupInfo, &process);
    DWORD startError = GetLastError();
    if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
    CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (!started) {
        CloseHandle(readEnd);
        if (job) CloseHandle(job);
        return fail(u"cannot start: " + systemMessage(startError));
    }
    if (job && !AssignProcessToJobObject(job, process.hProcess)) {
        // A system without nested jobs, with this process in one that does
        // not let it go: the program runs on its own, as it did before.
        CloseHandle(job);
        job = nullptr;
    }
    if (flags & CREATE_SUSPENDED) ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    runningChild = int(process.dwProcessId);

    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeLimitSeconds) * 1000;
    bool ended = false, terminated = false, reading = true;
    while (!ended) {
        ended = WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0;
        if (reading) reading = drain(readEnd, output);
        if (!ended && timeLimitSeconds > 0 && GetTickCount64() >= deadline) {
            if (!job || !TerminateJobObject(job, 1)) TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, INFINITE);
            terminated = ended = true;
        }
    }
    // Whatever comes later belongs to a program the child left behind.
    if (reading) drain(readEnd, output);
    CloseHandle(readEnd);
    if (job) CloseHandle(job);
    runningChild = 0;
    DWORD status = 0;
    BOOL known = GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (terminated)
        return fail(u"did not end within " + units(std::to_string(timeLimitSeconds)) +
                    u" seconds and was ended");
    if (!known) return fail(u"lost the child process");
    // A process ended by an exception has the exception's code as its status.
    if (status >= 0xC0000000u) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        return fail(u"ended by exception " + units(code));
    }
    return int(status);
}
