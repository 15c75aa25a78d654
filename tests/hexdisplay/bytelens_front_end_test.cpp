// The bytelens front end: pieces that never split a record or a line, its command line, and
// control bytes shown as glyphs on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "hexdisplay/bytelens.h"
#include "platform/cp437.h"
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

// What bytelens writes when its standard output (and error) is a pseudo-terminal, read from the
// other end. The terminal is raw, so the bytes arrive exactly as written.
std::string run_on_terminal(const std::vector<std::string>& arguments) {
    int master = -1;
    int terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return "";
    }
    termios mode;
    tcgetattr(terminal, &mode);
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);
    std::vector<std::string> argv_text{test_support::binary_path("bytelens")};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : argv_text) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(terminal, 1);
        dup2(terminal, 2);
        close(master);
        close(terminal);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(terminal);
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, static_cast<size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed the terminal
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    return out;
}

// The library's display as the terminal must get it: control bytes but the CR LF line ends,
// and bytes of 0x80 and above, as their glyphs.
std::string with_glyphs(const std::string& display) {
    std::string text;
    for (size_t i = 0; i < display.size(); ++i) {
        const auto byte = static_cast<uint8_t>(display[i]);
        if (display.compare(i, 2, "\r\n") == 0) {
            text += "\r\n";
            ++i;
        } else if (byte < 0x20 || byte >= 0x7F) {
            append_utf8(text, cp437_to_unicode(byte));
        } else {
            text += display[i];
        }
    }
    return text;
}

// A file holding an ESC sequence, BEL and DEL once turned the display red and rang the bell.
// On a terminal each such byte is a glyph (ESC the arrow, BEL the bullet, DEL the house, the
// 0x01 the library puts for TAB, LF and CR the smiling face, a fixed record's NULs blanks);
// through a pipe the bytes are the library's, unchanged.
TEST_F(FrontEnd, ControlBytesReachATerminalAsGlyphs) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> options;
        std::string shown;  // the display on the terminal
    };
    const Case cases[] = {
        {"a line", "\x1b[31m\x07\x7f\n", {},
         "....+...\r\n\u2190[31m\u2022\u2302\u263A\r\n15336070\r\nBB31D7FA\r\n"},
        {"a fixed record with a NUL", "A\x1b\0B"s, {"-r", "4"},
         "....\r\nA\u2190  \r\n4104\r\n1B02\r\n"},
        {"a tab and a CR", "\tx\r\n", {}, "....\r\n\u263Ax\u263A\u263A\r\n0700\r\n98DA\r\n"},
        // One glyph a byte, over its own two hex digits: UTF-8 "é" is C3 A9.
        {"a UTF-8 letter", "caf\xc3\xa9\n", {},
         "....+.\r\ncaf\u251C\u2310\u263A\r\n666CA0\r\n31639A\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(file, c.content);
        std::vector<std::string> arguments = c.options;
        arguments.push_back(file);
        EXPECT_EQ(run_on_terminal(arguments), c.shown);
        auto piped = run_bytelens(arguments, "", dir.path());
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        EXPECT_EQ(piped.out, library_display(c.content, c.options.empty() ? 0 : 4));
    }
}

// Every byte value, in records and in lines of a file larger than a piece: the terminal gets
// the library's display with each control byte as its glyph, and no other control byte than
// the line ends.
TEST_F(FrontEnd, EveryByteValueOnATerminal) {
    std::string records;
    for (int round = 0; round < 300; ++round)
        for (int byte = 0; byte < 256; ++byte) records += static_cast<char>((byte + round) % 256);
    ASSERT_GT(records.size(), 2 * piece);
    test_support::write_file(file, records);
    const auto fixed = run_bytelens({"-r", "256", file}, "", dir.path());
    ASSERT_EQ(fixed.exit_code, 0) << fixed.err;
    const std::string fixed_shown = run_on_terminal({"-r", "256", file});
    EXPECT_TRUE(fixed_shown == with_glyphs(fixed.out));
    const auto lines = run_bytelens({file}, "", dir.path());
    ASSERT_EQ(lines.exit_code, 0) << lines.err;
    const std::string lines_shown = run_on_terminal({file});
    EXPECT_TRUE(lines_shown == with_glyphs(lines.out));
    for (const std::string* shown : {&fixed_shown, &lines_shown}) {
        for (size_t i = 0; i < shown->size(); ++i) {
            const auto byte = static_cast<uint8_t>((*shown)[i]);
            if (byte == '\r' && shown->compare(i, 2, "\r\n") == 0) {
                ++i;
                continue;
            }
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7F) << "control byte at " << i;
        }
    }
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
