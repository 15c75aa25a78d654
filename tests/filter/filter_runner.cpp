// Runs the built ordf32 with its standard input taken from a file, a pipe, a terminal or nothing.
#include "tests/filter/filter_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace filter_test {

namespace {

// The wording must match the program's prompt byte for byte: type_keys_after_question searches
// standard error for it and types nothing until it is found.
const char kQuestion[] = "Continue (Y or N)? ";

// Opens a new pseudo-terminal; returns the master and puts the slave's path in slave_path.
int open_terminal(std::string& slave_path) {
    // O_NOCTTY keeps the test process itself from gaining a controlling terminal here, and
    // O_CLOEXEC keeps the master out of ordf32. The slave can be opened only after grantpt and
    // unlockpt.
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave_path = ptsname(master);
    return master;
}

// Runs in the forked child and leaves only through execv or _exit. Setup failures have their own
// statuses: 125 for the controlling terminal, 126 for the redirections or the directory, 127 for
// execv.
[[noreturn]] void start_child(const std::vector<std::string>& arguments, Input input,
                              const std::string& dir, const std::vector<std::string>& environment,
                              const std::string& slave_path, bool controlling, int pipe_read) {
    // A new session starts with no controlling terminal, and its leader gains one by opening a
    // terminal without O_NOCTTY. So setsid must come before the open below; closing that
    // descriptor does not give the terminal up.
    setsid();
    if (controlling) {
        int terminal = open(slave_path.c_str(), O_RDWR);
        if (terminal < 0) _exit(125);
        close(terminal);
    }
    int in = -1;
    switch (input) {
    case Input::file: in = open((dir + "/stdin.dat").c_str(), O_RDONLY); break;
    case Input::pipe: in = pipe_read; break;
    case Input::terminal: in = open(slave_path.c_str(), O_RDWR | O_NOCTTY); break;
    case Input::none: in = open("/dev/null", O_RDONLY); break;
    }
    int out = open((dir + "/stdout.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir + "/stderr.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(126);
    // The copies made by dup2 are not close-on-exec, so a pipe end opened with O_CLOEXEC still
    // reaches ordf32 as descriptor 0.
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // putenv stores the pointer, not a copy, so the strings must stay alive until execv.
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::string program = test_support::binary_path("ordf32", environment);
    std::vector<char*> argv{program.data()};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Waits until the run has asked its question (or ended), then types the keys.
void type_keys_after_question(int master, pid_t child, const std::string& dir,
                              const std::string& keys) {
    bool asked = false;
    const bool settled = test_support::wait_until([&] {
        asked = test_support::read_file(dir + "/stderr.dat").find(kQuestion) != std::string::npos;
        // WNOWAIT leaves an ended child unreaped, so that run_ordf32 can still collect its status.
        // With WNOHANG, si_pid stays 0 while the child runs.
        siginfo_t ended{};
        return asked ||
               waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               ended.si_pid != 0;
    });
    if (asked) {
        if (write(master, keys.data(), keys.size()) < 0) return;
        return;
    }
    // Neither question nor end came in time: without the kill, the waitpid in run_ordf32 could
    // block for good.
    if (!settled) kill(child, SIGKILL);
}

}  // namespace

test_support::ProgramResult run_ordf32(const std::vector<std::string>& arguments, Input input,
                                       const std::string& bytes, const std::string& dir,
                                       const std::vector<std::string>& environment,
                                       const std::string& keys) {
    signal(SIGPIPE, SIG_IGN);
    if (input == Input::file) test_support::write_file(dir + "/stdin.dat", bytes);
    std::string slave_path;
    int master = -1;
    if (input == Input::terminal || !keys.empty()) master = open_terminal(slave_path);
    int pipe_ends[2] = {-1, -1};
    // Without O_CLOEXEC the child would keep a write end of its own standard input and never see
    // end of file.
    if (input == Input::pipe && pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0)
        start_child(arguments, input, dir, environment, slave_path, !keys.empty(), pipe_ends[0]);

    if (input == Input::pipe) {
        // With this copy closed, a child that ends early makes the write fail with EPIPE, SIGPIPE
        // being ignored, and the loop stops.
        close(pipe_ends[0]);
        size_t written = 0;
        while (written < bytes.size()) {
            ssize_t w = write(pipe_ends[1], bytes.data() + written, bytes.size() - written);
            if (w <= 0) break;
            written += static_cast<size_t>(w);
        }
        close(pipe_ends[1]);
    }
    if (!keys.empty()) type_keys_after_question(master, child, dir, keys);
    int status = 0;
    waitpid(child, &status, 0);
    if (master >= 0) close(master);

    test_support::ProgramResult result;
    // A run ended by a signal gives 128 plus its number, so SIGKILL (9) shows as 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = test_support::read_file(dir + "/stdout.dat");
    result.err = test_support::read_file(dir + "/stderr.dat");
    return result;
}

}  // namespace filter_test
