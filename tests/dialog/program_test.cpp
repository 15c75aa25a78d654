// ORDAXOS2 run as a program: the menu's help and quit, the file selector contract, replies as
// arguments and typed ahead, and the job block the driver keeps when a job stops after saving.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job/sort_params.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::ProgramResult;
using test_support::read_file;
using test_support::write_file;

// These prompts are matched as exact pieces of standard output, so the tab, the newlines and the
// trailing blanks count. A prompt that is missing from the output is how the tests see that a
// question was never asked.
const std::string kMenuEnd = "\tX to QUIT: ";
const std::string kLevel1 = "What drive should be used for level 1 merge files (? for help): ";
const std::string kSortInput =
    "ENTER NAME OF INPUT FILE  ,\n:X--User Exit, ?--File Selector, ^C--QUIT: ";
const std::string kPagePrompt = "\n\nPlease Press Return";

// A stand-in selector: logs its arguments and environment, answers from the file "answer"
// beside it when there is one.
// Like the real selector, it leaves its answer in a file of the user's own, whatever the umask.
const char kFakeSelector[] =
    "#!/bin/sh\n"
    "umask 077\n"
    "here=$(dirname \"$0\")\n"
    "for a in \"$@\"; do printf '[%s]' \"$a\"; last=$a; done > \"$here/selector.log\"\n"
    "printf '\\nTITLE=%s\\nFILEPICK=%s|\\n' \"$TITLE\" \"$FILEPICK\" >> \"$here/selector.log\"\n"
    "if [ -f \"$here/answer\" ]; then cat \"$here/answer\" > \"$last\"; fi\n";

// A copy of ORDAXOS2 in a directory of its own (bin), run in another one (work).
class Installed : public ::testing::Test {
protected:
    // SelectorContract calls this again for each of its cases. create_directories accepts folders
    // that exist, but copy_file throws when the target is there, so the old tree must be removed
    // before a second call.
    void SetUp() override {
        fs::create_directories(bin());
        fs::create_directories(work());
        fs::copy_file(test_support::binary_path("ORDAXOS2"), bin() + "/ORDAXOS2");
    }
    std::string bin() const { return root.file("bin"); }
    std::string work() const { return root.file("work"); }
    void install_help() {
        fs::copy_file(test_support::source_path("dialog/ORDAXOS2.HLP"), bin() + "/ORDAXOS2.HLP");
    }
    // Without a value no answer file is written and the script leaves the work file uncreated. An
    // empty string would be different: the answer file would exist and the script would create an
    // empty work file.
    void install_selector(const std::optional<std::string>& answer) {
        write_file(bin() + "/filepick", kFakeSelector);
        fs::permissions(bin() + "/filepick", fs::perms::owner_all);
        if (answer) write_file(bin() + "/answer", *answer);
    }
    std::string selector_log() const { return read_file(bin() + "/selector.log"); }
    // The program is started by its path in bin while its working directory is work, so a file
    // found beside the program can be told from one found in the current directory.
    ProgramResult run(const std::vector<std::string>& arguments, const std::string& input) {
        std::vector<std::string> argv = {bin() + "/ORDAXOS2"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return test_support::run_program(argv, input, work());
    }

    test_support::TempDir root;
};

// Counts matches that do not overlap, since each search resumes after the whole needle: "aa" is
// found once in "aaa". The needle must not be empty, or the search would never move on.
int occurrences(const std::string& haystack, const std::string& needle) {
    int count = 0;
    for (size_t at = haystack.find(needle); at != std::string::npos;
         at = haystack.find(needle, at + needle.size()))
        ++count;
    return count;
}

TEST_F(Installed, QuitAtTheMenuEndsWithStatusZero) {
    // The "c" after the quit would answer a further question if the run went on. One menu prompt
    // and no level 1 question show that "x" ended it at once.
    ProgramResult result = run({"-Q"}, "x\nc\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(occurrences(result.out, kMenuEnd), 1);
    EXPECT_EQ(result.out.find(kLevel1), std::string::npos);
}

TEST_F(Installed, HelpBesideTheProgramIsShownPageByPage) {
    install_help();
    // There are more Returns here than the prompts use up, and still the run must end after the
    // help without going on to the drive questions.
    ProgramResult result = run({"-Q"}, "?\n\n\n\n\n\n\n\n\n\n");
    EXPECT_EQ(result.exit_code, 0);
    // The newline in the searched text keeps "Page 1" from being satisfied by a longer number such
    // as "Page 10".
    for (int page = 1; page <= 8; ++page)
        EXPECT_NE(result.out.find("Page " + std::to_string(page) + "\n"), std::string::npos) << page;
    // Eight pages give seven prompts: one between each page and the next, none after the last.
    EXPECT_EQ(occurrences(result.out, kPagePrompt), 7);
    EXPECT_EQ(result.out.find(kLevel1), std::string::npos);
}

TEST_F(Installed, HelpInTheWorkingDirectoryComesFirst) {
    install_help();
    // The name is in lower case here, unlike the copy in bin, and must be found all the same. The
    // missing "Page 1" shows that the copy in bin was not printed as well.
    write_file(work() + "/ordaxos2.hlp", "local help text\n");
    ProgramResult result = run({"-Q"}, "?\n");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NE(result.out.find("local help text\n"), std::string::npos);
    EXPECT_EQ(result.out.find("Page 1"), std::string::npos);
}

// An installed tree keeps the help file in share/ordax beside the program's bin folder.
TEST_F(Installed, HelpInTheShareFolderComesAfterTheProgramsFolder) {
    struct Case {
        const char* what;
        bool beside_program;
        std::string shown;
    };
    // The order matters. Nothing is cleared between the cases, so once "both" has put a help file
    // into bin, a later case could no longer test the share folder alone.
    const Case cases[] = {{"share folder only", false, "installed help text\n"},
                          {"both", true, "help beside the program\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_directories(root.file("share/ordax"));
        write_file(root.file("share/ordax/ORDAXOS2.HLP"), "installed help text\n");
        if (c.beside_program) write_file(bin() + "/ORDAXOS2.HLP", "help beside the program\n");
        ProgramResult result = run({"-Q"}, "?\n");
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
    }
}

TEST_F(Installed, MissingHelpIsReportedAndTheRunEnds) {
    ProgramResult result = run({"-Q"}, "?\n");
    EXPECT_EQ(result.exit_code, 0);
    // The message goes to standard error and is compared whole, while the status stays 0: missing
    // help does not count as a failed run.
    EXPECT_EQ(result.err, "Help not available.\nIs the file: ORDAXOS2.HLP on your logged drive?\n");
}

struct SelectorCase {
    const char* what;
    std::string typed;                  // the console line(s)
    std::optional<std::string> answer;  // what the selector writes, nothing when empty
    int exit_code;
    std::string shown;                  // expected in standard output ("" = nothing checked)
    std::string err;                    // standard error, exactly
    std::string title;                  // TITLE the selector saw
};

TEST_F(Installed, SelectorContract) {
    const std::string long_name(120, 'n');
    // A "?" is taken by whichever question is reached: after "s c c" that is the input name, after
    // "s c c in.dat" the output name, after "m 2 a.dat" the second merge file. An answer is put in
    // upper case and given "C:" when it has no drive, so nosuch.dat becomes C:NOSUCH.DAT. The
    // 120-character answer is cut to 94 characters before "C:" goes in front. Status 8 follows a
    // usable answer, 1 an empty one and 4 a work file that was never written.
    const SelectorCase cases[] = {
        {"chosen input, then looked for", "s c c ?\n", "nosuch.dat\r\n", 8, "QUIT: C:NOSUCH.DAT\n",
         "C:NOSUCH.DAT: No such file or directory\n", "Select file to SORT"},
        {"an answer with a drive keeps it", "s c c ?\n", "e:sub\\x.dat\r\n", 8, "QUIT: E:SUB\\X.DAT\n",
         "E:SUB\\X.DAT: No such file or directory\n", "Select file to SORT"},
        {"a long answer keeps 94 characters", "s c c ?\n", long_name + "\r\n", 8,
         "QUIT: C:" + std::string(94, 'N') + "\n",
         "C:" + std::string(94, 'N') + ": No such file or directory\n", "Select file to SORT"},
        {"an empty answer", "s c c ?\n", "\r\n", 1, "",
         "Bad File Selector Work File.  ORDAX cancelled!\r\n", "Select file to SORT"},
        {"no answer", "s c c ?\n", std::nullopt, 4, "",
         "Unable to open File Selector Work File.  ORDAX cancelled!\nNo such file or directory\n",
         "Select file to SORT"},
        {"second merge file", "m 2 a.dat ?\n", "b.dat\r\n", 8, "QUIT: C:B.DAT\n", "",
         "Select Merge File 2"},
        {"output file", "s c c in.dat ?\n", "out.dat\r\n", 8, "QUIT: C:OUT.DAT\n", "",
         "Select name of Output File"},
    };
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty tree, so no answer, log or work file of the case before
        // can be read by mistake.
        fs::remove_all(root.path());
        SetUp();
        // The output file case needs an input that exists, or the run would stop before it asks
        // for the output name.
        write_file(work() + "/in.dat", "x\r\n");
        install_selector(c.answer);
        ProgramResult result = run({"-Q"}, c.typed);
        EXPECT_EQ(result.exit_code, c.exit_code);
        if (!c.shown.empty()) {
            EXPECT_NE(result.out.find(c.shown), std::string::npos) << result.out;
        }
        // A run that ends at the end of the replies also says so on standard error.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        // With status 8 only the start of standard error is compared, so an empty err in such a
        // case checks nothing. With the other statuses the whole text must match.
        if (c.exit_code != 8) {
            EXPECT_EQ(result.err, c.err);
        }
        // The dialog passes the mask, seven commas and the work file name, which the script takes
        // as the last argument. The script's "|" marks where FILEPICK ends and so makes its CR LF
        // value visible.
        EXPECT_EQ(selector_log(), "[*.*][,][,][,][,][,][,][,][filepick.$$$]\nTITLE=" + c.title +
                                      "\nFILEPICK=\r\n|\n");
        // The dialog has to remove the work file after a bad answer as well as after a good one.
        EXPECT_FALSE(fs::exists(work() + "/filepick.$$$"));
    }
}

TEST_F(Installed, AnOldSelectorAnswerIsNeverTakenForANewOne) {
    install_selector(std::nullopt);
    // The left-over answer names a file that exists. Were it read, the run would go on with
    // old.dat instead of ending with status 4.
    write_file(work() + "/filepick.$$$", "old.dat\r\n");
    write_file(work() + "/old.dat", "x\r\n");
    ProgramResult result = run({"-Q"}, "s c c ?\n");
    EXPECT_EQ(result.exit_code, 4);
    // rfind with position 0 looks only at the start of the text, so this checks how standard error
    // begins and leaves the rest open.
    EXPECT_EQ(result.err.rfind("Unable to open File Selector Work File.  ORDAX cancelled!\n", 0), 0u);
}

// One typed line answers the menu and both drive questions, which are then not shown.
TEST_F(Installed, TypedAheadRepliesAnswerTheFollowingQuestions) {
    ProgramResult result = run({"-Q"}, "S C D\nnosuch.dat\n");
    EXPECT_EQ(result.exit_code, 8);
    EXPECT_EQ(occurrences(result.out, kMenuEnd), 1);
    EXPECT_EQ(result.out.find("merge files (? for help)"), std::string::npos);
    // The two prompts must stand side by side in the output, which proves that nothing at all was
    // printed between them.
    EXPECT_NE(result.out.find(kMenuEnd + kSortInput), std::string::npos);
}

TEST_F(Installed, RepliesAsArgumentsAnswerWithoutAsking) {
    ProgramResult result = run({"-Q", "S", "C", "D", "nosuch.dat"}, "");
    EXPECT_EQ(result.exit_code, 8);
    EXPECT_EQ(result.out.find(kMenuEnd), std::string::npos);
    EXPECT_EQ(result.out.find(kSortInput), std::string::npos);
    EXPECT_EQ(result.err.rfind("C:NOSUCH.DAT: No such file or directory\n", 0), 0u);
}

// The driver saves the block after the dialog; an output that cannot be created stops the job
// before it is removed, so the saved block can be read back.
TEST_F(Installed, TheSavedBlockDescribesTheJobOfTheReplies) {
    // Both records are five bytes with their CR LF, which agrees with the "f 5" in the replies.
    write_file(work() + "/in.txt", "b 2\r\na 1\r\n");
    ProgramResult result =
        run({"-Q"}, "h c d in.txt nodir/out.txt f 5 3 2 i d 1 1 c a 0 spare\n");
    EXPECT_EQ(result.exit_code, 4);
    std::string bytes = read_file(work() + "/SORTPARM.DAT");
    // An ASSERT, because the memcpy below reads sizeof(SortParams) bytes and must not run on a
    // shorter file.
    ASSERT_EQ(bytes.size(), sizeof(SortParams));
    SortParams block;
    std::memcpy(&block, bytes.data(), sizeof block);
    EXPECT_EQ(block.method, 'h');
    EXPECT_EQ(block.record_length, 5);
    // Two keys were given, yet the count is 3: it is one more than the number of keys.
    EXPECT_EQ(block.key_slots, 3);
    // The replies "3 2 i d" make this key. The typed position counts from 1 and the stored one
    // from 0, so 3 becomes 2. The type typed as i is stored as 'H', and descending order as 1.
    EXPECT_EQ(block.keys[0].start, 2);
    EXPECT_EQ(block.keys[0].length, 2);
    EXPECT_EQ(block.keys[0].type, 'H');
    EXPECT_EQ(block.keys[0].order, 1);
    // From "1 1 c a": position 1 is stored as 0 and ascending order as -1. The "0" that follows
    // ends the key questions.
    EXPECT_EQ(block.keys[1].start, 0);
    EXPECT_EQ(block.keys[1].length, 1);
    EXPECT_EQ(block.keys[1].type, 'C');
    EXPECT_EQ(block.keys[1].order, -1);
    EXPECT_EQ(block.level1_drive, 'C');
    EXPECT_EQ(block.level2_drive, 'D');
    EXPECT_EQ(block.merge_order, 9);
    EXPECT_STREQ(block.input_name, "C:IN.TXT");
    EXPECT_STREQ(block.output_name, "C:NODIR/OUT.TXT");
    // The reply left over after the last question is kept for later, with a blank after it.
    EXPECT_STREQ(block.saved_replies, "spare ");
    EXPECT_EQ(block.replies_marker, 0xFF);
    EXPECT_EQ(block.phase, 'S');
    EXPECT_EQ(block.file_type, 0);
    EXPECT_EQ(block.eof_mark, 0x1A);
}

}  // namespace
