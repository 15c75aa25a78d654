// ordf32's -o file: it takes the sorted lines whole, or the old file stays byte for byte.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/filter/filter_runner.h"
#include "tests/filter/key_model.h"
#include "tests/support/test_support.h"

namespace {

using filter_test::Input;
using filter_test::run_ordf32;
using test_support::file_exists;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const char kOutputError[] = "Output error.  Output Device probably full.\n";
// Lines at which the threaded sort and writer take over (16384) are well passed.
constexpr int kManyLines = 40000;

// count lines, each with a key of its own in columns 1-8 ("1 8 A" orders them one way only);
// sorted gives them in that order.
struct Lines {
    std::string text;
    std::string sorted;
};

Lines numbered_lines(int count) {
    std::vector<int> keys(static_cast<size_t>(count));
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(99));
    std::vector<std::string> lines;
    for (int key : keys) {
        char head[16];
        std::snprintf(head, sizeof head, "%08d", key);
        lines.push_back(std::string(head) + " payload of line " + std::to_string(key % 97));
    }
    Lines result{filter_test::join_lines(lines), ""};
    std::sort(lines.begin(), lines.end());
    result.sorted = filter_test::join_lines(lines);
    return result;
}

mode_t mode_of(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Names of the temporary files in dir: a run leaves none, whatever its end.
std::vector<std::string> temporary_files(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.find(".ordax-tmp") != std::string::npos) found.push_back(name);
    }
    return found;
}

struct OutputCase {
    const char* name;
    std::vector<std::string> arguments;  // after the key 1 8 A
    Input input;                         // file: stdin.dat holds the lines; none: in.txt does
    const char* target;                  // the file -o names
    bool target_exists;                  // out.txt holds an older, longer file (mode 0640)
    bool stray;                          // a killed run left out.txt.ordax-tmp
    int lines;                           // lines sorted
    std::vector<std::string> environment;
    int exit_code;
    bool replaced;        // the target holds the sorted lines; else exactly what it held before
    std::string err_has;  // a text standard error must hold
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const OutputCase& row, std::ostream* out) { *out << row.name; }

const std::vector<OutputCase> kOutputCases = {
    {"new_file", {"-oout.txt"}, Input::file, "out.txt", false, false, 200, {}, 0, true,
     " sorted\n"},
    {"longer_old_file_replaced_whole_keeps_its_mode", {"-oout.txt"}, Input::file, "out.txt", true,
     false, 200, {}, 0, true, " sorted\n"},
    {"many_lines_on_threads", {"-oout.txt"}, Input::file, "out.txt", true, false, kManyLines,
     {"ORDAX_THREADS=4"}, 0, true, " sorted\n"},
    {"stray_of_a_killed_run_goes", {"-oout.txt"}, Input::file, "out.txt", true, true, 200, {}, 0,
     true, " sorted\n"},
    {"sorted_onto_redirected_input", {"-ostdin.dat"}, Input::file, "stdin.dat", false, false, 200,
     {}, 0, true, " sorted\n"},
    {"first_write_fails", {"-oout.txt"}, Input::file, "out.txt", true, false, 200,
     {"ORDAX_FAIL_WRITE=1"}, 4, false, kOutputError},
    {"later_write_fails_on_one_thread", {"-oout.txt"}, Input::file, "out.txt", true, false,
     kManyLines, {"ORDAX_FAIL_WRITE=3", "ORDAX_THREADS=1"}, 4, false, kOutputError},
    {"later_write_fails_on_threads", {"-oout.txt"}, Input::file, "out.txt", true, false,
     kManyLines, {"ORDAX_FAIL_WRITE=3", "ORDAX_THREADS=4"}, 4, false, kOutputError},
    {"failed_write_onto_redirected_input", {"-ostdin.dat"}, Input::file, "stdin.dat", false, false,
     kManyLines, {"ORDAX_FAIL_WRITE=2"}, 4, false, kOutputError},
    {"failed_write_onto_named_input", {"-iin.txt", "-oin.txt"}, Input::none, "in.txt", false,
     false, kManyLines, {"ORDAX_FAIL_WRITE=2"}, 4, false, kOutputError},
    {"refused_memory_warning", {"-oout.txt"}, Input::file, "out.txt", true, false, 200,
     {"ORDAX_TOTPHYSMEM=10", "ORDAX_TOTRESMEM=0"}, 4, false, "Continue (Y or N)? "},
};

class Output : public testing::TestWithParam<OutputCase> {};

TEST_P(Output, SortedLinesWholeOrTheOldFile) {
    const OutputCase& c = GetParam();
    const Lines lines = numbered_lines(c.lines);
    TempDir dir;
    const std::string target = dir.file(c.target);
    if (c.input == Input::none) write_file(dir.file("in.txt"), lines.text);
    if (c.target_exists) {
        write_file(target, "an older file, longer than the sorted lines\n" + lines.text);
        ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    }
    if (c.stray) write_file(target + ".ordax-tmp", "half written by a killed run");
    // Without an older out.txt the target is the input file.
    const std::string before = c.target_exists ? read_file(target) : lines.text;

    std::vector<std::string> arguments{"1", "8", "A"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ProgramResult r = run_ordf32(arguments, c.input, lines.text, dir.path(), c.environment);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    if (c.replaced) {
        EXPECT_TRUE(read_file(target) == lines.sorted) << "the sorted lines, and nothing else";
    } else {
        EXPECT_EQ(r.err.find(" sorted\n"), std::string::npos);
        EXPECT_TRUE(read_file(target) == before) << "the old file, byte for byte";
    }
    if (c.target_exists) {
        EXPECT_EQ(mode_of(target), 0640u);
    }
    EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, Output, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& info) {
                             return std::string(info.param.name);
                         });

// Names that are not regular files are written in place: no temporary file, no rename.
TEST(OutputInPlace, DevicesAndStandardOutput) {
    const struct {
        const char* option;
        int exit_code;
        bool lines_on_standard_output;
        const char* err_has;
    } cases[] = {
        {"-o/dev/stdout", 0, true, " sorted\n"},
        {"-o/dev/fd/1", 0, true, " sorted\n"},
        {"-o/dev/null", 0, false, " sorted\n"},
        {"-o/dev/full", 4, false, kOutputError},
    };
    const Lines lines = numbered_lines(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        TempDir dir;
        ProgramResult r =
            run_ordf32({"1", "8", "A", c.option}, Input::file, lines.text, dir.path());
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
        EXPECT_TRUE(r.out == (c.lines_on_standard_output ? lines.sorted : ""));
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
        EXPECT_FALSE(file_exists("/dev/full.ordax-tmp"));
    }
}

// A temporary file that another run holds is that run's: this one is refused and leaves both
// files as they are.
TEST(OutputBusy, AnotherRunWritingTheOutputRefusesThisOne) {
    const Lines lines = numbered_lines(200);
    TempDir dir;
    write_file(dir.file("out.txt"), "old");
    const std::string temporary = dir.file("out.txt.ordax-tmp");
    write_file(temporary, "being written");
    int writer = open(temporary.c_str(), O_RDONLY);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    ProgramResult r = run_ordf32({"1", "8", "A", "-oout.txt"}, Input::file, lines.text, dir.path());
    close(writer);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.err.find("Unable to create: out.txt: another run is writing its temporary file\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Sorting"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("out.txt")), "old");
    EXPECT_EQ(read_file(temporary), "being written");
}

// Starts ordf32 1 8 A -oout.txt in dir reading a pipe that stays open, and returns once its
// temporary output exists; the run then waits for its input. Returns the process id, or -1.
pid_t start_waiting_run(const std::string& dir, int& pipe_write) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    std::string program = test_support::binary_path("ordf32");
    pid_t child = fork();
    if (child == 0) {
        int err = open((dir + "/stderr.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || chdir(dir.c_str()) != 0) _exit(126);
        dup2(ends[0], 0);
        dup2(err, 2);
        // Whatever the test runner ignores, the run gets the signals as a shell would give them.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        close(ends[1]);
        execl(program.c_str(), program.c_str(), "1", "8", "A", "-oout.txt", nullptr);
        _exit(127);
    }
    close(ends[0]);
    pipe_write = ends[1];
    const std::string temporary = dir + "/out.txt.ordax-tmp";
    return test_support::wait_until([&] { return file_exists(temporary); }) ? child : -1;
}

// An interrupt removes the unfinished output; a kill leaves it beside the old file, and the
// next run writing that output removes it. The old file stays whole throughout.
TEST(OutputStopped, InterruptOrKillLeavesTheOldFile) {
    for (int signal_number : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal_number);
        TempDir dir;
        write_file(dir.file("out.txt"), "the old sorted file\n");
        int pipe_write = -1;
        pid_t child = start_waiting_run(dir.path(), pipe_write);
        ASSERT_GT(child, 0);
        const std::string part = numbered_lines(200).text;
        ASSERT_EQ(write(pipe_write, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        kill(child, signal_number);
        int status = 0;
        waitpid(child, &status, 0);
        close(pipe_write);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(read_file(dir.file("out.txt")), "the old sorted file\n");
        EXPECT_EQ(file_exists(dir.file("out.txt.ordax-tmp")), signal_number == SIGKILL);

        const Lines lines = numbered_lines(300);
        ProgramResult r = run_ordf32({"1", "8", "A", "-oout.txt"}, Input::file, lines.text,
                                     dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_TRUE(read_file(dir.file("out.txt")) == lines.sorted);
        EXPECT_EQ(temporary_files(dir.path()), std::vector<std::string>{});
    }
}

}  // namespace

namespace {

// The manual's in-place example without its "< N.TXT": standard input is the terminal, so
// nothing is read and nothing is sorted, and the -o file (the one meant to be sorted) keeps
// its lines instead of being replaced by an empty file.
TEST(OutputFile, ATerminalAsInputLeavesTheOutputFileAsItWas) {
    TempDir dir;
    write_file(dir.file("N.TXT"), "k2\r\nk1\r\n");
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0) << "no pseudo-terminal";
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        const std::string program = test_support::binary_path("ordf32");
        execl(program.c_str(), program.c_str(), "1", "20", "A", "-oN.TXT", nullptr);
        _exit(127);
    }
    // The child's output is drained so that it never waits on a full terminal.
    std::string shown;
    char chunk[256];
    ssize_t got;
    while ((got = read(terminal, chunk, sizeof chunk)) > 0) shown.append(chunk, static_cast<size_t>(got));
    int status = 0;
    waitpid(child, &status, 0);
    close(terminal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_NE(shown.find("Input not redirected or file is empty."), std::string::npos) << shown;
    EXPECT_EQ(read_file(dir.file("N.TXT")), "k2\r\nk1\r\n");
    EXPECT_FALSE(file_exists(dir.file("N.TXT.ordax-tmp")));
}

}  // namespace
