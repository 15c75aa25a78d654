// The job block as a file: layout, work names, save and load, and the refusal of damaged blocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "job/settings.h"
#include "platform/fault_seams.h"
#include "platform/file_io.h"
#include "programs/ordaxos2/parameter_file.h"
#include "tests/support/test_support.h"

using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Runs a test body inside a fresh working directory.
class InTempDirectory : public testing::Test {
protected:
    // The current directory is saved before the move, because the save and load calls use bare
    // names such as SORTPARM.DAT that resolve against it. After chdir those names land in dir_,
    // where the tests look for them.
    void SetUp() override {
        ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    // TearDown runs before the fixture's members are destroyed, so the process has already left
    // the directory when dir_ goes.
    void TearDown() override { ASSERT_EQ(chdir(previous_), 0); }
    TempDir dir_;
    char previous_[4096];
};

// Copies the bytes out rather than casting a pointer, since an offset into the string need not be
// aligned. The value is read in the host's byte order, and the caller must make sure that offset +
// 4 lies within the string.
int32_t read_int32(const std::string& bytes, size_t offset) {
    int32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

int16_t read_int16(const std::string& bytes, size_t offset) {
    int16_t value;
    std::memcpy(&value, bytes.data() + offset, 2);
    return value;
}

// A complete sort job on C and D with two keys.
void make_sort_job() {
    // The order matters: initialise first, then the job's own fields, then complete_sort_params,
    // which works from them. For instance, the drives C and D set here end up in the generated
    // work names.
    initialise_sort_params(true);
    sort_params.method = 's';
    sort_params.record_length = 80;
    sort_params.level1_drive = 'C';
    sort_params.level2_drive = 'D';
    std::strcpy(sort_params.input_name, "C:IN.DAT");
    std::strcpy(sort_params.output_name, "C:OUT.DAT");
    sort_params.key_slots = 3;
    // The values are comparator, start, order, length and type, so this key starts at 4, ascends
    // (-1), is 10 long and has type C. The layout test reads the same numbers back from the file.
    sort_params.keys[0] = KeyField{0, 4, -1, 10, 'C', {0, 0}};
    sort_params.keys[1] = KeyField{0, 20, 1, 4, 'L', {0, 0}};
    sort_params.merge_order = 9;
    complete_sort_params();
}

// The block as the sort phase leaves it for the merge: n strings dealt to the level-1 files.
void make_merge_checkpoint(int n) {
    // The phase is changed only after the job is complete, as the checkpoint is a finished sort
    // job moved on to merging.
    make_sort_job();
    sort_params.phase = 'M';
    sort_params.string_count = static_cast<int16_t>(n);
    for (int i = 0; i < n; ++i) sort_params.string_counts[i] = 1000 + i;
    // A colon over the NUL at index 1 turns a slot into a full name, "C:OXMERGE1.DAT"; a NUL at
    // index 0 empties it. With n = 2, slots 1 and 2 are named and 3 to 9 emptied; with n = 12 all
    // nine are named, as strings may outnumber files.
    for (int slot = 1; slot <= 9; ++slot) {
        if (slot <= n)
            sort_params.work_names[slot][1] = ':';
        else
            sort_params.work_names[slot][0] = 0;
    }
}

TEST_F(InTempDirectory, SavedBlockHasEveryFieldAtItsOffset) {
    make_sort_job();
    sort_params.bytes_read = 123456;
    sort_params.string_counts[2] = 77;
    sort_params.string_count = 3;
    sort_params.longest_record = 81;
    sort_params.keys[0].comparator = 0x12345678;  // bound in memory; never saved
    save_sort_params();
    std::string bytes = read_file(dir_.file("SORTPARM.DAT"));
    // The size is checked first so that the fixed offsets below stay inside the string; the
    // highest, 0x2920, is within 10532 bytes.
    ASSERT_EQ(bytes.size(), 10532u);
    EXPECT_EQ(read_int32(bytes, 0x0000), 123456);
    EXPECT_EQ(read_int32(bytes, 0x0004 + 4 * 2), 77);
    // The counts start at 4 and take 4 bytes each, so 1024 of them end at 4 + 4096 = 0x1004, where
    // the record length follows.
    EXPECT_EQ(read_int16(bytes, 0x1004), 80);
    EXPECT_EQ(read_int16(bytes, 0x1006), 3);
    EXPECT_EQ(read_int16(bytes, 0x1008), 81);
    EXPECT_EQ(read_int32(bytes, 0x100c), 0);             // comparator written as 0
    EXPECT_EQ(read_int16(bytes, 0x100c + 4), 4);         // key 0 start
    EXPECT_EQ(read_int16(bytes, 0x100c + 6), -1);        // ascending
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x100c + 8]), 10);
    EXPECT_EQ(bytes[0x100c + 9], 'C');
    // Each key takes 12 bytes: key 1 begins at 0x100c + 12, and its start lies 4 bytes further on,
    // after the comparator.
    EXPECT_EQ(read_int16(bytes, 0x100c + 12 + 4), 20);  // key 1
    EXPECT_EQ(bytes[0x100c + 12 + 9], 'L');
    EXPECT_EQ(bytes.substr(0x2695, 9), std::string("C:IN.DAT\0", 9));
    EXPECT_EQ(bytes.substr(0x2795, 10), std::string("C:OUT.DAT\0", 10));
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x2895]), 0xFF);
    EXPECT_EQ(bytes[0x2915], 1);    // merge_source_base
    EXPECT_EQ(bytes[0x2916], 0);    // merge_pass
    EXPECT_EQ(bytes[0x2917], 'C');  // current_drive from the input name
    EXPECT_EQ(bytes[0x2918], 's');
    EXPECT_EQ(bytes[0x2919], 3);
    EXPECT_EQ(bytes[0x291a], 9);
    EXPECT_EQ(bytes[0x291b], 'C');
    EXPECT_EQ(bytes[0x291c], 'D');
    EXPECT_EQ(bytes[0x291e], 'S');
    EXPECT_EQ(bytes[0x291f], 1);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x2920]), 0x1A);
}

TEST_F(InTempDirectory, WorkNamesCarryTheirDrivesAndANulInPlaceOfTheColon) {
    make_sort_job();
    EXPECT_EQ(std::string(sort_params.work_names[1], 14), std::string("C\0OXMERGE1.DAT", 14));
    EXPECT_EQ(std::string(sort_params.work_names[9], 14), std::string("C\0OXMERGE9.DAT", 14));
    EXPECT_EQ(std::string(sort_params.work_names[10], 14), std::string("D\0OXMERGEA.DAT", 14));
    EXPECT_EQ(std::string(sort_params.work_names[18], 14), std::string("D\0OXMERGEI.DAT", 14));
    EXPECT_EQ(sort_params.work_names[0][0], 0);
}

// In a merge job the work slots hold the user's own input files, so completing the job must not
// put generated names over them.
TEST_F(InTempDirectory, MergeJobKeepsItsInputNames) {
    initialise_sort_params(false);
    sort_params.method = 'm';
    sort_params.merge_order = 2;
    sort_params.string_count = 2;
    std::strcpy(sort_params.work_names[1], "C:A.TXT");
    std::strcpy(sort_params.work_names[2], "C:B.TXT");
    std::strcpy(sort_params.input_name, "C");
    complete_sort_params();
    EXPECT_EQ(sort_params.phase, 'M');
    EXPECT_STREQ(sort_params.work_names[1], "C:A.TXT");
    EXPECT_EQ(sort_params.work_names[10][0], 0);
    EXPECT_EQ(sort_params.hard_disk, 0);
}

TEST_F(InTempDirectory, LoadGivesBackTheSavedBytes) {
    make_merge_checkpoint(12);
    save_sort_params();
    std::string saved = read_file(dir_.file("SORTPARM.DAT"));
    // Filling the block with a pattern first makes a field that loading fails to restore show up
    // as a difference.
    std::memset(&sort_params, 0xAB, sizeof sort_params);
    load_sort_params(dbase3_header);
    // Comparators are saved as 0, so whatever memory holds in them after loading is cleared before
    // the byte comparison.
    for (KeyField& key : sort_params.keys) key.comparator = 0;
    std::string loaded(reinterpret_cast<const char*>(&sort_params), sizeof sort_params);
    EXPECT_EQ(loaded, saved);
}

TEST_F(InTempDirectory, Dbase3HeaderTravelsInItsOwnFile) {
    make_merge_checkpoint(2);
    uint8_t header[kDbase3HeaderSize] = {};
    header[0] = 0x03;
    header[8] = 97;  // 32 + two descriptors + the end mark
    // Bytes 32 to 96 each hold their own index, so a shifted or shortened header would not compare
    // equal.
    for (int i = 32; i < 97; ++i) header[i] = static_cast<uint8_t>(i);
    sort_params.file_type = 0x03;
    // This field sets how many bytes save_dbase3_header writes, so it must be filled in before
    // that call: 97 here, not the whole buffer.
    sort_params.dbase_header_length = 97;
    save_sort_params();
    save_dbase3_header(header);
    EXPECT_EQ(read_file(dir_.file("db3parm.dat")).size(), 97u);
    uint8_t loaded[kDbase3HeaderSize] = {};
    load_sort_params(loaded);
    EXPECT_EQ(std::memcmp(loaded, header, 97), 0);
}

TEST_F(InTempDirectory, AFailedSaveLeavesThePreviousCheckpoint) {
    make_sort_job();
    save_sort_params();
    std::string previous = read_file(dir_.file("SORTPARM.DAT"));
    sort_params.phase = 'M';
    // The statement runs in a child process, so the armed write failure and the exit stay there.
    // The parent can then inspect the files the child left and save normally afterwards.
    EXPECT_EXIT(
        {
            platform_fail_nth_write(1);
            save_sort_params();
        },
        testing::ExitedWithCode(4), "Output error on  logged drive  channel");
    EXPECT_EQ(read_file(dir_.file("SORTPARM.DAT")), previous);
    EXPECT_FALSE(file_exists(dir_.file("SORTPARM.$$$"))) << "the half-written block went";
    save_sort_params();
    EXPECT_EQ(read_file(dir_.file("SORTPARM.DAT"))[0x291e], 'M');
}

TEST_F(InTempDirectory, ParameterFilesAreSavedWholeOverAKilledRunsLeftovers) {
    make_sort_job();
    sort_params.dbase_header_length = 97;
    // The string holds exactly the 97 bytes announced in dbase_header_length; a larger length
    // would make the save read past its end.
    std::string header(97, 'h');
    // What a run killed while saving leaves beside the files.
    write_file(dir_.file("SORTPARM.$$$"), "part of a block");
    write_file(dir_.file("DB3PARM.$$$"), "part of a header");
    save_sort_params();
    save_dbase3_header(reinterpret_cast<const uint8_t*>(header.data()));
    EXPECT_EQ(read_file(dir_.file("SORTPARM.DAT")).size(), sizeof(SortParams));
    EXPECT_EQ(read_file(dir_.file("db3parm.dat")), header);
    EXPECT_FALSE(file_exists(dir_.file("SORTPARM.$$$")));
    EXPECT_FALSE(file_exists(dir_.file("DB3PARM.$$$")));

    const std::string previous = read_file(dir_.file("db3parm.dat"));
    std::string other(97, 'o');
    EXPECT_EXIT(
        {
            platform_fail_nth_write(1);
            save_dbase3_header(reinterpret_cast<const uint8_t*>(other.data()));
        },
        testing::ExitedWithCode(4), "Output error on  logged drive  channel");
    EXPECT_EQ(read_file(dir_.file("db3parm.dat")), previous);
    struct stat status;
    ASSERT_EQ(stat(dir_.file("db3parm.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << "the job's files are the user's own";
}

// Each case damages a sound saved block in one way.
struct Damage {
    const char* what;
    // Changes a copy of the block in place; the test then expects validation to give a reason for
    // refusing it.
    std::function<void(SortParams&)> apply;
};

TEST_F(InTempDirectory, DamagedBlocksAreRefused) {
    // Several cases sit just past a limit: 1024 strings, a merge order of 10 when each drive has
    // nine slots, or a 10-byte key starting at 80 in an 80-byte record. Clearing the record length
    // does not lift the bound on a key's start, and a work name must match its slot, so OXMERGE4
    // is refused in slot 3.
    const Damage cases[] = {
        {"unknown method", [](SortParams& b) { b.method = 'z'; }},
        {"record length", [](SortParams& b) { b.record_length = 5000; }},
        {"key slots", [](SortParams& b) { b.key_slots = 40; }},
        {"key type", [](SortParams& b) { b.keys[1].type = 'Q'; }},
        {"key order", [](SortParams& b) { b.keys[0].order = 0; }},
        {"key length", [](SortParams& b) { b.keys[0].length = 0; }},
        {"key past the record", [](SortParams& b) { b.keys[0].start = 80; }},
        {"key past the slack", [](SortParams& b) { b.record_length = 0; b.keys[0].start = 20000; }},
        {"string count", [](SortParams& b) { b.string_count = 1024; }},
        {"merge order", [](SortParams& b) { b.merge_order = 10; }},
        {"drive", [](SortParams& b) { b.level2_drive = '1'; }},
        {"merge set", [](SortParams& b) { b.merge_source_base = 200; }},
        {"unterminated name", [](SortParams& b) { std::memset(b.output_name, 'x', kNameSize); }},
        {"user file in a work slot", [](SortParams& b) { std::strcpy(b.work_names[3], "C:\\IMPORTANT.DOC"); }},
        {"work slot of another number", [](SortParams& b) { std::strcpy(b.work_names[3], "C:OXMERGE4.DAT"); }},
        {"phase", [](SortParams& b) { b.phase = 'X'; }},
    };
    for (const Damage& damage : cases) {
        // The job is rebuilt for each case, so one case's damage never hides behind another's.
        make_sort_job();
        SortParams block = sort_params;
        damage.apply(block);
        EXPECT_NE(validate_sort_params(block, sizeof block), nullptr) << damage.what;
    }
    make_sort_job();
    // The undamaged block must pass, or the refusals above would prove nothing. The same block is
    // then refused when its size is given as 10000 instead of 10532.
    EXPECT_EQ(validate_sort_params(sort_params, sizeof sort_params), nullptr);
    EXPECT_NE(validate_sort_params(sort_params, 10000), nullptr);
}

TEST_F(InTempDirectory, ARefusedBlockEndsTheRunWithStatus4AndTouchesNothing) {
    make_sort_job();
    sort_params.phase = 'M';
    std::strcpy(sort_params.work_names[1], "C:PRECIOUS.TXT");
    SortParams image = sort_params;
    // The bytes are written directly, so the bad work name reaches the loader exactly as set here.
    write_file(dir_.file("SORTPARM.DAT"),
               std::string(reinterpret_cast<const char*>(&image), sizeof image));
    write_file(dir_.file("PRECIOUS.TXT"), "keep me");
    EXPECT_EXIT(load_sort_params(dbase3_header), testing::ExitedWithCode(4),
                "SORTPARM.DAT is not a job saved by ORDAXOS2");
    EXPECT_EQ(read_file(dir_.file("PRECIOUS.TXT")), "keep me");

    // At 101 bytes this file is far short of a block, and the message must give its size as the
    // reason.
    write_file(dir_.file("SORTPARM.DAT"), std::string(100, '\0') + "s");
    EXPECT_EXIT(load_sort_params(dbase3_header), testing::ExitedWithCode(4), "size");
}

}  // namespace
