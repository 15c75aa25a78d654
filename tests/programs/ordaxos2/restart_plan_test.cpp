// The judge of loaded job blocks in process: sound blocks of every checkpoint give plans that
// name only the job's own files; damaged ones are refused with their reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "job/settings.h"
#include "programs/ordaxos2/parameter_file.h"
#include "programs/ordaxos2/restart_plan.h"
#include "tests/support/test_support.h"

namespace {

// A sort job of C:IN.DAT into C:OUT.DAT, work files on C, after the dialog.
SortParams fresh_sort_job() {
    // The helpers take no block of their own: the job is built in the global sort_params and
    // handed back as a copy. Tests can damage that copy freely, and the next call sets the global
    // up again.
    initialise_sort_params(true);
    sort_params.method = 's';
    sort_params.record_length = 0;
    sort_params.level1_drive = 'C';
    sort_params.level2_drive = 'C';
    std::strcpy(sort_params.input_name, "C:IN.DAT");
    std::strcpy(sort_params.output_name, "C:OUT.DAT");
    sort_params.key_slots = 2;
    sort_params.keys[0] = KeyField{0, 0, -1, 8, 'C', {0, 0}};
    sort_params.merge_order = 9;
    // The slots in work_names must carry their drive letters before this returns, because
    // after_sort_phase only adds the colon behind them.
    complete_sort_params();
    return sort_params;
}

// The block as the sort phase leaves it: n strings in the level-1 files.
SortParams after_sort_phase(int n) {
    // Starts from the job as the dialog leaves it and moves it one checkpoint on. The later states
    // are built on this one in turn, so a change here reaches after_pass_one and after_final_pass
    // too.
    SortParams block = fresh_sort_job();
    block.phase = 'M';
    block.string_count = static_cast<int16_t>(n);
    // Any count but 0 will do for a string that is there, since a count of 0 is refused. With n =
    // 3 the counts are 500, 501 and 502.
    for (int i = 0; i < n; ++i) block.string_counts[i] = 500 + i;
    // Work slots count from 1, string_counts from 0. Slots 1 to 9 are the level-1 files. With n =
    // 24 all nine exist and hold several strings each; with n = 3 slots 1 to 3 exist and 4 to 9
    // lose their names.
    for (int slot = 1; slot <= 9; ++slot) {
        // A slot whose file is not created yet reads as a bare drive letter, with a terminator
        // where the colon belongs. Writing the colon joins the two parts, so slot 1 becomes
        // C:OXMERGE1.DAT.
        if (slot <= n)
            block.work_names[slot][1] = ':';
        else
            block.work_names[slot][0] = 0;
    }
    return block;
}

// After pass 1 of 24 strings: 3 strings in the level-2 files A-C.
SortParams after_pass_one() {
    // At merge order 9 the 24 strings merge in groups of 9, 9 and 6, which gives the 3 strings set
    // below. The level-1 slots keep their names, as files the pass has already read.
    SortParams block = after_sort_phase(24);
    block.merge_pass = 1;
    block.merge_source_base = kLevel2SlotBase;
    block.string_count = 3;
    // Slots 10 to 12 are the first three of the level-2 set: C:OXMERGEA.DAT to C:OXMERGEC.DAT.
    for (int slot = 10; slot <= 12; ++slot) block.work_names[slot][1] = ':';
    return block;
}

// After the final pass: nothing left to merge.
SortParams after_final_pass() {
    // The file set changes sides with each pass, so after pass 2 the base is back at level 1
    // although no string is left there to read.
    SortParams block = after_pass_one();
    block.merge_pass = 2;
    block.merge_source_base = 1;
    block.string_count = 0;
    block.string_counts[0] = 20000;
    return block;
}

// In a merge of input files the work slots hold the user's own files, from slot 1 up to the merge
// order. A plan must therefore never treat these slots as work files it may remove.
SortParams merge_only_job() {
    initialise_sort_params(true);
    sort_params.method = 'm';
    sort_params.level1_drive = 'A';
    sort_params.level2_drive = 'B';
    sort_params.merge_order = 2;
    sort_params.string_count = 2;
    // The strings of an input file have not been counted, and the slot must say so: a real number
    // such as 5 is refused.
    sort_params.string_counts[0] = sort_params.string_counts[1] = kUnknownStringCount;
    std::strcpy(sort_params.work_names[1], "C:A.TXT");
    std::strcpy(sort_params.work_names[2], "C:B.TXT");
    // A bare drive letter is accepted as the input name here because the inputs are named in the
    // work slots. In a sort job the same name is refused.
    std::strcpy(sort_params.input_name, "C");
    std::strcpy(sort_params.output_name, "C:OUT.TXT");
    sort_params.key_slots = 2;
    sort_params.keys[0] = KeyField{0, 0, -1, 8, 'C', {0, 0}};
    complete_sort_params();
    return sort_params;
}

// The merge of input files once its output is in place.
SortParams merge_only_finished() {
    // One pass finishes such a merge, so pass 1, the level-2 base and a string count of 0 belong
    // together. Changing any one of them alone makes the block unsound, as the refusal cases show.
    SortParams block = merge_only_job();
    block.merge_pass = 1;
    block.merge_source_base = kLevel2SlotBase;
    block.string_count = 0;
    block.string_counts[0] = 700;
    block.string_counts[1] = 0;
    return block;
}

// The 14 characters are the drive letter, ":OXMERGE" (8), one character for the slot at index 9,
// and ".DAT" (4).
bool is_work_file_name(const std::string& name) {
    if (name.size() != 14 || name.compare(1, 8, ":OXMERGE") != 0 || name.compare(10, 4, ".DAT") != 0)
        return false;
    return std::isalpha(static_cast<unsigned char>(name[0])) &&
           std::strchr("123456789ABCDEFGHI", name[9]) != nullptr;
}

// Every name of the plan is the job's input, its output or one of its work files, and only
// work files are ever removed.
void expect_own_files(const SortParams& block, const RestartFiles& files) {
    // The names are taken from the block itself, so the check holds for any job. It must get the
    // same block that was given to plan_restart.
    const std::string input = block.input_name;
    const std::string output = block.output_name;
    std::vector<std::string> inputs = {input};
    if (block.method == 'm')
        for (int k = 1; k <= block.merge_order; ++k) inputs.push_back(block.work_names[k]);
    // For a merge job this covers the names in slots 1 to merge_order as well as input_name.
    auto is_input = [&](const std::string& name) {
        return std::find(inputs.begin(), inputs.end(), name) != inputs.end();
    };
    for (const std::string& name : files.reads) EXPECT_TRUE(is_input(name) || is_work_file_name(name)) << name;
    for (const std::string& name : files.writes) EXPECT_TRUE(name == output || is_work_file_name(name)) << name;
    for (const std::string& name : files.removes) {
        EXPECT_TRUE(is_work_file_name(name)) << name;
        // A name of the work-file form is not enough: the user may have chosen such a name for the
        // input or the output, and that file has to stay.
        EXPECT_FALSE(is_input(name) || name == output) << name;
    }
}

struct SoundCase {
    const char* name;
    // A function instead of a finished block, so that each block is built when its case runs.
    std::function<SortParams()> block;
    std::vector<std::string> reads_include;
    // Compared as a whole list, so the order of the names counts too.
    std::vector<std::string> removes_exactly;  // empty: not checked
};

TEST(RestartPlan, SoundBlocksOfEveryCheckpointTouchOnlyTheJobsFiles) {
    const std::vector<SoundCase> cases = {
        {"after the dialog", fresh_sort_job, {"C:IN.DAT"}, {}},
        {"after the sort phase", [] { return after_sort_phase(24); },
         {"C:OXMERGE1.DAT", "C:OXMERGE9.DAT", "C:OXMERGEA.DAT"}, {}},
        {"before pass 2", after_pass_one, {"C:OXMERGEA.DAT", "C:OXMERGEC.DAT"}, {}},
        // The set the block names as current held the output's string: only the final pass's
        // inputs (level-1 here) may remain.
        {"after the final pass", after_final_pass, {},
         {"C:OXMERGEA.DAT", "C:OXMERGEB.DAT", "C:OXMERGEC.DAT"}},
        {"a merge of input files", merge_only_job, {"C:A.TXT", "C:B.TXT"}, {}},
        {"a merge of input files after its pass", merge_only_finished, {}, {}},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        SortParams block = c.block();
        RestartFiles files;
        // A null result means the block is accepted; otherwise the result is the text of the
        // reason. No dBase header is passed, as none of these jobs has one.
        ASSERT_EQ(plan_restart(block, sizeof block, nullptr, 0, files), nullptr);
        expect_own_files(block, files);
        for (const std::string& name : c.reads_include)
            EXPECT_NE(std::find(files.reads.begin(), files.reads.end(), name), files.reads.end()) << name;
        if (!c.removes_exactly.empty()) {
            EXPECT_EQ(files.removes, c.removes_exactly);
        }
        if (block.method == 'm') {
            EXPECT_TRUE(files.removes.empty());
        }
        // While strings are left to merge, or the sort phase is still to run, the output has yet
        // to be written and the plan has to name it.
        if (block.string_count > 0 || block.phase == 'S') {
            const std::string output = block.output_name;
            EXPECT_NE(std::find(files.writes.begin(), files.writes.end(), output), files.writes.end());
        } else if (block.method == 'm') {
            // The output may have replaced an input: nothing is read or written again.
            EXPECT_TRUE(files.reads.empty() && files.writes.empty());
        }
    }
}

TEST(RestartPlan, NoWorkFileOfTheInputOrOutputNameIsRemoved) {
    // The output takes the name of slot 10, a level-2 file that a restart from the sort phase
    // would otherwise clear away. C:OXMERGE1.DAT shows that the real work files are still removed.
    SortParams block = after_sort_phase(3);
    std::strcpy(block.output_name, "C:OXMERGEA.DAT");
    RestartFiles files;
    ASSERT_EQ(plan_restart(block, sizeof block, nullptr, 0, files), nullptr);
    EXPECT_EQ(std::find(files.removes.begin(), files.removes.end(), "C:OXMERGEA.DAT"), files.removes.end());
    EXPECT_NE(std::find(files.removes.begin(), files.removes.end(), "C:OXMERGE1.DAT"), files.removes.end());
}

// Each case damages a sound block in one way that no checkpoint could have written.
struct Refusal {
    const char* what;
    std::function<SortParams()> base;
    // Works on the case's own copy of the block, so no damage carries over to the next case.
    std::function<void(SortParams&)> damage;
    const char* reason;
};

// Bytes 8 and 9 hold the header length, low byte first: 65 gives 0x41 0x00, and 673 gives 0xA1
// 0x02. The rest is filler apart from the type byte.
std::string dbase3_header_of(int length) {
    std::string header(static_cast<size_t>(length), 'h');
    header[0] = 0x03;
    header[8] = static_cast<char>(length & 0xFF);
    header[9] = static_cast<char>(length >> 8);
    return header;
}

TEST(RestartPlan, DamagedBlocksAreRefusedWithTheirReason) {
    // 24 strings fill all nine level-1 files. Cutting the count to 5 thus leaves files 6 to 9
    // uncounted, and cutting the merge order to 2 leaves files 3 to 9 beyond it.
    auto pass0 = [] { return after_sort_phase(24); };
    const std::vector<Refusal> cases = {
        {"a slot read next is not created (a bare drive letter)", pass0,
         [](SortParams& b) { b.work_names[1][1] = 0; },
         "the next pass would read a slot that is not a created work file"},
        {"more strings than created files", after_pass_one, [](SortParams& b) { b.string_count = 9; },
         "the next pass would read a slot that is not a created work file"},
        {"a string count of 0", pass0, [](SortParams& b) { b.string_counts[5] = 0; }, "a string count is 0"},
        {"fewer strings than the files they were dealt to", pass0, [](SortParams& b) { b.string_count = 5; },
         "a work file holds strings the block does not count"},
        {"fewer strings than the first pass wrote", after_pass_one, [](SortParams& b) { b.string_count = 2; },
         "a work file holds strings the block does not count"},
        {"merge order 1", pass0, [](SortParams& b) { b.merge_order = 1; }, "its merge order is out of range"},
        {"merge order 2 on strings dealt to nine files", pass0, [](SortParams& b) { b.merge_order = 2; },
         "a work file lies beyond its merge order"},
        {"no strings before any pass", pass0, [](SortParams& b) { b.string_count = 0; },
         "it has no strings, and no merge pass has run"},
        {"level-2 set before any pass", pass0, [](SortParams& b) { b.merge_source_base = kLevel2SlotBase; },
         "its merge file set does not follow from its pass count"},
        {"a pass counted without its set", pass0, [](SortParams& b) { b.merge_pass = 1; },
         "its merge file set does not follow from its pass count"},
        {"a user file in a work slot", pass0, [](SortParams& b) { std::strcpy(b.work_names[2], "C:THESIS.TXT"); },
         "a work slot holds a name that is not a work file"},
        {"a bare drive letter as output", pass0, [](SortParams& b) { std::strcpy(b.output_name, "C"); },
         "its output name is not a file name"},
        {"a bare drive letter as input", fresh_sort_job, [](SortParams& b) { std::strcpy(b.input_name, "C"); },
         "its input name is not a file name"},
        {"a merge input that is a bare drive letter", merge_only_job,
         [](SortParams& b) { std::strcpy(b.work_names[2], "C"); }, "an input name is not a file name"},
        {"a merge of input files with a count", merge_only_job, [](SortParams& b) { b.string_counts[0] = 5; },
         "an input file has a record count"},
        {"a merge of input files after a pass", merge_only_job, [](SortParams& b) { b.merge_pass = 1; },
         "its merge pass cannot be a merge of input files"},
        {"a merge of input files with more files than inputs", merge_only_job,
         [](SortParams& b) { b.string_count = 3; }, "its file count is not its merge order"},
        {"a merge of input files with no file before its pass", merge_only_job,
         [](SortParams& b) { b.string_count = 0; }, "its file count is not its merge order"},
        {"a finished merge of input files that still counts them", merge_only_finished,
         [](SortParams& b) { b.string_count = 2; }, "its merge pass cannot be a merge of input files"},
        {"a finished merge of input files on the level-1 set", merge_only_finished,
         [](SortParams& b) { b.merge_source_base = 1; }, "its merge pass cannot be a merge of input files"},
        {"a merge of input files finished after two passes", merge_only_finished,
         [](SortParams& b) { b.merge_pass = 2; }, "its merge pass cannot be a merge of input files"},
        {"a plain record length above 4096", fresh_sort_job, [](SortParams& b) { b.record_length = 5001; },
         "its record length is out of range"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        SortParams block = c.base();
        c.damage(block);
        RestartFiles files;
        const char* reason = plan_restart(block, sizeof block, nullptr, 0, files);
        // ASSERT leaves the whole test, so once one damaged block is accepted the cases after it
        // do not run.
        ASSERT_NE(reason, nullptr);
        // The full wording is compared, so a reason reworded in plan_restart has to be changed
        // here as well.
        EXPECT_STREQ(reason, c.reason);
        // A refusal must leave all three lists empty, so that a caller holding the plan has no
        // file to touch.
        EXPECT_TRUE(files.reads.empty() && files.writes.empty() && files.removes.empty());
    }
}

struct HeaderCase {
    const char* what;
    std::string header;  // db3parm.dat
    // Passes a null pointer for the header, which is not the same as a header of no bytes.
    bool missing;
    bool accepted;
};

TEST(RestartPlan, Db3parmMustAgreeWithTheHeaderLength) {
    const std::string sound = dbase3_header_of(65);
    std::string long_word = sound;
    // 9400 is 0x24B8, stored as B8 24. The string stays 65 bytes long, so its size matches the
    // block and the length word alone is wrong.
    long_word[8] = static_cast<char>(9400 & 0xFF);
    long_word[9] = static_cast<char>(9400 >> 8);
    const std::vector<HeaderCase> cases = {
        {"sound", sound, false, true},
        {"its own length word says 9400", long_word, false, false},
        {"shorter than the length", sound.substr(0, 64), false, false},
        {"longer than the length", sound + "x", false, false},
        {"missing", "", true, false},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        SortParams block = after_sort_phase(3);
        block.file_type = 0x03;
        block.record_length = 20;
        // 65 is the header of a table with one field: 32 bytes, 32 for the field and 1 to end the
        // list.
        block.dbase_header_length = 65;
        RestartFiles files;
        const uint8_t* header = c.missing ? nullptr : reinterpret_cast<const uint8_t*>(c.header.data());
        const char* reason =
            plan_restart(block, sizeof block, header, static_cast<int64_t>(c.header.size()), files);
        if (c.accepted) {
            EXPECT_EQ(reason, nullptr);
        } else {
            EXPECT_STREQ(reason, "its db3parm.dat does not agree with its dBase header length");
        }
    }
}

TEST(RestartPlan, ADbaseTableOfLongRecordsIsAccepted) {
    // 20 C(250) fields and the deletion flag: what the dialog takes from such a table.
    SortParams block = after_sort_phase(3);
    block.file_type = 0x03;
    // 20 * 250 + 1 = 5001. The same length is refused in a plain job, where the limit is 4096, so
    // the limit has to depend on the file type.
    block.record_length = 5001;
    // 32 + 640 + 1 = 673, and the header built below carries the same length; otherwise the block
    // would be refused for its header.
    block.dbase_header_length = 32 + 20 * 32 + 1;
    const std::string header = dbase3_header_of(block.dbase_header_length);
    RestartFiles files;
    EXPECT_EQ(plan_restart(block, sizeof block, reinterpret_cast<const uint8_t*>(header.data()),
                           static_cast<int64_t>(header.size()), files),
              nullptr);
}

}  // namespace
