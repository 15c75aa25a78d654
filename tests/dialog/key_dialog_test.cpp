// The key questions for plain files: positions, field numbers, lengths, types, sequences.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console_reporter.h"
#include "dialog/key_dialog.h"
#include "job/sort_params.h"
#include "platform/console.h"
#include "programs/ordaxos2/parameter_file.h"
#include "records/key_compare.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

// Runs ask_keys by itself and checks the keys it stores in sort_params. For each key it asks for a
// position or field number, a length unless the records are delimited, a type and a sequence; a 0
// at the first of these ends the list. The record length must be set beforehand, because it
// selects the wording and the limit of the position question. Once the list ends, key_slots is one
// more than the number of keys, and compare_records is ready for use.
const std::string kLength = "\tEnter field length (1-255): ";
const std::string kType = "\tEnter field type(B,C,D,F,I,L,N,P,U,X,Y,Z or ? for help): ";
const std::string kSequence = "\tEnter Sort sequence(A,D): ";
const std::string kTooFar = "\nSorry, field starting position exceeds record length\n\n";
const std::string kContinue = "\nPress RETURN to continue...";

// Keys are numbered from 1 here, so question n fills keys[n - 1]. The number is padded to five
// places.
std::string position_prompt(int key) {
    char text[96];
    std::snprintf(text, sizeof text, "Field %5d\n\tEnter starting position (1-4096) or 0 when done: ",
                  key);
    return text;
}

class KeyDialog : public DialogTest {
protected:
    // Runs the key questions for a plain file of the given record length.
    Captured ask_keys_for(int record_length) {
        sort_params.file_type = 0;
        // 0 stands for variable records, whose positions are limited only by 4096; a positive
        // value is the fixed length and lowers that limit.
        sort_params.record_length = static_cast<int16_t>(record_length);
        return capture([&] { ask_keys(header.data()); });
    }
};

struct PositionCase {
    int record_length;  // 80 fixed, 0 variable
    const char* typed;  // positions typed, one a line; the last is accepted
    int start;          // stored start (0-based)
    int refusals;       // "exceeds record length" messages
};

// For length 80, the reply 81 is refused, the empty line answers the RETURN prompt, and 80 is
// taken and stored as 79, since starts count from 0.
TEST_F(KeyDialog, StartingPositionIsCheckedAgainstTheRecordLength) {
    const PositionCase cases[] = {
        {80, "81\n\n80\n", 79, 1},     {80, "1\n", 0, 0},
        {80, "4097\n\n5000\n\n2\n", 1, 2}, {0, "4096\n", 4095, 0},
        {0, "4097\n\n4096\n", 4095, 1}, {0, "-5\n7\n", 6, 0},
        {1, "2\n\n1\n", 0, 1},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Empties the key list, so the slot count checked below belongs to this case alone.
        initialise_sort_params(true);
        type(std::string(c.typed) + "10\nc\na\n0\n");
        Captured shown = ask_keys_for(c.record_length);
        EXPECT_EQ(sort_params.key_slots, 2);
        EXPECT_EQ(sort_params.keys[0].start, c.start);
        EXPECT_EQ(sort_params.keys[0].length, 10);  // may run past the record's end
        EXPECT_EQ(occurrences(shown.out, kTooFar), c.refusals);
        EXPECT_EQ(occurrences(shown.out, kContinue), c.refusals);
        // The start of 6 singles out the case with -5. A negative position repeats the question
        // without a message or a wait for RETURN, so that case has one more question than its
        // refusals explain.
        EXPECT_EQ(occurrences(shown.out, position_prompt(1)), 1 + c.refusals + (c.start == 6));
        EXPECT_EQ(occurrences(shown.out, position_prompt(2)), 1);
    }
}

// A position refused at a question read from standard input has "Press RETURN" take the next
// line; given ahead (arguments, a reply file) it would shift every later reply, and ends the
// run instead (ScriptedKeyRepliesThatAreRefusedEndTheRun).
TEST_F(KeyDialog, PressReturnTakesTheNextTypedLineAndDropsIt) {
    type("81\ndropped\n5\n3\nc\nd\n0\n");
    ask_keys_for(80);
    EXPECT_EQ(sort_params.keys[0].start, 4);
    EXPECT_EQ(sort_params.keys[0].length, 3);
    EXPECT_EQ(sort_params.keys[0].order, 1);
}

// Field 3 is stored as start 2, and the length becomes 255 without a question. Keys keep the order
// in which they were entered, not that of their fields. The question for a third key appears
// because the closing 0 answers it.
TEST_F(KeyDialog, DelimitedRecordsTakeAFieldNumberAndNoLength) {
    type("3\nc\na\n1\nn\nd\n0\n");
    sort_params.record_length = -1;
    Captured shown = capture([&] { ask_keys(header.data()); });
    EXPECT_EQ(occurrences(shown.out, "Field     1\n\tEnter field number (from 1), 0 when done: "), 1);
    EXPECT_EQ(occurrences(shown.out, "Field     3\n\tEnter field number (from 1), 0 when done: "), 1);
    EXPECT_EQ(shown.out.find(kLength), std::string::npos);
    EXPECT_EQ(sort_params.key_slots, 3);
    EXPECT_EQ(sort_params.keys[0].start, 2);
    EXPECT_EQ(sort_params.keys[0].length, 255);
    EXPECT_EQ(sort_params.keys[0].type, 'C');
    EXPECT_EQ(sort_params.keys[1].start, 0);
    EXPECT_EQ(sort_params.keys[1].length, 255);
    EXPECT_EQ(sort_params.keys[1].type, '9');
    EXPECT_EQ(sort_params.keys[1].order, 1);
}

// 0, 256, -1 and abc are each refused, and 255 is taken at the fifth question.
TEST_F(KeyDialog, LengthIsAskedUntilItLiesInOneTo255) {
    type("1\n0\n256\n-1\nabc\n255\nc\na\n0\n");
    Captured shown = ask_keys_for(0);
    EXPECT_EQ(occurrences(shown.out, kLength), 5);
    EXPECT_EQ(sort_params.keys[0].length, 255);
}

// Most letters are stored in upper case as they are, but i becomes H and n becomes the digit 9.
// Only the first letter counts, so "iota" is the same as i. The job block is not reset between
// cases: each run of ask_keys fills the list from its first slot again.
TEST_F(KeyDialog, TypeLettersAreStoredAsTheirCodes) {
    const struct {
        const char* typed;
        char stored;
    } cases[] = {
        {"b", 'B'}, {"C", 'C'}, {"d", 'D'}, {"f", 'F'}, {"i", 'H'}, {"l", 'L'}, {"n", '9'},
        {"p", 'P'}, {"t", 'T'}, {"u", 'U'}, {"x", 'X'}, {"Y", 'Y'}, {"z", 'Z'}, {"iota", 'H'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        queue(std::string("1 4 ") + c.typed + " a 0");
        Captured shown = ask_keys_for(0);
        EXPECT_EQ(sort_params.keys[0].type, c.stored);
        EXPECT_EQ(shown.out.find("I don't understand"), std::string::npos);
    }
}

// The list includes 9 and h because stored codes are not accepted as replies; the letters to type
// for them are n and i. An empty line is refused like any other unknown answer.
TEST_F(KeyDialog, AnUnknownTypeShowsTheFifteenHelpLinesAndAsksAgain) {
    for (const char* unknown : {"q", "?", "", "9", "h"}) {
        SCOPED_TRACE(unknown);
        type(std::string("1\n4\n") + unknown + "\nc\na\n0\n");
        Captured shown = ask_keys_for(0);
        EXPECT_EQ(sort_params.keys[0].type, 'C');
        EXPECT_EQ(occurrences(shown.out, kType), 2);
        size_t help = shown.out.find("I don't understand your answer.  Please specify: \n");
        ASSERT_NE(help, std::string::npos);
        // Cuts out the text between the refusal and the repeated type question, so that the help
        // is counted without the prompts around it.
        std::string lines = shown.out.substr(help, shown.out.find(kType, help) - help);
        EXPECT_EQ(occurrences(lines, "\n"), 16);  // 15 lines, the last after an empty line
        EXPECT_NE(lines.find("\tI -- for a  two byte binary integer.\n"), std::string::npos);
        EXPECT_NE(lines.find("\tT -- for a dBase Logical (True or False) field.\n"),
                  std::string::npos);
        EXPECT_TRUE(lines.ends_with("\tZ -- for user defined field type Z.\n"
                                    "\nRefer to documentation on user defined field types.\n"));
    }
}

// Ascending is stored as -1 and descending as 1. The last case is refused three times, for an
// empty line, an x and a blank, before a is taken.
TEST_F(KeyDialog, SequenceIsAscendingOrDescending) {
    const struct {
        const char* typed;
        int order;
        int asked;
    } cases[] = {{"a\n", -1, 1}, {"A\n", -1, 1}, {"d\n", 1, 1}, {"Down\n", 1, 1},
                 {"\nx\n \na\n", -1, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        type(std::string("1\n4\nc\n") + c.typed + "0\n");
        Captured shown = ask_keys_for(0);
        EXPECT_EQ(sort_params.keys[0].order, c.order);
        EXPECT_EQ(occurrences(shown.out, kSequence), c.asked);
    }
}

// Key replies given ahead (the arguments, a reply file) that a question refuses end the run
// with status 8: asked again, the next reply would answer the wrong question (a CSV column
// named "hp" read as 0 and ended the keys; "V 4097 1 C A 0" shifted every reply after it) and
// the job ran unsorted with exit 0. A job whose replies give no key stops the same way.
TEST_F(KeyDialog, ScriptedKeyRepliesThatAreRefusedEndTheRun) {
    const struct {
        const char* what;
        int record_length;  // -1 delimited
        const char* replies;
    } cases[] = {
        {"a position past the longest record", 0, "4097 1 c a 0"},
        {"a position past the fixed record", 80, "81 1 c a 0"},
        {"a word as a field number", -1, "hp n d 0"},
        {"a word as a position", 0, "first 1 c a 0"},
        {"no key at all", 0, "0"},
        {"a field number of no key at all", -1, "0"},
        {"a length out of range", 0, "1 256 c a 0"},
        {"an unknown type", 0, "1 4 q a 0"},
        {"an unknown sequence", 0, "1 4 c up 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                queue(c.replies);
                sort_params.file_type = 0;
                sort_params.record_length = static_cast<int16_t>(c.record_length);
                std::freopen("/dev/null", "w", stdout);
                ask_keys(header.data());
            },
            testing::ExitedWithCode(8), "was refused; a reply given in the arguments or a reply "
                                        "file cannot be asked for again");
    }
}

// A sort without a key would write its records in no order: a first position of 0 read at
// the question asks for a key again.
TEST_F(KeyDialog, NoKeyAtAllIsAskedForAgain) {
    type("0\n2\n3\nc\na\n0\n");
    Captured shown = ask_keys_for(80);
    EXPECT_EQ(occurrences(shown.out, "Sorry, a sort needs at least one key."), 1);
    EXPECT_EQ(occurrences(shown.out, position_prompt(1)), 2);
    EXPECT_EQ(sort_params.key_slots, 2);
    EXPECT_EQ(sort_params.keys[0].start, 1);
}

// Thirty-one keys and the closing empty slot make 32 slots, so the dialog stops by itself without
// a 0. Length and sequence vary with the key number, so answers stored in the wrong slot would
// show: key 7 has length 1 and is ascending, key 30 has length 3 and is descending.
TEST_F(KeyDialog, TheThirtyFirstKeyEndsTheDialog) {
    std::string typed;
    for (int key = 1; key <= 31; ++key)
        typed += std::to_string(key) + "\n" + std::to_string(key % 7 + 1) + "\nc\n" +
                 (key % 2 == 0 ? "d" : "a") + "\n";
    type(typed);  // nothing more: a 32nd question would find the input at its end
    Captured shown = ask_keys_for(0);
    EXPECT_EQ(sort_params.key_slots, 32);
    EXPECT_EQ(occurrences(shown.out, position_prompt(31)), 1);
    EXPECT_EQ(shown.out.find("Field    32"), std::string::npos);
    for (int key = 1; key <= 31; ++key) {
        SCOPED_TRACE(key);
        EXPECT_EQ(sort_params.keys[key - 1].start, key - 1);
        EXPECT_EQ(sort_params.keys[key - 1].length, key % 7 + 1);
        EXPECT_EQ(sort_params.keys[key - 1].order, key % 2 == 0 ? 1 : -1);
    }
    EXPECT_EQ(sort_params.keys[31].type, 0);
}

TEST_F(KeyDialog, KeyQuestionsStartAtRowSixteenBelowAnUntouchedTop) {
    for (int row = 0; row < kScreenRows; ++row)
        vio_wrt_char_str_att("field list", 10, row, 0, 0x07);
    queue("1 1 c a 0");
    ask_keys_for(0);
    EXPECT_EQ(screen_char(15, 0), 'f');
    for (int row = 16; row < kScreenRows; ++row) EXPECT_EQ(screen_char(row, 0), ' ') << row;
    int row = -1, column = -1;
    vio_get_cur_pos(row, column);
    EXPECT_EQ(row, 16);
    EXPECT_EQ(column, 0);
}

TEST_F(KeyDialog, TheKeysDoneOrderTheRecords) {
    queue("2 3 c d 0");
    ask_keys_for(0);
    char first[] = "xabcx";
    char second[] = "xabdx";
    // Descending: the record with the greater key goes ahead.
    const KeyFieldOrder order(sort_params.keys, sort_params.key_slots, sort_params.record_length,
                              console_reporter());
    EXPECT_EQ(order.compare(first, 5, second, 5), -1);
    EXPECT_EQ(order.compare(second, 5, first, 5), 1);
    EXPECT_EQ(order.compare(first, 5, first, 5), 0);
}

}  // namespace
