// Helpers of the test suite: temporary directories, files, and running the built programs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A test that only root can run (mounting a small file system, giving a file to another user)
// or only a user whose access rights hold (root may write any file) starts with one of these and
// skips itself as the other. Both ask for the rights themselves (the process's capabilities),
// not for user 0. CI runs the suite as root, then the executables labelled "unprivileged"
// (ordax_add_test ... LABEL unprivileged) again without root's rights, so both kinds run there.
#define SKIP_UNLESS_ROOT(why) \
    if (!test_support::has_root_rights()) GTEST_SKIP() << "only root can run this: " << why
#define SKIP_UNLESS_UNPRIVILEGED(why) \
    if (test_support::overrides_access_rights()) \
    GTEST_SKIP() << "only a user without root's rights can run this: " << why

namespace test_support {

// How long a test waits for something another process does (show a screen, write a file, end):
// only a hang comes near it, so a slow or busy machine never runs into it.
inline constexpr std::chrono::seconds kPatience{60};

// The process may mount file systems and give files to other users.
bool has_root_rights();
// The process may read and write files whatever their modes say.
bool overrides_access_rights();

// Asks ready() again and again, a little longer apart each time (at most 20 ms), until it is
// true or patience has run out; false then. A test waits on the condition it needs this way,
// never for a fixed time.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::steady_clock::duration patience = kPatience);

// A fresh directory under the system's temporary directory, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string read_file(const std::string& path);
// Writes bytes into the file at path; a new file gets mode 0644 whatever the umask, an existing
// one keeps its mode.
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Path of a built program or library.
std::string binary_path(const std::string& name);

// The program to run with the given extra environment: the copy with the fault seams
// (build/seam-bin) when an entry arms one (ORDAX_FAIL_WRITE, ORDAX_FAIL_READ,
// ORDAX_FAIL_GROWTH), else the program as it is installed. Test programs without a copy there
// have the seams themselves.
std::string binary_path(const std::string& name, const std::vector<std::string>& environment);

// The same for a program path: the seam copy of a program of build/bin when an entry arms one.
std::string program_for(const std::string& path, const std::vector<std::string>& environment);
std::string source_path(const std::string& relative);

// Points standard input (the stream and descriptor 0) at a file holding text.
void feed_standard_input(const std::string& path, const std::string& text);

// Captures what the process writes to standard output between its construction and finish().
class StdoutCapture {
public:
    explicit StdoutCapture(const std::string& path);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string finish();

private:
    std::string path_;
    int saved_fd_ = -1;
};

struct ProgramResult {
    int exit_code = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs argv (argv[0] a path) in directory cwd with the given standard input, extra environment
// entries ("NAME=value") and a time limit in seconds; captures both output streams.
ProgramResult run_program(const std::vector<std::string>& argv, const std::string& input,
                          const std::string& cwd, const std::vector<std::string>& environment = {},
                          int time_limit_seconds = 120);

// A program's standard output with each line's elapsed-time report cut off: the times depend on
// the clock, everything before them on a line (progress) stays to be compared.
std::string without_elapsed_times(const std::string& out);

// A parameterised test's name from its row's name: letters and digits as they are, every other
// character '_' (the only characters gtest takes in a name).
std::string test_name_of(const char* row_name);

// A small deterministic generator (xorshift), so that a failure names an input that can be made
// again; salt keeps apart the sequences of tests that share a seed.
class Generator {
public:
    explicit Generator(uint64_t seed, uint64_t salt = 1)
        : state_(seed * 0x9e3779b97f4a7c15ull + salt) {}
    uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
    template <typename T>
    const T& pick(const std::vector<T>& items) { return items[below(items.size())]; }

private:
    uint64_t state_;
};

}  // namespace test_support
