// Whole jobs through ORDAXOS2: sorts that merge in two and three passes, merge-only jobs, the
// pass lines, restarts from saved blocks, kills and full disks during merging.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "job/sort_params.h"
#include "tests/merge/merge_support.h"
#include "tests/support/test_support.h"

using namespace merge_test;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// The passes a merge of n strings with order 9 needs.
int passes_for(int n) {
    int passes = 1;
    while (n > 9) {
        n = (n + 8) / 9;
        ++passes;
    }
    return passes;
}

std::string end_merge_line(size_t records) {
    return "End Merge.  " + std::to_string(records) + " records written." + std::string(31, ' ') + "\n";
}

const char* format_name(Format format) {
    switch (format) {
        case Format::kFixed: return "fixed";
        case Format::kVariable: return "variable";
        case Format::kDelimited: return "delimited";
    }
    return "";
}

// The output of a finished job: in key order, the input's records, no work file left.
void expect_finished(const TempDir& dir, Format format, const std::vector<std::string>& input) {
    EXPECT_EQ(ordering_problem(format, input, parse_records(format, read_file(dir.file("OUT.TXT")))), "");
    EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
}

struct SortCase {
    Format format;
    int records;
    int more_strings_than;  // 9: two passes or more; 81: three or more
};

TEST(MergeJob, SortsOfManyStringsMergeInPasses) {
    const std::vector<SortCase> cases = {
        {Format::kVariable, 12000, 9},  {Format::kFixed, 12000, 9},
        {Format::kDelimited, 12000, 9}, {Format::kVariable, 80000, 81},
        {Format::kFixed, 80000, 81},    {Format::kDelimited, 80000, 81},
    };
    for (const SortCase& c : cases) {
        SCOPED_TRACE(std::string(format_name(c.format)) + " " + std::to_string(c.records));
        TempDir dir;
        std::vector<std::string> input = make_records(c.format, c.records, 17u + c.records);
        write_file(dir.file("in.txt"), file_bytes(c.format, input));
        auto result = run_ordax(dir, {"-Q"}, sort_replies(c.format));
        ASSERT_EQ(result.exit_code, 0) << result.err;
        int strings = pass_strings(result.out, 1);
        ASSERT_GT(strings, c.more_strings_than) << "the sort phase wrote too few strings";
        int passes = passes_for(strings);
        EXPECT_GE(passes, c.more_strings_than == 9 ? 2 : 3);
        EXPECT_NE(pass_strings(result.out, passes), -1);
        EXPECT_EQ(pass_strings(result.out, passes + 1), -1);
        EXPECT_NE(result.out.find(end_merge_line(input.size()) + "Merge Complete.\n"), std::string::npos);
        expect_finished(dir, c.format, input);
        EXPECT_FALSE(file_exists(dir.file("SORTPARM.DAT")));
    }
}

TEST(MergeJob, MergeOnlyJobOfThreeFilesKeepsItsInputs) {
    TempDir dir;
    const std::vector<std::string> names = {"a.txt", "oxmerge1.dat", "c.txt"};
    std::vector<std::string> all;
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<std::string> records = make_records(Format::kVariable, 300 + 100 * static_cast<int>(i), 5u + i);
        std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
            return key_of(Format::kVariable, a) < key_of(Format::kVariable, b);
        });
        write_file(dir.file(names[i]), file_bytes(Format::kVariable, records));
        all.insert(all.end(), records.begin(), records.end());
    }
    std::vector<std::string> before;
    for (const std::string& name : names) before.push_back(read_file(dir.file(name)));
    auto result = run_ordax(dir, {"-Q"}, "M 3 a.txt oxmerge1.dat c.txt out.txt V 1 8 C A 0\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Pass 1.  Merging 3  strings to 1 files.\n"), std::string::npos);
    EXPECT_EQ(pass_strings(result.out, 2), -1);
    EXPECT_NE(result.out.find(end_merge_line(all.size())), std::string::npos);
    EXPECT_EQ(ordering_problem(Format::kVariable, all,
                               parse_records(Format::kVariable, read_file(dir.file("OUT.TXT")))),
              "");
    for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(read_file(dir.file(names[i])), before[i]) << names[i];
}

// A sort input named like one of the job's work files was emptied by the sort phase, or
// overwritten by the first merge pass, and the job still ended with 0 and a short output. It
// is refused before anything is written, with the input as it was.
TEST(MergeJob, SortOfAnInputNamedLikeAWorkFileIsRefused) {
    const char* const names[] = {"OXMERGE1.DAT", "oxmerge9.dat", "OXMERGEA.DAT", "c:oxmergei.dat"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string input = file_bytes(Format::kVariable, make_records(Format::kVariable, 12000, 3u));
        const std::string file = std::string(name).substr(std::string(name).find(':') + 1);
        write_file(dir.file(file), input);
        auto result = run_ordax(dir, {"-Q"}, std::string("S C C ") + name + " out.txt V 1 8 C A 0\n");
        EXPECT_EQ(result.exit_code, 4);
        EXPECT_NE(result.err.find("is also a work file of this sort.  Processing Terminated.\n"),
                  std::string::npos) << result.err;
        EXPECT_EQ(read_file(dir.file(file)), input);
        EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
        EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{file});
    }
}

TEST(MergeJob, MergeOnlyJobOnDiskettesWritesItsOutputInOnePass) {
    // Inputs on A, the output on B, both work drives (A and B) on diskettes: the output goes
    // to B in the one pass there is, after the mount prompt.
    TempDir dir;
    std::filesystem::create_directory(dir.file("a"));
    std::filesystem::create_directory(dir.file("b"));
    write_file(dir.file("a/X1.TXT"), "00000001\r\n00000003\r\n");
    write_file(dir.file("a/X2.TXT"), "00000002\r\n");
    auto result = run_ordax(dir, {"-Q", "-M"}, "M 2 A:X1.TXT A:X2.TXT B:OUT.TXT V 1 8 C A 0\n\n",
                            {"ORDAX_DRIVE_A=" + dir.file("a"), "ORDAX_DRIVE_B=" + dir.file("b")});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Mount the output disk on drive B"), std::string::npos);
    EXPECT_NE(result.out.find("Pass 1.  Merging 2  strings to 1 files.\n"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("b/OUT.TXT")), "00000001\r\n00000002\r\n00000003\r\n");
    EXPECT_EQ(read_file(dir.file("a/X1.TXT")), "00000001\r\n00000003\r\n");
}

TEST(MergeJob, MergeOnlyInputFromTheUserExit) {
    TempDir dir;
    write_file(dir.file("a.txt"), "00000002a\r\n00000004a\r\n");
    auto result = run_ordax(dir, {"-Q"},
                            "M 2 a.txt :X out.txt V 1 8 C A 0\n00000001x\n00000003x\n00000004x\n\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("User i/p subroutine has not been linked."), std::string::npos);
    EXPECT_EQ(read_file(dir.file("OUT.TXT")),
              "00000001x\r\n00000002a\r\n00000003x\r\n00000004a\r\n00000004x\r\n");

    auto two_exits = run_ordax(dir, {"-Q"}, "M 2 :X :Y out2.txt V 1 8 C A 0\n");
    EXPECT_EQ(two_exits.exit_code, 4);
    EXPECT_NE(two_exits.err.find("Only one merge input can be the user exit."), std::string::npos);
}

TEST(MergeJob, MergeOnlyLineLongerThanTheBufferStops) {
    TempDir dir;
    write_file(dir.file("a.txt"), "00000001\r\n" + std::string(70000, '7') + "\r\n");
    write_file(dir.file("b.txt"), "00000002\r\n");
    auto result = run_ordax(dir, {"-Q"}, "M 2 a.txt b.txt out.txt V 1 8 C A 0\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("A record is longer than the 65536 bytes of the merge buffer for C:A.TXT."),
              std::string::npos)
        << result.err;
}

// A merge that had no sort phase (a merge-only job, a restart in the merge) sizes its buffers
// from the share of memory -U and -F allow, as the sort phase would. On a machine of 21 GiB a
// figure in kilobytes is used to the byte: -U3000 gives two thirds of 3072000 bytes to two
// inputs and the output, 682666 bytes each, too few for a line of 1 MB, which the default share
// (capped at 8 MiB a buffer) and -U30000 (6826666 bytes each) carry through. A restart's
// merge takes the line whatever the share: its strings hold only records a sort phase took.
TEST(MergeJob, KilobytesOfMemorySizeTheBuffersOfAMergeWithoutASortPhase) {
    const std::vector<std::string> large_machine = {"ORDAX_TOTPHYSMEM=22548578304",
                                                    "ORDAX_TOTRESMEM=0"};
    struct Case {
        const char* flag;         // empty: none
        int64_t room;             // the buffer size the long line does not fit, -1: it fits
        const char* message;      // expected on standard error, or empty
    };
    const std::vector<Case> cases = {
        {"", -1, ""},
        {"-U30000", -1, ""},
        {"-U3000", 682666, ""},
        {"-F22017096", 682666, ""},  // leaves all but 3072000 bytes free
        {"-U30000000", -1, "30000000K bytes of memory is not available, using 21799800K.\n"},
    };
    const std::string long_line = "77777777" + std::string(1000000, '7');
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.flag) + (restart ? " restart" : " merge-only"));
            TempDir dir;
            std::vector<std::string> arguments = {"-Q"};
            if (*c.flag != 0) arguments.push_back(c.flag);
            std::string replies;
            if (restart) {
                SavedMerge job;
                job.strings = {{"00000001a", long_line}, {"00000002b"}};
                write_saved_merge(dir.path(), job);
                arguments.push_back("-R");
            } else {
                write_file(dir.file("a.txt"), "00000001a\r\n" + long_line + "\r\n");
                write_file(dir.file("b.txt"), "00000002b\r\n");
                replies = "M 2 a.txt b.txt out.txt V 1 8 C A 0\n";
            }
            auto result = run_ordax(dir, arguments, replies, large_machine);
            if (*c.message != 0) {
                EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            }
            // A restart's strings come from a sort phase, which took the line: the merge's
            // buffer grows to take it too.
            if (c.room < 0 || restart) {
                ASSERT_EQ(result.exit_code, 0) << result.err;
                EXPECT_EQ(read_file(dir.file("OUT.TXT")),
                          "00000001a\r\n00000002b\r\n" + long_line + "\r\n");
            } else {
                EXPECT_EQ(result.exit_code, 1);
                EXPECT_NE(result.err.find("A record is longer than the " + std::to_string(c.room) +
                                          " bytes of the merge buffer for C:"),
                          std::string::npos)
                    << result.err;
                EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
            }
        }
    }
}

std::vector<std::string> all_records(const SavedMerge& job) {
    std::vector<std::string> all;
    for (const auto& s : job.strings) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// n strings of variable records, each in key order.
SavedMerge saved_strings(int n, unsigned seed) {
    SavedMerge job;
    for (int s = 0; s < n; ++s) {
        std::vector<std::string> records = make_records(Format::kVariable, 40 + 13 * (s % 5), seed + s);
        std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
            return key_of(Format::kVariable, a) < key_of(Format::kVariable, b);
        });
        job.strings.push_back(records);
    }
    return job;
}

struct PassLineCase {
    int strings;
    std::vector<std::pair<int, int>> passes;  // strings merged, files written
};

TEST(MergeJob, PassLinesOfTwelveAndTwentyStrings) {
    const std::vector<PassLineCase> cases = {
        {12, {{12, 2}, {2, 1}}},
        {20, {{20, 3}, {3, 1}}},
        {9, {{9, 1}}},
    };
    for (const PassLineCase& c : cases) {
        SCOPED_TRACE(c.strings);
        TempDir dir;
        SavedMerge job = saved_strings(c.strings, 100u * c.strings);
        write_saved_merge(dir.path(), job);
        std::vector<std::string> all = all_records(job);
        auto result = run_ordax(dir, {"-Q", "-R"}, "");
        ASSERT_EQ(result.exit_code, 0) << result.err;
        for (size_t p = 0; p < c.passes.size(); ++p) {
            std::string line = "Pass " + std::to_string(p + 1) + ".  Merging " +
                               std::to_string(c.passes[p].first) + "  strings, " +
                               std::to_string(all.size()) + " records to " +
                               std::to_string(c.passes[p].second) + " files.\n";
            EXPECT_NE(result.out.find(line), std::string::npos) << line;
        }
        EXPECT_EQ(pass_strings(result.out, static_cast<int>(c.passes.size()) + 1), -1);
        // A restarted job keeps its block; it now says nothing is left to merge.
        std::string block = read_file(dir.file("SORTPARM.DAT"));
        ASSERT_EQ(block.size(), sizeof(SortParams));
        EXPECT_EQ(reinterpret_cast<const SortParams*>(block.data())->string_count, 0);
        expect_finished(dir, Format::kVariable, all);
    }
}

TEST(MergeJob, RestartFromABlockSavedBeforeAPass) {
    TempDir dir;
    SavedMerge job = saved_strings(3, 7);
    job.set_base = kLevel2SlotBase;
    job.merge_pass = 1;
    write_saved_merge(dir.path(), job);
    std::vector<std::string> all = all_records(job);
    auto result = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Pass 2.  Merging 3  strings, " + std::to_string(all.size()) +
                              " records to 1 files.\n"),
              std::string::npos)
        << result.out;
    expect_finished(dir, Format::kVariable, all);

    // Once more: the output is there, only the closing lines follow.
    std::string output = read_file(dir.file("OUT.TXT"));
    auto again = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(again.exit_code, 0) << again.err;
    EXPECT_EQ(pass_strings(again.out, 3), -1);
    EXPECT_NE(again.out.find(end_merge_line(all.size()) + "Merge Complete.\n"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), output);
}

TEST(MergeJob, FinalPassOfADbaseTableWritesHeaderAndEndMark) {
    TempDir dir;
    SavedMerge job;
    job.record_length = 10;
    job.file_type = 0x03;
    job.dbase3_header = std::string(65, 'h');
    job.dbase3_header[0] = 0x03;
    job.dbase3_header[8] = 65;
    job.dbase3_header[9] = 0;
    job.strings = {{" 00000001x", " 00000005x"}, {" 00000002y"}, {" 00000003z", " 00000009z"}};
    write_saved_merge(dir.path(), job);
    auto result = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The header counts the five records written.
    std::string header = job.dbase3_header;
    header.replace(4, 4, std::string("\x05\0\0\0", 4));
    EXPECT_EQ(read_file(dir.file("OUT.TXT")),
              header + " 00000001x 00000002y 00000003z 00000005x 00000009z\x1A");
    EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
}

struct KillCase {
    const char* name;
    const char* marker;  // killed once standard output showed this
    const char* fifo;    // a named pipe in place of the output, read from before the kill
    long fifo_bytes;
};

// A kill where the job opens or writes a work file: strace sends it at the call.
struct WorkFileKill {
    const char* name;
    const char* syscall;  // killed at the when-th call of it on OXMERGEA.DAT
    int when;
    const char* shown;    // the pass the job had begun
    const char* next;     // the pass it had not
};

void expect_restart_finishes(const TempDir& dir, const std::vector<std::string>& input) {
    ASSERT_TRUE(file_exists(dir.file("SORTPARM.DAT")));
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_NE(restarted.out.find(end_merge_line(input.size())), std::string::npos);
    expect_finished(dir, Format::kVariable, input);
}

TEST(MergeJob, KilledDuringMergingFinishesWithRestart) {
    const std::vector<KillCase> cases = {
        {"as the final pass opens the output", "Pass 3.", "out.txt", 0},
        {"in the middle of the final pass", "Pass 3.", "out.txt", 100000},
    };
    std::vector<std::string> input = make_records(Format::kVariable, 60000, 99);
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in.txt"), file_bytes(Format::kVariable, input));
        std::string fifo = c.fifo;
        if (!fifo.empty()) {
            ASSERT_EQ(mkfifo(dir.file(fifo).c_str(), 0600), 0);
        }
        ASSERT_TRUE(run_and_kill(dir.path(), {"-Q"}, sort_replies(Format::kVariable), kSmallMemory,
                                 c.marker, fifo, c.fifo_bytes))
            << "the job was not running when it was to be killed";
        if (!fifo.empty()) std::filesystem::remove(dir.file(fifo));
        expect_restart_finishes(dir, input);
    }
    if (!strace_available()) GTEST_SKIP() << "strace is needed for the kills in passes 1 and 2";
    // Pass 1 writes OXMERGEA.DAT, pass 2 reads it: its second open is pass 2's first input.
    const WorkFileKill work_file_kills[] = {
        {"as pass 1 starts its first output file", "openat", 1, "Pass 1.", "Pass 2."},
        {"in the middle of pass 1", "write", 2, "Pass 1.", "Pass 2."},
        {"as pass 2 starts", "openat", 2, "Pass 2.", "Pass 3."},
    };
    for (const WorkFileKill& c : work_file_kills) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("in.txt"), file_bytes(Format::kVariable, input));
        auto killed = run_signalled_at_call(dir.path(), {"-Q"}, sort_replies(Format::kVariable),
                                            kSmallMemory,
                                            {c.syscall, dir.file("OXMERGEA.DAT"), c.when, SIGKILL});
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
        EXPECT_NE(killed.out.find(c.shown), std::string::npos) << killed.out;
        EXPECT_EQ(killed.out.find(c.next), std::string::npos) << killed.out;
        expect_restart_finishes(dir, input);
    }
}

TEST(MergeJob, ShortWriteAtAnyPointIsRestartable) {
    std::vector<std::string> input = make_records(Format::kVariable, 12000, 3);
    std::string replies = sort_replies(Format::kVariable);
    bool finished = false;
    int restarted = 0;
    for (int n = 1; !finished && n < 400; ++n) {
        SCOPED_TRACE("write " + std::to_string(n) + " fails");
        TempDir dir;
        write_file(dir.file("in.txt"), file_bytes(Format::kVariable, input));
        std::vector<std::string> environment = kSmallMemory;
        environment.push_back("ORDAX_FAIL_WRITE=" + std::to_string(n));
        auto result = run_ordax(dir, {"-Q"}, replies, environment);
        if (result.exit_code == 0) {
            finished = true;  // the job makes fewer writes than n
            expect_finished(dir, Format::kVariable, input);
            continue;
        }
        ASSERT_EQ(result.exit_code, 4) << result.err;
        ASSERT_NE(result.err.find("Output error on "), std::string::npos) << result.err;
        // A short write of the job block itself leaves no block to restart from.
        if (result.err.find(" logged drive ") != std::string::npos) continue;
        auto again = run_ordax(dir, {"-Q", "-R"}, "");
        ASSERT_EQ(again.exit_code, 0) << again.err;
        expect_finished(dir, Format::kVariable, input);
        ++restarted;
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(restarted, 10);
}

TEST(MergeJob, FullDiskDuringAPassKeepsItsInputsForTheRestart) {
    SKIP_UNLESS_ROOT("mounting a small file system");
    TempDir dir;
    std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    // Unmounted however the test ends, so that the directory can be removed.
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk};
    SavedMerge job = saved_strings(12, 41);
    for (auto& s : job.strings) s.resize(s.size() * 6, s.back());  // about 250 KB in all
    job.level2_drive = 'D';
    job.input_name = "E:IN.TXT";  // not on the level-1 drive, so level 2 goes to drive D
    // The space estimate is below what the pass writes, as when another program fills the disk
    // while the pass runs.
    job.bytes_read = 1;
    write_saved_merge(dir.path(), job);
    std::vector<std::string> all = all_records(job);
    std::vector<std::string> level1;
    for (int j = 1; j <= 9; ++j) level1.push_back(read_file(dir.file("OXMERGE" + std::to_string(j) + ".DAT")));
    std::string block = read_file(dir.file("SORTPARM.DAT"));
    const std::vector<std::string> environment = {"ORDAX_DRIVE_D=" + disk};

    auto full = run_ordax(dir, {"-Q", "-R"}, "", environment);
    EXPECT_EQ(full.exit_code, 4) << full.err;
    EXPECT_NE(full.err.find("Output error on  output drive  channel "), std::string::npos) << full.err;
    for (int j = 1; j <= 9; ++j)
        EXPECT_TRUE(read_file(dir.file("OXMERGE" + std::to_string(j) + ".DAT")) == level1[j - 1])
            << "level-1 file " << j << " changed";
    // The block still names the pass that failed and the set it reads.
    std::string saved = read_file(dir.file("SORTPARM.DAT"));
    ASSERT_EQ(saved.size(), sizeof(SortParams));
    const SortParams* after = reinterpret_cast<const SortParams*>(saved.data());
    const SortParams* before = reinterpret_cast<const SortParams*>(block.data());
    EXPECT_EQ(after->merge_pass, 0);
    EXPECT_EQ(after->merge_source_base, 1);
    EXPECT_EQ(after->string_count, 12);
    EXPECT_EQ(std::memcmp(after->string_counts, before->string_counts, 12 * sizeof(int32_t)), 0);

    ASSERT_EQ(mount("tmpfs", disk.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0);
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "", environment);
    EXPECT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_EQ(work_files_in(disk), std::vector<std::string>{});
    expect_finished(dir, Format::kVariable, all);
}

}  // namespace
