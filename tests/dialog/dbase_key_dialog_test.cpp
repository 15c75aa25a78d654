// The dBase forms of the key questions: field names, the picker over a saved screen, paging.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dbase/dbase_header.h"
#include "dialog/job_dialog.h"
#include "dialog/key_dialog.h"
#include "job/settings.h"
#include "job/sort_params.h"
#include "platform/console.h"
#include "programs/ordaxos2/parameter_file.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

const std::string kLength = "\tEnter field length (1-255): ";
const std::string kType = "\tEnter field type(B,C,D,F,I,L,N,P,U,X,Y,Z or ? for help): ";
const std::string kDbase3Position =
    "Field     1\n\tEnter field name or starting position (1-4096),\n"
    "\t\t0 when done, ? for Field List:\n"
    "\tEnter -,+ followed by RETURN to scroll field display: ";
// The number in the first line tells the keys apart: counting this text counts how often the first
// key was asked for.
const std::string kDbase2Position =
    "Field     1\n\tEnter field name or startion position (1-1024): ";
const std::string kNotFound = "Sorry, I can't find the field!\n";
const std::string kMemo = "Sorry, I can't compare memo fields!\n";

// NAME 2-11, DATE 12-19, AMT 20-29, NOTES 30-39, OK 40: record length 40.
const std::vector<TableField> kFields = {
    {"NAME", 'C', 10}, {"DATE", 'D', 8}, {"AMT", 'N', 10}, {"NOTES", 'M', 10}, {"OK", 'L', 1}};

// The names stand in a static vector, so the pointers from c_str() do not dangle after the return.
// The next call clears that vector, so a result must not be used beyond it.
std::vector<TableField> numbered_fields(int count) {
    static std::vector<std::string> names;
    names.clear();
    for (int i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d", i);
        names.emplace_back(name);
    }
    std::vector<TableField> fields;
    // Runs after the names are complete, because a growing vector could move them and spoil
    // pointers already taken.
    for (const std::string& name : names) fields.push_back({name.c_str(), 'C', 1});
    return fields;
}

class DbaseKeyDialog : public DialogTest {
protected:
    // The whole dialog for a sort of T.DBF with the given key replies after the output name.
    Captured sort_table(const std::string& key_replies, uint8_t version = 0x03,
                        const std::vector<TableField>& fields = kFields) {
        test_support::write_file(dir.file("t.dbf"), dbase3_table(version, fields));
        dbase3_record_length = 0;  // a new table: the list caches its layout per run
        queue("s c c t.dbf out.dbf " + key_replies);
        return run_dialog();
    }
};

struct FieldCase {
    const char* name;  // as typed
    int start;         // stored start, 0-based
    int length;
    char type;
};

TEST_F(DbaseKeyDialog, AFieldNamedTakesItsPlaceLengthAndTypeFromTheHeader) {
    // Stored starts count from 0 and the record's first byte is the deletion mark, so NAME at
    // position 2 is stored as 1 and OK at position 40 as 39. A date is compared as characters,
    // type C, and a logical field gets type T.
    const FieldCase cases[] = {{"name", 1, 10, 'C'}, {"DATE", 11, 8, 'C'}, {"Amt", 19, 10, 'N'},
                               {"ok", 39, 1, 'T'}};
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::write_file(dir.file("t.dbf"), dbase3_table(0x83, kFields));
        dbase3_record_length = 0;
        queue("s c c t.dbf out.dbf");
        type(std::string(c.name) + "\nd\n0\n");
        Captured shown = run_dialog();
        EXPECT_EQ(sort_params.file_type, 0x83);
        EXPECT_EQ(sort_params.record_length, 40);
        // One more than the keys taken: one key gives 2, and a dialog left without a key gives 1.
        EXPECT_EQ(sort_params.key_slots, 2);
        EXPECT_EQ(sort_params.keys[0].start, c.start);
        EXPECT_EQ(sort_params.keys[0].length, c.length);
        EXPECT_EQ(sort_params.keys[0].type, c.type);
        EXPECT_EQ(sort_params.keys[0].order, 1);
        // The second question carries the number 2, so the closing 0 does not add to this count.
        EXPECT_EQ(occurrences(shown.out, kDbase3Position), 1);
        // The header supplies length and type, so neither may be asked for after a name.
        EXPECT_EQ(shown.out.find(kLength), std::string::npos);
        EXPECT_EQ(shown.out.find(kType), std::string::npos);
        EXPECT_EQ(shown.out.find("ENTER FORMAT"), std::string::npos);
    }
}

TEST_F(DbaseKeyDialog, APositionAsksForLengthAndType) {
    // The replies in order: position 5, length 3, type u, sequence a, and 0 to finish. Position 5
    // is stored as start 4, and the type in upper case.
    sort_table("5 3 u a 0");
    EXPECT_EQ(sort_params.keys[0].start, 4);
    EXPECT_EQ(sort_params.keys[0].length, 3);
    EXPECT_EQ(sort_params.keys[0].type, 'U');
}

TEST_F(DbaseKeyDialog, MemoAndUnknownFieldsAreRefusedAndAskedAgain) {
    test_support::write_file(dir.file("t.dbf"), dbase3_table(0x03, kFields));
    dbase3_record_length = 0;
    queue("s c c t.dbf out.dbf");
    type("notes\ndropped\nnosuch\ndropped\nname\na\n0\n");
    Captured shown = run_dialog();
    EXPECT_EQ(occurrences(shown.out, kMemo), 1);
    EXPECT_EQ(occurrences(shown.out, kNotFound), 1);
    EXPECT_EQ(sort_params.key_slots, 2);
    EXPECT_EQ(sort_params.keys[0].start, 1);
}

// Given ahead, a misspelled or memo field ends the run with status 8: asked again, the next
// reply ("D", the sequence) was once taken as position 0, and the table ran unsorted.
TEST_F(DbaseKeyDialog, ScriptedFieldsThatAreRefusedEndTheRun) {
    for (const char* keys : {"popest d 0", "notes a 0", "0"}) {
        SCOPED_TRACE(keys);
        EXPECT_EXIT(
            {
                std::freopen("/dev/null", "w", stdout);
                test_support::write_file(dir.file("t.dbf"), dbase3_table(0x03, kFields));
                queue(std::string("s c c t.dbf out.dbf ") + keys);
                run_job_dialog(header.data());
            },
            testing::ExitedWithCode(8), "was refused; a reply given in the arguments");
    }
}

struct PickCase {
    const char* what;
    std::string keys;     // keys read by the picker
    std::string printed;  // what stands after the prompt
    int key_slots;
    int start;            // start of the first key
};

TEST_F(DbaseKeyDialog, QuestionMarkPicksAFieldOverASavedScreen) {
    const PickCase cases[] = {
        {"Enter", "\r", "NAME", 3, 1},
        {"Down Enter", "\x1b[B\r", "DATE", 3, 11},
        {"Down Down Up Enter", "\x1b[B\x1b[B\x1b[A\r", "DATE", 3, 11},
        {"ESC then a key, Enter", "\x1bx\r", "NAME", 3, 1},
        {"ESC ESC", "\x1b\x1b", kNotFound, 2, 1},
    };
    for (const PickCase& c : cases) {
        SCOPED_TRACE(c.what);
        initialise_sort_params(true);
        type(c.keys);
        // A sequence follows a pick; after a cancel the first reply answers "Press RETURN";
        // then NAME is named (a job needs a key).
        Captured shown = sort_table("? a name a 0");
        EXPECT_EQ(shown.out, c.printed);
        EXPECT_EQ(sort_params.key_slots, c.key_slots);
        EXPECT_EQ(sort_params.keys[0].start, c.start);
        // The window is gone: the screen is as the field list left it.
        for (int row = 0; row < kScreenRows; ++row)
            for (int column = 0; column < kScreenColumns; ++column)
                ASSERT_EQ(screen_char(row, column), ' ') << row << "," << column;
    }
}

// Calls ask_keys() without the dialog around it, to have known text under the window. The test
// therefore prepares the shared state itself, in this order: file type, header, save buffer, name
// table, and then the question.
TEST_F(DbaseKeyDialog, ThePickerPutsBackWhateverTheScreenHeld) {
    test_support::write_file(dir.file("t.dbf"), dbase3_table(0x03, kFields));
    sort_params.file_type = 0x03;
    read_dbase_header("C:T.DBF", sort_params.file_type, header.data());
    uint8_t saved[4096];
    std::vector<const char*> names(kMaxFieldNames);
    screen_save = saved;
    screen_save_length = sizeof saved;
    field_names = names.data();
    // Needs the header read above; the count must belong to the same table as field_names.
    field_name_count = static_cast<uint16_t>(build_dbase3_name_table(header.data(), field_names));
    // The 30 characters fill columns 50 to 79. Column 56 lies inside the window and holds the
    // seventh character, the t of "the", which is looked for afterwards.
    for (int row = 0; row < 16; ++row)
        vio_wrt_char_str_att("under the window of the picker", 30, row, 50, 0x1F);
    type("\r");
    queue("? a 0");
    capture([&] { ask_keys(header.data()); });
    // Both globals point at locals of this test and must not outlive them.
    screen_save = nullptr;
    field_names = nullptr;
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ(screen_char(row, 56), 't') << row;
        EXPECT_EQ(screen_attribute(row, 56), 0x1F) << row;
    }
    EXPECT_EQ(sort_params.keys[0].start, 1);
}

// Today's tools write field names in lower case: they are found by name in any case and
// through the picker, and listed as stored.
TEST_F(DbaseKeyDialog, LowerCaseFieldNamesAreFoundTypedAndPicked) {
    // name 2-11, pop_est 12-21, rate 22-28: record length 28.
    const std::vector<TableField> fields = {
        {"name", 'C', 10}, {"pop_est", 'N', 10}, {"rate", 'F', 7}};
    struct Case {
        const char* what;
        bool dbase2;
        std::string typed;    // replies to the position question, the sequence and the end
        std::string printed;  // the picked name shown after the prompt, if a pick was made
        int start;
        int length;
        char type;
    };
    // The starts follow from the positions less one: 11 for pop_est, 21 for rate. Type F is
    // expected as N, like a numeric field.
    const Case cases[] = {
        {"dBase III, typed", false, "POP_EST\nd\n0\n", "", 11, 10, 'N'},
        {"dBase III, typed in mixed case", false, "Rate\nd\n0\n", "", 21, 7, 'N'},
        {"dBase III, picked", false, "?\n\x1b[B\rd\n0\n", "POP_EST", 11, 10, 'N'},
        {"dBase II, typed", true, "pop_est\nd\n0\n", "", 11, 10, 'N'},
        {"dBase II, picked", true, "?\n\rd\n0\n", "NAME", 1, 10, 'C'},
    };
    const std::vector<TableField> dbase2_fields = {fields[0], fields[1]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        initialise_sort_params(true);
        test_support::write_file(dir.file("t.dbf"), c.dbase2 ? dbase2_table(dbase2_fields)
                                                             : dbase3_table(0x03, fields));
        dbase3_record_length = 0;
        quiet_mode = 0;
        // Just the command is queued. The replies and the picker's keys share one typed stream, so
        // reading the "?" line must leave the arrow and Enter bytes after it for the picker.
        queue("s c c t.dbf out.dbf");
        type(c.typed);
        Captured shown = run_dialog();
        EXPECT_EQ(shown.out.find("Sorry"), std::string::npos);
        EXPECT_NE(shown.out.find("pop_est     N"), std::string::npos) << "listed as stored";
        // The list shows the name in lower case and the pick prints it in upper case, so this text
        // can't come from the list.
        if (!c.printed.empty()) {
            EXPECT_NE(shown.out.find(c.printed), std::string::npos);
        }
        ASSERT_EQ(sort_params.key_slots, 2);
        EXPECT_EQ(sort_params.keys[0].start, c.start);
        EXPECT_EQ(sort_params.keys[0].length, c.length);
        EXPECT_EQ(sort_params.keys[0].type, c.type);
        EXPECT_EQ(sort_params.keys[0].order, 1);
    }
}

struct PagingCase {
    int fields;          // fields of the table
    const char* typed;   // replies before the final 0
    int list_top;        // first field of the page at the end
};

TEST_F(DbaseKeyDialog, MinusPlusAndEmptyRepliesPageTheFieldList) {
    const PagingCase cases[] = {
        {40, "+", 35},      {40, "+ +", 35},         {40, "+ -", 0},     {40, "-", 0},
        {100, "+ + +", 71}, {100, "+ + + +", 71},    {100, "+ + -", 35}, {100, "+ +I", 0},
        {30, "+", 0},       {36, "+", 35},
    };
    for (const PagingCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.fields) + " fields, " + c.typed);
        initialise_sort_params(true);
        list_top = 0;
        Captured shown =
            sort_table(std::string(c.typed) + " f01 a 0", 0x03, numbered_fields(c.fields));
        EXPECT_EQ(list_top, c.list_top);
        EXPECT_EQ(last_field_index, c.fields - 1);
        EXPECT_EQ(sort_params.key_slots, 2);
    }
}

TEST_F(DbaseKeyDialog, PagingOnShowsTheFieldsTheFirstPageHadNoRoomFor) {
    quiet_mode = 0;
    test_support::write_file(dir.file("t.dbf"), dbase3_table(0x03, numbered_fields(40)));
    queue("s c c t.dbf out.dbf");
    type("\nf01\na\n0\n");  // an empty reply pages on, too
    Captured shown = run_dialog();
    size_t second_page = shown.out.find("PgUp-");
    ASSERT_NE(second_page, std::string::npos);
    EXPECT_EQ(shown.out.substr(0, second_page).find("F36 "), std::string::npos);
    EXPECT_NE(shown.out.find("F36 ", second_page), std::string::npos);
    EXPECT_NE(shown.out.find("F40 ", second_page), std::string::npos);
    EXPECT_EQ(occurrences(shown.out, kDbase3Position), 2);
}

TEST_F(DbaseKeyDialog, DbaseTwoTablesTakeNamesPositionsAndThePicker) {
    // NAME 2-11, QTY 12-16, FLAG 17: record length 17.
    test_support::write_file(dir.file("old.dbf"),
                             dbase2_table({{"NAME", 'C', 10}, {"QTY", 'N', 5}, {"FLAG", 'L', 1}}));
    queue("s c c old.dbf out.dbf");
    // zz is no field and brings the first question again without a message, hence the count of 2
    // below. Then follow QTY descending, FLAG ascending, the pick of NAME descending, and 0 to
    // finish.
    type("zz\nqty\nd\nflag\na\n?\n\rd\n0\n");  // the picker takes the \r: Enter, NAME
    Captured shown = run_dialog();
    EXPECT_EQ(sort_params.file_type, 2);
    EXPECT_EQ(sort_params.record_length, 17);
    EXPECT_EQ(shown.out.find("Sorry"), std::string::npos);
    EXPECT_EQ(occurrences(shown.out, kDbase2Position), 2);
    // Three keys and one more, as zz took no slot.
    EXPECT_EQ(sort_params.key_slots, 4);
    EXPECT_EQ(sort_params.keys[0].start, 11);
    EXPECT_EQ(sort_params.keys[0].length, 5);
    EXPECT_EQ(sort_params.keys[0].type, 'N');
    EXPECT_EQ(sort_params.keys[1].start, 16);
    EXPECT_EQ(sort_params.keys[1].type, 'T');
    EXPECT_EQ(sort_params.keys[2].start, 1);
    EXPECT_EQ(sort_params.keys[2].length, 10);
    EXPECT_EQ(sort_params.keys[2].order, 1);
}

}  // namespace
