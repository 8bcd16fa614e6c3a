// What the platform library adds on both systems, where neither has a call
// of its own. Included by platform/winapi.h and platform/win32/system.h once
// the system's types are known.
#pragma once

#include <string>
#include <vector>

// The system's code for a C run-time error number, for the host library's
// own file operations, which report a failure as the system's last error.
DWORD ErrorCodeFromErrno(int err);

// Runs a program directly, with an argument vector (no command interpreter:
// on Windows the command line is built so that the program's start-up code,
// CommandLineToArgvW's rules, gives back exactly these arguments) and workDir
// as the child's current directory, and waits for it. Returns the exit
// status, or -1 when the program could not be started, did not end normally
// or outran the time limit; `error` then tells why. The child reads nothing
// (its input is empty); what it writes to its output and error streams is
// collected into `output` (the first 64 KiB) instead of reaching the caller's
// streams. With a time limit (seconds, 0 for none) a program that has not
// ended by then is asked to end (SIGTERM) and, two seconds later, made to
// (SIGKILL); on Windows it is ended at once, as a console program has no
// gentler request. The program runs in a process group of its own (on
// Windows a job object), and the time limit ends the whole of it: a script's
// own children too.
int RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& workDir, std::u16string* error = nullptr, unsigned timeLimitSeconds = 0,
               std::string* output = nullptr);
// The process id of the program RunProgram is waiting for, 0 when none: the
// host program passes an interruption on to it, as a console would. On POSIX
// it is also the id of the process group the program leads, which holds
// whatever it started.
int RunningProgramId();
