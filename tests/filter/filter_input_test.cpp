// ordf32's input: line ends, the end-of-file mark, pipes and terminals, the memory warnings and
// output beyond one buffer.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/filter/filter_runner.h"
#include "tests/filter/key_model.h"
#include "tests/support/test_support.h"

namespace {

using filter_test::Input;
using filter_test::ModelKey;
using filter_test::run_ordf32;
using test_support::ProgramResult;
using test_support::TempDir;

struct LineEndCase {
    const char* name;
    // A std::string with an explicit length can hold NUL bytes, which a plain literal would cut
    // short. In the table "\x1a" "c" is split in two because "\x1ac" would read the c as another
    // hex digit.
    std::string input;
    std::vector<std::string> arguments;
    std::string out;  // expected standard output
    // The count catches a wrong split that gives the same bytes: "\n\n" taken as one record
    // holding a line feed would also be written as "\n\n", but as 1 record instead of 2.
    int records;      // records the run reports
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const LineEndCase& row, std::ostream* out) { *out << row.name; }

// A line ends at LF, a CR before it belonging to the line end; output lines end as the input's
// first line end does (CR LF when it has none), and no 0x1A is ever written.
const std::vector<LineEndCase> kLineEndCases = {
    {"no_last_line_end", "b\r\na", {"1", "10", "A"}, "a\r\nb\r\n", 2},
    {"lf_lines_stay_lf", "b\nc\na\n", {"1", "10", "A"}, "a\nb\nc\n", 3},
    {"lf_without_last_line_end", "b\na", {"1", "10", "A"}, "a\nb\n", 2},
    {"mixed_first_cr_lf_writes_cr_lf", "b\r\nc\na\r\n", {"1", "10", "A"}, "a\r\nb\r\nc\r\n", 3},
    {"mixed_first_lf_writes_lf", "b\nc\r\na\n", {"1", "10", "A"}, "a\nb\nc\n", 3},
    {"cr_lf_lines_ending_in_bare_lf", "b\r\na\n", {"1", "10", "A"}, "a\r\nb\r\n", 2},
    {"lone_cr_at_end_stays_in_last_record", "b\r\na\r", {"1", "10", "A"}, "a\r\r\nb\r\n", 2},
    {"lone_cr_at_end_of_lf_file_stays", "b\na\r", {"1", "10", "A"}, "a\r\nb\n", 2},
    {"cr_inside_a_line_is_ordinary", "b\rz\r\na\r\n", {"1", "10", "A"}, "a\r\nb\rz\r\n", 2},
    {"first_bare_lf_stays_in_first_record", "\nb\r\na\r\n", {"1", "10", "D"}, "a\r\n\nb\r\n", 2},
    {"first_lf_of_lf_file_is_an_empty_line", "\nb\na\n", {"1", "10", "A"}, "\na\nb\n", 3},
    {"lone_lf_input_is_one_empty_line", "\n", {"1", "10", "A"}, "\n", 1},
    {"two_lfs_are_two_empty_lines", "\n\n", {"1", "10", "A"}, "\n\n", 2},
    {"leading_cr_lf_is_an_empty_first_record", "\r\nb\r\na\r\n", {"1", "10", "D"},
     "b\r\na\r\n\r\n", 3},
    {"empty_lines_go_first_ascending", "b\r\n\r\na\r\n\r\n", {"1", "10", "A"},
     "\r\n\r\na\r\nb\r\n", 4},
    {"eof_mark_after_line_end_ends_the_data", "b\r\na\r\n\x1a" "c\r\nd\r\n", {"1", "10", "A"},
     "a\r\nb\r\n", 2},
    {"eof_mark_after_bare_lf_ends_the_data", "b\na\n\x1a", {"1", "10", "A"}, "a\nb\n", 2},
    {"eof_mark_inside_a_line_is_ordinary", "b\x1a\r\na\r\n", {"1", "10", "A"},
     "a\r\nb\x1a\r\n", 2},
    {"eof_mark_as_first_byte_is_ordinary", "\x1a\r\nb\r\n", {"1", "10", "D"}, "b\r\n\x1a\r\n", 2},
    {"single_byte", "a", {"1", "10", "A"}, "a\r\n", 1},
    {"nul_inside_a_line_is_written", std::string("a\0z\r\nb\r\n", 8), {"1", "10", "D"},
     std::string("b\r\na\0z\r\n", 8), 2},
    {"nul_inside_an_lf_line_is_written", std::string("a\0z\nb\n", 6), {"1", "10", "D"},
     std::string("b\na\0z\n", 6), 2},
    // A key past a short line's end reads NUL there, not the line end or the next line: the
    // line feed (0x0A) or CR (0x0D) would put "ab" behind "ab\x01".
    {"key_past_lf_line_reads_nul", "ab\x01\nab\nq\n", {"1", "3", "A"}, "ab\nab\x01\nq\n", 3},
    {"key_past_cr_lf_line_reads_nul", "ab\x01\r\nab\r\nq\r\n", {"1", "3", "A"},
     "ab\r\nab\x01\r\nq\r\n", 3},
    {"key_past_mixed_lines_reads_nul", "ab\x01\r\nab\nq\r\n", {"1", "3", "A"},
     "ab\r\nab\x01\r\nq\r\n", 3},
    {"key_starting_past_the_line_reads_nul", "ab\nxy\x02\nab\x01\n", {"3", "2", "D"},
     "xy\x02\nab\x01\nab\n", 3},
    {"key_past_last_line_without_line_end", "ab\x01\nab", {"1", "3", "A"}, "ab\nab\x01\n", 2},
    {"key_past_line_before_eof_mark", "ab\x01\r\nab\r\n\x1a\x7f", {"1", "4", "D"},
     "ab\x01\r\nab\r\n", 2},
};

// Each case runs by itself in its own directory, and all of them must succeed: no form of line end
// or end mark in the table is an error.
class LineEnds : public testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, RecordsAndOutput) {
    const LineEndCase& c = GetParam();
    TempDir dir;
    ProgramResult r = run_ordf32(c.arguments, Input::file, c.input, dir.path());
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Output may be longer than input, since a last line without a line end gets one: "b\r\na" is
    // 4 bytes and comes out as 6.
    EXPECT_EQ(r.out, c.out);
    // The byte count covers the whole input even when an end mark cuts the data short. In the case
    // with c and d after the mark, 13 bytes are read but only 2 records are sorted.
    EXPECT_NE(r.err.find(std::to_string(c.input.size()) + " bytes read.\n"), std::string::npos);
    EXPECT_NE(r.err.find(std::to_string(c.records) + " records sorted\n"), std::string::npos)
        << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, LineEnds, testing::ValuesIn(kLineEndCases),
                         [](const testing::TestParamInfo<LineEndCase>& info) {
                             return std::string(info.param.name);
                         });

// Input of exactly size bytes in lines of 100 bytes or fewer, with CR LF.
std::string input_of_size(int64_t size) {
    std::string text;
    // Seeding with the size gives the same text for the same size on every run, so a failure can
    // be repeated.
    std::mt19937 random(static_cast<unsigned>(size));
    std::uniform_int_distribution<int> letter('a', 'z');
    while (static_cast<int64_t>(text.size()) < size) {
        int64_t left = size - static_cast<int64_t>(text.size());
        // A full line is 98 letters plus CR LF, 100 bytes. With 100 bytes or fewer left, the line
        // takes exactly what remains: for size 250 the lines are 100, 100 and 50 bytes, the last
        // with 48 letters. With 2 left the line is empty.
        int64_t line = left > 100 ? 98 : left - 2;
        // Negative only when a single byte is left, too little for CR LF. Size 2000001 is 20000
        // full lines and then one x without a line end.
        if (line < 0) {
            text += std::string(static_cast<size_t>(left), 'x');
            break;
        }
        for (int64_t i = 0; i < line; ++i) text += static_cast<char>(letter(random));
        text += "\r\n";
    }
    return text;
}

const char kQuestion[] = "Continue (Y or N)? ";
// The three warnings share much of their wording, but none contains another, so searching for one
// whole text cannot match a different warning.
const char kExceeds[] = "File size exceeds available physical memory.  Paging will slow the sort.\n";
const char kLikely[] =
    "Sort likely to exceed available physical memory.  Paging could slow the sort.\n";
const char kMay[] = "Sort may exceed available physical memory.  Paging could slow the sort.\n";

struct MemoryCase {
    const char* name;
    int64_t size;         // bytes of input
    Input input;          // how the input arrives
    // This must point to one of the three arrays above, not to a literal with the same words,
    // because the test compares addresses.
    const char* warning;  // expected warning, or nullptr for none
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const MemoryCase& row, std::ostream* out) { *out << row.name; }

// Physical memory 8000000 bytes, resident 2000000: 6000000 available.
const std::vector<MemoryCase> kMemoryCases = {
    {"above_available", 6000001, Input::file, kExceeds},
    {"at_available", 6000000, Input::file, kLikely},
    {"above_half", 3000001, Input::file, kLikely},
    {"at_half", 3000000, Input::file, kMay},
    {"above_third", 2000001, Input::file, kMay},
    {"at_third", 2000000, Input::file, nullptr},
    {"piped_above_third", 2000001, Input::pipe, kMay},
    {"piped_at_third", 2000000, Input::pipe, nullptr},
};

// With 6000000 bytes available the bounds are that figure, its half and its third, and a size
// equal to a bound still belongs to the milder side: 6000000 gives kLikely, 3000000 gives kMay and
// 2000000 gives no warning. Piped input follows the same bound at a third.
class MemoryWarnings : public testing::TestWithParam<MemoryCase> {};

// Without a terminal the question is refused: status 4, nothing written.
TEST_P(MemoryWarnings, WarningAndRefusal) {
    const MemoryCase& c = GetParam();
    TempDir dir;
    std::string input = input_of_size(c.size);
    // The two variables set the memory figures for the run, so the result does not depend on the
    // machine that runs the test.
    ProgramResult r = run_ordf32({"1", "10", "A"}, c.input, input, dir.path(),
                                 {"ORDAX_TOTPHYSMEM=8000000", "ORDAX_TOTRESMEM=2000000"});
    std::string sorting = "Sorting " + std::to_string(c.size) + " bytes.\n";
    if (c.warning != nullptr) {
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.out, "");
        // The three texts are joined before the search, so they must follow each other in standard
        // error with nothing between them.
        EXPECT_NE(r.err.find(sorting + c.warning + kQuestion), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("bytes read"), std::string::npos);
    } else {
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // Sizes match only because the cases without a warning have 2000000 bytes, a whole number
        // of 100-byte lines. A size that ends in the lone x would come out 2 bytes longer, with CR
        // LF added.
        EXPECT_EQ(r.out.size(), input.size());
        EXPECT_EQ(r.err.find(kQuestion), std::string::npos);
        EXPECT_NE(r.err.find(sorting), std::string::npos);
    }
    for (const char* other : {kExceeds, kLikely, kMay}) {
        // Pointers are compared here, not texts. With nullptr as the expected warning all three
        // texts must be absent.
        if (other != c.warning) {
            EXPECT_EQ(r.err.find(other), std::string::npos) << other;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boundaries, MemoryWarnings, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& info) {
                             return std::string(info.param.name);
                         });

// Y or y typed on the terminal goes on; any other key stops before anything is read.
TEST(MemoryWarningAnswer, KeyFromTheTerminal) {
    struct Answer {
        const char* key;
        int exit_code;
    };
    // Both cases of y are accepted, and x shows that a key other than n is a refusal too.
    for (Answer answer : {Answer{"y", 0}, Answer{"Y", 0}, Answer{"n", 4}, Answer{"x", 4}}) {
        TempDir dir;
        std::string input = "b\r\nc\r\na\r\n";
        // The input has 9 bytes and 20 - 10 = 10 are available, so it is above half and the
        // question is asked. The answer comes from the terminal although standard input is a file,
        // so no input line is taken for it.
        ProgramResult r = run_ordf32({"1", "10", "A"}, Input::file, input, dir.path(),
                                     {"ORDAX_TOTPHYSMEM=20", "ORDAX_TOTRESMEM=10"}, answer.key);
        EXPECT_EQ(r.exit_code, answer.exit_code) << answer.key << "\n" << r.err;
        EXPECT_NE(r.err.find(std::string(kQuestion)), std::string::npos);
        EXPECT_EQ(r.out, answer.exit_code == 0 ? "a\r\nb\r\nc\r\n" : "") << answer.key;
        // Both sides are truth values: the report of bytes read must appear exactly when the run
        // ends with status 0.
        EXPECT_EQ(r.err.find("bytes read") != std::string::npos, answer.exit_code == 0);
    }
}

TEST(MemoryQuery, UnusableFiguresEndTheRunWithoutSorting) {
    TempDir dir;
    // The figure is not a number, and the run must stop instead of falling back to sorting without
    // the memory check.
    ProgramResult r = run_ordf32({"1", "10", "A"}, Input::file, "b\r\na\r\n", dir.path(),
                                 {"ORDAX_TOTPHYSMEM=lots"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out, "");
    // Only the text before the return code is searched for, so the test does not fix the code
    // itself.
    EXPECT_NE(r.err.find("DosQuerySysInfo error: return code = "), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("bytes read"), std::string::npos);
}

// Here 1000 - 1000 leaves 0 bytes available. The 6 bytes of input are more than that, yet no
// question may be asked: zero is treated apart from the usual bounds.
TEST(MemoryQuery, NoAvailableMemoryGivesNoWarning) {
    TempDir dir;
    ProgramResult r = run_ordf32({"1", "10", "A"}, Input::file, "b\r\na\r\n", dir.path(),
                                 {"ORDAX_TOTPHYSMEM=1000", "ORDAX_TOTRESMEM=1000"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "a\r\nb\r\n");
    EXPECT_EQ(r.err.find(kQuestion), std::string::npos);
}

// Standard input that nobody redirected, or that holds nothing: no sort, status 0.
TEST(StandardInput, TerminalOrEmptyIsNotSorted) {
    // The three inputs reach the same end by different ways: a terminal that is not redirected,
    // /dev/null, and a pipe that closes without data.
    for (Input input : {Input::terminal, Input::none, Input::pipe}) {
        TempDir dir;
        ProgramResult r = run_ordf32({"1", "10", "A"}, input, "", dir.path());
        // Having nothing to sort is not an error, unlike a named input file that is missing, which
        // ends with status 4.
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Input not redirected or file is empty.\n"), std::string::npos);
        EXPECT_EQ(r.err.find("Sorting"), std::string::npos);
    }
}

struct VolumeCase {
    const char* name;
    Input input;
    int lines;                     // random lines of input
    int max_length;                // longest random line
    int alphabet;                  // distinct bytes in the lines
    std::vector<std::string> arguments;
    // These must be kept in step with arguments by hand. The start becomes an offset from 0, and
    // the direction is -1 for ascending and 1 for descending: "3", "5", "D" is {2, 5, 1}.
    std::vector<ModelKey> keys;    // the same keys for the model
    int64_t long_line;             // bytes of one extra line longer than the output buffer, or 0
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const VolumeCase& row, std::ostream* out) { *out << row.name; }

// The third case draws lines of at most 12 bytes from 3 letters, so many keys are equal, and its
// last key, columns 5 to 24, runs past the end of every line.
const std::vector<VolumeCase> kVolumeCases = {
    {"file_beyond_one_output_buffer", Input::file, 6000, 120, 94, {"1", "10", "A"},
     {{0, 10, -1}}, 0},
    {"pipe_beyond_one_pipe_buffer", Input::pipe, 20000, 120, 94, {"3", "5", "D"},
     {{2, 5, 1}}, 0},
    {"many_equal_keys_three_slots", Input::file, 8000, 12, 3,
     {"2", "2", "D", "1", "1", "A", "5", "20", "D"}, {{1, 2, 1}, {0, 1, -1}, {4, 20, 1}}, 0},
    {"line_longer_than_output_buffer", Input::file, 3000, 80, 94, {"1", "4", "A"},
     {{0, 4, -1}}, 150000},
    {"piped_line_longer_than_output_buffer", Input::pipe, 3000, 80, 94, {"2", "9", "D"},
     {{1, 9, 1}}, 200000},
};

class Volume : public testing::TestWithParam<VolumeCase> {};

// Every input line comes out once, whole, in key order.
TEST_P(Volume, AllLinesOutInKeyOrder) {
    const VolumeCase& c = GetParam();
    // The fixed seed gives each case the same lines on every run.
    std::mt19937 random(12345);
    std::vector<std::string> lines = filter_test::random_lines(random, c.lines, c.max_length,
                                                               c.alphabet);
    if (c.long_line > 0) {
        std::string line(static_cast<size_t>(c.long_line), 'm');
        // One different byte in the middle makes the halves distinguishable by position; in a line
        // of m alone, parts written in the wrong order would go unnoticed.
        line[line.size() / 2] = 'Q';
        lines.insert(lines.begin() + lines.size() / 2, line);
    }
    std::string input = filter_test::join_lines(lines);
    TempDir dir;
    ProgramResult r = run_ordf32(c.arguments, c.input, input, dir.path());
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.err.find("Sorting " + std::to_string(input.size()) + " bytes.\n"),
              std::string::npos);
    EXPECT_EQ(r.out.size(), input.size());
    std::vector<std::string> out = filter_test::output_lines(r.out);
    // Lines with equal keys may come out in any order, so there is no single expected text.
    // Instead the output is checked for holding the same lines and, separately, for following the
    // keys.
    EXPECT_TRUE(filter_test::same_lines(out, lines));
    EXPECT_TRUE(filter_test::in_model_order(out, c.keys));
}

INSTANTIATE_TEST_SUITE_P(Cases, Volume, testing::ValuesIn(kVolumeCases),
                         [](const testing::TestParamInfo<VolumeCase>& info) {
                             return std::string(info.param.name);
                         });

// A short write of the output ends the run with the device-full message.
TEST(Output, ShortWriteIsReported) {
    // The number says which write falls short. With 2 the first one succeeds, so part of the
    // output is already out when the run fails.
    for (const char* nth : {"ORDAX_FAIL_WRITE=1", "ORDAX_FAIL_WRITE=2"}) {
        std::mt19937 random(7);
        // The input has to need at least two writes, or the run with 2 would end without meeting
        // its failure.
        std::string input = filter_test::join_lines(filter_test::random_lines(random, 2000, 90, 94));
        TempDir dir;
        ProgramResult r = run_ordf32({"1", "10", "A"}, Input::file, input, dir.path(), {nth});
        EXPECT_EQ(r.exit_code, 4) << nth;
        EXPECT_NE(r.err.find("Output error.  Output Device probably full.\n"), std::string::npos);
        // Some lines may have been written before the failure, so the output is required to be
        // incomplete, not empty.
        EXPECT_LT(r.out.size(), input.size());
        // The report of sorted records must not appear after a failed write, as it would announce
        // a result that was not delivered.
        EXPECT_EQ(r.err.find(" sorted\n"), std::string::npos);
    }
}

}  // namespace
