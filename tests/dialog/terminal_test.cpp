// ORDAXOS2 in a real terminal (tmux, 80 x 25): answers typed at the prompts, the screen read
// back. The format question clears the screen and asks at row 16; so do the key questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_terminal.h"

namespace {

using test_support::TmuxTerminal;

// ORDAXOS2 with the given arguments, as a shell command line.
std::string ordax(const std::string& arguments) {
    return test_support::shell_quoted(test_support::binary_path("ORDAXOS2")) + " " + arguments;
}

// A line typed at the terminal, Enter included.
void type_line(TmuxTerminal& terminal, const std::string& line) { terminal.type(line + "\r"); }

void expect_blank_but(const std::vector<std::string>& rows, int from, int to) {
    for (int row = 0; row < 25; ++row) {
        if (row >= from && row <= to) continue;
        EXPECT_EQ(rows[row].find_first_not_of(' '), std::string::npos)
            << "row " << row << ": " << rows[row];
    }
}

TEST(Terminal, TheFormatAndKeyQuestionsAreAskedAtRowSixteenOfAClearedScreen) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    test_support::TempDir dir;
    test_support::write_file(dir.file("in.txt"), "b 2\r\na 1\r\nc 3\r\n");
    TmuxTerminal terminal(dir.path(), ordax("-Q"));
    ASSERT_TRUE(terminal.started()) << terminal.started_error();
    ASSERT_TRUE(terminal.wait_for("X to QUIT:")) << terminal.shown_text();
    type_line(terminal, "s c d");
    ASSERT_TRUE(terminal.wait_for("ENTER NAME OF INPUT FILE")) << terminal.shown_text();
    type_line(terminal, "in.txt");
    ASSERT_TRUE(terminal.wait_for("ENTER NAME OF OUTPUT FILE")) << terminal.shown_text();
    type_line(terminal, "out.txt");
    ASSERT_TRUE(terminal.wait_for("ENTER FORMAT OF INPUT FILE")) << terminal.shown_text();
    std::vector<std::string> rows = terminal.shown();
    EXPECT_EQ(rows[16].rfind("ENTER FORMAT OF INPUT FILE (F[ixed], V[ariable], D[elimited], ^C "
                             "to QUIT:", 0),
              0u);
    expect_blank_but(rows, 16, 16);

    type_line(terminal, "v");
    ASSERT_TRUE(terminal.wait_for("Enter starting position")) << terminal.shown_text();
    rows = terminal.shown();
    EXPECT_EQ(rows[16], "Field     1");
    EXPECT_EQ(rows[17].rfind("        Enter starting position (1-4096) or 0 when done:", 0), 0u);
    expect_blank_but(rows, 16, 17);

    type_line(terminal, "1 1 c a");
    ASSERT_TRUE(terminal.wait_for("Field     2")) << terminal.shown_text();
    rows = terminal.shown();
    EXPECT_EQ(rows[16], "Field     2");
    expect_blank_but(rows, 16, 17);

    type_line(terminal, "0");
    EXPECT_EQ(terminal.wait_for_exit(), 0) << terminal.shown_text();
    EXPECT_EQ(test_support::read_file(dir.file("OUT.TXT")), "a 1\r\nb 2\r\nc 3\r\n");
}

// A sort input name typed at the terminal that names no file: the error is shown and the
// question asked again, the rest of that line dropped (so the output question is shown too).
TEST(Terminal, AMistypedInputNameTypedAtTheTerminalIsAskedForAgain) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    test_support::TempDir dir;
    test_support::write_file(dir.file("in.txt"), "b 2\r\na 1\r\nc 3\r\n");
    TmuxTerminal terminal(dir.path(), ordax("-Q s c"));
    ASSERT_TRUE(terminal.started()) << terminal.started_error();
    ASSERT_TRUE(terminal.wait_for("level 2 merge files")) << terminal.shown_text();
    type_line(terminal, "c peple.csv out.txt v");
    ASSERT_TRUE(terminal.wait_for("C:PEPLE.CSV: No such file or directory"))
        << terminal.shown_text();
    std::vector<std::string> rows = terminal.shown();
    int error_row = 0;
    while (error_row < 24 && rows[error_row] != "C:PEPLE.CSV: No such file or directory")
        ++error_row;
    ASSERT_LT(error_row, 23);
    EXPECT_EQ(rows[error_row + 1], "ENTER NAME OF INPUT FILE  ,");
    EXPECT_EQ(rows[error_row + 2].rfind(":X--User Exit, ?--File Selector, ^C--QUIT:", 0), 0u);
    for (const std::string& row : rows) EXPECT_EQ(row.find("Please press RETURN"), std::string::npos);

    type_line(terminal, "in.txt");
    ASSERT_TRUE(terminal.wait_for("ENTER NAME OF OUTPUT FILE")) << terminal.shown_text();
    type_line(terminal, "out.txt");
    ASSERT_TRUE(terminal.wait_for("ENTER FORMAT OF INPUT FILE")) << terminal.shown_text();
    type_line(terminal, "v");
    ASSERT_TRUE(terminal.wait_for("Enter starting position")) << terminal.shown_text();
    type_line(terminal, "1 1 c a 0");
    EXPECT_EQ(terminal.wait_for_exit(), 0) << terminal.shown_text();
    EXPECT_EQ(test_support::read_file(dir.file("OUT.TXT")), "a 1\r\nb 2\r\nc 3\r\n");
}

// The same name given ahead of the question, by a script, still ends the run with status 8
// after "Please press RETURN", even with a terminal there.
TEST(Terminal, AMistypedInputNameFromRepliesEndsTheRunWithStatusEight) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"arguments", ordax("-Q s c c peple.csv out.txt v 1 1 c a 0")},
        {"a reply file", ordax("-Q @replies")},
        {"a pipe", "cat replies | " + ordax("-Q")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempDir dir;
        test_support::write_file(dir.file("replies"), "s c c peple.csv out.txt v 1 1 c a 0\n");
        TmuxTerminal terminal(dir.path(), c.command);
        ASSERT_TRUE(terminal.started()) << terminal.started_error();
        ASSERT_TRUE(terminal.wait_for("Please press RETURN")) << terminal.shown_text();
        type_line(terminal, "");
        EXPECT_EQ(terminal.wait_for_exit(), 8) << terminal.shown_text();
        int asked = 0;
        for (const std::string& row : terminal.shown())
            asked += row.rfind("ENTER NAME OF INPUT FILE", 0) == 0;
        EXPECT_EQ(asked, 0) << terminal.shown_text();
        EXPECT_FALSE(test_support::file_exists(dir.file("OUT.TXT")));
    }
}

}  // namespace
