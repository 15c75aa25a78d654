// The job driver end to end: flags, banner, restart checks, elapsed times, user exits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "job/sort_params.h"
#include "tests/support/test_support.h"

using test_support::binary_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Starts the named program with dir as its working directory and input on its standard input. The
// vector is taken by value because the program's path is inserted in front of the caller's
// arguments.
test_support::ProgramResult run_ordax(const TempDir& dir, std::vector<std::string> arguments,
                                      const std::string& input = "",
                                      const std::string& program = "ORDAXOS2") {
    arguments.insert(arguments.begin(), binary_path(program));
    return run_program(arguments, input, dir.path());
}

const char* const kTermsLine = "This program is offered as it is";

// Each case contains the reply X, which ends the run with status 0 before any job is set up, so
// flags can be checked without input files.
TEST(Driver, FlagsAreReadUntilTheFirstReply) {
    struct Case {
        std::vector<std::string> arguments;
        bool terms_shown;
        std::string invalid_flag;  // expected message, empty for none
    };
    // An invalid flag is reported but does not stop the reading: in the "-x" case the -Q after it
    // still hides the terms.
    const Case cases[] = {
        {{"-q", "X"}, false, ""},
        {{"-Q", "X"}, false, ""},
        {{"X"}, true, ""},
        {{"-x", "-Q", "X"}, false, "-x -- invalid flag\n"},
        {{"-Q", "X", "-z"}, false, ""},  // -z follows a reply: it is a reply too
        {{"-f30", "-U20", "-H", "-M", "-Q", "X"}, false, ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        auto result = run_ordax(dir, c.arguments);
        // Two cases begin with -Q and so share the label "-Q ..." in a failure message.
        std::string shown = c.arguments[0] + " ...";
        EXPECT_EQ(result.exit_code, 0) << shown;
        EXPECT_NE(result.out.find("ORDAXOS2  Sort/Merge Utility"), std::string::npos) << shown;
        // Comparing two booleans checks both directions: the terms must appear where terms_shown
        // is true and be absent where it is false.
        EXPECT_EQ(result.out.find(kTermsLine) != std::string::npos, c.terms_shown) << shown;
        if (c.invalid_flag.empty())
            EXPECT_EQ(result.out.find("invalid flag"), std::string::npos) << shown;
        else
            EXPECT_NE(result.out.find(c.invalid_flag), std::string::npos) << shown;
        EXPECT_FALSE(file_exists(dir.file("SORTPARM.DAT"))) << shown;
    }
}

TEST(Driver, MemoryFlagsReadTheirNumberInEitherCase) {
    struct Case {
        std::string flag;
        std::string used;  // bytes the sort may use of the 10,000,000 available
    };
    // F gives the percentage to leave free and U the percentage to use. Of 10,000,000 bytes, -f30
    // leaves 7,000,000 and -u20 allows 2,000,000; -F without a number holds nothing back.
    const Case cases[] = {{"-f30", "7000000"}, {"-F30", "7000000"}, {"-u20", "2000000"}, {"-F", "10000000"}};
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir.file("in.txt"), "b\r\na\r\n");
        // Calls run_program directly because run_ordax has no parameter for the environment. The
        // two settings differ by 12,000,000 - 2,000,000 = 10,000,000, the available figure
        // expected below.
        auto result = run_program(
            {binary_path("ORDAXOS2"), c.flag, "-Q", "S", "C", "C", "in.txt", "out.txt", "V", "1", "1", "C", "A", "0"},
            "", dir.path(), {"ORDAX_TOTPHYSMEM=12000000", "ORDAX_TOTRESMEM=2000000"});
        EXPECT_EQ(result.exit_code, 0) << c.flag << result.err;
        EXPECT_NE(result.err.find("10000000 bytes available for all tasks.  " + c.used +
                                  " bytes will be used by sort.\n"),
                  std::string::npos)
            << c.flag << ": " << result.err;
    }
}

TEST(Driver, BannerWaitsForReturnOnlyWithoutArguments) {
    TempDir dir;
    // The empty first line answers the pause, and X then answers the first question.
    auto waited = run_ordax(dir, {}, "\nX\n");
    EXPECT_EQ(waited.exit_code, 0);
    EXPECT_NE(waited.out.find("\n\nPlease press Return\n"), std::string::npos);

    // A single argument is enough to skip the pause, even when it is a reply and not a flag.
    auto not_waited = run_ordax(dir, {"X"});
    EXPECT_EQ(not_waited.out.find("Please press Return"), std::string::npos);

    auto no_input = run_ordax(dir, {});
    EXPECT_EQ(no_input.exit_code, 8);
    EXPECT_NE(no_input.err.find("No more replies"), std::string::npos);
}

TEST(Driver, RestartWithoutParameterFileStopsWithStatus4) {
    TempDir dir;
    // No replies are supplied, so status 4 instead of 8 also shows that the run stops before it
    // asks for one.
    auto result = run_ordax(dir, {"-R"});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.err.find("Unable to open SORTPARM.DAT mode 32772.  Processing Terminated.\n"
                              "No such file or directory\n"),
              std::string::npos);
}

TEST(Driver, RestartRefusesADamagedBlockAndTouchesNoFile) {
    TempDir dir;
    SortParams block;
    // Clears padding and unset fields too, since the struct is written to disk byte for byte.
    std::memset(&block, 0, sizeof block);
    block.method = 's';
    block.phase = 'M';
    block.key_slots = 1;
    block.merge_order = 9;
    block.string_count = 2;
    block.merge_source_base = 1;
    block.level1_drive = block.level2_drive = block.current_drive = 'C';
    // The work file name points at a user's document, so a restart that accepted this block could
    // treat that document as its own scratch data.
    std::strcpy(block.work_names[1], "C:THESIS.TXT");
    std::strcpy(block.output_name, "C:OUT.TXT");
    write_file(dir.file("SORTPARM.DAT"), std::string(reinterpret_cast<char*>(&block), sizeof block));
    write_file(dir.file("THESIS.TXT"), "years of work\r\n");
    auto result = run_ordax(dir, {"-R"});
    EXPECT_EQ(result.exit_code, 4);
    EXPECT_NE(result.err.find("SORTPARM.DAT is not a job saved by ORDAXOS2"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("THESIS.TXT")), "years of work\r\n");
    // The refused block itself must also survive.
    EXPECT_TRUE(file_exists(dir.file("SORTPARM.DAT")));
    EXPECT_FALSE(file_exists(dir.file("OUT.TXT")));
}

TEST(Driver, SortInMemoryReportsOnlyTheTotalTime) {
    TempDir dir;
    write_file(dir.file("in.txt"), "pear\r\napple\r\nfig\r\n");
    // The replies are passed as arguments, in the order the dialog asks for them. Names come back
    // in upper case, so out.txt is read as OUT.TXT.
    auto result = run_ordax(dir, {"-Q", "S", "C", "C", "in.txt", "out.txt", "V", "1", "10", "C", "A", "0"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(read_file(dir.file("OUT.TXT")), "apple\r\nfig\r\npear\r\n");  // no mark in, none out
    EXPECT_NE(result.out.find("sorting C:IN.TXT ===> C:OUT.TXT\n"), std::string::npos);
    EXPECT_NE(result.out.find("Elapsed time (Total) "), std::string::npos);
    EXPECT_EQ(result.out.find("Elapsed time (Sort)"), std::string::npos);
    EXPECT_EQ(result.out.find("Elapsed time (Merge)"), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("SORTPARM.DAT")));
}

TEST(Driver, UserExitsLinkedInReplaceTheConsoleOnes) {
    TempDir dir;
    auto by_text = run_ordax(dir, {"-Q", "S", "C", "C", ":X", ":Y", "V", "1", "10", "C", "A", "0"},
                             "", "ORDAXOS2_user_exit_sample");
    ASSERT_EQ(by_text.exit_code, 0) << by_text.err;
    EXPECT_NE(by_text.out.find("[apple]\n[banana]\n[fig]\n[pear]\n"), std::string::npos);
    EXPECT_NE(by_text.out.find("[end]\n"), std::string::npos);
    EXPECT_EQ(by_text.out.find("has not been linked"), std::string::npos);

    // Only the key type changes, from C to X, so a different order proves that the linked
    // comparison is used. The expected records run by length: 3, 4, 5, 6.
    auto by_user_type = run_ordax(dir, {"-Q", "S", "C", "C", ":X", ":Y", "V", "1", "10", "X", "A", "0"},
                                  "", "ORDAXOS2_user_exit_sample");
    ASSERT_EQ(by_user_type.exit_code, 0) << by_user_type.err;
    EXPECT_NE(by_user_type.out.find("[fig]\n[pear]\n[apple]\n[banana]\n"), std::string::npos);
}

TEST(Driver, DefaultUserExitsUseTheConsoleAndAnnounceThemselvesOnce) {
    TempDir dir;
    // The empty line ends the console input, so "ignored" must never become a record. The D reply
    // asks for descending order, which puts plum before kiwi.
    auto result = run_ordax(dir, {"-Q", "S", "C", "C", ":X", ":Y", "V", "1", "10", "C", "D", "0"},
                            "kiwi\nplum\n\nignored\n");
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string input_notice = "\r\n\n\aUser i/p subroutine has not been linked.\n";
    const std::string output_notice = "\r\n\n\aUser output subroutine has not been linked.\n"
                                      "Output will be printed on console.\n";
    size_t first = result.out.find(input_notice);
    ASSERT_NE(first, std::string::npos);
    // Searching again from one past the first match finds any second copy of the notice.
    EXPECT_EQ(result.out.find(input_notice, first + 1), std::string::npos);
    size_t output = result.out.find(output_notice);
    ASSERT_NE(output, std::string::npos);
    // The ten characters are both five-character lines, and they must follow the notice directly.
    EXPECT_EQ(result.out.substr(output + output_notice.size(), 10), "plum\nkiwi\n");
    EXPECT_NE(result.out.find('\x1A', output), std::string::npos);  // the end of the output
    EXPECT_EQ(result.out.find("ignored"), std::string::npos);
}

}  // namespace
