// The menu and file dialog: methods, merge inputs, work drives, names, sizes, record format.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "console/ask.h"
#include "dialog/job_dialog.h"
#include "job/settings.h"
#include "job/sort_params.h"
#include "platform/console.h"
#include "programs/ordaxos2/parameter_file.h"
#include "tests/dialog/dialog_fixture.h"

namespace {

// Takes the job dialog through scripted or typed replies and checks the job block it leaves in
// sort_params. The constants hold prompts, which the tests count in the captured output to tell
// how often a question was asked. A typed line that is refused brings the question again, while a
// refused queued reply ends the run, so tests of repeated questions use type. Runs that end the
// process happen in a death test child. A sort asks for method, two drives, input, output, format
// and keys; a merge asks for a file count in place of the drives.
const std::string kMenu =
    "Enter:\n\n\tS to sort a file.\n\tH to sort a file using a modified HeapSort\n"
    "\tQ to sort a file using a modified QuickSort\n\tM to merge 2 - 5 files\n\t? for help\n"
    "\tX to QUIT: ";
const std::string kLevel1 = "What drive should be used for level 1 merge files (? for help): ";
const std::string kLevel2 = "What drive should be used for level 2 merge files (? for help): ";
// A sort leaves a blank where a merge prints the number of the input file, hence the two spaces
// before the comma.
const std::string kSortInput =
    "ENTER NAME OF INPUT FILE  ,\n:X--User Exit, ?--File Selector, ^C--QUIT: ";
const std::string kOutput = "ENTER NAME OF OUTPUT FILE\n:X--User Exit, ?--File Selector, ^C--QUIT: ";
const std::string kFormat =
    "ENTER FORMAT OF INPUT FILE (F[ixed], V[ariable], D[elimited], ^C to QUIT: ";
const std::string kRecordLength = "Enter RECORD LENGTH (1-4096), ^C to QUIT: ";
const std::string kDriveHelpFirst =
    "This program can only sort a limited amount of data at a time.  If you have \n";
const std::string kDriveHelpLast = "for both level 1 and level 2 merge files.\n";
const std::string kMergeCount = "Enter number of input files (1-5) or ^C to QUIT: ";

// Replies that finish a sort job after the input name: output, variable lines, no keys.
const std::string kRestOfSort = "out.dat v 1 1 c a 0";

using JobDialog = DialogTest;

// typed has to end in a line the menu accepts, because the test appends the replies to the later
// questions straight after it.
struct MenuCase {
    const char* typed;   // lines typed at the menu, the last one accepted
    char method;         // method stored
    int menus_shown;     // how often the menu was asked
};

TEST_F(JobDialog, MenuAsksAgainUntilALetterItKnowsAndIgnoresCase) {
    // Only the first letter of a line counts, so Sorted selects s. In the row with k, the empty
    // line and k are each refused, which makes three menus.
    const MenuCase cases[] = {
        {"s\n", 's', 1}, {"H\n", 'h', 1},     {"q\n", 'q', 1},        {"Sorted\n", 's', 1},
        {"\nk\ns\n", 's', 3}, {"  \n1\nh\n", 'h', 3}, {"m\n", 'm', 1},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.typed);
        initialise_sort_params(true);
        make_file("in.dat", 10);
        // A merge takes a file count and then the names, where a sort takes two drives and one
        // name; from the output name on the replies are the same.
        std::string rest = c.method == 'm' ? "1\nin.dat\n" : "c\nd\nin.dat\n";
        type(std::string(c.typed) + rest + "out.dat\nv\n1\n1\nc\na\n0\n");
        Captured shown = run_dialog();
        EXPECT_EQ(sort_params.method, c.method);
        EXPECT_EQ(occurrences(shown.out, kMenu), c.menus_shown);
    }
}

TEST_F(JobDialog, HintsAreShownUnlessQuiet) {
    make_file("in.dat", 10);
    const char* hints =
        "Multiple replies may be typed on a single line.\n"
        "Separate each reply with one or more spaces.\n";
    for (int16_t mode : {0, 1, 2}) {
        quiet_mode = mode;
        queue("s c c in.dat " + kRestOfSort);
        Captured shown = run_dialog();
        // rfind with position 0 matches only at the very start of the output, so mode 0 must show
        // the hints before anything else.
        EXPECT_EQ(shown.out.rfind(hints, 0) == 0, mode == 0) << "quiet_mode " << mode;
    }
}

// Replies given ahead that a question refuses end the run with status 8 rather than being
// asked for again, where the replies after them would answer the wrong questions.
TEST_F(JobDialog, ScriptedRepliesThatAreRefusedEndTheRun) {
    make_file("in.dat", 10);
    // With the drive C: in front this makes 256 characters, one more than a name may have.
    const std::string long_name(254, 'n');
    // Each row has one bad reply, each at a different question, and is otherwise complete, so
    // status 8 can be put down to that reply.
    const struct {
        const char* what;
        std::string replies;
    } cases[] = {
        {"an unknown menu letter", "k c c in.dat " + kRestOfSort},
        {"a merge of six files", "m 6 a b c d e f out v 1 1 c a 0"},
        {"a work drive that is no letter", "s 1 c in.dat " + kRestOfSort},
        {"an unknown record format", "s c c in.dat out.dat x 1 1 c a 0"},
        {"a record length out of range", "s c c in.dat out.dat f 5000 1 1 c a 0"},
        {"a name that does not fit its field", "s c c in.dat " + long_name + " v 1 1 c a 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The exit happens in a child process, and the pattern is matched against its standard
        // error. queue is called there too, so the parent's pending replies stay as they were.
        EXPECT_EXIT(
            {
                std::freopen("/dev/null", "w", stdout);
                queue(c.replies);
                run_job_dialog(header.data());
            },
            ::testing::ExitedWithCode(8), "was refused; a reply given in the arguments");
    }
}

TEST_F(JobDialog, QuitEndsWithStatusZeroAskingNothingElse) {
    for (const char* reply : {"x", "X", "xyz"}) {
        // The two c lines would answer the drive questions: if the dialog carried on after x,
        // kLevel1 would turn up in the child's output.
        type(std::string(reply) + "\nc\nc\n");
        EXPECT_EXIT(
            {
                send_output_to_child_file();
                run_job_dialog(header.data());
            },
            ::testing::ExitedWithCode(0), "");
        std::string out = child_output();
        EXPECT_EQ(occurrences(out, kMenu), 1);
        EXPECT_EQ(out.find(kLevel1), std::string::npos);
    }
}

TEST_F(JobDialog, HelpAtTheMenuShowsTheHelpFileAndEnds) {
    test_support::write_file(dir.file("ORDAXOS2.HLP"), "first help line\nsecond help line\n");
    type("?\nc\nc\n");
    EXPECT_EXIT(
        {
            send_output_to_child_file();
            run_job_dialog(header.data());
        },
        ::testing::ExitedWithCode(0), "");
    std::string out = child_output();
    // Searching for the prompt and the file's text as one string also proves that nothing is
    // printed between them.
    EXPECT_NE(out.find(kMenu + "first help line\nsecond help line\n"), std::string::npos);
    EXPECT_EQ(out.find(kLevel1), std::string::npos);
}

TEST_F(JobDialog, DriveQuestionsShowTheirHelpForAnythingButALetter) {
    make_file("in.dat", 10);
    // At level 1, ? and 1 bring the help and d is accepted, three questions in all; at level 2 the
    // empty line brings it and z is accepted, two questions. That makes three helps.
    type("s\n?\n1\nd\n\nz\nin.dat\nout.dat\nv\n1\n1\nc\na\n0\n");
    Captured shown = run_dialog();
    EXPECT_EQ(sort_params.level1_drive, 'D');
    EXPECT_EQ(sort_params.level2_drive, 'Z');
    EXPECT_EQ(occurrences(shown.out, kLevel1), 3);
    EXPECT_EQ(occurrences(shown.out, kLevel2), 2);
    EXPECT_EQ(occurrences(shown.out, kDriveHelpFirst), 3);
    EXPECT_EQ(occurrences(shown.out, kDriveHelpLast), 3);
    // The eleven lines, three of them followed by an empty line.
    size_t first = shown.out.find(kDriveHelpFirst);
    size_t last = shown.out.find(kDriveHelpLast, first);
    std::string help = shown.out.substr(first, last + kDriveHelpLast.size() - first);
    EXPECT_EQ(occurrences(help, "\n"), 14);
    EXPECT_NE(help.find("by typing in a drive letter (A,B,C ...).\n\n"), std::string::npos);
}

TEST_F(JobDialog, SortJobStoresDrivesNamesAndNineWayMerge) {
    make_file("in.dat", 100);
    queue("S c D in.dat out.dat v 1 1 c a 0");
    run_dialog();
    EXPECT_EQ(sort_params.method, 's');
    EXPECT_EQ(sort_params.level1_drive, 'C');
    EXPECT_EQ(sort_params.level2_drive, 'D');
    EXPECT_STREQ(sort_params.input_name, "C:IN.DAT");
    EXPECT_STREQ(sort_params.output_name, "C:OUT.DAT");
    EXPECT_EQ(sort_params.merge_order, 9);
    EXPECT_EQ(sort_params.file_type, 0);
    EXPECT_EQ(sort_params.record_length, 0);
    // One key and the slot that ends the list.
    EXPECT_EQ(sort_params.key_slots, 2);
    EXPECT_EQ(sort_params.string_count, 0);
    // The environment variable outlasts the dialog and holds the title for the output name, the
    // last name asked.
    EXPECT_STREQ(std::getenv("TITLE"), "Select name of Output File");
}

// 12960000 bytes is the last size that gets nine files; one byte more gives eight. The low 32 bits
// of the largest size are all zero, so a size cut to 32 bits would read as 0 and give nine.
TEST_F(JobDialog, InputSizeChoosesTheNumberOfLevelOneFiles) {
    const struct {
        int64_t size;
        int merge_order;
    } cases[] = {{0, 9}, {12960000, 9}, {12960001, 8}, {int64_t{5} << 32, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        make_file("big.dat", c.size);
        queue("s c c big.dat " + kRestOfSort);
        run_dialog();
        EXPECT_EQ(sort_params.merge_order, c.merge_order);
    }
}

// No file :x exists here, yet the run goes on, whereas a missing plain file ends it with status 8.
// The merge order of 5 is neither of the values chosen by size, 9 and 8.
TEST_F(JobDialog, UserExitInputIsStoredAsTypedAndNotExamined) {
    queue("s c c :x out.dat v 1 1 c a 0");
    run_dialog();
    EXPECT_STREQ(sort_params.input_name, ":x");
    EXPECT_EQ(sort_params.merge_order, 5);
    EXPECT_EQ(sort_params.file_type, 0);
}

// The colon in front keeps the name from being upper-cased or given a drive; plain names get both.
TEST_F(JobDialog, UserExitOutputIsStoredAsTyped) {
    make_file("in.dat", 1);
    queue("s c c in.dat :Out v 1 1 c a 0");
    run_dialog();
    EXPECT_STREQ(sort_params.output_name, ":Out");
}

TEST_F(JobDialog, NamesAreUpperCasedWithTheCurrentDriveInFront) {
    // The file on disk has a mixed-case name, and each row must find it, since a missing input
    // would end the run.
    make_file("Data.Txt", 1);
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"data.txt", "C:DATA.TXT"},
        {"c:data.txt", "C:DATA.TXT"},
        {"e:data.txt", "E:DATA.TXT"},  // drive E is the working directory too
        {"./Data.Txt", "C:./DATA.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        queue(std::string("s c c ") + c.typed + " out/new.dat v 1 1 c a 0");
        run_dialog();
        EXPECT_STREQ(sort_params.input_name, c.stored);
        // The test makes no out directory: the dialog stores the output name without needing its
        // path to exist.
        EXPECT_STREQ(sort_params.output_name, "C:OUT/NEW.DAT");
    }
}

TEST_F(JobDialog, DbfNameOfAPlainFileIsExaminedAndStaysPlain) {
    test_support::write_file(dir.file("table.dbf"), "0 not a table\r\n");
    // The replies after the output name are a record format and a key position, which suit a plain
    // file, so the content and not the .dbf ending must decide.
    queue("s c c table.dbf out.dat v 1 1 c a 0");
    run_dialog();
    EXPECT_STREQ(sort_params.input_name, "C:TABLE.DBF");
    EXPECT_EQ(sort_params.file_type, 0);
}

TEST_F(JobDialog, MissingInputEndsWithStatusEightAfterOneCharacter) {
    type("\n");
    queue("s c c nofile.dat out.dat v 1 1 c a 0");
    EXPECT_EXIT(
        {
            send_output_to_child_file();
            run_job_dialog(header.data());
        },
        ::testing::ExitedWithCode(8), "^C:NOFILE\\.DAT: No such file or directory\n$");
    // Compared whole: the questions stay unseen because their replies were pending, and the error
    // message goes to standard error.
    EXPECT_EQ(child_output(), "\n\nPlease press RETURN\n\n");
}

TEST_F(JobDialog, NamesThatWouldNotFitTheirFieldAreAskedAgain) {
    std::string fits(253, 'a');       // 255 with the drive
    std::string too_long(254, 'a');   // 256 with the drive
    std::string with_drive = "d:" + std::string(253, 'b');  // 255 as typed
    const std::string refusal =
        "\nSorry, a file name may have at most 255 characters, drive letter included.\n";
    make_file(fits, 1);
    // One refusal falls on each name: 254 letters become 256 with C:, and a colon with 255 letters
    // is 256 although it gets no drive.
    type(too_long + "\n" + fits + "\n:" + std::string(255, 'x') + "\n" + with_drive + "\nv\n1\n1\nc\na\n0\n");
    // The names are left to standard input, because a refused name among queued replies would end
    // the run.
    queue("s c c");
    Captured shown = run_dialog();
    EXPECT_EQ(std::string(sort_params.input_name), "C:" + std::string(253, 'A'));
    EXPECT_EQ(std::string(sort_params.output_name), "D:" + std::string(253, 'B'));
    EXPECT_EQ(occurrences(shown.out, refusal), 2);
    EXPECT_EQ(occurrences(shown.out, kSortInput), 2);
    EXPECT_EQ(occurrences(shown.out, kOutput), 2);
}

TEST_F(JobDialog, MergeJobAsksForOneToFiveFilesAndStoresThemInTheSlots) {
    // 0, 6 and x are refused before 3 is taken, so the count is asked four times. The inputs are
    // not created: a merge stores their names without looking for the files.
    type("0\n6\nx\n3\na.dat\n:Exit\nd:c.dat\nout.dat\nf\n20\n1\n1\nc\na\n0\n");
    queue("m");
    Captured shown = run_dialog();
    EXPECT_EQ(occurrences(shown.out, kMergeCount), 4);
    for (int i = 1; i <= 3; ++i) {
        std::string prompt = "ENTER NAME OF INPUT FILE " + std::to_string(i) +
                             ",\n:X--User Exit, ?--File Selector, ^C--QUIT: ";
        EXPECT_EQ(occurrences(shown.out, prompt), 1) << i;
    }
    EXPECT_EQ(shown.out.find(kLevel1), std::string::npos);
    EXPECT_EQ(sort_params.method, 'm');
    EXPECT_EQ(sort_params.merge_order, 3);
    EXPECT_EQ(sort_params.string_count, 3);
    EXPECT_STREQ(sort_params.work_names[1], "C:A.DAT");
    EXPECT_STREQ(sort_params.work_names[2], ":Exit");
    EXPECT_STREQ(sort_params.work_names[3], "D:C.DAT");
    EXPECT_EQ(sort_params.work_names[4][0], '\0');
    // Counts start at index 0 but names at slot 1, so input 1 has string_counts[0] and
    // work_names[1].
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sort_params.string_counts[i], 0x0FFFFFFF) << i;
    EXPECT_EQ(sort_params.string_counts[3], 0);
    EXPECT_STREQ(sort_params.input_name, "C");
    EXPECT_EQ(sort_params.input_name[2], '\0');
    EXPECT_EQ(sort_params.level1_drive, 'A');
    EXPECT_EQ(sort_params.level2_drive, 'B');
    EXPECT_EQ(sort_params.file_type, 0);
    EXPECT_EQ(sort_params.record_length, 20);
}

TEST_F(JobDialog, MergeCountTakesFiveButNotMore) {
    queue("m 5 a b c d e out v 1 1 c a 0");
    run_dialog();
    EXPECT_EQ(sort_params.merge_order, 5);
    EXPECT_STREQ(sort_params.work_names[5], "C:E");
    EXPECT_EQ(sort_params.work_names[6][0], '\0');
}

// record_length carries the format too: 0 for variable, -1 for delimited, and 1 to 4096 for the
// length of fixed records.
struct FormatCase {
    const char* typed;     // lines typed at the format questions
    int record_length;     // value returned
    int formats_shown;     // format questions shown
    int lengths_shown;     // record length questions shown
};

TEST_F(JobDialog, RecordFormatTakesFixedVariableOrDelimited) {
    // A refused length repeats the length question alone, not the format. In the last row abc is
    // refused and 12x is read as 12, its leading digits, so two length questions appear.
    const FormatCase cases[] = {
        {"v\n", 0, 1, 0},           {"V\n", 0, 1, 0},         {"d\n", -1, 1, 0},
        {"delimited\n", -1, 1, 0},  {"\nx\nf\n80\n", 80, 3, 1}, {"f\n0\n5000\n-3\n4096\n", 4096, 1, 4},
        {"F\n1\n", 1, 1, 1},        {"f\nabc\n12x\n", 12, 1, 2},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.typed);
        type(c.typed);
        int result = 0;
        // capture takes a body without a result, so the return value leaves through the reference.
        Captured shown = capture([&] { result = ask_record_format(); });
        EXPECT_EQ(result, c.record_length);
        EXPECT_EQ(occurrences(shown.out, kFormat), c.formats_shown);
        EXPECT_EQ(occurrences(shown.out, kRecordLength), c.lengths_shown);
    }
}

TEST_F(JobDialog, RecordFormatClearsTheScreenAndAsksAtRowSixteen) {
    // Text, attribute and cursor are first set to other values, so the blanks, the 0x07 and row 16
    // found later cannot be left from before.
    for (int row = 0; row < kScreenRows; ++row)
        vio_wrt_char_str_att("previous text", 13, row, 30, 0x1E);
    vio_set_cur_pos(3, 7);
    queue("v");
    capture([] { ask_record_format(); });
    for (int row = 0; row < kScreenRows; ++row)
        for (int column = 0; column < kScreenColumns; ++column) {
            ASSERT_EQ(screen_char(row, column), ' ') << row << "," << column;
            ASSERT_EQ(screen_attribute(row, column), 0x07) << row << "," << column;
        }
    int row = -1, column = -1;
    vio_get_cur_pos(row, column);
    EXPECT_EQ(row, 16);
    EXPECT_EQ(column, 0);
}

// The type-ahead example: one line answers the menu and both drive questions.
TEST_F(JobDialog, OneTypedLineAnswersTheMenuAndBothDrives) {
    make_file("in.dat", 10);
    type("S C D\nin.dat out.dat\nv 1 1 c a 0\n");
    Captured shown = run_dialog();
    // Equality shows that the drive, output and key questions print nothing when the line already
    // holds their replies. It relies on quiet_mode being 2, as mode 0 would put the hints first.
    EXPECT_EQ(shown.out, kMenu + kSortInput + kFormat);
    EXPECT_EQ(sort_params.method, 's');
    EXPECT_EQ(sort_params.level1_drive, 'C');
    EXPECT_EQ(sort_params.level2_drive, 'D');
    EXPECT_STREQ(sort_params.output_name, "C:OUT.DAT");
}

TEST_F(JobDialog, WorkingStorageIsReleasedAtTheEnd) {
    make_file("in.dat", 10);
    queue("s c c in.dat " + kRestOfSort);
    run_dialog();
    // The pointers themselves must be null, so a later run in the same process cannot pick up a
    // stale buffer.
    EXPECT_EQ(screen_save, nullptr);
    EXPECT_EQ(field_names, nullptr);
}

}  // namespace
