// ordax --resume-dir: a job killed at any moment (kill -9 at random times, and at every write,
// flush and rename of its job file) and run again with the same command finishes into the
// bytes of an uninterrupted run; a full disk under it likewise; a run of another job on the
// same folder is refused and changes no file; the folder is left as the job found it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the killed runs
// the environment of the test, with the LC_ALL set below.
extern char** environ;

namespace {

using test_support::binary_path;
using test_support::file_exists;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr char kStrace[] = "/usr/bin/strace";

// Every run in the C locale, the killed ones and their resumptions alike.
const bool kInC = setenv("LC_ALL", "C", 1) == 0;

// Number index (from 0) of the numbers line of a job file: 8 is the flag of a job merging,
// 12 the set its strings are in; -1 when the file holds no such line.
long long state_number(const std::string& job_file, int index) {
    // The line break in front keeps the search to the start of a line. The pattern is 9 characters
    // long, hence at + 9 for the first number.
    const size_t at = job_file.find("\nnumbers ");
    if (at == std::string::npos) return -1;
    std::istringstream numbers(job_file.substr(at + 9));
    long long value = -1;
    // Reading skips line ends as it does blanks, so an index past the end of the numbers line
    // would take its value from what follows; callers must stay within the line.
    for (int i = 0; i <= index; ++i) numbers >> value;
    return value;
}

// Fixed records of 64 bytes: a little-endian key of few values, then the record's number.
std::string fixed_records(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string data;
    for (int i = 0; i < count; ++i) {
        // Keys run from -2000 to 2000, so 80000 records hold about 20 of each, and many
        // comparisons have to go beyond the key.
        const int32_t key = static_cast<int32_t>(random() % 4001) - 2000;
        data.append(reinterpret_cast<const char*>(&key), 4);
        char rest[61];
        // 60 digits padded with zeros, and one byte for the ending zero that append leaves out: 4
        // + 60 gives the 64 bytes of a record. The number makes each record different, so one that
        // is lost, doubled or out of place changes the output.
        std::snprintf(rest, sizeof rest, "%060d", i);
        data.append(rest, 60);
    }
    return data;
}

// The counter at the end makes each line different, as the record's number does in fixed_records.
std::string text_lines(int count, uint32_t seed) {
    std::mt19937 random(seed);
    std::string data;
    for (int i = 0; i < count; ++i)
        data += std::to_string(random() % 100000) + " line " + std::to_string(i) + "\n";
    return data;
}

struct Job {
    const char* name;
    std::string input;
    std::vector<std::string> options;  // without the input, -o and --resume-dir
};

// The first job is 80000 * 64 = 5120000 bytes, about 78 times the 64K that -S allows, so it has to
// go through work files and a merge. Fixed seeds give the same input at each call. Tests that take
// front() rely on it being the job of fixed records, with --key-at as its second option.
std::vector<Job> jobs() {
    return {
        {"FixedRecords", fixed_records(80000, 1),
         {"--record-size=64", "--key-at=1,4,i32", "-S", "64K"}},
        {"Lines", text_lines(80000, 2), {"-k1,1n", "-S", "64K"}},
    };
}

// The order of the words matters to the refusal tests, which replace some by index: the options
// follow the program's name, then come -o, out and in, and --resume-dir stands last. The file
// names are relative, so a run must start in its own folder.
std::vector<std::string> command(const Job& job, bool resumable) {
    std::vector<std::string> argv = {binary_path("ordax")};
    argv.insert(argv.end(), job.options.begin(), job.options.end());
    argv.insert(argv.end(), {"-o", "out", "in"});
    if (resumable) argv.push_back("--resume-dir=work");
    return argv;
}

ProgramResult run(const TempDir& dir, const std::vector<std::string>& argv,
                  const std::vector<std::string>& environment = {}) {
    return test_support::run_program(argv, "", dir.path(), environment);
}

// Starts argv in dir, kills it after delay (or lets it end), and gives its status.
int run_killed_after(const TempDir& dir, const std::vector<std::string>& argv,
                     std::chrono::microseconds delay) {
    std::vector<char*> words;
    // posix_spawn wants pointers to char but does not change the words. They point into argv,
    // which outlives the call.
    for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child changes its folder before it starts the program, so in, out and work are found in
    // dir while the test stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, words[0], &actions, nullptr, words.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::this_thread::sleep_for(delay);
    // If the job has ended by now, it still waits to be collected, so its process number cannot
    // belong to another process and the signal does nothing.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // A death by signal is given as 128 plus its number, 137 for SIGKILL, which keeps it apart
    // from the exit codes 0 and 2 that these tests expect of ordax.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The names in a folder, with their bytes.
std::map<std::string, std::string> folder_contents(const std::string& path) {
    std::map<std::string, std::string> contents;
    DIR* folder = opendir(path.c_str());
    // A folder that cannot be opened gives the same empty map as an empty one, so a test that
    // compares two states should first check that there is something to compare.
    if (folder == nullptr) return contents;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        contents[name] = read_file(path + "/" + name);
    }
    closedir(folder);
    return contents;
}

// After a job is done: its output, nothing of it left beside the input and the output. A
// kill between the making of the folder and its first job file leaves the folder empty, and
// the run that finishes the job cannot tell it from one of the user's: it stays, empty.
void expect_done(const TempDir& dir, const std::string& expected, const std::string& what) {
    EXPECT_TRUE(read_file(dir.file("out")) == expected) << what << ": the output differs";
    if (file_exists(dir.file("work"))) {
        EXPECT_TRUE(folder_contents(dir.file("work")).empty()) << what << ": files are left";
    }
    auto left = folder_contents(dir.path());
    left.erase("work");
    // The two are in and out; work was taken from the map just before, since it may remain as an
    // empty folder.
    EXPECT_EQ(left.size(), 2u) << what << ": files are left beside the output";
}

TEST(Resume, KilledAtRandomMomentsTheJobFinishesIntoTheSameBytes) {
    std::mt19937 random(25);
    int resumed_merges = 0;
    int trials = 0;
    for (const Job& job : jobs()) {
        TempDir reference;
        write_file(reference.file("in"), job.input);
        const auto started = std::chrono::steady_clock::now();
        // This run without --resume-dir serves twice: its output is what the resumed runs must
        // match, and its time sets the range of the delays.
        ProgramResult whole = run(reference, command(job, false));
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - started);
        ASSERT_EQ(whole.exit_code, 0) << whole.err;
        const std::string expected = read_file(reference.file("out"));
        for (int trial = 0; trial < 30; ++trial, ++trials) {
            TempDir dir;
            write_file(dir.file("in"), job.input);
            // From 0 up to the whole time of the plain run, both included, so kills can fall in
            // the start, the sort phase or the merge, and some runs may end before the signal.
            const auto delay = std::chrono::microseconds(random() % (took.count() + 1));
            const int status = run_killed_after(dir, command(job, true), delay);
            if (status == 128 + SIGKILL) {
                // An early kill may come before the job file exists. Otherwise number 8 tells
                // whether the job was already merging, which is counted so that the test cannot
                // pass on early kills alone.
                if (file_exists(dir.file("work/ordax-job")))
                    resumed_merges += state_number(read_file(dir.file("work/ordax-job")), 8) == 1;
                ProgramResult resumed = run(dir, command(job, true));
                ASSERT_EQ(resumed.exit_code, 0) << job.name << " trial " << trial << ": "
                                                << resumed.err;
            } else {
                // The job ended before its kill, which is fine if it succeeded; its output is
                // checked like the others.
                ASSERT_EQ(status, 0) << job.name << " trial " << trial;
            }
            expect_done(dir, expected, std::string(job.name) + " trial " + std::to_string(trial));
        }
    }
    // Two jobs of 30 trials make 60.
    EXPECT_GE(trials, 50);
    EXPECT_GT(resumed_merges, 0) << "no kill came while the job was merging";
}

// strace kills the job at the when-th call of syscall on its job file (or its new copy).
int run_killed_at_call(const TempDir& dir, const Job& job, const std::string& syscall, int when) {
    // -P limits the injection to calls that touch the job file or its new copy, so when counts
    // those and not the writes of records. -f follows threads as well, and strace's own report
    // goes to /dev/null.
    std::vector<std::string> argv = {kStrace, "-f", "-qq", "-o", "/dev/null",
                                     "-P", dir.file("work/ordax-job.new"),
                                     "-P", dir.file("work/ordax-job"),
                                     "-e", "inject=" + syscall + ":signal=SIGKILL:when=" +
                                               std::to_string(when)};
    const std::vector<std::string> job_command = command(job, true);
    argv.insert(argv.end(), job_command.begin(), job_command.end());
    return run(dir, argv).exit_code;
}

TEST(Resume, KilledAtEveryWriteOfItsJobFileTheJobFinishesIntoTheSameBytes) {
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is needed to kill at chosen calls";
    const Job job = jobs().front();
    TempDir reference;
    write_file(reference.file("in"), job.input);
    ASSERT_EQ(run(reference, command(job, false)).exit_code, 0);
    const std::string expected = read_file(reference.file("out"));
    for (const std::string syscall : {"write", "fsync", "rename"}) {
        int kills = 0;
        // Has no upper limit: each round starts in a new folder and kills one call later, until a
        // run gets through. With 4 such calls, rounds 1 to 4 are killed and round 5 ends the loop.
        for (int when = 1;; ++when) {
            TempDir dir;
            write_file(dir.file("in"), job.input);
            const int status = run_killed_at_call(dir, job, syscall, when);
            if (status == 0) break;  // past the last such call: the run was not killed
            ASSERT_EQ(status, 128 + SIGKILL) << syscall << " " << when;
            ++kills;
            ProgramResult resumed = run(dir, command(job, true));
            ASSERT_EQ(resumed.exit_code, 0) << syscall << " " << when << ": " << resumed.err;
            expect_done(dir, expected, syscall + " " + std::to_string(when));
        }
        // Also guards against an injection that matches nothing: the first run would then end with
        // 0, and the loop would leave without having tested a kill.
        EXPECT_GE(kills, 3) << syscall << ": the job file is saved at the start, after the sort "
                               "phase and before each pass";
    }
}

TEST(Resume, AFullDiskUnderTheWorkFilesIsResumedOnceThereIsRoom) {
    const Job job = jobs().front();
    TempDir reference;
    write_file(reference.file("in"), job.input);
    ASSERT_EQ(run(reference, command(job, false)).exit_code, 0);
    const std::string expected = read_file(reference.file("out"));
    const std::vector<std::string> full = {"ORDAX_FAIL_WRITE=40"};
    // binary_path gives another program when the variable asks for a fault and the build has a
    // copy that can make one. The same path twice means there is none, and the test could not
    // cause the failure.
    if (binary_path("ordax", full) == binary_path("ordax"))
        GTEST_SKIP() << "no copy of ordax with the fault seams in this build";
    for (int write : {3, 40, 200}) {
        TempDir dir;
        write_file(dir.file("in"), job.input);
        std::vector<std::string> argv = command(job, true);
        const std::vector<std::string> environment = {"ORDAX_FAIL_WRITE=" + std::to_string(write)};
        // Only the failing run uses the copy with the faults. The resumption below uses the
        // ordinary program without the variable, so the job file must hold across both.
        argv[0] = binary_path("ordax", environment);
        ProgramResult failed = run(dir, argv, environment);
        ASSERT_EQ(failed.exit_code, 2) << write << ": " << failed.err;
        EXPECT_NE(failed.err.find("No space left on device"), std::string::npos) << failed.err;
        // The output's name must not appear before the job is done, or a partial result could be
        // taken for a whole one.
        EXPECT_FALSE(file_exists(dir.file("out")));
        ProgramResult resumed = run(dir, command(job, true));
        ASSERT_EQ(resumed.exit_code, 0) << write << ": " << resumed.err;
        expect_done(dir, expected, "write " + std::to_string(write));
    }
}

// A job killed in its merge, for the refusals below.
void kill_in_merge(const TempDir& dir, const Job& job) {
    std::mt19937 random(7);
    // Kills fall anywhere in a whole run's time, however fast this build and machine are.
    const auto started = std::chrono::steady_clock::now();
    // Timed with --resume-dir, as the runs to be killed have it, so the delays cover the work on
    // the job file too. This run finishes, and what it leaves is removed before the first attempt.
    ASSERT_EQ(run(dir, command(job, true)).exit_code, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    for (int attempt = 0; attempt < 200; ++attempt) {
        // Each attempt starts anew: with the folder left in place the run would resume the last
        // attempt, and an old out would fail the check below.
        std::filesystem::remove_all(dir.file("work"));
        std::filesystem::remove(dir.file("out"));
        run_killed_after(dir, command(job, true),
                         std::chrono::microseconds(random() % (took.count() + 1)));
        const std::string state = file_exists(dir.file("work/ordax-job"))
                                      ? read_file(dir.file("work/ordax-job"))
                                      : std::string();
        // Number 8 must be 1 and number 9 above 0. Without a job file state is empty and
        // state_number gives -1, so an attempt killed too early is turned down as well. The
        // missing output shows that the job had not finished.
        if (state_number(state, 8) == 1 && state_number(state, 9) > 0 &&
            !file_exists(dir.file("out")))
            return;
    }
    // FAIL returns from this function alone, which must therefore be void; the calling test goes
    // on with the state it finds.
    FAIL() << "the job was never killed in its merge";
}

TEST(Resume, AnotherJobOnTheFolderIsRefusedAndChangesNothing) {
    const Job job = jobs().front();
    TempDir dir;
    write_file(dir.file("in"), job.input);
    // Holds the same bytes as in, so the refusal of another input must rest on which file it is
    // and not on what it contains.
    write_file(dir.file("other"), job.input);
    kill_in_merge(dir, job);
    const auto before = folder_contents(dir.file("work"));
    ASSERT_FALSE(before.empty());
    struct Row {
        const char* what;
        std::vector<std::string> argv;
        std::function<void()> change;
        std::function<void()> undo;
    };
    std::vector<std::string> reversed = command(job, true);
    reversed.insert(reversed.begin() + 1, "-r");
    std::vector<std::string> other_key = command(job, true);
    // Index 2 comes after the program's name and --record-size. The key keeps its place and length
    // and changes its type alone, a difference that must be enough for a refusal.
    other_key[2] = "--key-at=1,4,bytes";
    std::vector<std::string> other_input = command(job, true);
    // --resume-dir is last, so the input is the last word but one, and the output below is the one
    // before that.
    other_input[other_input.size() - 2] = "other";
    std::vector<std::string> other_output = command(job, true);
    other_output[other_output.size() - 3] = "out2";
    const std::string input_path = dir.file("in");
    // Filled by change and read again by undo of the same row, both through a reference, so it has
    // to outlive rows and change has to run first.
    struct stat input_status{};
    const std::vector<Row> rows = {
        {"another option", reversed, [] {}, [] {}},
        {"another key", other_key, [] {}, [] {}},
        {"another input", other_input, [] {}, [] {}},
        {"another output", other_output, [] {}, [] {}},
        {"the input rewritten", command(job, true),
         [&] {
             stat(input_path.c_str(), &input_status);
             std::string changed = job.input;
             // Byte 70 lies in the second record, whose digits begin at byte 68. It turns a
             // padding 0 into 1 and leaves the key and the size as they were.
             changed[70] ^= 1;
             write_file(input_path, changed);
             // The same size and time: only the sampled bytes tell.
             const timespec times[2] = {input_status.st_atim, input_status.st_mtim};
             utimensat(AT_FDCWD, input_path.c_str(), times, 0);
         },
         [&] {
             // Puts back both the bytes and the times. Otherwise the locale row would be refused
             // for the wrong reason, and the job could not be finished at the end.
             write_file(input_path, job.input);
             const timespec times[2] = {input_status.st_atim, input_status.st_mtim};
             utimensat(AT_FDCWD, input_path.c_str(), times, 0);
         }},
        {"another locale", command(job, true), [] {}, [] {}},
    };
    for (const Row& row : rows) {
        row.change();
        const std::vector<std::string> environment =
            std::string(row.what) == "another locale" ? std::vector<std::string>{"LC_ALL=C.UTF-8"}
                                                       : std::vector<std::string>{"LC_ALL=C"};
        ProgramResult refused = run(dir, row.argv, environment);
        // Comes ahead of the checks, so the input is whole again for the next row whatever they
        // find.
        row.undo();
        EXPECT_EQ(refused.exit_code, 2) << row.what;
        EXPECT_NE(refused.err.find("keeps another job"), std::string::npos)
            << row.what << ": " << refused.err;
        // Compares names and bytes, so a refusal that rewrote the job file or removed a work file
        // would show.
        EXPECT_EQ(folder_contents(dir.file("work")), before) << row.what;
        EXPECT_FALSE(file_exists(dir.file("out"))) << row.what;
        EXPECT_FALSE(file_exists(dir.file("out2"))) << row.what;
    }
    // The job itself, run again as it was, is finished.
    TempDir reference;
    write_file(reference.file("in"), job.input);
    ASSERT_EQ(run(reference, command(job, false)).exit_code, 0);
    ProgramResult resumed = run(dir, command(job, true), {"LC_ALL=C"});
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    EXPECT_TRUE(read_file(dir.file("out")) == read_file(reference.file("out")));
    // The job made this folder itself, so it takes it away at the end; a folder that was there
    // before stays, as a later test checks.
    EXPECT_FALSE(file_exists(dir.file("work")));
}

TEST(Resume, AJobFileThatCannotBeTrustedIsRefused) {
    const Job job = jobs().front();
    struct Row {
        const char* what;
        std::function<void(const TempDir&)> spoil;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"a changed byte",
         [](const TempDir& dir) {
             std::string text = read_file(dir.file("work/ordax-job"));
             // Lands on the second character after "numbers " and flips its lowest bit, so the
             // file keeps its length and its shape: a 4 would become a 5, and a blank an
             // exclamation mark.
             text[text.find("\nnumbers ") + 10] ^= 1;
             write_file(dir.file("work/ordax-job"), text);
         },
         "damaged"},
        {"cut short",
         [](const TempDir& dir) {
             std::string text = read_file(dir.file("work/ordax-job"));
             write_file(dir.file("work/ordax-job"), text.substr(0, text.size() / 2));
         },
         "damaged"},
        {"writable by others",
         [](const TempDir& dir) { chmod(dir.file("work/ordax-job").c_str(), 0666); },
         "not a job file of yours"},
        {"a link",
         [](const TempDir& dir) {
             // The job file moves out of the folder with its bytes unchanged and is still reached
             // through the link, so the link itself is the one ground for refusing it.
             rename(dir.file("work/ordax-job").c_str(), dir.file("elsewhere").c_str());
             symlink(dir.file("elsewhere").c_str(), dir.file("work/ordax-job").c_str());
         },
         "symbolic link"},
        {"a work file missing",
         [](const TempDir& dir) {
             // Number 12 names the set in use, which is part of the work file's name: for set 1
             // the file removed is ordax-work-1-0. Another set's file might not be needed for the
             // resumption.
             const long long set = state_number(read_file(dir.file("work/ordax-job")), 12);
             unlink(dir.file("work/ordax-work-" + std::to_string(set) + "-0").c_str());
         },
         "is missing or not yours"},
    };
    for (const Row& row : rows) {
        TempDir dir;
        write_file(dir.file("in"), job.input);
        kill_in_merge(dir, job);
        row.spoil(dir);
        // Taken after the spoiling, since the refusal must leave the folder as it finds it, with
        // the damage still in place.
        const auto before = folder_contents(dir.file("work"));
        ProgramResult refused = run(dir, command(job, true));
        EXPECT_EQ(refused.exit_code, 2) << row.what;
        EXPECT_NE(refused.err.find(row.error), std::string::npos) << row.what << ": " << refused.err;
        EXPECT_EQ(folder_contents(dir.file("work")), before) << row.what;
        EXPECT_FALSE(file_exists(dir.file("out"))) << row.what;
    }
}

TEST(Resume, AFolderOfTheUsersKeepsWhatWasThere) {
    const Job job = jobs().front();
    TempDir dir;
    write_file(dir.file("in"), job.input);
    mkdir(dir.file("work").c_str(), 0700);
    write_file(dir.file("work/notes.txt"), "mine");
    // Formed like the name of a work file, so a clean-up that removed files by their pattern would
    // delete it.
    write_file(dir.file("work/ordax-work-9-9"), "not a name of the job's");
    ProgramResult result = run(dir, command(job, true));
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto left = folder_contents(dir.file("work"));
    // Just the two files from before: the job's own are gone, but the folder stays because the job
    // did not make it.
    EXPECT_EQ(left.size(), 2u);
    EXPECT_EQ(left.at("notes.txt"), "mine");
    // A folder others may write is no place for a job's state.
    chmod(dir.file("work").c_str(), 0777);
    ProgramResult refused = run(dir, command(job, true));
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("only you may write"), std::string::npos) << refused.err;
}

TEST(Resume, ARandomOrderKeepsItsSaltAcrossTheResume) {
    Job job = {"Random", text_lines(60000, 3), {"-k1,1R", "-S", "64K"}};
    TempDir dir;
    write_file(dir.file("in"), job.input);
    kill_in_merge(dir, job);
    // Read before the resumption, because the finished job removes the folder and the salt with
    // it.
    const std::string salt = read_file(dir.file("work/ordax-random"));
    ASSERT_EQ(salt.size(), 16u);
    ProgramResult resumed = run(dir, command(job, true));
    ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
    write_file(dir.file("salt"), salt);
    std::vector<std::string> whole = command(job, false);
    *std::find(whole.begin(), whole.end(), "out") = "whole";
    // Gives an uninterrupted run the saved salt as its source of randomness. If the resumption had
    // drawn a new salt, its order would differ from this one and the comparison below would fail.
    whole.insert(whole.begin() + 1, "--random-source=salt");
    ASSERT_EQ(run(dir, whole).exit_code, 0);
    EXPECT_TRUE(read_file(dir.file("out")) == read_file(dir.file("whole")));
    EXPECT_FALSE(file_exists(dir.file("work")));
}

TEST(Resume, AJobThatRunsInMemoryIsRefused) {
    TempDir dir;
    // The input comes through standard input and no -o is given, so the job runs in memory and
    // there would be no work files to resume from.
    ProgramResult refused = test_support::run_program(
        {binary_path("ordax"), "--resume-dir=work", "-s", "-k1,1"}, "b\na\n", dir.path());
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("cannot be resumed"), std::string::npos) << refused.err;
    // The refusal has to come before the folder is made, so nothing is left for the user to clear
    // away.
    EXPECT_FALSE(file_exists(dir.file("work")));
}

}  // namespace
