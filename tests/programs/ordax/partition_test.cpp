// ordax --partition: each record lands in the piece of its part (how many splitters go
// strictly ahead of it in the job's order), in input order and ended by the end byte (fixed
// records have none); only the range asked for is read; what the mode cannot take is refused
// with exit 2.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using test_support::ProgramResult;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// One job and its expected result. The pieces stand in part order, and their number is checked
// too: N splitters make N + 1 parts, so a part that gets no record still needs its empty string
// here.
struct PartitionCase {
    const char* name;
    std::vector<std::string> options;
    std::string input;
    std::string splitters;
    std::vector<std::string> pieces;
    std::vector<std::string> range;  // extra words, such as --input-range=...
};

// googletest finds this overload by argument-dependent lookup and uses it to print the parameter.
// Without it a failure would show the raw bytes of the struct.
void PrintTo(const PartitionCase& row, std::ostream* out) { *out << row.name; }

class Partition : public ::testing::TestWithParam<PartitionCase> {};

// Runs the program once per case inside a fresh directory, then compares every piece byte for
// byte. The directory is the working directory of the run, so the relative names for splitters,
// input and the piece prefix all resolve there.
TEST_P(Partition, PutsEachRecordInThePieceOfItsPart) {
    const PartitionCase& c = GetParam();
    TempDir dir;
    write_file(dir.file("input"), c.input);
    write_file(dir.file("splitters"), c.splitters);
    std::vector<std::string> argv = {test_support::binary_path("ordax")};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    argv.insert(argv.end(), c.range.begin(), c.range.end());
    argv.insert(argv.end(), {"--partition=splitters", "--pieces=piece-", "input"});
    ProgramResult run = test_support::run_program(argv, "", dir.path());
    // ASSERT ends the case here, because after a failed run the pieces may be absent and reading
    // them would only bury the program's own message.
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    for (size_t p = 0; p < c.pieces.size(); ++p) {
        SCOPED_TRACE(p);
        char name[32];
        std::snprintf(name, sizeof name, "piece-%05zu", p);
        EXPECT_EQ(read_file(dir.file(name)), c.pieces[p]);
    }
    // The number after the last expected piece must not exist: with three pieces, numbered 00000
    // to 00002, that is piece-00003. This catches a run that writes more parts than the case
    // lists.
    char past[32];
    std::snprintf(past, sizeof past, "piece-%05zu", c.pieces.size());
    EXPECT_FALSE(test_support::file_exists(dir.file(past)));
}

const std::string kLong(5 << 20, 'q');  // longer than the mode's read buffer

// In WholeLines the splitters are b and d: a and b have none strictly ahead and go to piece 0, c
// and d have one, e has two and gains the newline it lacked. With -k2,2n, "y 2" ties with the
// splitter "x 2" on the key, yet the last resort puts it behind, so it lands in piece 1; -s
// removes that step. The range 3,6 skips the three bytes of "zz\n" and takes the next six. Strings
// holding NUL bytes are given their length, as a plain literal would be cut at the first NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Partition,
    ::testing::Values(
        PartitionCase{"WholeLines", {}, "c\nb\na\nd\nb\ne", "b\nd\n",
                      {"b\na\nb\n", "c\nd\n", "e\n"}, {}},
        PartitionCase{"NoSplittersOnePiece", {}, "z\ny\n", "", {"z\ny\n"}, {}},
        PartitionCase{"EqualKeysShareAPart", {"-s", "-k2,2n"}, "x 2\na 1\ny 2\nb 3\nz 2\n",
                      "q 2\n", {"x 2\na 1\ny 2\nz 2\n", "b 3\n"}, {}},
        PartitionCase{"LastResortDecidesEqualKeys", {"-k2,2n"}, "x 2\na 2\ny 2\n", "x 2\n",
                      {"x 2\na 2\n", "y 2\n"}, {}},
        PartitionCase{"Reverse", {"-r"}, "a\nc\nb\n", "b\n", {"c\nb\n", "a\n"}, {}},
        PartitionCase{"ZeroTerminated", {"-z"}, std::string("b\n1\0a\0c", 7),
                      std::string("b\n1\0", 4),
                      {std::string("b\n1\0a\0", 6), std::string("c\0", 2)}, {}},
        PartitionCase{"OnlyTheRange", {}, "zz\nb\na\nc\nzz\n", "b\n", {"b\na\n", "c\n"},
                      {"--input-range=3,6"}},
        PartitionCase{"EmptyRange", {}, "a\n", "b\n", {"", ""}, {"--input-range=2,0"}},
        PartitionCase{"LongRecords", {}, kLong + "\na\n" + kLong, "b\n",
                      {"a\n", kLong + "\n" + kLong + "\n"}, {}},
        // Fixed records: no end byte in the input, the splitters or the pieces.
        PartitionCase{"FixedRecordsByTypedKey", {"--record-size=4", "--key-at=1,2,i16"},
                      std::string("\3\0ab\1\0cd\5\0ef\2\0gh", 16), std::string("\3\0zz", 4),
                      {std::string("\3\0ab\1\0cd\2\0gh", 12), std::string("\5\0ef", 4)}, {}},
        PartitionCase{"FixedRecordsOfTheRange", {"--record-size=4", "--key-at=1,2,i16"},
                      std::string("\3\0ab\1\0cd\5\0ef\2\0gh", 16), std::string("\3\0zz", 4),
                      {std::string("\1\0cd", 4), std::string("\5\0ef", 4)},
                      {"--input-range=4,8"}},
        // The CR of a CR LF line is no part of a key, in the records and in the splitters:
        // with it "a\t" would go ahead of "a" (CR is above TAB).
        PartitionCase{"CrlfLinesComparedWithoutTheirCr", {"--crlf", "--key-at=1,2,bytes"},
                      "a\t\r\na\r\n", "a\r\n", {"a\r\n", "a\t\r\n"}, {}},
        PartitionCase{"CsvRecordsOfOneLine", {"--csv", "-k2,2n"},
                      "\"x,y\",3\n'a,1\nb,2\n", "q,2\n", {"'a,1\nb,2\n", "\"x,y\",3\n"}, {}}),
    [](const ::testing::TestParamInfo<PartitionCase>& info) { return info.param.name; });

// Each case runs in its own directory with the same five small files, so nothing left by one
// refusal can affect the next.
TEST(PartitionRefusals, EndWithStatusTwoAndTheReason) {
    struct Refusal {
        std::vector<std::string> words;
        std::string message;
    };
    // The offsets and counts in the messages follow from the files written below. The input
    // "a\nb\n" has 4 bytes, so the range 1,9 runs past its end, and records of 3 leave one byte at
    // offset 3. The quoted record starts after "a,1\n", at offset 4. The last two cases differ in
    // their splitters: the empty file lets the run get as far as the input, while "a\n" is itself
    // refused for its 2 bytes.
    const Refusal refusals[] = {
        {{"--partition=bad", "--pieces=p-", "input"},
         "ordax: bad:2: the splitters are not in the job's order\n"},
        {{"--partition=good", "input"}, "ordax: --partition needs --pieces\n"},
        {{"--pieces=p-", "input"}, "ordax: --pieces needs --partition\n"},
        {{"--partition=good", "--pieces=p-", "-o", "out", "input"},
         "ordax: --partition writes pieces, not an output: no -o\n"},
        {{"--partition=good", "--pieces=p-", "input", "input"},
         "ordax: --partition takes one input file\n"},
        {{"--partition=good", "--pieces=p-", "-m", "input"},
         "ordax: --partition cannot be combined with -m, -c, -C or --debug\n"},
        {{"--partition=good", "--pieces=p-", "--input-range=1,9", "input"},
         "ordax: input: the range 1,9 is not within the file\n"},
        {{"--partition=good", "--pieces=p-", "--input-range=1", "input"},
         "ordax: invalid --input-range argument '1': START,LENGTH in bytes\n"},
        {{"--partition=good", "--pieces=p-", "--header", "input"},
         "ordax: --partition cannot be combined with --header, --resume-dir or --stats\n"},
        {{"--csv", "--partition=good", "--pieces=p-", "quoted"},
         "ordax: quoted: a quoted CSV field holds a line end (the record at byte offset 4): "
         "--partition cuts CSV at line ends\n"},
        {{"--record-size=3", "--partition=none", "--pieces=p-", "input"},
         "ordax: input: the last record, at byte offset 3, holds 1 bytes of 3\n"},
        {{"--record-size=3", "--partition=good", "--pieces=p-", "input"},
         "ordax: good: holds 2 bytes, no whole number of records of 3\n"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.words.back() + " " + refusal.message);
        TempDir dir;
        write_file(dir.file("input"), "a\nb\n");
        write_file(dir.file("bad"), "b\na\n");
        write_file(dir.file("good"), "a\n");
        write_file(dir.file("none"), "");
        write_file(dir.file("quoted"), "a,1\n\"x\ny\",2\n");
        std::vector<std::string> argv = {test_support::binary_path("ordax")};
        argv.insert(argv.end(), refusal.words.begin(), refusal.words.end());
        ProgramResult run = test_support::run_program(argv, "", dir.path());
        EXPECT_EQ(run.exit_code, 2);
        // Only the first line of standard error is compared, so further lines may follow it. If
        // there is no newline at all, npos + 1 wraps to 0, the substring is empty and the check
        // fails.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1), refusal.message);
        // Checked for every refusal, though only the -o case names this file: its refusal has to
        // come before the output is created.
        EXPECT_FALSE(test_support::file_exists(dir.file("out")));
    }
}

}  // namespace
