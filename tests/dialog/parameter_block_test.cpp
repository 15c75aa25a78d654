// The job block a dialog yields, saved as SORTPARM.DAT and read back field by field.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "job/sort_params.h"
#include "programs/ordaxos2/parameter_file.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

class SavedBlock : public DialogTest {
protected:
    // Runs the dialog on the replies, completes and saves the block, and reads the file back.
    SortParams saved_after(const std::string& replies) {
        queue(replies);
        run_dialog();
        complete_sort_params();
        save_sort_params();
        std::string bytes = test_support::read_file(dir.file(kParameterFileName));
        EXPECT_EQ(bytes.size(), sizeof(SortParams));
        SortParams block;
        std::memset(&block, 0, sizeof block);
        std::memcpy(&block, bytes.data(), std::min(bytes.size(), sizeof block));
        return block;
    }
};

// Slot text of a work file not yet created: drive letter, NUL, the rest of the name.
std::string work_slot(const SortParams& block, int slot) {
    return std::string(block.work_names[slot], 14);
}

void expect_key(const SortParams& block, int index, int start, int length, char type, int order) {
    SCOPED_TRACE("key " + std::to_string(index + 1));
    EXPECT_EQ(block.keys[index].start, start);
    EXPECT_EQ(block.keys[index].length, length);
    EXPECT_EQ(block.keys[index].type, type);
    EXPECT_EQ(block.keys[index].order, order);
    EXPECT_EQ(block.keys[index].padding[0], 0);
    EXPECT_EQ(block.keys[index].padding[1], 0);
}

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

TEST_F(SavedBlock, FixedRecordSortWithTwoKeys) {
    make_file("in.dat", 800);
    SortParams block = saved_after("q c d in.dat out.dat f 80 1 10 c a 11 4 l d 0 extra more");
    expect_fresh_bookkeeping(block);
    EXPECT_EQ(block.method, 'q');
    EXPECT_EQ(block.phase, 'S');
    EXPECT_EQ(block.record_length, 80);
    EXPECT_EQ(block.key_slots, 3);
    expect_key(block, 0, 0, 10, 'C', -1);
    expect_key(block, 1, 10, 4, 'L', 1);
    EXPECT_EQ(block.keys[2].type, 0);
    EXPECT_EQ(block.merge_order, 9);
    EXPECT_EQ(block.level1_drive, 'C');
    EXPECT_EQ(block.level2_drive, 'D');
    EXPECT_EQ(block.current_drive, 'C');
    EXPECT_STREQ(block.input_name, "C:IN.DAT");
    EXPECT_STREQ(block.output_name, "C:OUT.DAT");
    EXPECT_EQ(block.file_type, 0);
    EXPECT_EQ(block.string_count, 0);
    EXPECT_EQ(work_slot(block, 1), std::string("C\0OXMERGE1.DAT", 14));
    EXPECT_EQ(work_slot(block, 9), std::string("C\0OXMERGE9.DAT", 14));
    EXPECT_EQ(work_slot(block, 10), std::string("D\0OXMERGEA.DAT", 14));
    EXPECT_EQ(work_slot(block, 18), std::string("D\0OXMERGEI.DAT", 14));
    EXPECT_STREQ(block.saved_replies, "extra more ");
}

TEST_F(SavedBlock, VariableLineSortOnADescendingNumber) {
    make_file("lines.txt", 13000000);
    SortParams block = saved_after("s e e lines.txt sorted.txt v 5 6 n d 0");
    expect_fresh_bookkeeping(block);
    EXPECT_EQ(block.method, 's');
    EXPECT_EQ(block.record_length, 0);
    EXPECT_EQ(block.merge_order, 8);
    EXPECT_EQ(block.key_slots, 2);
    expect_key(block, 0, 4, 6, '9', 1);
    EXPECT_EQ(work_slot(block, 1), std::string("E\0OXMERGE1.DAT", 14));
    EXPECT_STREQ(block.saved_replies, " ");
}

TEST_F(SavedBlock, DelimitedSortOnTwoFieldNumbers) {
    make_file("in.csv", 10);
    SortParams block = saved_after("h c c in.csv out.csv d 2 u a 1 i d 0");
    expect_fresh_bookkeeping(block);
    EXPECT_EQ(block.method, 'h');
    EXPECT_EQ(block.record_length, -1);
    EXPECT_EQ(block.key_slots, 3);
    expect_key(block, 0, 1, 255, 'U', -1);
    expect_key(block, 1, 0, 255, 'H', 1);
}

TEST_F(SavedBlock, MergeOfThreeFilesKeepsTheirNamesInTheSlots) {
    SortParams block = saved_after("m 3 one.txt :in d:three.txt merged.txt v 1 8 c a 0");
    expect_fresh_bookkeeping(block);
    EXPECT_EQ(block.method, 'm');
    EXPECT_EQ(block.phase, 'M');
    EXPECT_EQ(block.merge_order, 3);
    EXPECT_EQ(block.string_count, 3);
    EXPECT_STREQ(block.work_names[1], "C:ONE.TXT");
    EXPECT_STREQ(block.work_names[2], ":in");
    EXPECT_STREQ(block.work_names[3], "D:THREE.TXT");
    for (int slot = 4; slot < kNameSlots; ++slot) EXPECT_EQ(block.work_names[slot][0], 0) << slot;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(block.string_counts[i], 0x0FFFFFFF);
    EXPECT_EQ(block.string_counts[3], 0);
    EXPECT_STREQ(block.input_name, "C");
    EXPECT_EQ(block.current_drive, 'C');
    EXPECT_EQ(block.level1_drive, 'A');
    EXPECT_EQ(block.level2_drive, 'B');
    EXPECT_STREQ(block.output_name, "C:MERGED.TXT");
    expect_key(block, 0, 0, 8, 'C', -1);
}

TEST_F(SavedBlock, DbaseThreeTableSortedOnTwoFieldNames) {
    // NAME 2-11, DATE 12-19, AMT 20-29: record length 29.
    test_support::write_file(dir.file("sales.dbf"),
                             dbase3_table(0x83, {{"NAME", 'C', 10}, {"DATE", 'D', 8},
                                                 {"AMT", 'N', 10}}));
    SortParams block = saved_after("s c c sales.dbf out.dbf amt d date a 0");
    expect_fresh_bookkeeping(block);
    EXPECT_EQ(block.file_type, 0x83);
    EXPECT_EQ(block.record_length, 29);
    EXPECT_EQ(block.key_slots, 3);
    expect_key(block, 0, 19, 10, 'N', 1);
    expect_key(block, 1, 11, 8, 'C', -1);
    EXPECT_STREQ(block.input_name, "C:SALES.DBF");
    EXPECT_EQ(header[0], 0x83);
    EXPECT_EQ(header[8] | (header[9] << 8), 32 + 3 * 32 + 1);
}

TEST_F(SavedBlock, DbaseTwoHeaderTravelsInsideTheBlock) {
    std::string table = dbase2_table({{"CODE", 'C', 4}, {"OK", 'L', 1}});
    test_support::write_file(dir.file("old.dbf"), table);
    SortParams block = saved_after("s c c old.dbf out.dbf ok d 0");
    EXPECT_EQ(block.file_type, 2);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.dbase2_header), 521),
              table.substr(0, 521));
    EXPECT_EQ(block.record_length, 6);
    expect_key(block, 0, 5, 1, 'T', 1);
}

}  // namespace
