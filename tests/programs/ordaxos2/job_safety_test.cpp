// Whole jobs of ORDAXOS2 under faults: outputs replaced only when whole, whatever stops the run
// (a short write, a read error, a full disk, a kill, an interrupt), the next run finishing the
// job, replies that run out, the modes of the files written, and one job per directory.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/dbase/dbase_tables.h"
#include "tests/merge/merge_support.h"
#include "tests/support/test_support.h"

using namespace merge_test;
using test_support::binary_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

test_support::ProgramResult run_ordax(const std::string& dir, const std::vector<std::string>& arguments,
                                      const std::string& input,
                                      const std::vector<std::string>& environment = {}) {
    std::vector<std::string> argv{binary_path("ORDAXOS2")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, input, dir, environment);
}

using Files = std::map<std::string, std::string>;  // name in the directory: contents

void write_files(const TempDir& dir, const Files& files) {
    for (const auto& [name, bytes] : files) write_file(dir.file(name), bytes);
}

// Names in dir that end like a temporary output file.
std::vector<std::string> temporary_files_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.size() > 10 && name.substr(name.size() - 10) == ".ordax-tmp") names.push_back(name);
    }
    return names;
}

std::vector<std::string> sorted_by_key(std::vector<std::string> records) {
    std::stable_sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
        return key_of(Format::kVariable, a) < key_of(Format::kVariable, b);
    });
    return records;
}

// The records of a sorted text file: CR LF lines and the end byte 0x1A.
std::vector<std::string> sorted_file_records(const std::string& bytes) {
    const bool marked = !bytes.empty() && bytes.back() == '\x1A';
    return parse_records(Format::kVariable, marked ? bytes.substr(0, bytes.size() - 1) : bytes);
}

// A job, the files it starts from, and the files it writes.
struct FaultJob {
    const char* what;
    Files files;                       // the directory before the job
    std::string replies;
    std::vector<std::string> outputs;  // files the job writes
    std::vector<std::string> environment;
};

FaultJob text_sorted_onto_itself() {
    std::vector<std::string> records = make_records(Format::kVariable, 600, 17);
    return {"a text file sorted onto itself through merge passes",
            {{"IN.TXT", file_bytes(Format::kVariable, records)}},
            "S C C IN.TXT IN.TXT V 1 8 C A 0\n",
            {"IN.TXT"},
            kSmallMemory};  // sorted through the merge
}

FaultJob dbase_table_over_the_last_output() {
    using dbase_tables::Field;
    const std::vector<Field> fields = {{"NAME", 'C', 12}, {"NOTE", 'M', 10}};
    std::vector<dbase_tables::Row> rows;
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        rows.push_back({dbase_tables::fit(fields[0], "n" + std::to_string(i * 7919 % 400)),
                        dbase_tables::fit(fields[1], std::to_string(i + 1))});
        texts.push_back("memo " + std::to_string(i));
    }
    return {"a dBase table and its memo file over those of an earlier sort",
            {{"SALES.DBF", dbase_tables::dbase3_table(0x83, fields, rows)},
             {"SALES.DBT", dbase_tables::dbt_memo_file(texts)},
             {"OUT.DBF", "the earlier table"},
             {"OUT.DBT", "the earlier memo file"}},
            "s c c sales.dbf out.dbf NAME a 0\n",
            {"OUT.DBF", "OUT.DBT"},
            {}};  // sorted in memory
}

FaultJob text_merged_onto_its_first_input() {
    return {"two sorted text files merged onto the first of them",
            {{"a.txt", file_bytes(Format::kVariable, sorted_by_key(make_records(Format::kVariable, 300, 3)))},
             {"b.txt", file_bytes(Format::kVariable, sorted_by_key(make_records(Format::kVariable, 500, 4)))}},
            "M 2 a.txt b.txt a.txt V 1 8 C A 0\n",
            {"a.txt"},
            {}};
}

FaultJob text_sorted_onto_itself_in_memory() {
    return {"a text file sorted onto itself in memory",
            {{"IN.TXT", file_bytes(Format::kVariable, make_records(Format::kVariable, 600, 18))}},
            "S C C IN.TXT IN.TXT V 1 8 C A 0\n",
            {"IN.TXT"},
            {}};
}

// A fault seam of the built program, and what a run it stops says.
struct Seam {
    const char* variable;  // ORDAX_FAIL_WRITE or ORDAX_FAIL_READ
    const char* message;   // on standard error when it stops the run
};

// Every write (or read) of the job fails in turn, as on a full disk (or a bad sector): the run
// ends with exit 4 and its message, each output is its old file or the whole new one (never a
// part), no temporary file is left, and a restart finishes the job exactly as a run without a
// fault does.
TEST(JobSafety, AFaultAtAnyPointLeavesEachOutputOldOrWhole) {
    const Seam seams[] = {{"ORDAX_FAIL_WRITE", "Output error on "},
                          {"ORDAX_FAIL_READ", "Input/output error"}};
    for (const FaultJob& job :
         {text_sorted_onto_itself(), text_merged_onto_its_first_input(), dbase_table_over_the_last_output()}) {
        SCOPED_TRACE(job.what);
        TempDir reference;
        write_files(reference, job.files);
        auto clean = run_ordax(reference.path(), {"-Q"}, job.replies, job.environment);
        ASSERT_EQ(clean.exit_code, 0) << clean.err;
        Files finished;
        for (const std::string& name : job.outputs) {
            finished[name] = read_file(reference.file(name));
            ASSERT_NE(finished[name], job.files.count(name) ? job.files.at(name) : "");
        }
        if (job.outputs[0] == "IN.TXT") {
            EXPECT_EQ(ordering_problem(Format::kVariable,
                                       parse_records(Format::kVariable, job.files.at("IN.TXT")),
                                       sorted_file_records(finished["IN.TXT"])),
                      "");
        }
        for (const Seam& seam : seams) {
            int restarted = 0;
            bool ran_clean = false;
            for (int n = 1; !ran_clean && n < 400; ++n) {
                SCOPED_TRACE(std::string(seam.variable) + "=" + std::to_string(n));
                TempDir dir;
                write_files(dir, job.files);
                std::vector<std::string> environment = job.environment;
                environment.push_back(std::string(seam.variable) + "=" + std::to_string(n));
                auto result = run_ordax(dir.path(), {"-Q"}, job.replies, environment);
                if (result.exit_code == 0) {
                    ran_clean = true;  // the job makes fewer calls than n
                } else {
                    ASSERT_EQ(result.exit_code, 4) << result.err;
                    ASSERT_NE(result.err.find(seam.message), std::string::npos) << result.err;
                    for (const std::string& name : job.outputs) {
                        const std::string now = read_file(dir.file(name));
                        const std::string old = job.files.count(name) ? job.files.at(name) : "";
                        EXPECT_TRUE(now == old || now == finished[name]) << name << " is half written";
                    }
                    EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{});
                    if (!file_exists(dir.file("SORTPARM.DAT"))) {
                        // No job to take up (the block's save failed, or a merge onto its own
                        // input gave it up): a restart is refused and changes nothing.
                        const auto stopped = snapshot(dir.path());
                        auto refused = run_ordax(dir.path(), {"-Q", "-R"}, "", job.environment);
                        EXPECT_EQ(refused.exit_code, 4) << refused.out;
                        EXPECT_TRUE(snapshot(dir.path()) == stopped) << "a file was touched";
                        continue;
                    }
                    auto again = run_ordax(dir.path(), {"-Q", "-R"}, "", job.environment);
                    ASSERT_EQ(again.exit_code, 0) << again.err;
                    ++restarted;
                }
                for (const std::string& name : job.outputs)
                    EXPECT_EQ(read_file(dir.file(name)), finished[name]) << name;
                EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{});
                EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
            }
            EXPECT_TRUE(ran_clean) << seam.variable;
            EXPECT_GT(restarted, 0) << seam.variable;
        }
    }
}

// A read error in a restart, of the saved block, db3parm.dat, the input or a work file, is a
// read error: status 4 with the system's text, never taken for a damaged block or the end of
// the data, and the job stays ready for the next restart.
TEST(JobSafety, AReadErrorInARestartKeepsTheJobForTheNext) {
    for (const FaultJob& job : {text_sorted_onto_itself(), dbase_table_over_the_last_output()}) {
        SCOPED_TRACE(job.what);
        TempDir reference;
        write_files(reference, job.files);
        ASSERT_EQ(run_ordax(reference.path(), {"-Q"}, job.replies, job.environment).exit_code, 0);
        TempDir dir;
        for (int n = 1; n < 400 && !file_exists(dir.file("SORTPARM.DAT")); ++n) {
            std::filesystem::remove_all(dir.path());
            std::filesystem::create_directory(dir.path());
            write_files(dir, job.files);
            std::vector<std::string> environment = job.environment;
            environment.push_back("ORDAX_FAIL_WRITE=" + std::to_string(n));
            run_ordax(dir.path(), {"-Q"}, job.replies, environment);
        }
        ASSERT_TRUE(file_exists(dir.file("SORTPARM.DAT"))) << "no stop left a job to restart";
        bool ran_clean = false;
        for (int n = 1; !ran_clean && n < 400; ++n) {
            SCOPED_TRACE("ORDAX_FAIL_READ=" + std::to_string(n));
            std::vector<std::string> environment = job.environment;
            environment.push_back("ORDAX_FAIL_READ=" + std::to_string(n));
            auto result = run_ordax(dir.path(), {"-Q", "-R"}, "", environment);
            if (result.exit_code == 0) {
                ran_clean = true;
                break;
            }
            ASSERT_EQ(result.exit_code, 4) << result.err;
            EXPECT_EQ(result.err.find("not a job saved"), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("Input/output error"), std::string::npos) << result.err;
            ASSERT_TRUE(file_exists(dir.file("SORTPARM.DAT")));
        }
        EXPECT_TRUE(ran_clean);
        for (const std::string& name : job.outputs)
            EXPECT_EQ(read_file(dir.file(name)), read_file(reference.file(name))) << name;
        EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{});
    }
}

// A restarted run keeps the job block, so -R may be given again once the job is finished. Its
// output replaced one of its inputs: a restart must not read it again as the input it was, so
// each record stays in the output once. A merge knows from the block that it is finished; a
// sort restarted from its first checkpoint sorts its sorted output again.
TEST(JobSafety, ARestartOfAFinishedJobKeepsEveryRecordOnce) {
    for (const FaultJob& job :
         {text_merged_onto_its_first_input(), text_sorted_onto_itself(), text_sorted_onto_itself_in_memory()}) {
        SCOPED_TRACE(job.what);
        std::vector<std::string> records;
        for (const auto& [name, bytes] : job.files) {
            const std::vector<std::string> file_records = parse_records(Format::kVariable, bytes);
            records.insert(records.end(), file_records.begin(), file_records.end());
        }
        const std::string output = job.outputs[0];
        // The first write fault after the job is saved stops the fresh run.
        std::unique_ptr<TempDir> stopped_dir;
        for (int n = 1; !stopped_dir && n < 20; ++n) {
            auto candidate = std::make_unique<TempDir>();
            write_files(*candidate, job.files);
            std::vector<std::string> environment = job.environment;
            environment.push_back("ORDAX_FAIL_WRITE=" + std::to_string(n));
            auto result = run_ordax(candidate->path(), {"-Q"}, job.replies, environment);
            if (result.exit_code == 4 && file_exists(candidate->file("SORTPARM.DAT"))) stopped_dir = std::move(candidate);
        }
        ASSERT_TRUE(stopped_dir);
        const TempDir& dir = *stopped_dir;
        ASSERT_TRUE(read_file(dir.file(output)) == job.files.at(output)) << "the stopped run replaced its input";

        auto restarted = run_ordax(dir.path(), {"-Q", "-R"}, "", job.environment);
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        EXPECT_EQ(ordering_problem(Format::kVariable, records, sorted_file_records(read_file(dir.file(output)))), "");
        ASSERT_TRUE(file_exists(dir.file("SORTPARM.DAT"))) << "a restarted run keeps the job block";
        const std::string finished = read_file(dir.file(output));

        auto again = run_ordax(dir.path(), {"-Q", "-R"}, "", job.environment);
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(ordering_problem(Format::kVariable, records, sorted_file_records(read_file(dir.file(output)))), "");
        if (job.files.size() > 1) {
            EXPECT_EQ(again.out.find("Pass 1."), std::string::npos) << again.out;
            EXPECT_NE(again.out.find("End Merge.  " + std::to_string(records.size()) + " records written."),
                      std::string::npos)
                << again.out;
            EXPECT_TRUE(read_file(dir.file(output)) == finished) << "the finished output was written again";
        }
        EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{});
        EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
    }
}

// The disk fills while a file sorted onto itself is written: the file stays as it was, the run
// says so with exit 4, and with room again the restart sorts the whole file.
TEST(JobSafety, AFullDiskDuringTheOutputKeepsTheInputWhole) {
    SKIP_UNLESS_ROOT("mounting a small file system");
    TempDir holder;
    const std::string disk = holder.file("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=96k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk};
    // The input fits beside the job block, but not twice.
    std::vector<std::string> records = make_records(Format::kVariable, 1600, 5);
    const std::string input = file_bytes(Format::kVariable, records);
    ASSERT_GT(input.size(), 40000u);
    ASSERT_LT(input.size(), 60000u);
    write_file(disk + "/IN.TXT", input);

    auto full = run_ordax(disk, {"-Q"}, "S C C IN.TXT IN.TXT V 1 8 C A 0\n");
    EXPECT_EQ(full.exit_code, 4) << full.err;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(read_file(disk + "/IN.TXT") == input) << "the input changed";
    EXPECT_EQ(temporary_files_in(disk), std::vector<std::string>{});

    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
    auto restarted = run_ordax(disk, {"-Q", "-R"}, "");
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_EQ(ordering_problem(Format::kVariable, records,
                               sorted_file_records(read_file(disk + "/IN.TXT"))),
              "");
    EXPECT_EQ(temporary_files_in(disk), std::vector<std::string>{});
}

// Two sorted files merged onto the first of them, the second arriving through a named pipe, so
// that a run can be stopped while the output is half written.
struct PipedMerge {
    std::vector<std::string> first;   // the records of a.txt, the first input and the output
    std::vector<std::string> second;  // the records of b.txt, the named pipe
    std::string first_bytes;
    std::string second_bytes;
};

const char* const kPipedMergeReplies = "M 2 a.txt b.txt a.txt V 1 8 C A 0\n";

PipedMerge prepare_piped_merge(const TempDir& dir) {
    PipedMerge merge;
    merge.first = sorted_by_key(make_records(Format::kVariable, 4000, 1));
    merge.second = sorted_by_key(make_records(Format::kVariable, 20000, 2));
    merge.first_bytes = file_bytes(Format::kVariable, merge.first);
    merge.second_bytes = file_bytes(Format::kVariable, merge.second);
    write_file(dir.file("a.txt"), merge.first_bytes);
    EXPECT_EQ(mkfifo(dir.file("b.txt").c_str(), 0600), 0);
    return merge;
}

// Half of the second input fed, the output begun: then the signal.
Interruption stop_in_the_output(const PipedMerge& merge, int signal_number) {
    Interruption stop;
    stop.marker = "Pass 1.";
    stop.fifo = "b.txt";
    stop.fifo_feed = merge.second_bytes.substr(0, merge.second_bytes.size() / 2);
    stop.grown_file = "a.txt.ordax-tmp";
    stop.signal_number = signal_number;
    return stop;
}

// The next run of the job, with the whole second input in place of the pipe, writes the whole
// merge and leaves no temporary file.
void expect_restart_finishes(const TempDir& dir, const PipedMerge& merge) {
    std::filesystem::remove(dir.file("b.txt"));
    write_file(dir.file("b.txt"), merge.second_bytes);
    auto restarted = run_ordax(dir.path(), {"-Q", "-R"}, "", kSmallMemory);
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    std::vector<std::string> all = merge.first;
    all.insert(all.end(), merge.second.begin(), merge.second.end());
    EXPECT_EQ(ordering_problem(Format::kVariable, all,
                               parse_records(Format::kVariable, read_file(dir.file("a.txt")))),
              "");
    EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{});
}

// A kill while the output is half written: the file it replaces is still whole, and the next
// run of the job removes the killed run's temporary file.
TEST(JobSafety, AKillWhileTheOutputIsWrittenLeavesTheFileItReplaces) {
    TempDir dir;
    PipedMerge merge = prepare_piped_merge(dir);
    auto killed = run_and_signal(dir.path(), {"-Q"}, kPipedMergeReplies, kSmallMemory,
                                 stop_in_the_output(merge, SIGKILL));
    ASSERT_TRUE(killed.signalled_while_running) << killed.out << killed.err;
    EXPECT_TRUE(read_file(dir.file("a.txt")) == merge.first_bytes) << "the input changed";
    EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{"a.txt.ordax-tmp"});
    expect_restart_finishes(dir, merge);
}

const std::string kInterruptedLine = "\nThe run was interrupted.\n";
const std::string kResumableLine =
    "\nThe run was interrupted.  ORDAXOS2 -R in this directory finishes the job.\n"
    "Give -R the -F or -U of this run again: the saved job does not keep them.\n";

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// An interrupt, a termination or a hang-up in the middle of the job: one line says so and how
// to finish, the status is 128 + the signal, the half-written output is gone with the file it
// was to replace still whole, and the block and the work files stay for the restart.
TEST(JobSafety, AnInterruptSaysHowToFinishTheJobAndKeepsWhatTheRestartNeeds) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal_number));
        {
            SCOPED_TRACE("while a merge writes the output");
            TempDir dir;
            PipedMerge merge = prepare_piped_merge(dir);
            auto stopped = run_and_signal(dir.path(), {"-Q"}, kPipedMergeReplies, kSmallMemory,
                                          stop_in_the_output(merge, signal_number));
            ASSERT_TRUE(stopped.signalled_while_running) << stopped.out << stopped.err;
            EXPECT_EQ(stopped.exit_code, 128 + signal_number);
            EXPECT_EQ(occurrences(stopped.err, kResumableLine), 1u) << stopped.err;
            EXPECT_TRUE(read_file(dir.file("a.txt")) == merge.first_bytes) << "the input changed";
            EXPECT_EQ(temporary_files_in(dir.path()), std::vector<std::string>{});
            EXPECT_TRUE(file_exists(dir.file("SORTPARM.DAT")));
            expect_restart_finishes(dir, merge);
        }
        if (strace_available()) {
            SCOPED_TRACE("while a sort writes its first merge pass");
            TempDir dir;
            std::vector<std::string> input = make_records(Format::kVariable, 60000, 99);
            write_file(dir.file("in.txt"), file_bytes(Format::kVariable, input));
            auto stopped = run_signalled_at_call(
                dir.path(), {"-Q"}, sort_replies(Format::kVariable), kSmallMemory,
                {"write", dir.file("OXMERGEA.DAT"), 2, signal_number});
            EXPECT_EQ(stopped.exit_code, 128 + signal_number) << stopped.out << stopped.err;
            EXPECT_EQ(occurrences(stopped.err, kResumableLine), 1u) << stopped.err;
            EXPECT_GE(work_files_in(dir.path()).size(), 9u) << "the strings of the sort stay";
            auto restarted = run_ordax(dir.path(), {"-Q", "-R"}, "", kSmallMemory);
            ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
            EXPECT_EQ(ordering_problem(Format::kVariable, input,
                                       parse_records(Format::kVariable, read_file(dir.file("OUT.TXT")))),
                      "");
            EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
        }
        {
            SCOPED_TRACE("at the first question, before there is a job to resume");
            TempDir dir;
            Interruption stop;
            stop.marker = "to QUIT: ";
            stop.signal_number = signal_number;
            stop.keep_input_open = true;
            auto stopped = run_and_signal(dir.path(), {"-Q"}, "", {}, stop);
            ASSERT_TRUE(stopped.signalled_while_running) << stopped.out << stopped.err;
            EXPECT_EQ(stopped.exit_code, 128 + signal_number);
            EXPECT_EQ(stopped.err, kInterruptedLine);
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                    std::filesystem::directory_iterator()),
                      0)
                << "nothing is written before the job is known";
        }
    }
}

// Standard input that ends where a reply is wanted ends the run the same way, at a dialog
// question and at a drive prompt: status 8, one text, no output.
TEST(JobSafety, RepliesThatRunOutEndTheRunAlikeWhereverTheyAreWanted) {
    const struct {
        const char* where;
        std::vector<std::string> flags;
        std::string replies;
        const char* last_shown;  // what standard output ends with
    } cases[] = {
        {"at the question for the keys", {"-Q"}, "M 2 A:X1.TXT A:X2.TXT B:OUT.TXT V 1 8 C",
         "Enter Sort sequence(A,D): "},
        {"at the prompt to mount the output disk", {"-Q", "-M"},
         "M 2 A:X1.TXT A:X2.TXT B:OUT.TXT V 1 8 C A 0\n",
         "Press BREAK to quit ORDAX without writing the output file.: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        TempDir dir;
        std::filesystem::create_directory(dir.file("a"));
        std::filesystem::create_directory(dir.file("b"));
        write_file(dir.file("a/X1.TXT"), "00000001\r\n");
        write_file(dir.file("a/X2.TXT"), "00000002\r\n");
        auto result = run_ordax(dir.path(), c.flags, c.replies,
                                {"ORDAX_DRIVE_A=" + dir.file("a"), "ORDAX_DRIVE_B=" + dir.file("b")});
        EXPECT_EQ(result.exit_code, 8) << result.err;
        const std::string last_shown = c.last_shown;
        ASSERT_GE(result.out.size(), last_shown.size());
        EXPECT_EQ(result.out.substr(result.out.size() - last_shown.size()), last_shown);
        EXPECT_EQ(occurrences(result.err, "\nNo more replies on standard input.  Processing Terminated.\n"), 1u)
            << result.err;
        EXPECT_FALSE(file_exists(dir.file("b/OUT.TXT")));
        EXPECT_EQ(temporary_files_in(dir.file("b")), std::vector<std::string>{});
    }
}

mode_t mode_of(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// A new output gets what other tools give theirs (0666 less the umask), a replaced one keeps
// its permissions, and the job's own files stay the user's.
TEST(JobSafety, OutputsGetTheModesOtherToolsGive) {
    TempDir dir;
    write_file(dir.file("IN.TXT"), "b\r\na\r\n");
    write_file(dir.file("KEPT.TXT"), "old");
    ASSERT_EQ(chmod(dir.file("KEPT.TXT").c_str(), 0604), 0);
    const mode_t previous = umask(027);
    auto created = run_ordax(dir.path(), {"-Q"}, "S C C IN.TXT NEW.TXT V 1 1 C A 0\n");
    auto replaced = run_ordax(dir.path(), {"-Q"}, "S C C IN.TXT KEPT.TXT V 1 1 C A 0\n");
    umask(previous);
    ASSERT_EQ(created.exit_code, 0) << created.err;
    ASSERT_EQ(replaced.exit_code, 0) << replaced.err;
    EXPECT_EQ(mode_of(dir.file("NEW.TXT")), 0640u);
    EXPECT_EQ(mode_of(dir.file("KEPT.TXT")), 0604u);
    EXPECT_EQ(read_file(dir.file("KEPT.TXT")), read_file(dir.file("NEW.TXT")));

    // The block and the work files of a job stopped by a read error in its sort phase are
    // private, whatever the umask.
    TempDir stopped_job;
    std::vector<std::string> input = make_records(Format::kVariable, 3000, 4);
    write_file(stopped_job.file("in.txt"), file_bytes(Format::kVariable, input));
    const mode_t open_umask = umask(0);
    std::vector<std::string> environment = kSmallMemory;
    environment.push_back("ORDAX_FAIL_READ=40");
    auto stopped = run_ordax(stopped_job.path(), {"-Q"}, sort_replies(Format::kVariable), environment);
    umask(open_umask);
    ASSERT_EQ(stopped.exit_code, 4) << stopped.err;
    EXPECT_NE(stopped.err.find("Unable to read C:IN.TXT.  Processing Terminated.\nInput/output error\n"),
              std::string::npos)
        << stopped.err;
    ASSERT_FALSE(work_files_in(stopped_job.path()).empty());
    for (const std::string& name : work_files_in(stopped_job.path()))
        EXPECT_EQ(mode_of(stopped_job.file(name)), 0600u) << name;
    EXPECT_EQ(mode_of(stopped_job.file("SORTPARM.DAT")), 0600u);
}

// The files of a directory and their contents, to show that a run touched none of them.
Files directory_contents(const std::string& dir) {
    Files contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        contents[entry.path().filename().string()] =
            entry.is_regular_file() ? read_file(entry.path().string()) : "<not a regular file>";
    return contents;
}

// A second job started in the directory of a running one, fresh or as a restart, is refused
// at once and touches nothing; the kill of the first one leaves no lock, and its restart
// finishes the job.
TEST(JobSafety, OneJobRunsInADirectoryAtATime) {
    TempDir dir;
    PipedMerge merge = prepare_piped_merge(dir);
    const std::string refusal = "Another ORDAXOS2 job is running in " +
                                std::filesystem::canonical(dir.path()).string() +
                                ".  Processing Terminated.\n";
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string replies;
    } second_jobs[] = {
        {"a sort of another file", {"-Q"}, "S C C other.txt other.srt V 1 8 C A 0\n"},
        {"a merge of the same files", {"-Q"}, kPipedMergeReplies},
        {"a restart", {"-Q", "-R"}, ""},
    };
    write_file(dir.file("other.txt"), "2\r\n1\r\n");
    Interruption kill = stop_in_the_output(merge, SIGKILL);
    bool second_jobs_ran = false;
    kill.while_running = [&] {
        const Files before = directory_contents(dir.path());
        for (const auto& job : second_jobs) {
            SCOPED_TRACE(job.what);
            auto second = run_ordax(dir.path(), job.arguments, job.replies, kSmallMemory);
            EXPECT_EQ(second.exit_code, 4);
            EXPECT_NE(second.err.find(refusal), std::string::npos) << second.err;
            EXPECT_EQ(second.out.find("Pass 1."), std::string::npos) << second.out;
            const Files after = directory_contents(dir.path());
            // The first job's output is still being written; it must stay where it is.
            EXPECT_TRUE(after.count(kill.grown_file)) << "the running job's output was removed";
            for (const auto& [name, bytes] : before) {
                if (name == kill.grown_file) continue;
                EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
            }
            for (const auto& [name, bytes] : after) EXPECT_TRUE(before.count(name)) << name << " is new";
        }
        second_jobs_ran = true;
    };
    auto killed = run_and_signal(dir.path(), {"-Q"}, kPipedMergeReplies, kSmallMemory, kill);
    ASSERT_TRUE(killed.signalled_while_running) << killed.out << killed.err;
    EXPECT_TRUE(second_jobs_ran);
    EXPECT_TRUE(read_file(dir.file("a.txt")) == merge.first_bytes) << "the input changed";
    expect_restart_finishes(dir, merge);
    EXPECT_FALSE(file_exists(dir.file("other.srt")));
}

}  // namespace
