// Restarts from the checkpoints of a job, with the job killed at chosen system calls (strace):
// whatever call the kill comes at, the restarted run writes the same file a run without the
// kill writes. The tests skip themselves where strace is not installed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dbase/dbase_tables.h"
#include "tests/merge/merge_support.h"
#include "tests/support/test_support.h"

using namespace merge_test;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// A kill at the when-th call of syscall on a file of the job's directory. strace matches the
// name as the call gives it (for a rename, the first name): the job names its parameter files
// relative to its directory, the work files and outputs by their full path.
struct KillPoint {
    const char* what;
    const char* syscall;
    const char* file;
    int when;
    bool full_path = true;
};

std::string call_path(const TempDir& dir, const KillPoint& kill) {
    return kill.full_path ? dir.file(kill.file) : kill.file;
}

// A dBase III table sorted through the merge, killed at every kind of checkpoint of its sort
// phase and as its merge begins: the restarted run writes the table with its header, every
// record once, in key order.
TEST(RestartCheckpoints, ADbaseTableRestartedFromAnyPointOfItsSortKeepsItsHeader) {
    if (!strace_available()) GTEST_SKIP() << "strace is needed to kill the job at a chosen call";
    using dbase_tables::Field;
    const std::vector<Field> fields = {{"NAME", 'C', 12}, {"AMOUNT", 'N', 8}};
    std::vector<dbase_tables::Row> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({dbase_tables::fit(fields[0], "n" + std::to_string(100000 + i * 7919 % 3000)),
                        dbase_tables::fit(fields[1], std::to_string(i))});
    std::vector<dbase_tables::Row> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    const std::string input = dbase_tables::dbase3_table(0x03, fields, rows);
    const std::string expected = dbase_tables::dbase3_table(0x03, fields, sorted);
    const KillPoint kills[] = {
        {"as the sort phase creates its first work file", "openat", "OXMERGE1.DAT", 1},
        {"while the sort phase writes its strings", "write", "OXMERGE1.DAT", 2},
        {"as the block of the finished sort phase is put in place", "rename", "SORTPARM.$$$", 2, false},
        {"as the first merge pass begins", "openat", "OXMERGEA.DAT", 1},
    };
    for (const KillPoint& kill : kills) {
        SCOPED_TRACE(kill.what);
        TempDir dir;
        write_file(dir.file("IN.DBF"), input);
        auto killed = run_signalled_at_call(dir.path(), {"-Q"}, "S C C IN.DBF OUT.DBF NAME A 0\n",
                                            kSmallMemory,
                                            {kill.syscall, call_path(dir, kill), kill.when, SIGKILL});
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
        ASSERT_TRUE(file_exists(dir.file("SORTPARM.DAT")));
        auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        EXPECT_NE(restarted.out.find("Pass 1."), std::string::npos) << "the job did not merge";
        const std::string output = read_file(dir.file("OUT.DBF"));
        EXPECT_TRUE(output == expected)
            << "the table differs; its first bytes: " << output.substr(0, 40);
    }
}

// The checkpoint after the sort phase or a pass counts strings in work files and lets the
// files they came from go: before it is put in place (the rename of SORTPARM.$$$) every work
// file written since the last checkpoint has been flushed after its last write, and the folder
// of the files made since then flushed after they were made, so that after a power cut the
// block never counts strings that are not on the disk. Writes and flushes may run on any of
// the job's threads: strace shows a call that others overlap as "<unfinished ...>" at its start
// and "<... resumed>" at its end, so a write counts where it ends and a flush covers the writes
// that ended before it began, once it has ended too.
TEST(RestartCheckpoints, WorkFilesAreOnTheDiskBeforeTheBlockThatCountsThem) {
    if (!strace_available()) GTEST_SKIP() << "strace is needed to watch the job's calls";
    TempDir dir;
    write_file(dir.file("in.txt"), file_bytes(Format::kVariable, make_records(Format::kVariable, 20000, 5)));
    const std::string trace = dir.file("calls.trace");
    std::vector<std::string> argv = {"/usr/bin/strace", "-f", "-qq", "-y", "-s", "0", "-o", trace,
                                     "-e", "trace=openat,write,fdatasync,fsync,rename",
                                     test_support::binary_path("ORDAXOS2"), "-Q"};
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("ORDAX_THREADS=") + threads);
        std::vector<std::string> environment = kSmallMemory;
        environment.push_back(std::string("ORDAX_THREADS=") + threads);
        auto result = test_support::run_program(argv, sort_replies(Format::kVariable), dir.path(),
                                                environment);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        ASSERT_NE(result.out.find("Pass 2."), std::string::npos) << "the job merged in one pass";
        struct Started {
            std::string call;
            std::string file;  // work file, or the folder for an fsync
            int line;
        };
        std::map<std::string, Started> unfinished;  // by thread
        std::map<std::string, int> last_write;      // work file -> line its last write ended
        std::map<std::string, int> flushed;         // work file -> start of its last flush that ended
        int made = 0;                               // line the last work file was made at
        int folder_flushed = 0;                     // start of the last flush of the folder
        std::set<std::string> written;              // work files written since the last checkpoint
        int checkpoints = 0;
        const std::string folder = "<" + dir.path() + ">";
        std::istringstream lines(read_file(trace));
        std::string line;
        auto ended = [&](const Started& call) {
            if (call.call == "write") {
                last_write[call.file] = call.line;
                written.insert(call.file);
            } else if (call.call == "fdatasync") {
                flushed[call.file] = call.line;
            } else if (call.call == "fsync" && call.file == folder) {
                folder_flushed = call.line;
            }
        };
        for (int number = 1; std::getline(lines, line); ++number) {
            const size_t space = line.find(' ');
            const std::string thread = line.substr(0, space);
            const std::string rest = line.substr(line.find_first_not_of(' ', space));
            if (rest.rfind("<... ", 0) == 0) {
                auto call = unfinished.find(thread);
                if (call == unfinished.end()) continue;
                // A write ends here; a flush covers what ended before it began.
                Started done = call->second;
                if (done.call == "write") done.line = number;
                ended(done);
                unfinished.erase(call);
                continue;
            }
            const std::string call = rest.substr(0, rest.find('('));
            const size_t open = rest.find('(');
            const std::string first = rest.substr(open + 1, rest.find_first_of(",)", open) - open - 1);
            const size_t work = first.find("OXMERGE");
            Started started{call, work == std::string::npos ? first : first.substr(work, 12), number};
            if (call == "openat" && rest.find("OXMERGE") < rest.find(')') &&
                rest.find("O_CREAT") != std::string::npos)
                made = number;
            if (call == "rename" && rest.find("\"SORTPARM.$$$\"") != std::string::npos) {
                ++checkpoints;
                for (const std::string& file : written) {
                    EXPECT_GT(flushed[file], last_write[file])
                        << "checkpoint " << checkpoints << " counts " << file
                        << ", which was written after its last flush";
                }
                if (made > 0) {
                    EXPECT_GT(folder_flushed, made)
                        << "checkpoint " << checkpoints << " before the folder of its files was flushed";
                }
                written.clear();
                continue;
            }
            const bool of_folder = first.size() > folder.size() &&
                                   first.compare(first.size() - folder.size(), folder.size(), folder) == 0;
            if (call == "fsync" && of_folder) started.file = folder;
            const bool watched = ((call == "write" || call == "fdatasync") && work != std::string::npos) ||
                                 (call == "fsync" && of_folder);
            if (!watched) continue;
            if (rest.find("<unfinished ...>") != std::string::npos)
                unfinished[thread] = started;
            else
                ended(started);
        }
        EXPECT_GE(checkpoints, 4) << "after the dialog, the sort phase and two passes";
    }
}

// An interrupt that comes as the first block is put in place (SIGINT at the rename of
// SORTPARM.$$$) finds either no block, and says nothing of -R, or the block, and says that -R
// finishes the job: never a saved job without the hint.
TEST(RestartCheckpoints, AnInterruptAtTheFirstSaveHintsAtTheRestartWhenTheJobIsSaved) {
    if (!strace_available()) GTEST_SKIP() << "strace is needed to interrupt the job at a chosen call";
    TempDir dir;
    write_file(dir.file("in.txt"), file_bytes(Format::kVariable, make_records(Format::kVariable, 20000, 6)));
    auto stopped = run_signalled_at_call(dir.path(), {"-Q"}, sort_replies(Format::kVariable),
                                         kSmallMemory, {"rename", "SORTPARM.$$$", 1, SIGINT});
    EXPECT_EQ(stopped.exit_code, 128 + SIGINT) << stopped.err;
    const bool saved = file_exists(dir.file("SORTPARM.DAT"));
    EXPECT_EQ(stopped.err.find("ORDAXOS2 -R in this directory finishes the job.") != std::string::npos,
              saved)
        << stopped.err;
    EXPECT_FALSE(file_exists(dir.file("SORTPARM.$$$")));
}

// A run killed while it saved its block leaves SORTPARM.$$$ (and DB3PARM.$$$ for a dBase
// table) half written; the run that finishes the job, restarted or not, leaves neither.
TEST(RestartCheckpoints, AFinishedJobLeavesNoHalfSavedBlock) {
    if (!strace_available()) GTEST_SKIP() << "strace is needed to kill the job at a chosen call";
    using dbase_tables::Field;
    const std::vector<Field> fields = {{"NAME", 'C', 12}};
    std::vector<dbase_tables::Row> rows;
    for (int i = 0; i < 3000; ++i)
        rows.push_back({dbase_tables::fit(fields[0], "n" + std::to_string(100000 + i * 7919 % 3000))});
    TempDir dir;
    write_file(dir.file("IN.DBF"), dbase_tables::dbase3_table(0x03, fields, rows));
    // Killed as the block after the sort phase goes into place: its temporary file stays.
    auto killed = run_signalled_at_call(dir.path(), {"-Q"}, "S C C IN.DBF OUT.DBF NAME A 0\n",
                                        kSmallMemory, {"rename", "SORTPARM.$$$", 2, SIGKILL});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.err;
    ASSERT_TRUE(file_exists(dir.file("SORTPARM.$$$")));
    write_file(dir.file("DB3PARM.$$$"), "half a header");
    chmod(dir.file("DB3PARM.$$$").c_str(), 0600);
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_FALSE(file_exists(dir.file("SORTPARM.$$$")));
    EXPECT_FALSE(file_exists(dir.file("DB3PARM.$$$")));
}

// A line the sort phase took (here 90 KB, in text buffers of some 98 KB) passes the merge of
// a restart that has less memory (64 KB buffers): the merge's buffers hold the longest record
// the job has seen, instead of stopping with "A record is longer than the ... merge buffer".
TEST(RestartCheckpoints, ALongLineTheSortTookPassesTheMergeOfARestart) {
    if (!strace_available()) GTEST_SKIP() << "strace is needed to kill the job at a chosen call";
    std::vector<std::string> records = make_records(Format::kVariable, 150000, 8);
    records[70000] = "00000000" + std::string(90000, 'w');
    TempDir dir;
    write_file(dir.file("in.txt"), file_bytes(Format::kVariable, records));
    const std::vector<std::string> first_run = {"ORDAX_TOTPHYSMEM=8000000", "ORDAX_TOTRESMEM=0"};
    auto killed = run_signalled_at_call(dir.path(), {"-Q"}, sort_replies(Format::kVariable),
                                        first_run,
                                        {"openat", dir.file("OUT.TXT.ordax-tmp"), 3, SIGKILL});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
    ASSERT_NE(killed.out.find("Pass 1."), std::string::npos) << "killed before the merge";
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "");  // the small memory of the tests
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_EQ(ordering_problem(Format::kVariable, records,
                               parse_records(Format::kVariable, read_file(dir.file("OUT.TXT")))),
              "");
}

// A merge onto one of its own inputs (M 3 A.TXT B.TXT C.TXT A.TXT) killed at its end: before
// the output takes A.TXT's name the job keeps the identity of the complete output, so the
// restart tells a merge that is done (the merged A.TXT stands: nothing is merged again, which
// once doubled B's and C's records) from one that is not (the old A.TXT stands: the merge runs
// again from the whole inputs), and says which.
TEST(RestartCheckpoints, ASelfMergeKilledAtItsEndIsFinishedOnceByTheRestart) {
    if (!strace_available()) GTEST_SKIP() << "strace is needed to kill the job at a chosen call";
    const std::string merged = "a1\r\na4\r\nb2\r\nb5\r\nc3\r\nc6\r\n";
    const char* kDone = "was complete when the run stopped: nothing is merged again.";
    const char* kNotDone = "was not complete when the run stopped: it runs again";
    struct Case {
        const char* what;
        const char* syscall;
        const char* file;  // in the job's directory; "" the directory itself
        int when;
        const char* said;  // or null: either, as the kill fell before or after the call
    };
    const Case cases[] = {
        {"as the complete output is flushed", "fsync", "A.TXT.ordax-tmp", 1, kNotDone},
        {"as the output takes the input's name", "rename", "A.TXT.ordax-tmp", 1, nullptr},
        {"as the directory is flushed after the rename", "fsync", "", 4, kDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("A.TXT"), "a1\r\na4\r\n");
        write_file(dir.file("B.TXT"), "b2\r\nb5\r\n");
        write_file(dir.file("C.TXT"), "c3\r\nc6\r\n");
        const std::string path = *c.file != '\0' ? dir.file(c.file) : dir.path();
        auto killed = run_signalled_at_call(dir.path(), {"-Q"}, "M 3 A.TXT B.TXT C.TXT A.TXT V 1 2 C A 0\n",
                                            {}, {c.syscall, path, c.when, SIGKILL});
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
        ASSERT_TRUE(file_exists(dir.file("SORTPARM.DAT")));
        auto restarted = run_ordax(dir, {"-Q", "-R"}, "", {});
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        if (c.said != nullptr) {
            EXPECT_NE(restarted.out.find(c.said), std::string::npos) << restarted.out;
        } else {
            EXPECT_TRUE(restarted.out.find(kDone) != std::string::npos ||
                        restarted.out.find(kNotDone) != std::string::npos)
                << restarted.out;
        }
        EXPECT_EQ(read_file(dir.file("A.TXT")), merged);
        // A second restart finds the finished job: still every record once.
        auto again = run_ordax(dir, {"-Q", "-R"}, "", {});
        ASSERT_EQ(again.exit_code, 0) << again.err;
        EXPECT_EQ(read_file(dir.file("A.TXT")), merged);
    }
}

// A header that claims 2^31 records for a table that holds fewer is not copied as it is: the
// sorted table's header says how many records it holds, in memory and through the merge.
TEST(DbaseRecordCount, TheSortedTableCountsTheRecordsItHolds) {
    using dbase_tables::Field;
    const std::vector<Field> fields = {{"NAME", 'C', 12}};
    for (int rows_count : {2, 3000}) {
        SCOPED_TRACE(std::to_string(rows_count) + " records");
        std::vector<dbase_tables::Row> rows;
        for (int i = 0; i < rows_count; ++i)
            rows.push_back({dbase_tables::fit(fields[0], "n" + std::to_string(100000 + i * 7919 % rows_count))});
        std::vector<dbase_tables::Row> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        TempDir dir;
        write_file(dir.file("IN.DBF"), dbase_tables::dbase3_header(0x03, fields, 0x80000000u) +
                                           dbase_tables::records(fields, rows) + '\x1A');
        auto result = run_ordax(dir, {"-Q", "S", "C", "C", "IN.DBF", "OUT.DBF", "NAME", "A", "0"}, "");
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out.find("Pass 1.") != std::string::npos, rows_count > 2);
        EXPECT_TRUE(read_file(dir.file("OUT.DBF")) == dbase_tables::dbase3_table(0x03, fields, sorted))
            << "the table differs from the sorted table of its records";
    }
}

}  // namespace
