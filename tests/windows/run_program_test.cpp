// RunProgram on Windows, with real processes: every argument vector of the
// table reaches argv_echo.exe whole, through both the system's splitter and
// the C run time's; nothing in a name starts a command; the child runs in
// the working folder with an empty input, its output is collected, a time
// limit ends it; statuses and failures come back as on POSIX.
//
//   run_program_test.exe ARGV_ECHO.EXE SCRATCH_FOLDER
#include "checks.h"
#include "platform/unicode.h"
#include "platform/winapi.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using wintest::check;

std::string readFile(const std::u16string& path) {
    std::ifstream in(platform::win32::wide(path.c_str()), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::u16string& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::puts("usage: run_program_test.exe ARGV_ECHO.EXE SCRATCH_FOLDER");
        return 2;
    }
    const std::u16string echo = platform::win32::units(argv[1]);
    std::u16string scratch = platform::win32::units(argv[2]);
    if (scratch.back() != u'\\') scratch += u'\\';
    const std::u16string out = scratch + u"echo.txt";
    SetEnvironmentVariableW(L"ARGV_ECHO_OUT", platform::win32::wide(out.c_str()));

    // Each vector must come back as it went.
    const std::vector<std::vector<std::u16string>> table = {
        {u"plain", u"two words", u""},
        {u"say \"hi\"", u"\"", u"\"\"", u"a\"b\"c"},
        {u"dir\\", u"dir with space\\", u"back\\\\slashes\\\\", u"\\\"quoted\\\"", u"\\\\\""},
        {u"a & echo ran > ran.txt", u"^caret^", u"%PATH%", u"%OS%^&", u"a|b", u"<in", u">out"},
        {u"tab\there", u"new\nline", u"'single'", u"$(whoami)", u"`x`", u";", u"!bang!"},
        {u"\u00e9t\u00e9 \u65e5\u672c \U0001F600", u"*.tga", u"*.png", u"@assetlist.txt"},
    };
    for (const auto& arguments : table) {
        DeleteFileW(out.c_str());
        std::u16string error;
        int status = RunProgram(echo, arguments, scratch, &error);
        std::string label;
        for (const auto& a : arguments) label += "[" + platform::toUtf8(a) + "]";
        check(status == 0,
              "status " + std::to_string(status) + " " + platform::toUtf8(error) + " for " + label);
        std::string expected;
        for (const auto& a : arguments) expected += platform::toUtf8(a) + "\n";
        const std::string n = std::to_string(arguments.size());
        std::string cwd = platform::toUtf8(scratch.substr(0, scratch.size() - 1));
        const std::string want = "system " + n + "\n" + expected + "runtime " + n + "\n" + expected;
        const std::string got = readFile(out);
        check(got.rfind(want, 0) == 0, "arguments " + label + " came back as:\n" + got);
        // The working folder is the child's current directory.
        check(got.find("cwd " + cwd + "\n") != std::string::npos, "working folder in:\n" + got);
    }
    check(!exists(scratch + u"ran.txt") && !exists(u"ran.txt"), "a name ran a command");

    // The exit status comes back.
    SetEnvironmentVariableW(L"ARGV_ECHO_STATUS", L"7");
    check(RunProgram(echo, {u"x"}, scratch) == 7, "exit status 7");
    SetEnvironmentVariableW(L"ARGV_ECHO_STATUS", nullptr);

    // Both output streams are collected, the first 64 KiB of them, without
    // the child waiting on a full pipe; its input is empty.
    SetEnvironmentVariableW(L"ARGV_ECHO_BYTES", L"100000");
    SetEnvironmentVariableW(L"ARGV_ECHO_READ", L"1");
    std::string output;
    check(RunProgram(echo, {u"x"}, scratch, nullptr, 0, &output) == 0, "a program writing 100000 bytes ends");
    check(output.size() == 64 * 1024, "the output kept is 64 KiB, not " + std::to_string(output.size()));
    check(output.find_first_not_of('o') == std::string::npos, "the output begins with the output stream");
    check(readFile(out).find("stdin 0\n") != std::string::npos, "the input is empty:\n" + readFile(out));
    SetEnvironmentVariableW(L"ARGV_ECHO_BYTES", L"5");
    output.clear();
    RunProgram(echo, {u"x"}, scratch, nullptr, 0, &output);
    check(output ==
                  "ooooo"
                  "to the error stream\n" ||
              output ==
                  "ooooo"
                  "to the error stream\r\n",
          "both streams are collected: [" + output + "]");
    SetEnvironmentVariableW(L"ARGV_ECHO_BYTES", nullptr);
    SetEnvironmentVariableW(L"ARGV_ECHO_READ", nullptr);

    // A program that outruns its time limit is ended.
    SetEnvironmentVariableW(L"ARGV_ECHO_SLEEP", L"20000");
    std::u16string limitError;
    const ULONGLONG before = GetTickCount64();
    check(RunProgram(echo, {u"x"}, scratch, &limitError, 1) == -1,
          "a program beyond its time limit gives -1");
    const ULONGLONG took = GetTickCount64() - before;
    check(took >= 900 && took < 10000,
          "the program was ended at its limit, after " + std::to_string(took) + " ms");
    check(limitError.find(u"did not end within 1 seconds") != std::u16string::npos,
          "the reason names the limit: " + platform::toUtf8(limitError));
    check(RunningProgramId() == 0, "no program is running afterwards");

    // What the program started itself ends with it: the limit ends its job.
    const std::u16string childOut = scratch + u"child.txt";
    SetEnvironmentVariableW(L"ARGV_ECHO_SPAWN", platform::win32::wide(childOut.c_str()));
    check(RunProgram(echo, {u"x"}, scratch, nullptr, 1) == -1,
          "a program with a child beyond its limit gives -1");
    SetEnvironmentVariableW(L"ARGV_ECHO_SPAWN", nullptr);
    const std::string said = readFile(out);
    const size_t at = said.find("child ");
    check(at != std::string::npos, "the program started its child: [" + said + "]");
    if (at != std::string::npos) {
        const DWORD id = DWORD(std::stoul(said.substr(at + 6)));
        HANDLE child = OpenProcess(SYNCHRONIZE, FALSE, id);
        const bool ended = !child || WaitForSingleObject(child, 5000) == WAIT_OBJECT_0;
        if (child) CloseHandle(child);
        check(ended, "the program's own child was ended with it");
    }
    SetEnvironmentVariableW(L"ARGV_ECHO_SLEEP", nullptr);

    // A program that does not exist, and a batch file, are not run.
    std::u16string error;
    check(RunProgram(scratch + u"missing.exe", {}, scratch, &error) == -1 && !error.empty(),
          "a missing program gives -1 and a reason");
    const std::u16string batch = scratch + u"tool.cmd";
    {
        std::ofstream b(platform::win32::wide(batch.c_str()));
        b << "@echo off\r\necho ran > \"" << platform::toUtf8(scratch) << "batch-ran.txt\"\r\n";
    }
    error.clear();
    check(RunProgram(batch, {u"a & b"}, scratch, &error) == -1 && !error.empty(), "a batch file is refused");
    check(!exists(scratch + u"batch-ran.txt"), "the batch file ran");

    // The program name may leave out .exe, as a registered command does.
    std::u16string stem = echo.substr(0, echo.size() - 4);
    check(RunProgram(stem, {u"x"}, scratch) == 0, "a program named without .exe");

    return wintest::finish();
}
