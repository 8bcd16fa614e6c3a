// Running outside programs: directly, with an argument vector, in a folder of
// the caller's choosing, so that no text of a name can become a command and
// the host's own current directory never changes.
#include "platform/winapi.h"

#include "platform/unicode.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

int RunProgram(const std::u16string& program, const std::vector<std::u16string>& arguments,
               const std::u16string& workDir, std::u16string* error) {
    std::vector<std::string> args;
    args.push_back(platform::toUtf8(program));
    for (const auto& a : arguments) args.push_back(platform::toUtf8(a));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string dir = platform::toUtf8(workDir);
    if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());

    pid_t pid = 0;
    int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        if (error) *error = platform::fromUtf8(std::string("cannot start: ") + std::strerror(rc));
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            if (error) *error = u"lost the child process";
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (error)
        *error = platform::fromUtf8(std::string("ended by signal ") +
                                    std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0));
    return -1;
}
