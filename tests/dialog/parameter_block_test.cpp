// The job block a dialog yields, saved as SORTPARM.DAT and read back field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "job/sort_params.h"
#include "programs/ordaxos2/parameter_file.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

class SavedBlock : public DialogTest {
public:
    // The input files a job finds.
    enum Input { kNone, kFixedRecords, kLargeLines, kDelimited, kSalesTable, kOldTable };

protected:
    // Runs the dialog on the replies, completes and saves the block, and reads the file back.
    SortParams saved_after(const std::string& replies) {
        queue(replies);
        run_dialog();
        complete_sort_params();
        save_sort_params();
        std::string bytes = test_support::read_file(dir.file(kParameterFileName));
        // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
        // A file of the wrong size fails here, and the zeroed block and bounded copy below keep
        // the later comparisons defined.
        EXPECT_EQ(bytes.size(), sizeof(SortParams));
        SortParams block;
        std::memset(&block, 0, sizeof block);
        std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
        return block;
    }

    void make_inputs(Input input) {
        switch (input) {
            case kFixedRecords: make_file("in.dat", 800); break;
            case kLargeLines: make_file("lines.txt", 13000000); break;
            case kDelimited: make_file("in.csv", 10); break;
            case kSalesTable:
                // NAME 2-11, DATE 12-19, AMT 20-29: record length 29.
                test_support::write_file(
                    dir.file("sales.dbf"),
                    dbase3_table(0x83, {{"NAME", 'C', 10}, {"DATE", 'D', 8}, {"AMT", 'N', 10}}));
                break;
            case kOldTable: test_support::write_file(dir.file("old.dbf"), old_table()); break;
            default: break;
        }
    }

    static std::string old_table() { return dbase2_table({{"CODE", 'C', 4}, {"OK", 'L', 1}}); }
};

// Slot text of a work file not yet created: drive letter, NUL, the rest of the name.
std::string work_slot(const SortParams& block, int slot) {
    // The length is explicit because the NUL after the drive letter would end an ordinary C
    // string: 1 letter + 1 NUL + 12 characters of name = 14.
    return std::string(block.work_names[slot], 14);
}

struct BlockKey {
    int start;
    int length;
    char type;
    int order;  // -1 ascending, 1 descending
};

void expect_keys(const SortParams& block, const std::vector<BlockKey>& keys) {
    for (size_t index = 0; index < keys.size(); ++index) {
        SCOPED_TRACE("key " + std::to_string(index + 1));
        EXPECT_EQ(block.keys[index].start, keys[index].start);
        EXPECT_EQ(block.keys[index].length, keys[index].length);
        EXPECT_EQ(block.keys[index].type, keys[index].type);
        EXPECT_EQ(block.keys[index].order, keys[index].order);
        EXPECT_EQ(block.keys[index].padding[0], 0);
        EXPECT_EQ(block.keys[index].padding[1], 0);
    }
    // The slot after the last key ends them.
    EXPECT_EQ(block.keys[keys.size()].type, 0);
}

// A new job's block before its sort has begun.
void expect_fresh_bookkeeping(const SortParams& block) {
    EXPECT_EQ(block.bytes_read, 0);
    EXPECT_EQ(block.merge_pass, 0);
    EXPECT_EQ(block.merge_source_base, 1);
    EXPECT_EQ(block.replies_marker, 0xFF);
    EXPECT_EQ(block.hard_disk, 1);
    EXPECT_EQ(block.eof_mark, 0x1A);
    EXPECT_EQ(block.reserved, 0);
    EXPECT_EQ(block.longest_record, 0);
}

// One job of the dialog and the block it leaves in SORTPARM.DAT.
struct SavedCase {
    const char* name;
    SavedBlock::Input input;
    const char* replies;
    char method;
    char phase;
    int record_length;  // 0 lines, -1 delimited
    int key_slots;      // the keys and the slot that ends them
    std::vector<BlockKey> keys;
    int merge_order;
    char level1_drive;
    char level2_drive;
    const char* input_name;
    const char* output_name;
    int file_type;      // 0, or a dBase table's version byte
    int string_count;   // 0 for a sort; a merge's inputs
    const char* saved_replies;  // the replies left over, for a restart
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const SavedCase& row, std::ostream* out) { *out << row.name; }

class SavedJobs : public SavedBlock, public testing::WithParamInterface<SavedCase> {};

TEST_P(SavedJobs, TheBlockHoldsTheJob) {
    const SavedCase& c = GetParam();
    make_inputs(c.input);
    SortParams block = saved_after(c.replies);
    expect_fresh_bookkeeping(block);
    EXPECT_EQ(block.method, c.method);
    EXPECT_EQ(block.phase, c.phase);
    EXPECT_EQ(block.record_length, c.record_length);
    EXPECT_EQ(block.key_slots, c.key_slots);
    expect_keys(block, c.keys);
    EXPECT_EQ(block.merge_order, c.merge_order);
    EXPECT_EQ(block.level1_drive, c.level1_drive);
    EXPECT_EQ(block.level2_drive, c.level2_drive);
    EXPECT_EQ(block.current_drive, 'C');
    EXPECT_STREQ(block.input_name, c.input_name);
    EXPECT_STREQ(block.output_name, c.output_name);
    EXPECT_EQ(block.file_type, c.file_type);
    EXPECT_EQ(block.string_count, c.string_count);
    EXPECT_STREQ(block.saved_replies, c.saved_replies);
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, SavedJobs,
    testing::Values(
        SavedCase{"fixed_records_on_two_keys", SavedBlock::kFixedRecords,
                  "q c d in.dat out.dat f 80 1 10 c a 11 4 l d 0 extra more", 'q', 'S', 80, 3,
                  {{0, 10, 'C', -1}, {10, 4, 'L', 1}}, 9, 'C', 'D', "C:IN.DAT", "C:OUT.DAT", 0, 0,
                  "extra more "},
        SavedCase{"lines_on_a_descending_number", SavedBlock::kLargeLines,
                  "s e e lines.txt sorted.txt v 5 6 n d 0", 's', 'S', 0, 2, {{4, 6, '9', 1}}, 8,
                  'E', 'E', "C:LINES.TXT", "C:SORTED.TXT", 0, 0, " "},
        SavedCase{"delimited_on_two_field_numbers", SavedBlock::kDelimited,
                  "h c c in.csv out.csv d 2 u a 1 i d 0", 'h', 'S', -1, 3,
                  {{1, 255, 'U', -1}, {0, 255, 'H', 1}}, 9, 'C', 'C', "C:IN.CSV", "C:OUT.CSV", 0, 0,
                  " "},
        // A merge keeps its inputs' names in the work slots, and the input name is the drive.
        SavedCase{"merge_of_three_files", SavedBlock::kNone,
                  "m 3 one.txt :in d:three.txt merged.txt v 1 8 c a 0", 'm', 'M', 0, 2,
                  {{0, 8, 'C', -1}}, 3, 'A', 'B', "C", "C:MERGED.TXT", 0, 3, " "},
        SavedCase{"dbase3_table_on_two_field_names", SavedBlock::kSalesTable,
                  "s c c sales.dbf out.dbf amt d date a 0", 's', 'S', 29, 3,
                  {{19, 10, 'N', 1}, {11, 8, 'C', -1}}, 9, 'C', 'C', "C:SALES.DBF", "C:OUT.DBF",
                  0x83, 0, " "},
        SavedCase{"dbase2_table_on_a_logical_field", SavedBlock::kOldTable,
                  "s c c old.dbf out.dbf ok d 0", 's', 'S', 6, 2, {{5, 1, 'T', 1}}, 9, 'C', 'C',
                  "C:OLD.DBF", "C:OUT.DBF", 2, 0, " "}));

// What only some jobs put in the block: the work files' names by level, a merge's inputs and
// their string counts, the dBase headers.
TEST_F(SavedBlock, WorkFilesAreNamedByLevelOnTheirDrives) {
    make_inputs(kFixedRecords);
    SortParams block = saved_after("q c d in.dat out.dat f 80 1 10 c a 0");
    EXPECT_EQ(work_slot(block, 1), std::string("C\0OXMERGE1.DAT", 14));
    EXPECT_EQ(work_slot(block, 9), std::string("C\0OXMERGE9.DAT", 14));
    EXPECT_EQ(work_slot(block, 10), std::string("D\0OXMERGEA.DAT", 14));
    EXPECT_EQ(work_slot(block, 18), std::string("D\0OXMERGEI.DAT", 14));

    make_inputs(kLargeLines);
    block = saved_after("s e e lines.txt sorted.txt v 5 6 n d 0");
    EXPECT_EQ(work_slot(block, 1), std::string("E\0OXMERGE1.DAT", 14));
}

TEST_F(SavedBlock, MergeOfThreeFilesKeepsTheirNamesInTheSlots) {
    SortParams block = saved_after("m 3 one.txt :in d:three.txt merged.txt v 1 8 c a 0");
    EXPECT_STREQ(block.work_names[1], "C:ONE.TXT");
    EXPECT_STREQ(block.work_names[2], ":in");
    EXPECT_STREQ(block.work_names[3], "D:THREE.TXT");
    for (int slot = 4; slot < kNameSlots; ++slot) EXPECT_EQ(block.work_names[slot][0], 0) << slot;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block.string_counts[i], 0x0FFFFFFF);
    EXPECT_EQ(block.string_counts[3], 0);
}

TEST_F(SavedBlock, DbaseHeadersTravelWithTheJob) {
    make_inputs(kSalesTable);
    saved_after("s c c sales.dbf out.dbf amt d date a 0");
    EXPECT_EQ(header[0], 0x83);
    EXPECT_EQ(header[8] | (header[9] << 8), 32 + 3 * 32 + 1) << "the dBase III header's length";

    make_inputs(kOldTable);
    SortParams block = saved_after("s c c old.dbf out.dbf ok d 0");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.dbase2_header), 521),
              old_table().substr(0, 521))
        << "a dBase II header travels inside the block";
}

}  // namespace
