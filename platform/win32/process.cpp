// Running outside programs on Windows: CreateProcessW with the program named
// on its own and a command line built from the argument vector, so that the
// child's start-up code splits it back into exactly these arguments. No
// command interpreter is started, so '&', '^', '%', '|' and '<' in a name are
// plain characters; batch files, which the system would hand to one, are not
// run at all.
#include "platform/winapi.h"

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
    std::u16string ext = path.substr(dot);
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return ext;
}

bool isFile(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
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

int RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& workDir, std::u16string* error) {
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

    // The child writes to our standard streams and inherits nothing else.
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    std::vector<HANDLE> inherited;
    for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        if (h && h != INVALID_HANDLE_VALUE && SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
            bool known = false;
            for (HANDLE seen : inherited) known = known || seen == h;
            if (!known) inherited.push_back(h);
        } else {
            h = nullptr;
        }
        (which == STD_INPUT_HANDLE    ? startup.StartupInfo.hStdInput
         : which == STD_OUTPUT_HANDLE ? startup.StartupInfo.hStdOutput
                                      : startup.StartupInfo.hStdError) = h;
    }
    std::vector<char> attributeBuffer;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (!inherited.empty()) {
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
    }

    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(wide(file.c_str()), mutableLine.data(), nullptr, nullptr,
                                  inherited.empty() ? FALSE : TRUE, flags, nullptr,
                                  workDir.empty() ? nullptr : wide(workDir.c_str()),
                                  &startup.StartupInfo, &process);
    DWORD startError = GetLastError();
    if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
    if (!started) return fail(u"cannot start: " + systemMessage(startError));
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    BOOL known = GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    if (!known) return fail(u"lost the child process");
    // A process ended by an exception has the exception's code as its status.
    if (status >= 0xC0000000u) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
        return fail(u"ended by exception " + std::u16string(code, code + std::strlen(code)));
    }
    return int(status);
}
