// Restarts that trust nothing they read, and restarts after faults that finish the job.
//
// The blocks come from a real job killed as its first merge pass starts (20000 variable
// records in about 30 strings) or are crafted as the merge would leave them. A damaged block or work
// file stops the run with status 4 before any file is touched; the sound block then still
// finishes the job with every record.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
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

const std::string kUserFile = "the user's own file named like a drive\r\n";

// The output of a finished job holds exactly the input's records in key order, and no work
// file is left.
void expect_finished(const TempDir& dir, Format format, const std::vector<std::string>& input) {
    EXPECT_EQ(ordering_problem(format, input, parse_records(format, read_file(dir.file("OUT.TXT")))), "");
    EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
}

// A job of 20000 variable records killed as its first merge pass opens its first output:
// the block names its strings (about 30) in the nine level-1 files.
class KilledJob : public testing::Test {
protected:
    static void SetUpTestSuite() {
        base_ = new TempDir;
        input_ = new std::vector<std::string>(make_records(Format::kVariable, 20000, 12));
        write_file(base_->file("in.txt"), file_bytes(Format::kVariable, *input_));
        if (!strace_available()) return;
        auto killed = run_signalled_at_call(base_->path(), {"-Q"}, sort_replies(Format::kVariable),
                                            kSmallMemory,
                                            {"openat", base_->file("OXMERGEA.DAT"), 1, SIGKILL});
        ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
    }
    void SetUp() override {
        if (!strace_available()) GTEST_SKIP() << "strace is needed to kill the job as its pass starts";
    }
    static void TearDownTestSuite() {
        delete base_;
        delete input_;
    }
    // A copy of the killed job's directory, with a user file named C beside it.
    void copy_job(const TempDir& dir) {
        std::filesystem::copy(base_->path(), dir.path(), std::filesystem::copy_options::recursive);
        write_file(dir.file("C"), kUserFile);
    }
    static TempDir* base_;
    static std::vector<std::string>* input_;
};

TempDir* KilledJob::base_ = nullptr;
std::vector<std::string>* KilledJob::input_ = nullptr;

TEST_F(KilledJob, TheBaseBlockNamesItsStringsBeforeThePass) {
    TempDir dir;
    copy_job(dir);
    SortParams block = read_block(dir);
    EXPECT_EQ(block.phase, 'M');
    EXPECT_EQ(block.merge_pass, 0);
    EXPECT_GT(block.string_count, 18);  // three groups in the first pass
    EXPECT_EQ(block.merge_order, 9);
}

// One way of damaging the killed job's block, and the refusal it must meet.
struct BlockDamage {
    const char* what;
    std::function<void(SortParams&)> damage;
    const char* message;  // follows "SORTPARM.DAT is not a job saved by ORDAXOS2: "
};

// The job in dir with its block damaged is refused, and no file is touched; with its sound
// block it then finishes with every record of input.
void expect_refused_then_finished(const TempDir& dir, const BlockDamage& c,
                                  const std::vector<std::string>& input) {
    const SortParams sound = read_block(dir);
    SortParams damaged = sound;
    c.damage(damaged);
    write_block(dir, damaged);
    const auto before = snapshot(dir.path());
    auto refused = run_ordax(dir, {"-Q", "-R"}, "");
    EXPECT_EQ(refused.exit_code, 4) << refused.out;
    EXPECT_NE(refused.err.find(std::string("SORTPARM.DAT is not a job saved by ORDAXOS2: ") + c.message),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was touched";

    // Nothing was lost: the sound block still finishes the job.
    write_block(dir, sound);
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    expect_finished(dir, Format::kVariable, input);
    EXPECT_EQ(read_file(dir.file("C")), kUserFile);
}

TEST_F(KilledJob, DamagedBlocksAreRefusedBeforeAnyFileIsTouched) {
    const std::vector<BlockDamage> cases = {
        {"byte 1 of a slot the pass reads is 0: the bare drive letter C",
         [](SortParams& b) { b.work_names[1][1] = 0; },
         "the next pass would read a slot that is not a created work file"},
        {"a string count of 0", [](SortParams& b) { b.string_counts[7] = 0; }, "a string count is 0"},
        {"more strings than were written", [](SortParams& b) { b.string_count = 30; }, "a string count is 0"},
        {"fewer strings than the files hold", [](SortParams& b) { b.string_count = 5; },
         "a work file holds strings the block does not count"},
        {"merge order 1", [](SortParams& b) { b.merge_order = 1; }, "its merge order is out of range"},
        {"merge order 2 on strings dealt to nine files", [](SortParams& b) { b.merge_order = 2; },
         "a work file lies beyond its merge order"},
        {"no strings left before any pass", [](SortParams& b) { b.string_count = 0; },
         "it has no strings, and no merge pass has run"},
        {"the level-2 set before any pass", [](SortParams& b) { b.merge_source_base = kLevel2SlotBase; },
         "its merge file set does not follow from its pass count"},
        {"the user's file in a work slot", [](SortParams& b) { std::strcpy(b.work_names[2], "C:C"); },
         "a work slot holds a name that is not a work file"},
        {"a bare drive letter as output", [](SortParams& b) { std::strcpy(b.output_name, "C"); },
         "its output name is not a file name"},
    };
    for (const BlockDamage& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copy_job(dir);
        expect_refused_then_finished(dir, c, *input_);
    }
}

TEST(CraftedJob, DamagedBlocksAfterTheFirstPassAreRefused) {
    // Seven strings in the level-2 files A-G, as the first pass of 60 strings leaves them.
    const std::vector<BlockDamage> cases = {
        // The entries behind the seventh still hold counts of the first pass's inputs.
        {"nine strings, so that the never created H and I are read",
         [](SortParams& b) {
             b.string_count = 9;
             b.string_counts[7] = b.string_counts[8] = 700;
         },
         "the next pass would read a slot that is not a created work file"},
        {"no strings left, as if the merge were over", [](SortParams& b) { b.string_count = 0; },
         "a work file holds strings the block does not count"},
        {"back to the level-1 set", [](SortParams& b) { b.merge_source_base = 1; },
         "its merge file set does not follow from its pass count"},
    };
    for (const BlockDamage& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SavedMerge job;
        std::vector<std::string> all;
        for (int s = 0; s < 7; ++s) {
            std::vector<std::string> records = make_records(Format::kVariable, 80 + s, 150u + s);
            std::sort(records.begin(), records.end());
            job.strings.push_back(records);
            all.insert(all.end(), records.begin(), records.end());
        }
        job.set_base = kLevel2SlotBase;
        job.merge_pass = 1;
        write_saved_merge(dir.path(), job);
        write_file(dir.file("C"), kUserFile);
        expect_refused_then_finished(dir, c, all);
    }
}

// Counts that the work files do not bear out: the merge stops at the group that shows it.
struct CountDamage {
    const char* what;
    bool last;   // the last string of file 1, else string 3, which has strings after it in its file
    int change;  // records added to its count
    const char* message;  // after the file's name
};

TEST_F(KilledJob, CountsTheWorkFilesDoNotBearOutStopTheMerge) {
    const std::vector<CountDamage> cases = {
        {"the last string of a file counted longer", true, 17,
         " ends before its string does (records missing: 17)"},
        // It takes the first records of the string behind it, which are out of its order.
        {"a string in the middle of a file counted longer", false, 45,
         " holds a record out of the order of its string"},
        {"the last string of a file counted shorter", true, -50, " holds records after its last string"},
    };
    for (const CountDamage& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        copy_job(dir);
        const SortParams sound = read_block(dir);
        SortParams damaged = sound;
        const int string = c.last ? (sound.string_count - 2) / 9 * 9 : 3;
        damaged.string_counts[string] += c.change;
        write_block(dir, damaged);
        // String s lies in file s mod 9 + 1; the shortage shows with its file's last string.
        const std::string file = "C:OXMERGE" + std::to_string(string % 9 + 1) + ".DAT";
        const auto before = snapshot(dir.path());
        auto stopped = run_ordax(dir, {"-Q", "-R"}, "");
        EXPECT_EQ(stopped.exit_code, 4);
        EXPECT_NE(stopped.err.find(file + c.message + ".  The work files are kept."), std::string::npos)
            << stopped.err;
        EXPECT_EQ(stopped.out.find("End Merge."), std::string::npos);
        // The level-1 files and the block are as they were; only the pass's own level-2 files
        // were begun, and no output.
        auto after = snapshot(dir.path());
        for (const auto& [name, bytes] : before) EXPECT_TRUE(after[name] == bytes) << name << " changed";
        EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));

        write_block(dir, sound);
        auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        expect_finished(dir, Format::kVariable, *input_);
    }
}

// A block that says the merge is over while its strings still wait: nothing is removed.
TEST(FinishedMerge, ABlockWithoutStringsRemovesNoStringItWouldNeed) {
    TempDir dir;
    SavedMerge job;
    for (int s = 0; s < 3; ++s) {
        std::vector<std::string> records = make_records(Format::kVariable, 50 + s, 90u + s);
        std::sort(records.begin(), records.end());
        job.strings.push_back(records);
    }
    job.merge_pass = 2;  // the strings back in the level-1 files after two passes
    write_saved_merge(dir.path(), job);
    std::vector<std::string> all;
    for (const auto& s : job.strings) all.insert(all.end(), s.begin(), s.end());
    const SortParams sound = read_block(dir);
    SortParams damaged = sound;
    damaged.string_count = 0;
    write_block(dir, damaged);
    const auto before = snapshot(dir.path());
    auto refused = run_ordax(dir, {"-Q", "-R"}, "");
    EXPECT_EQ(refused.exit_code, 4);
    EXPECT_NE(refused.err.find("The job block says the merge is finished, but its output C:OUT.TXT is not there"),
              std::string::npos)
        << refused.err;
    EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was touched";

    // With an output of the same name there, the strings of the current set still stay.
    write_file(dir.file("OUT.TXT"), "an older output\r\n");
    auto finished = run_ordax(dir, {"-Q", "-R"}, "");
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    for (const char* name : {"OXMERGE1.DAT", "OXMERGE2.DAT", "OXMERGE3.DAT"})
        EXPECT_TRUE(read_file(dir.file(name)) == before.at(name)) << name;

    write_block(dir, sound);
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    expect_finished(dir, Format::kVariable, all);
}

// A string found short in the final pass: every record there is merged, then the run ends
// with status 4 and the output's old file stays under its name.
TEST(FinalPass, AShortStringNeverReplacesTheOutput) {
    TempDir dir;
    SavedMerge job;
    for (int s = 0; s < 3; ++s) {
        std::vector<std::string> records = make_records(Format::kVariable, 60 + s, 130u + s);
        std::sort(records.begin(), records.end());
        job.strings.push_back(records);
    }
    write_saved_merge(dir.path(), job);
    std::vector<std::string> all;
    for (const auto& s : job.strings) all.insert(all.end(), s.begin(), s.end());
    const SortParams sound = read_block(dir);
    SortParams damaged = sound;
    damaged.string_counts[1] += 5;
    write_block(dir, damaged);
    write_file(dir.file("OUT.TXT"), "the output of an earlier job\r\n");
    const auto before = snapshot(dir.path());
    auto stopped = run_ordax(dir, {"-Q", "-R"}, "");
    EXPECT_EQ(stopped.exit_code, 4);
    EXPECT_NE(stopped.out.find("Merge Logic Error.\n"), std::string::npos) << stopped.out;
    EXPECT_NE(stopped.err.find("C:OXMERGE2.DAT ends before its string does (records missing: 5)"), std::string::npos)
        << stopped.err;
    EXPECT_EQ(stopped.out.find("End Merge."), std::string::npos);
    // The block was saved again before the pass, and still names it.
    auto after = snapshot(dir.path());
    for (const auto& [name, bytes] : before) {
        if (name != "SORTPARM.DAT") {
            EXPECT_TRUE(after[name] == bytes) << name << " changed";
        }
    }
    const SortParams saved = read_block(dir);
    EXPECT_EQ(saved.merge_pass, 0);
    EXPECT_EQ(saved.string_count, 3);

    write_block(dir, sound);
    auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    expect_finished(dir, Format::kVariable, all);
}

// A block whose counts were moved between two strings of one work file describes the same
// files and the same total: the records counted in the wrong string are out of its order, and
// the pass stops with a Merge Logic Error (exit 4, every file kept) instead of writing them
// out of order with exit 0.
TEST(MovedCounts, ARecordOutOfOrderInItsStringStopsTheMerge) {
    for (int moved : {5, 500}) {
        SCOPED_TRACE(std::to_string(moved) + " records counted in the string before");
        TempDir dir;
        SavedMerge job;
        for (int s = 0; s < 12; ++s) {
            std::vector<std::string> records = make_records(Format::kVariable, 600, 300u + s);
            std::sort(records.begin(), records.end());
            job.strings.push_back(records);
        }
        write_saved_merge(dir.path(), job);
        SortParams block = read_block(dir);
        // Strings 0 and 9 both lie in OXMERGE1.DAT (nine files).
        block.string_counts[0] += moved;
        block.string_counts[9] -= moved;
        write_block(dir, block);
        const auto before = snapshot(dir.path());
        auto stopped = run_ordax(dir, {"-Q", "-R"}, "");
        EXPECT_EQ(stopped.exit_code, 4) << stopped.err;
        EXPECT_NE(stopped.out.find("Merge Logic Error.\n"), std::string::npos) << stopped.out;
        EXPECT_NE(stopped.err.find("C:OXMERGE1.DAT holds a record out of the order of its "
                                   "string.  The work files are kept."),
                  std::string::npos)
            << stopped.err;
        EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
        auto after = snapshot(dir.path());
        for (const auto& [name, bytes] : before) {
            if (name != "SORTPARM.DAT") {
                EXPECT_TRUE(after[name] == bytes) << name << " changed";
            }
        }
    }
}

// Fixed records in work files crafted as the sort phase writes them: each file is measured
// against its strings' counts before the pass.
struct FixedDamage {
    const char* what;
    std::string appended;  // to OXMERGE2.DAT, behind its end mark
    const char* message;
};

TEST(FixedWorkFiles, FilesThatAreNotTheirCountedRecordsStopThePass) {
    const std::vector<FixedDamage> cases = {
        {"not a whole number of records", "12345", "C:OXMERGE2.DAT is not a whole number of records"},
        {"a record after its last string", std::string(kFixedLength - 1, 'z'),
         "C:OXMERGE2.DAT holds records after its last string"},
    };
    for (const FixedDamage& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SavedMerge job;
        job.record_length = kFixedLength;
        std::vector<std::string> all;
        for (int s = 0; s < 12; ++s) {
            std::vector<std::string> records = make_records(Format::kFixed, 30 + s, 70u + s);
            std::sort(records.begin(), records.end());
            job.strings.push_back(records);
            all.insert(all.end(), records.begin(), records.end());
        }
        write_saved_merge(dir.path(), job);
        const std::string sound = read_file(dir.file("OXMERGE2.DAT"));
        write_file(dir.file("OXMERGE2.DAT"), sound + c.appended);
        const auto before = snapshot(dir.path());
        auto stopped = run_ordax(dir, {"-Q", "-R"}, "");
        EXPECT_EQ(stopped.exit_code, 4);
        EXPECT_NE(stopped.err.find(c.message), std::string::npos) << stopped.err;
        EXPECT_TRUE(snapshot(dir.path()) == before) << "a file was touched";

        write_file(dir.file("OXMERGE2.DAT"), sound);
        auto restarted = run_ordax(dir, {"-Q", "-R"}, "");
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        EXPECT_EQ(ordering_problem(Format::kFixed, all, parse_records(Format::kFixed, read_file(dir.file("OUT.TXT")))),
                  "");
        EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
    }
}

// A run killed in its sort phase, after its ninth string: the restart reads the input again,
// and whichever way it goes the stopped run's level-1 files do not outlive it.
struct SortRestart {
    const char* what;
    std::vector<std::string> environment;  // of the restart
    bool merges;
};

TEST(SortPhaseRestart, LeavesNoWorkFileOfTheStoppedRun) {
    const std::vector<SortRestart> cases = {
        {"the input now fits in memory", {}, false},
        {"three strings now, where nine files were written", {"ORDAX_TOTPHYSMEM=800000", "ORDAX_TOTRESMEM=0"}, true},
    };
    const std::vector<std::string> input = make_records(Format::kVariable, 20000, 31);
    for (const SortRestart& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.file("in.txt"), file_bytes(Format::kVariable, input));
        ASSERT_TRUE(run_and_kill(dir.path(), {"-Q"}, sort_replies(Format::kVariable), kSmallMemory,
                                 "written to C:OXMERGE9.DAT.", "", 0));
        ASSERT_EQ(work_files_in(dir.path()).size(), 9u);
        ASSERT_EQ(read_block(dir).phase, 'S');
        auto restarted = run_ordax(dir, {"-Q", "-R"}, "", c.environment);
        ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
        EXPECT_EQ(restarted.out.find("Pass 1.") != std::string::npos, c.merges) << restarted.out;
        if (c.merges) {
            EXPECT_EQ(pass_strings(restarted.out, 1), 3);
        }
        std::string output = read_file(dir.file("OUT.TXT"));
        // Written from memory or merged, the output has no end mark: the input has none.
        EXPECT_EQ(ordering_problem(Format::kVariable, input, parse_records(Format::kVariable, output)), "");
        EXPECT_EQ(work_files_in(dir.path()), std::vector<std::string>{});
    }
}

TEST(FirstPassRestart, ThePassOwnPartialFilesCountAsFreeSpace) {
    SKIP_UNLESS_ROOT("mounting a small file system");
    TempDir dir;
    const std::vector<std::string> input = make_records(Format::kVariable, 20000, 47);
    const std::string bytes = file_bytes(Format::kVariable, input);
    write_file(dir.file("in.txt"), bytes);
    // Level 2 goes to drive D, a disk with room for the pass's files and a seventh more: the
    // first of the pass's three files is more than that.
    const std::string disk = dir.file("disk");
    std::filesystem::create_directory(disk);
    const size_t size = (bytes.size() + bytes.size() / 7 + 4095) / 4096 * 4096;
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, ("size=" + std::to_string(size)).c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount(path.c_str()); }
    } unmount{disk};
    std::vector<std::string> environment = kSmallMemory;
    environment.push_back("ORDAX_DRIVE_D=" + disk);
    environment.push_back("ORDAX_DRIVE_E=" + dir.path());

    // Killed once the pass has written its first file whole and goes on to the second.
    if (!strace_available()) GTEST_SKIP() << "strace is needed to kill the job between two files";
    auto killed = run_signalled_at_call(dir.path(), {"-Q"}, "S C D E:in.txt out.txt V 1 8 C A 0\n",
                                        environment, {"openat", disk + "/OXMERGEB.DAT", 1, SIGKILL});
    ASSERT_EQ(killed.exit_code, 128 + SIGKILL) << killed.out << killed.err;
    const int64_t partial = static_cast<int64_t>(std::filesystem::file_size(disk + "/OXMERGEA.DAT"));
    ASSERT_GT(partial, static_cast<int64_t>(size - bytes.size())) << "the first file is too small to matter";

    auto restarted = run_ordax(dir, {"-Q", "-R"}, "", environment);
    ASSERT_EQ(restarted.exit_code, 0) << restarted.err;
    EXPECT_EQ(restarted.err.find("Not enough space"), std::string::npos) << restarted.err;
    expect_finished(dir, Format::kVariable, input);
    EXPECT_EQ(work_files_in(disk), std::vector<std::string>{});
}

}  // namespace
