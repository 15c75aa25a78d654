// ordf32's command line: key groups, the preset slot, flags, refused values, files and usage.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/filter/filter_runner.h"
#include "tests/support/test_support.h"

namespace {

using filter_test::Input;
using filter_test::run_ordf32;
using test_support::TempDir;

// The lines, each with CR LF.
std::string lines(std::initializer_list<const char*> texts) {
    // Every text gains two bytes, so {"b", "a", "c"} becomes the nine bytes "b\r\na\r\nc\r\n". The
    // bytes are copied, so a pointer into a temporary string need only live until the call
    // returns; the 127-byte rows below rely on this.
    std::string text;
    for (const char* t : texts) text += std::string(t) + "\r\n";
    return text;
}

// The order b, a, c is neither ascending nor descending, so an ascending sort, a descending sort
// and an unsorted copy each give a different result.
const std::string kBAC = lines({"b", "a", "c"});
const std::string kABC = lines({"a", "b", "c"});
const std::string kCBA = lines({"c", "b", "a"});
// Both refusal texts end in a blank before the line feed, and the blank takes part in the
// comparison.
const char kLengthRefused[] = "Field Length must be greater than 1 and less than 128 \n";
const char kStartRefused[] = "Starting Position must be greater than 0 \n";

// Rows fill these fields by position, so a field added or moved here changes the meaning of each
// row of kCases.
struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string input;                   // standard input, from a file; empty: /dev/null
    // nullopt leaves in.txt out of the directory, while "" creates it with no bytes; the row with
    // the empty in.txt needs the second.
    std::optional<std::string> in_txt;   // content of in.txt in the run's directory
    int exit_code;
    std::string out;                     // expected standard output
    std::optional<std::string> out_txt;  // expected out.txt; nullopt: it must not exist
    // Each text is searched for on its own, so the order of the messages is not checked.
    std::vector<std::string> err_has;    // texts standard error must hold
    std::vector<std::string> err_lacks;  // texts it must not hold
};
// Test lists and CTest logs show a row by its name.
void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }

// Fills key groups in front of the argument under test: each "-f" uses up one group. After 15 of
// them "0" is the start of the sixteenth group and is refused; after 16 it is past the last group
// and is ignored.
std::vector<std::string> repeated(const std::string& argument, int times) {
    return std::vector<std::string>(times, argument);
}

// Takes first by value, so the joined list is built in a copy and the caller's list stays as it
// was.
std::vector<std::string> plus(std::vector<std::string> first, const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// With 126 equal bytes in front, the lines differ only at byte 127, the last one that the greatest
// accepted length covers. A comparison one byte short would see equal keys.
const std::string kLong126(126, 'P');

// In the first row columns 5 to 7 hold BBB, CCC and AAA, so descending order puts 2yyyCCC first;
// three lines of 7 bytes plus CR LF make the 27 bytes reported. A leading flag uses up group zero,
// whose descending preset then decides ahead of the A in the next group, hence kCBA. With "-3",
// "10", "A" the flag shifts the rest: 10 becomes the start and "A" the length, which reads as
// zero. The constants used here must stay defined above this table, as they are initialized in
// order of definition.
const std::vector<CommandCase> kCases = {
    {"start_five_length_ten_descending", {"5", "10", "D"},
     lines({"1zzzBBB", "2yyyCCC", "3xxxAAA"}), {}, 0, lines({"2yyyCCC", "1zzzBBB", "3xxxAAA"}), {},
     {"ORDF 3.01 Sort Filter for IBM OS2 2.0+\n", "Sorting 27 bytes.\n", "27 bytes read.\n",
      "3 records sorted\n"}, {}},
    {"missing_order_keeps_descending_preset", {"1", "10"}, kBAC, {}, 0, kCBA, {}, {}, {}},
    {"lower_case_d_is_descending", {"1", "10", "d"}, kBAC, {}, 0, kCBA, {}, {}, {}},
    {"any_other_order_letter_is_ascending", {"1", "10", "X"}, kBAC, {}, 0, kABC, {}, {}, {}},
    {"order_beginning_with_dash_is_ascending_and_read_as_flag", {"1", "10", "-x"}, kBAC, {}, 0,
     kABC, {}, {"Unknown flag: -x, has been ignored!\n"}, {}},
    {"flags_after_key_take_slots_that_never_decide", {"1", "10", "A", "-iin.txt", "-oout.txt"}, "",
     kBAC, 0, "", kABC, {"3 records sorted\n"}, {}},
    {"flag_first_keeps_preset_of_slot_zero", {"-iin.txt", "1", "10", "A"}, "", kBAC, 0, kCBA, {},
     {}, {}},
    {"flag_letters_in_upper_case", {"1", "10", "A", "-Iin.txt", "-Oout.txt"}, "", kBAC, 0, "",
     kABC, {}, {}},
    {"f_flag_is_silent", {"1", "10", "A", "-F", "-f"}, kBAC, {}, 0, kABC, {}, {},
     {"Unknown flag"}},
    {"unknown_flag_message_and_run_goes_on", {"1", "10", "A", "-zap"}, kBAC, {}, 0, kABC, {},
     {"Unknown flag: -zap, has been ignored!\n"}, {}},
    {"bare_dash_is_an_unknown_flag", {"1", "10", "A", "-"}, kBAC, {}, 0, kABC, {},
     {"Unknown flag: -, has been ignored!\n"}, {}},
    {"empty_names_keep_standard_streams", {"1", "10", "A", "-i", "-o"}, kBAC, {}, 0, kABC, {}, {},
     {}},
    {"last_output_name_wins", {"1", "10", "A", "-oother.txt", "-oout.txt"}, kBAC, {}, 0, "", kABC,
     {}, {}},
    {"length_zero_refused", {"1", "0", "A"}, kBAC, {}, 4, "", {}, {kLengthRefused}, {"Sorting"}},
    {"length_128_refused", {"1", "128", "A"}, kBAC, {}, 4, "", {}, {kLengthRefused}, {"Sorting"}},
    {"length_300_refused", {"1", "300", "A"}, kBAC, {}, 4, "", {}, {kLengthRefused}, {"Sorting"}},
    {"negative_length_refused", {"1", "-5", "A"}, kBAC, {}, 4, "", {}, {kLengthRefused}, {}},
    {"flag_in_length_place_reads_as_zero", {"1", "-oout.txt"}, kBAC, {}, 4, "", {},
     {kLengthRefused}, {}},
    {"length_one_accepted", {"1", "1", "A"}, lines({"b1", "a2", "c3"}), {}, 0,
     lines({"a2", "b1", "c3"}), {}, {}, {kLengthRefused}},
    {"length_127_compares_byte_127_ascending", {"1", "127", "A"},
     lines({(kLong126 + "b").c_str(), (kLong126 + "a").c_str()}), {}, 0,
     lines({(kLong126 + "a").c_str(), (kLong126 + "b").c_str()}), {}, {}, {}},
    {"length_127_compares_byte_127_descending", {"1", "127", "D"},
     lines({(kLong126 + "a").c_str(), (kLong126 + "b").c_str()}), {}, 0,
     lines({(kLong126 + "b").c_str(), (kLong126 + "a").c_str()}), {}, {}, {}},
    {"length_with_trailing_letters_reads_its_digits", {"1", "1x", "A"}, lines({"b1", "a2"}), {}, 0,
     lines({"a2", "b1"}), {}, {}, {}},
    {"start_zero_refused", {"0", "10", "A"}, kBAC, {}, 4, "", {}, {kStartRefused}, {"Sorting"}},
    {"start_not_a_number_refused", {"x", "10", "A"}, kBAC, {}, 4, "", {}, {kStartRefused}, {}},
    {"negative_start_is_read_as_a_flag", {"-3", "10", "A"}, kBAC, {}, 4, "", {},
     {"Unknown flag: -3, has been ignored!\n", kLengthRefused}, {}},
    {"start_with_leading_blank_and_sign", {" +2", "1", "A"}, lines({"xb", "ya"}), {}, 0,
     lines({"ya", "xb"}), {}, {}, {}},
    {"sixteenth_group_is_read", plus(repeated("-f", 15), {"0"}), kBAC, {}, 4, "", {},
     {kStartRefused}, {}},
    {"seventeenth_key_group_ignored", plus(repeated("-f", 16), {"0"}), kBAC, {}, 0, kCBA, {}, {},
     {kStartRefused}},
    {"seventeenth_flag_ignored_without_message", plus(repeated("-f", 16), {"-x", "-oout.txt"}),
     kBAC, {}, 0, kCBA, {}, {}, {"Unknown flag"}},
    {"two_keys_descending_then_ascending", {"1", "1", "D", "2", "1", "A"},
     lines({"a2", "b1", "a1", "b2"}), {}, 0, lines({"b1", "b2", "a1", "a2"}), {}, {}, {}},
    {"shorter_line_ahead_ascending", {"1", "3", "A"}, lines({"abc", "ab"}), {}, 0,
     lines({"ab", "abc"}), {}, {}, {}},
    {"shorter_line_behind_descending", {"1", "3", "D"}, lines({"ab", "abc"}), {}, 0,
     lines({"abc", "ab"}), {}, {}, {}},
    {"key_past_end_of_last_line_ascending", {"3", "5", "A"}, "abxyz\r\nabcde\r\nab", {}, 0,
     lines({"ab", "abcde", "abxyz"}), {}, {}, {}},
    {"key_past_end_of_last_line_descending", {"3", "5", "D"}, "ab\r\nabxyz\r\nabcde", {}, 0,
     lines({"abxyz", "abcde", "ab"}), {}, {}, {}},
    {"empty_input_file", {"1", "10"}, "", {}, 0, "", {},
     {"Input not redirected or file is empty.\n"}, {"Sorting"}},
    {"output_file_created_before_empty_input_is_seen", {"1", "10", "-iin.txt", "-oout.txt"}, "",
     "", 0, "", "", {"Input not redirected or file is empty.\n"}, {}},
    {"missing_input_file", {"1", "10", "A", "-imissing.txt"}, kBAC, {}, 4, "", {},
     {"Unable to open: missing.txt: No such file or directory\n"}, {"Sorting"}},
    {"output_in_missing_directory", {"1", "10", "A", "-onowhere/out.txt"}, kBAC, {}, 4, "", {},
     {"Unable to create: nowhere/out.txt: No such file or directory\n"}, {"Sorting"}},
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, OutputStatusAndMessages) {
    const CommandCase& c = GetParam();
    // A new directory for each row means that an out.txt found after the run was made by that run.
    TempDir dir;
    if (c.in_txt) test_support::write_file(dir.file("in.txt"), *c.in_txt);
    // An empty input string selects no input at all, so a row cannot ask for a redirected file of
    // zero bytes through this field.
    Input input = c.input.empty() ? Input::none : Input::file;
    test_support::ProgramResult r = run_ordf32(c.arguments, input, c.input, dir.path());
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    if (c.out_txt) {
        // Stops the row here if the file is missing, so that the content check below has a file to
        // read.
        ASSERT_TRUE(test_support::file_exists(dir.file("out.txt")));
        EXPECT_EQ(test_support::read_file(dir.file("out.txt")), *c.out_txt);
    } else {
        // Also covers refused runs: in the row with "-oout.txt" in the length place, the argument
        // must not have created the file.
        EXPECT_FALSE(test_support::file_exists(dir.file("out.txt")));
    }
    for (const std::string& text : c.err_has) EXPECT_NE(r.err.find(text), std::string::npos) << text;
    for (const std::string& text : c.err_lacks) EXPECT_EQ(r.err.find(text), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             // The name becomes part of the test's name, so GoogleTest needs it to
                             // be unique in the table and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

// The order of the entries matters, and so do their differing line ends: some end in LF CR, others
// in CR LF or a lone LF.
const std::vector<std::string> kUsageLines = {
    "\n\nUsage is: ORDF s1 l1 o1 [... s16 l16 o16] [-iinfile ] [-ooutfile]\n\r",
    "s1 -- field start (from 1), l1 -- field length, o1 -- A(scending),D(escending)\n\r",
    "If -i not specified, input from standard input, redirection supported.\r\n",
    "If -o not specified, output to standard output, redirection supported.\r\n",
    "\nORDF requires System Memory of 128KB or more!  Sorts any file that fits \n",
    "in memory and contains charcter fields only.\n",
    "Lines with equal keys are not kept in their input order.\n",
    "Lines end with LF when the input's first line ends with a bare LF, else with\n",
    "CR LF; no end-of-file byte (0x1A) is written.\n",
};

// Fewer than two arguments: the usage text, status 0, nothing read.
TEST(Usage, FewerThanTwoArgumentsPrintUsage) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"1"},
          std::vector<std::string>{"-iin.txt"}}) {
        TempDir dir;
        // Sorted input would show up on standard output, so real lines are supplied to prove that
        // they are left unused.
        test_support::ProgramResult r = run_ordf32(arguments, Input::file, kBAC, dir.path());
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "");
        // Search position just past the previous match; starting each search there makes the lines
        // appear in the listed order.
        size_t at = 0;
        for (const std::string& line : kUsageLines) {
            size_t found = r.err.find(line, at);
            // Must stop the test on a miss: adding the line's size to npos would wrap round to a
            // small position and make the later searches meaningless.
            ASSERT_NE(found, std::string::npos) << line;
            at = found + line.size();
        }
        // After the loop, at is the end of the last usage line, so equality means that no message
        // follows it.
        EXPECT_EQ(at, r.err.size()) << "the usage text ends the run";
        EXPECT_EQ(r.err.find("Sorting"), std::string::npos);
    }
}

}  // namespace

namespace {

// An output that names the input file gets the sorted lines instead of emptying them unread.
TEST(InPlace, OutputNamingTheInputIsWrittenAfterReading) {
    struct Run {
        std::vector<std::string> arguments;
        Input input;
        const char* file;  // the file read and written
    };
    // The second run spells the output IN.TXT but expects the result in in.txt, so the name must
    // be matched without regard to case. The third never names its input: standard input is
    // redirected from stdin.dat, and the output option points at that same file.
    for (const Run& run : {Run{{"1", "10", "A", "-iin.txt", "-oin.txt"}, Input::none, "in.txt"},
                           Run{{"1", "10", "A", "-iin.txt", "-oIN.TXT"}, Input::none, "in.txt"},
                           Run{{"1", "10", "A", "-ostdin.dat"}, Input::file, "stdin.dat"}}) {
        TempDir dir;
        if (run.input == Input::none) test_support::write_file(dir.file("in.txt"), kBAC);
        test_support::ProgramResult r = run_ordf32(run.arguments, run.input, kBAC, dir.path());
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, "");
        // The last argument is the output option, which tells the three runs apart in a failure
        // message.
        EXPECT_EQ(test_support::read_file(dir.file(run.file)), kABC) << run.arguments.back();
    }
}

// With 10 bytes of memory and none resident, 10 are available. The 9 bytes of input exceed half of
// that, which brings up the question whether to continue; with no terminal to answer it, the run
// is refused. The input is also the output here, so it must not have been emptied by then.
TEST(InPlace, RefusedWarningLeavesTheInputAlone) {
    TempDir dir;
    test_support::write_file(dir.file("in.txt"), kBAC);
    test_support::ProgramResult r =
        run_ordf32({"1", "10", "A", "-iin.txt", "-oin.txt"}, Input::none, "", dir.path(),
                   {"ORDAX_TOTPHYSMEM=10", "ORDAX_TOTRESMEM=0"});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(test_support::read_file(dir.file("in.txt")), kBAC);
}

}  // namespace
