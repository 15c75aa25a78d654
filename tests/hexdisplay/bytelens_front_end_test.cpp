// The bytelens front end: pieces that never split a record or a line, its command line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "hexdisplay/bytelens.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::string_literals;
using test_support::run_program;

constexpr size_t piece = 32767;  // the most the library takes in one call

// The library's display of bytes (at most one piece), called with a NUL after them.
std::string library_display(const std::string& bytes, int recsize) {
    std::string in = bytes + '\0';
    std::vector<char> out(static_cast<size_t>(BYTELENS_OUT_SIZE_MAX(bytes.size())));
    int count = BYTELENS(in.data(), static_cast<int16_t>(bytes.size()),
                         static_cast<int16_t>(recsize), out.data());
    return std::string(out.data(), static_cast<size_t>(count));
}

// Lines of 1 to 200 bytes from a fixed linear congruential sequence, each ended by LF.
std::vector<std::string> sample_lines(size_t total_bytes) {
    std::vector<std::string> lines;
    uint32_t state = 12345;
    size_t bytes = 0;
    while (bytes < total_bytes) {
        state = state * 1103515245u + 12345u;
        size_t length = (state >> 16) % 200;
        std::string line;
        for (size_t k = 0; k < length; ++k) line += static_cast<char>(' ' + (state + k * 7) % 95);
        line += '\n';
        bytes += line.size();
        lines.push_back(line);
    }
    return lines;
}

test_support::ProgramResult run_bytelens(const std::vector<std::string>& arguments,
                                         const std::string& input, const std::string& cwd) {
    std::vector<std::string> argv{test_support::binary_path("bytelens")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, input, cwd);
}

class FrontEnd : public testing::Test {
protected:
    test_support::TempDir dir;
    std::string file = dir.file("input.dat");
};

TEST_F(FrontEnd, SmallFileIsOneLibraryCall) {
    std::string content = "one\ttwo\r\nthree\n\xC3\xA9 last"s;
    test_support::write_file(file, content);
    auto result = run_bytelens({file}, "", dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, library_display(content, 0));
    EXPECT_EQ(result.err, "");
}

TEST_F(FrontEnd, LinesOfAFileLargerThanAPieceAreNeverSplit) {
    std::vector<std::string> lines = sample_lines(3 * piece);
    lines.push_back("no line end at the end");
    std::string content, expected;
    for (const std::string& line : lines) {
        content += line;
        expected += library_display(line, 0);
    }
    ASSERT_GT(content.size(), 2 * piece);
    test_support::write_file(file, content);
    auto from_file = run_bytelens({file}, "", dir.path());
    ASSERT_EQ(from_file.exit_code, 0) << from_file.err;
    EXPECT_TRUE(from_file.out == expected);
    auto from_stdin = run_bytelens({}, content, dir.path());
    ASSERT_EQ(from_stdin.exit_code, 0) << from_stdin.err;
    EXPECT_TRUE(from_stdin.out == expected);
}

TEST_F(FrontEnd, LineLongerThanAPieceIsShownInParts) {
    std::string long_line = std::string(2 * piece + 100, 'x') + "\n";
    std::string content = "short\n" + long_line + "after\n";
    test_support::write_file(file, content);
    auto result = run_bytelens({file}, "", dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::string expected = library_display("short\n", 0) +
                           library_display(long_line.substr(0, piece), 0) +
                           library_display(long_line.substr(piece, piece), 0) +
                           library_display(long_line.substr(2 * piece), 0) +
                           library_display("after\n", 0);
    EXPECT_TRUE(result.out == expected);
    // Each part starts with its own ruler.
    std::string part_ruler = library_display(long_line.substr(0, piece), 0);
    part_ruler = part_ruler.substr(0, part_ruler.find('\r'));
    EXPECT_EQ(part_ruler.size(), piece + 1);
    EXPECT_EQ(part_ruler.substr(0, 10), "....+....|");
}

TEST_F(FrontEnd, LineWithNulIsShownOnItsOwn) {
    std::vector<std::string> lines = sample_lines(piece / 2);
    std::string nul_line = "ab\0cd\n"s;
    std::vector<std::string> after = sample_lines(piece);
    std::string content, expected;
    for (const std::string& line : lines) content += line, expected += library_display(line, 0);
    content += nul_line;
    expected += library_display(nul_line, 0);
    for (const std::string& line : after) content += line, expected += library_display(line, 0);
    test_support::write_file(file, content);
    auto result = run_bytelens({file}, "", dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out == expected);
}

struct FixedCase {
    const char* name;     // what the row shows
    int recsize;          // -r value
    size_t records;       // whole records in the file
    size_t partial;       // bytes of a trailing partial record
};

void PrintTo(const FixedCase& row, std::ostream* os) { *os << row.name; }

class FixedFrontEnd : public testing::TestWithParam<FixedCase> {};

TEST_P(FixedFrontEnd, WholeRecordsOfAFileLargerThanAPiece) {
    const FixedCase& row = GetParam();
    test_support::TempDir dir;
    std::string content, expected;
    for (size_t r = 0; r < row.records; ++r) {
        std::string record;
        for (int k = 0; k < row.recsize; ++k)
            record += static_cast<char>((r * 31 + static_cast<size_t>(k) * 17) % 256);
        content += record;
        expected += library_display(record, row.recsize);
    }
    content += std::string(row.partial, 'p');
    test_support::write_file(dir.file("records.dat"), content);
    auto result =
        run_bytelens({"-r", std::to_string(row.recsize), dir.file("records.dat")}, "", dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out == expected);
}

INSTANTIATE_TEST_SUITE_P(
    Bytelens, FixedFrontEnd,
    testing::Values(FixedCase{"RecordsNotDividingAPiece", 100, 1000, 37},
                    FixedCase{"RecordOfAWholePiece", 32767, 3, 0},
                    FixedCase{"PieceExactlyFilledAtEnd", 32767, 1, 1},
                    FixedCase{"OneByteRecords", 1, 70000, 0}),
    [](const testing::TestParamInfo<FixedCase>& info) { return info.param.name; });

struct CommandCase {
    const char* name;                     // what the row shows
    std::vector<std::string> arguments;   // after the program name
    int exit_code;                        // expected status
    const char* err_part;                 // text standard error must contain
};

void PrintTo(const CommandCase& row, std::ostream* os) { *os << row.name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, RejectsBadArgumentsWithUsage) {
    const CommandCase& row = GetParam();
    test_support::TempDir dir;
    test_support::write_file(dir.file("a.txt"), "a\n");
    auto result = run_bytelens(row.arguments, "", dir.path());
    EXPECT_EQ(result.exit_code, row.exit_code);
    EXPECT_NE(result.err.find(row.err_part), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Bytelens, CommandLine,
    testing::Values(
        CommandCase{"ZeroRecsize", {"-r", "0", "a.txt"}, 2, "Usage: bytelens"},
        CommandCase{"RecsizeTooBig", {"-r", "32768", "a.txt"}, 2, "Usage: bytelens"},
        CommandCase{"RecsizeNotANumber", {"-r", "12x", "a.txt"}, 2, "Usage: bytelens"},
        CommandCase{"RecsizeMissing", {"-r"}, 2, "Usage: bytelens"},
        CommandCase{"UnknownOption", {"-x", "a.txt"}, 2, "unknown option -x"},
        CommandCase{"TwoFiles", {"a.txt", "a.txt"}, 2, "Usage: bytelens"},
        CommandCase{"MissingFile", {"missing.txt"}, 1, "bytelens: cannot open missing.txt: "},
        CommandCase{"DirectoryAsFile", {"."}, 1, "bytelens: cannot read"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(FrontEndHelp, PrintsUsageOnStandardOutput) {
    test_support::TempDir dir;
    auto result = run_bytelens({"--help"}, "", dir.path());
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out.rfind("Usage: bytelens [-r RECSIZE] [FILE]\n", 0), 0u);
    EXPECT_EQ(result.err, "");
}

TEST(FrontEndOptions, AttachedRecsizeAndStandardInputDash) {
    test_support::TempDir dir;
    std::string content = "ABCDEFGH";
    auto result = run_bytelens({"-r4", "-"}, content, dir.path());
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, library_display(content, 4));
}

}  // namespace
