// Starting another program of this project from an argument vector, without a shell.
//
// The program is looked for beside our own executable first (so an installed set of programs
// finds its own filepick), then on PATH by posix_spawnp. No shell is involved, so arguments
// such as "*.*" and "filepick.$$$" reach the child as they are. While the child runs the
// terminal is in its normal mode; afterwards the screen is repainted from the model.
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/terminal.h"

extern char** environ;

std::string executable_directory() {
    std::string path(4096, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return std::string();
    path.resize(static_cast<size_t>(length));
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int run_program(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return -1;
    }
    std::vector<char*> arguments;
    for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    std::string beside;
    if (argv[0].find('/') == std::string::npos) {
        std::string directory = executable_directory();
        if (!directory.empty()) beside = directory + "/" + argv[0];
        if (!beside.empty() && access(beside.c_str(), X_OK) != 0) beside.clear();
    }

    std::fflush(stdout);
    std::fflush(stderr);
    console_suspend();
    pid_t child;
    int failure = beside.empty()
                      ? posix_spawnp(&child, argv[0].c_str(), nullptr, nullptr, arguments.data(), environ)
                      : posix_spawn(&child, beside.c_str(), nullptr, nullptr, arguments.data(), environ);
    int status = 0;
    if (failure == 0) {
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                failure = errno;
                break;
            }
        }
    }
    console_resume();
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}
