// Helpers of the test suite: temporary directories, files, and running the built programs.
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

// Gives tests temporary directories, file helpers, a capture of their own standard output, and a
// way to run built programs and collect what they print. run_program is the centre: program_for
// picks the executable, a forked child runs it on three pipes, and one poll loop feeds its input
// and gathers both outputs until they close or time runs out. The remaining helpers query the
// rights of the test process, wait for a condition, and normalise text for comparison.
extern char** environ;

namespace test_support {

// mkdtemp replaces the X's inside the buffer itself, so pattern holds the real directory name
// afterwards.
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ordax-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // With an error_code remove_all reports failure without throwing a filesystem error, which
    // must not leave a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

namespace {

// Reads the effective set of the calling thread. Version 3 spreads the bits over 32-bit words, so
// capability 21 is bit 21 of word 0 and 33 is bit 1 of word 1. If capget fails, an effective user
// id of 0 decides.
bool has_capability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return geteuid() == 0;
    return (data[capability / 32].effective >> (capability % 32) & 1u) != 0;
}

}  // namespace

bool has_root_rights() { return has_capability(CAP_SYS_ADMIN) && has_capability(CAP_CHOWN); }

bool overrides_access_rights() {
    return has_capability(CAP_DAC_OVERRIDE) || has_capability(CAP_DAC_READ_SEARCH);
}

// Polls with pauses of 200, 400, 800 microseconds and so on, capped at 20 milliseconds. The
// condition is tested once more at the deadline, so a change during the last pause still counts.
bool wait_until(const std::function<bool()>& ready, std::chrono::steady_clock::duration patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    auto pause = std::chrono::microseconds(200);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) return ready();
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(20));
    }
    return true;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    struct stat before;
    // Must be asked before the stream creates the file. lstat also counts a dangling link as
    // existing, and existing files keep their mode.
    const bool made = lstat(path.c_str(), &before) != 0;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // A new file is the user's own whatever the caller's umask (0644, as umask 022 gives): the
    // programs refuse a saved job, a work file or an answer file that others may write.
    if (made) chmod(path.c_str(), 0644);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void feed_standard_input(const std::string& path, const std::string& text) {
    write_file(path, text);
    if (std::freopen(path.c_str(), "r", stdin) == nullptr) throw std::runtime_error("freopen failed");
}

StdoutCapture::StdoutCapture(const std::string& path) : path_(path) {
    // Text already buffered belongs to the old destination, so it is flushed before descriptor 1
    // is redirected.
    std::fflush(stdout);
    saved_fd_ = dup(1);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 1);
    close(fd);
}

StdoutCapture::~StdoutCapture() { finish(); }

// Can be called repeatedly: saved_fd_ is -1 once output is restored, and later calls, the
// destructor's included, only read the file again. The flush comes before dup2 so that buffered
// text still reaches the file.
std::string StdoutCapture::finish() {
    if (saved_fd_ < 0) return read_file(path_);
    std::fflush(stdout);
    dup2(saved_fd_, 1);
    close(saved_fd_);
    saved_fd_ = -1;
    return read_file(path_);
}

std::string binary_path(const std::string& name) { return std::string(ORDAX_BIN_DIR) + "/" + name; }

// Swaps a program in the bin directory for its copy in the seam directory only if an executable
// copy exists and some entry starts with ORDAX_FAIL_. Otherwise the path comes back unchanged.
std::string program_for(const std::string& path, const std::vector<std::string>& environment) {
    const std::string bin = std::string(ORDAX_BIN_DIR) + "/";
    if (path.compare(0, bin.size(), bin) != 0) return path;
    // A test program of build/bin has the seams itself.
    const std::string copy = std::string(ORDAX_SEAM_BIN_DIR) + "/" + path.substr(bin.size());
    if (access(copy.c_str(), X_OK) != 0) return path;
    for (const std::string& entry : environment)
        if (entry.rfind("ORDAX_FAIL_", 0) == 0) return copy;
    return path;
}

std::string binary_path(const std::string& name, const std::vector<std::string>& environment) {
    return program_for(binary_path(name), environment);
}

std::string source_path(const std::string& relative) {
    return std::string(ORDAX_SOURCE_DIR) + "/" + relative;
}

ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& cwd, const std::vector<std::string>& environment,
                          int time_limit_seconds) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of the input pipe's write end, or it would never see end of
        // file on its own input.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        // _exit skips the stdio buffers inherited from the test, which would otherwise be written
        // twice. Since the directory changes first, a relative program path is resolved against
        // cwd.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
        const std::string program = program_for(argv[0], environment);
        std::vector<char*> args{const_cast<char*>(program.c_str())};
        for (size_t a = 1; a < argv.size(); ++a) args.push_back(const_cast<char*>(argv[a].c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // While the parent held these write ends, its reads would never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // A child may exit without reading its input; the write then fails with EPIPE instead of
    // ending the test program.
    signal(SIGPIPE, SIG_IGN);

    ProgramResult result;
    size_t written = 0;
    int stdin_fd = in_pipe[1];
    if (input.empty()) {
        close(stdin_fd);
        stdin_fd = -1;
    } else {
        // A blocking write of large input could deadlock: the parent waiting for the child to
        // read, the child waiting for its full output pipe to be drained.
        fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
    }
    bool out_open = true, err_open = true;
    time_t deadline = time(nullptr) + time_limit_seconds;
    while (out_open || err_open) {
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (stdin_fd >= 0) fds[n++] = {stdin_fd, POLLOUT, 0};
        // Wakes at least once a second, so a silent child still meets the time limit.
        int ready = poll(fds, n, 1000);
        if (time(nullptr) > deadline) {
            kill(child, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (fds[i].revents == 0) continue;
            if (fds[i].fd == stdin_fd) {
                ssize_t w = write(stdin_fd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                // Any error but a full pipe counts as all input written, so the pipe is closed
                // below.
                if (w < 0 && errno != EAGAIN) written = input.size();
                if (written >= input.size()) {
                    close(stdin_fd);
                    stdin_fd = -1;
                }
                continue;
            }
            char chunk[65536];
            ssize_t r = read(fds[i].fd, chunk, sizeof chunk);
            bool is_out = fds[i].fd == out_pipe[0];
            if (r <= 0) {
                (is_out ? out_open : err_open) = false;
            } else {
                (is_out ? result.out : result.err).append(chunk, static_cast<size_t>(r));
            }
        }
    }
    if (stdin_fd >= 0) close(stdin_fd);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Death by signal is reported as the shell does: a child killed at the time limit gives 128 +
    // 9 = 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Cuts each line at "Elapsed time" but keeps the text before it and a newline, so a line that
// appears in only one run still shows as a difference.
std::string without_elapsed_times(const std::string& out) {
    std::string kept;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find('\n', at);
        end = end == std::string::npos ? out.size() : end + 1;
        const std::string line = out.substr(at, end - at);
        const size_t time = line.find("Elapsed time");
        kept += time == std::string::npos ? line : line.substr(0, time) + "\n";
        at = end;
    }
    return kept;
}

// Turns "a-b c" into "a_b_c". Rows differing only in punctuation get the same name, and GoogleTest
// needs unique ones within a suite.
std::string test_name_of(const char* row_name) {
    std::string name;
    for (const char* p = row_name; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

}  // namespace test_support
