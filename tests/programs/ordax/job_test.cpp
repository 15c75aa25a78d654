// What an ordax run does around its bytes: where its temporary files go and that none is left
// on any end, how a reader that goes away ends it, standard output appended to, merges of more
// inputs than a merge takes at once, and an output that replaces an input: on the disk before
// it takes the name, and whole or absent when the run is killed. The bytes are checked against GNU sort where it does
// the same.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::ProgramResult;
using test_support::TempDir;

constexpr const char* kPeer = "/usr/bin/sort";

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(listing);
    }
    return names;
}

// Lines enough for many loads under -S 1M.
std::string many_lines() {
    std::string text;
    for (int i = 0; i < 400000; ++i) text += std::to_string((i * 7919L) % 400000) + " line\n";
    return text;
}

// The temporary files go to the -T folders in turn (else $TMPDIR), readable by their owner
// only; a run that ends, and one stopped by SIGTERM while it merges, leaves none.
TEST(OrdaxJob, TemporaryFilesGoToTheirFoldersAndNoneIsLeft) {
    TempDir dir;
    test_support::write_file(dir.file("in"), many_lines());
    const std::string ordax = test_support::binary_path("ordax");
    mkdir(dir.file("t1").c_str(), 0700);
    mkdir(dir.file("t2").c_str(), 0700);
    mkdir(dir.file("env").c_str(), 0700);

    ProgramResult expected = test_support::run_program({kPeer, "-n", "in"}, "", dir.path());
    ProgramResult sorted = test_support::run_program(
        {ordax, "-n", "-S", "1M", "-T", "t1", "-T", "t2", "-o", "out", "in"}, "", dir.path(),
        {"TMPDIR=" + dir.file("env")});
    ASSERT_EQ(sorted.exit_code, 0) << sorted.err;
    EXPECT_TRUE(test_support::read_file(dir.file("out")) == expected.out);
    EXPECT_TRUE(entries(dir.file("t1")).empty());
    EXPECT_TRUE(entries(dir.file("t2")).empty());

    // Stopped while its work files are there: it reads a pipe that has given part of its
    // lines and waits for more. Its files are in both -T folders, 0600, and gone after the
    // signal.
    int feed[2];
    ASSERT_EQ(pipe(feed), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(feed[0], 0);
        close(feed[0]);
        close(feed[1]);
        setenv("TMPDIR", dir.file("env").c_str(), 1);
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        execl(ordax.c_str(), ordax.c_str(), "-S", "1M", "-T", "t1", "-T", "t2", "-o", "out2",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(feed[0]);
    const std::string lines = many_lines();
    for (size_t at = 0; at < lines.size();) {
        const ssize_t wrote = write(feed[1], lines.data() + at, lines.size() - at);
        if (wrote <= 0) break;
        at += static_cast<size_t>(wrote);
    }
    bool seen = false;
    for (int tries = 0; tries < 10000 && !seen; ++tries) {
        seen = !entries(dir.file("t1")).empty() && !entries(dir.file("t2")).empty();
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (seen) {
        struct stat status {};
        const std::string first = dir.file("t1") + "/" + entries(dir.file("t1")).front();
        if (stat(first.c_str(), &status) == 0) {
            EXPECT_EQ(status.st_mode & 0777, 0600u);
        }
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(feed[1]);
    EXPECT_TRUE(seen) << "no work files were seen in both folders";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_TRUE(entries(dir.file("t1")).empty());
    EXPECT_TRUE(entries(dir.file("t2")).empty());
    EXPECT_TRUE(entries(dir.file("env")).empty());
    EXPECT_FALSE(test_support::file_exists(dir.file("out2.ordax-tmp")));
}

// A folder that cannot take a temporary file: sort(1)'s message and status.
TEST(OrdaxJob, AFolderThatTakesNoTemporaryFileIsAnError) {
    TempDir dir;
    test_support::write_file(dir.file("in"), many_lines());
    for (const char* locale : {"C", "en_US.UTF-8"}) {
        const std::vector<std::string> environment = {std::string("LC_ALL=") + locale};
        ProgramResult expected = test_support::run_program(
            {kPeer, "-S", "1M", "-T", "missing", "in"}, "", dir.path(), environment);
        ProgramResult actual = test_support::run_program(
            {test_support::binary_path("ordax"), "-S", "1M", "-T", "missing", "in"}, "",
            dir.path(), environment);
        EXPECT_EQ(actual.exit_code, 2) << locale;
        EXPECT_EQ(actual.exit_code, expected.exit_code) << locale;
        EXPECT_EQ(actual.err, "ordax" + expected.err.substr(expected.err.find(':'))) << locale;
        EXPECT_TRUE(actual.out.empty()) << locale;
    }
}

// Runs ordax with arguments in folder, its standard output a pipe this process reads one line
// of and then closes, SIGPIPE as given (ignored or not); returns the wait status, and the
// line and standard error.
int run_into_closed_pipe(const std::string& folder, const std::vector<std::string>& arguments,
                         bool ignore_broken_pipe, std::string* line, std::string* errors) {
    int out[2];
    int err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, ignore_broken_pipe ? SIG_IGN : SIG_DFL);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(folder.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        const std::string ordax = test_support::binary_path("ordax");
        argv.push_back(const_cast<char*>(ordax.c_str()));
        for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') *line += c;
    close(out[0]);
    char buffer[512];
    ssize_t got;
    while ((got = read(err[0], buffer, sizeof buffer)) > 0) errors->append(buffer, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

// A reader that goes away: the run ends by SIGPIPE without a word, as sort(1)'s does, in
// memory and through work files, its work files removed; where SIGPIPE is ignored, it is the
// write error of sort(1) with status 2.
TEST(OrdaxJob, AReaderThatGoesAwayEndsTheRunQuietly) {
    TempDir dir;
    test_support::write_file(dir.file("in"), many_lines());
    mkdir(dir.file("t").c_str(), 0700);
    for (const char* memory : {"1G", "1M"}) {
        for (bool ignored : {false, true}) {
            std::string line;
            std::string errors;
            const int status = run_into_closed_pipe(
                dir.path(), {"-S", memory, "-T", "t", "-n", "in"}, ignored, &line, &errors);
            EXPECT_EQ(line, "0 line") << memory;
            if (ignored) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << memory;
                EXPECT_EQ(errors, "ordax: write failed: 'standard output': Broken pipe\n")
                    << memory;
            } else {
                EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << memory;
                EXPECT_EQ(errors, "") << memory;
            }
            EXPECT_TRUE(entries(dir.file("t")).empty()) << memory;
        }
    }
}

// Standard output appended to a file: ordax writes behind what it holds (sort(1) does too);
// -o /dev/stdout writes through the descriptor as well, where sort(1) would truncate the file.
TEST(OrdaxJob, StandardOutputAppendedToKeepsWhatTheFileHolds) {
    TempDir dir;
    test_support::write_file(dir.file("in"), "b\na\n");
    const std::string ordax = test_support::binary_path("ordax");
    for (const char* output : {"", "-o /dev/stdout"}) {
        test_support::write_file(dir.file("log"), "head\n");
        const std::string command = "'" + ordax + "' " + output + " in >> log";
        ProgramResult result =
            test_support::run_program({"/bin/sh", "-c", command}, "", dir.path());
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(test_support::read_file(dir.file("log")), "head\na\nb\n") << output;
    }
}

// More inputs than a merge describes at once (1023) are merged in groups first: the bytes of
// sort(1)'s merge, also with -u.
TEST(OrdaxJob, AMergeOfMoreThanAThousandInputsIsWhole) {
    TempDir dir;
    std::vector<std::string> names;
    for (int i = 0; i < 1100; ++i) {
        const std::string name = "p" + std::to_string(i);
        test_support::write_file(dir.file(name), std::to_string(i % 37) + " x\n" +
                                                     std::to_string(i % 37 + 40) + " y\n");
        names.push_back(name);
    }
    std::string list;
    for (const std::string& name : names) list += name + std::string(1, '\0');
    test_support::write_file(dir.file("list"), list);
    for (const char* unique : {"-s", "-u"}) {
        ProgramResult expected = test_support::run_program(
            {kPeer, "-m", "-n", "-k1,1", unique, "--files0-from=list"}, "", dir.path());
        ProgramResult actual = test_support::run_program(
            {test_support::binary_path("ordax"), "-m", "-n", "-k1,1", unique,
             "--files0-from=list"},
            "", dir.path());
        ASSERT_EQ(actual.exit_code, 0) << actual.err;
        EXPECT_FALSE(actual.out.empty());
        EXPECT_TRUE(actual.out == expected.out) << unique;
    }
}

constexpr const char* kStrace = "/usr/bin/strace";

// Presorted parts and an input to sort, the same in each folder they are written to.
void write_inputs(const TempDir& dir) {
    const std::string lines = many_lines();
    test_support::write_file(dir.file("f"), lines.substr(0, lines.find('\n', 300000) + 1));
    test_support::write_file(dir.file("g"), "1 a\n5 b\n9 c\n");
    test_support::write_file(dir.file("sorted"), "0 x\n3 y\n");
    test_support::write_file(dir.file("old"), "what -o replaces\n");
}

struct ReplaceCase {
    const char* name;
    std::vector<std::string> arguments;  // ordax's, with -o
    std::string output;                  // the file -o names
    bool from_standard_input;            // standard input is read from the file f
    bool to_disk;                        // the output is flushed before its rename
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class OrdaxOutput : public testing::TestWithParam<ReplaceCase> {};

// The output's data is flushed to the disk before the rename that gives it its name when it
// replaces an input, which it is the only copy of then; other outputs (and the work files of a
// job that keeps no checkpoint) are left to the system, as sort(1)'s are. The bytes are GNU
// sort's either way.
TEST_P(OrdaxOutput, ReplacingAnInputIsOnTheDiskBeforeTheName) {
    const ReplaceCase& c = GetParam();
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace";
    TempDir dir;
    TempDir peer_dir;
    write_inputs(dir);
    write_inputs(peer_dir);
    mkdir(dir.file("tmp").c_str(), 0700);
    mkdir(peer_dir.file("tmp").c_str(), 0700);
    auto command = [&](const std::string& program) {
        std::string line = "exec";
        if (program != kPeer)
            line += std::string(" ") + kStrace +
                    " -f -qq -y -o trace -e trace=fsync,fdatasync,rename,renameat,renameat2";
        line += " '" + program + "'";
        for (const std::string& argument : c.arguments) line += " '" + argument + "'";
        if (c.from_standard_input) line += " < f";
        return line;
    };
    ProgramResult expected = test_support::run_program({"/bin/sh", "-c", command(kPeer)}, "",
                                                       peer_dir.path(), {"TMPDIR=tmp"});
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    ProgramResult actual =
        test_support::run_program({"/bin/sh", "-c", command(test_support::binary_path("ordax"))},
                                  "", dir.path(), {"TMPDIR=" + dir.file("tmp")});
    ASSERT_EQ(actual.exit_code, 0) << actual.err;
    EXPECT_TRUE(test_support::read_file(dir.file(c.output)) ==
                test_support::read_file(peer_dir.file(c.output)));

    // Each line: "PID call(arguments) = result"; -y shows a descriptor's file in <>.
    std::vector<std::string> calls;
    std::string line;
    for (char byte : test_support::read_file(dir.file("trace"))) {
        if (byte != '\n') {
            line += byte;
            continue;
        }
        calls.push_back(line);
        line.clear();
    }
    const std::string named = "/" + c.output + "\")";  // the engine names it ./FILE
    char* folder = realpath(dir.path().c_str(), nullptr);
    ASSERT_NE(folder, nullptr);
    const std::string in_folder = "<" + std::string(folder) + "/";
    free(folder);
    int rename_at = -1;
    int flushed_at = -1;
    std::string flushed;
    for (size_t i = 0; i < calls.size(); ++i) {
        const std::string& call = calls[i];
        const bool flush = call.find("sync(") != std::string::npos &&
                           call.find(in_folder) != std::string::npos;
        if (flush && flushed_at < 0) {
            flushed_at = static_cast<int>(i);
            flushed = call;
        }
        if (call.find("rename") != std::string::npos && call.find(named) != std::string::npos)
            rename_at = static_cast<int>(i);
    }
    ASSERT_GE(rename_at, 0) << "the output is renamed into place";
    if (c.to_disk) {
        EXPECT_GE(flushed_at, 0) << "the output is flushed";
        EXPECT_LT(flushed_at, rename_at) << "before the rename";
    } else {
        EXPECT_LT(flushed_at, 0) << "nothing is flushed: " << flushed;
    }
}

const ReplaceCase kReplaceCases[] = {
    {"sorted_into_its_input", {"-n", "-o", "f", "f"}, "f", false, true},
    {"sorted_into_its_input_through_work_files", {"-n", "-S", "1K", "-o", "f", "f"}, "f", false,
     true},
    {"standard_input_sorted_into_its_file", {"-n", "-o", "f", "-"}, "f", true, true},
    {"merged_into_one_of_its_inputs", {"-m", "-n", "-o", "g", "sorted", "g"}, "g", false, true},
    {"sorted_into_a_new_file", {"-n", "-o", "new", "f"}, "new", false, false},
    {"sorted_over_another_file", {"-n", "-o", "old", "f"}, "old", false, false},
    {"sorted_through_work_files_into_a_new_file", {"-n", "-S", "1K", "-o", "new", "f"}, "new",
     false, false},
    {"merged_into_a_new_file", {"-m", "-n", "-o", "new", "sorted", "g"}, "new", false, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OrdaxOutput, testing::ValuesIn(kReplaceCases),
                         [](const testing::TestParamInfo<ReplaceCase>& info) {
                             return std::string(info.param.name);
                         });

// A job with nothing to restart from gives its work files' space back behind the merge's
// reads, so that the last pass's inputs hold little when they are closed after the output's
// rename: every range given back is one the merge has read (each file's ranges follow on from
// its start), only work files are touched (a merge of the user's files gives nothing back), and
// the bytes are GNU sort's.
TEST(OrdaxJob, WorkFilesAreGivenBackBehindTheMergesReads) {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace";
    const std::string ordax = test_support::binary_path("ordax");
    // Each job's options and inputs; ordax writes -o new.
    const std::vector<std::vector<std::string>> jobs = {{"-n", "-S", "1K", "f"},
                                                        {"-m", "-n", "sorted", "g"}};
    for (const std::vector<std::string>& arguments : jobs) {
        const bool merge_only = arguments[0] == "-m";
        SCOPED_TRACE(arguments[0]);
        TempDir dir;
        write_inputs(dir);
        mkdir(dir.file("tmp").c_str(), 0700);
        std::vector<std::string> command = {kStrace, "-f",  "-qq", "-y",          "-o",
                                            "trace", "-e", "trace=fallocate", ordax,
                                            "--parallel=1", "-o", "new"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ProgramResult actual =
            test_support::run_program(command, "", dir.path(), {"TMPDIR=" + dir.file("tmp")});
        ASSERT_EQ(actual.exit_code, 0) << actual.err;
        std::vector<std::string> peer = {kPeer};
        peer.insert(peer.end(), arguments.begin(), arguments.end());
        ProgramResult expected = test_support::run_program(peer, "", dir.path());
        ASSERT_EQ(expected.exit_code, 0) << expected.err;
        EXPECT_TRUE(test_support::read_file(dir.file("new")) == expected.out);

        // "PID fallocate(FD</path/of/file>, FLAGS, OFFSET, LENGTH) = RESULT"
        char* folder = realpath(dir.file("tmp").c_str(), nullptr);
        ASSERT_NE(folder, nullptr);
        const std::string work_folder = std::string(folder) + "/";
        free(folder);
        std::map<std::string, std::vector<std::pair<int64_t, int64_t>>> given;
        int64_t total = 0;
        std::istringstream trace(test_support::read_file(dir.file("trace")));
        for (std::string call; std::getline(trace, call);) {
            const size_t open = call.find('<');
            const size_t close = call.find('>', open);
            ASSERT_NE(close, std::string::npos) << call;
            const std::string file = call.substr(open + 1, close - open - 1);
            EXPECT_EQ(file.rfind(work_folder, 0), 0u) << "a work file: " << call;
            EXPECT_NE(call.find("FALLOC_FL_PUNCH_HOLE"), std::string::npos) << call;
            EXPECT_NE(call.find("FALLOC_FL_KEEP_SIZE"), std::string::npos) << call;
            EXPECT_NE(call.find(") = 0"), std::string::npos) << call;
            long long offset = -1;
            long long length = -1;
            const size_t numbers = call.find(", ", call.find("FALLOC_FL_", close)) + 2;
            ASSERT_EQ(std::sscanf(call.c_str() + numbers, "%lld, %lld", &offset, &length), 2)
                << call;
            given[file].push_back({offset, length});
            total += length;
        }
        if (merge_only) {
            EXPECT_TRUE(given.empty()) << "the user's files are not the job's to give back";
            continue;
        }
        EXPECT_GE(given.size(), 2u) << "every pass's inputs are given back";
        for (auto& [file, ranges] : given) {
            std::sort(ranges.begin(), ranges.end());
            int64_t next = 0;
            for (const auto& [offset, length] : ranges) {
                EXPECT_EQ(offset, next) << file;
                EXPECT_GT(length, 0) << file;
                next = offset + length;
            }
        }
        // The first pass alone reads back every line of the sort's work files.
        EXPECT_GE(total, static_cast<int64_t>(test_support::read_file(dir.file("f")).size()));
        EXPECT_TRUE(entries(dir.file("tmp")).empty());
    }
}

// Killed when the sorted lines are whole beside the output and about to take its name (in
// memory, and after a merge of work files): the input it was to replace stands whole. The
// next run takes the killed run's temporary file away and leaves only the sorted output.
TEST(OrdaxJob, KilledBeforeTheRenameTheReplacedInputStandsWhole) {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "needs strace";
    const std::string ordax = test_support::binary_path("ordax");
    for (const char* memory : {"1G", "1K"}) {
        SCOPED_TRACE(memory);
        TempDir dir;
        write_inputs(dir);
        mkdir(dir.file("tmp").c_str(), 0700);
        const std::vector<std::string> environment = {"TMPDIR=" + dir.file("tmp")};
        const std::string before = test_support::read_file(dir.file("f"));
        ProgramResult killed = test_support::run_program(
            {kStrace, "-f", "-qq", "-o", "/dev/null", "-e",
             "inject=rename,renameat,renameat2:signal=KILL", ordax, "-n", "-S", memory, "-o", "f",
             "f"},
            "", dir.path(), environment);
        EXPECT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
        EXPECT_TRUE(test_support::read_file(dir.file("f")) == before);

        ProgramResult expected = test_support::run_program({kPeer, "-n", "f"}, "", dir.path());
        ProgramResult again =
            test_support::run_program({ordax, "-n", "-S", memory, "-o", "f", "f"}, "", dir.path(),
                                      environment);
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_TRUE(test_support::read_file(dir.file("f")) == expected.out);
        std::vector<std::string> left = entries(dir.path());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, (std::vector<std::string>{"f", "g", "old", "sorted", "tmp"}));
    }
}

}  // namespace
