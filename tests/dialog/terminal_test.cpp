// ORDAXOS2 in a real terminal (tmux, 80 x 25): answers typed at the prompts, the screen read
// back. The format question clears the screen and asks at row 16; so do the key questions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string find_tmux() {
    for (const char* path : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"})
        if (fs::exists(path)) return path;
    return "";
}

// One tmux server of our own (its own socket), with one 80 x 25 window.
class Terminal : public ::testing::Test {
protected:
    void SetUp() override {
        tmux = find_tmux();
        if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
        socket = next_socket();
    }
    void TearDown() override {
        if (!tmux.empty()) command({"kill-server"});
    }
    // A socket name of its own for every server: one just killed may still be going down.
    static std::string next_socket() {
        static int serial = 0;
        return "ordax-dialog-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    }
    // Ends the server and has the next start use a fresh one.
    void restart_server() {
        command({"kill-server"});
        socket = next_socket();
    }
    test_support::ProgramResult command(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {tmux, "-L", socket};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return test_support::run_program(argv, "", dir.path());
    }
    void start(const std::string& shell_command) {
        auto started = command({"new-session", "-d", "-x", "80", "-y", "25", shell_command});
        ASSERT_EQ(started.exit_code, 0) << started.err;
        command({"set-option", "-g", "status", "off"});
    }
    std::vector<std::string> screen() {
        std::vector<std::string> rows;
        std::istringstream text(command({"capture-pane", "-p"}).out);
        for (std::string row; std::getline(text, row);) rows.push_back(row);
        rows.resize(25);
        return rows;
    }
    // Waits (at most a generous while) until the screen holds text; returns the screen.
    std::vector<std::string> wait_for(const std::string& text) {
        std::vector<std::string> rows;
        for (int attempt = 0; attempt < 200; ++attempt) {
            rows = screen();
            for (const std::string& row : rows)
                if (row.find(text) != std::string::npos) return rows;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never shown: " << text;
        return rows;
    }
    void type(const std::string& line) { command({"send-keys", "-t", "0", "-l", line + "\r"}); }

    std::string tmux;
    std::string socket;
    test_support::TempDir dir;
};

void expect_blank_but(const std::vector<std::string>& rows, int from, int to) {
    for (int row = 0; row < 25; ++row) {
        if (row >= from && row <= to) continue;
        EXPECT_EQ(rows[row].find_first_not_of(' '), std::string::npos)
            << "row " << row << ": " << rows[row];
    }
}

TEST_F(Terminal, TheFormatAndKeyQuestionsAreAskedAtRowSixteenOfAClearedScreen) {
    test_support::write_file(dir.file("in.txt"), "b 2\r\na 1\r\nc 3\r\n");
    start("cd '" + dir.path() + "' && '" + test_support::binary_path("ORDAXOS2") +
          "' -Q; echo \"ended with $?\"; sleep 60");
    wait_for("X to QUIT:");
    type("s c d");
    wait_for("ENTER NAME OF INPUT FILE");
    type("in.txt");
    wait_for("ENTER NAME OF OUTPUT FILE");
    type("out.txt");
    std::vector<std::string> rows = wait_for("ENTER FORMAT OF INPUT FILE");
    EXPECT_EQ(rows[16].rfind("ENTER FORMAT OF INPUT FILE (F[ixed], V[ariable], D[elimited], ^C "
                             "to QUIT:", 0),
              0u);
    expect_blank_but(rows, 16, 16);

    type("v");
    rows = wait_for("Enter starting position");
    EXPECT_EQ(rows[16], "Field     1");
    EXPECT_EQ(rows[17].rfind("        Enter starting position (1-4096) or 0 when done:", 0), 0u);
    expect_blank_but(rows, 16, 17);

    type("1 1 c a");
    rows = wait_for("Field     2");
    EXPECT_EQ(rows[16], "Field     2");
    expect_blank_but(rows, 16, 17);

    type("0");
    rows = wait_for("ended with");
    bool ended_well = false;
    for (const std::string& row : rows) ended_well |= row == "ended with 0";
    EXPECT_TRUE(ended_well);
    EXPECT_EQ(test_support::read_file(dir.file("OUT.TXT")), "a 1\r\nb 2\r\nc 3\r\n\x1A");
}

// A sort input name typed at the terminal that names no file: the error is shown and the
// question asked again, the rest of that line dropped (so the output question is shown too).
TEST_F(Terminal, AMistypedInputNameTypedAtTheTerminalIsAskedForAgain) {
    test_support::write_file(dir.file("in.txt"), "b 2\r\na 1\r\nc 3\r\n");
    start("cd '" + dir.path() + "' && '" + test_support::binary_path("ORDAXOS2") +
          "' -Q s c; echo \"ended with $?\"; sleep 60");
    wait_for("level 2 merge files");
    type("c peple.csv out.txt v");
    std::vector<std::string> rows = wait_for("C:PEPLE.CSV: No such file or directory");
    int error_row = 0;
    while (error_row < 24 && rows[error_row] != "C:PEPLE.CSV: No such file or directory")
        ++error_row;
    ASSERT_LT(error_row, 23);
    EXPECT_EQ(rows[error_row + 1], "ENTER NAME OF INPUT FILE  ,");
    EXPECT_EQ(rows[error_row + 2].rfind(":X--User Exit, ?--File Selector, ^C--QUIT:", 0), 0u);
    for (const std::string& row : rows) EXPECT_EQ(row.find("Please press RETURN"), std::string::npos);

    type("in.txt");
    wait_for("ENTER NAME OF OUTPUT FILE");
    type("out.txt");
    wait_for("ENTER FORMAT OF INPUT FILE");
    type("v");
    wait_for("Enter starting position");
    type("1 1 c a 0");
    rows = wait_for("ended with");
    bool ended_well = false;
    for (const std::string& row : rows) ended_well |= row == "ended with 0";
    EXPECT_TRUE(ended_well);
    EXPECT_EQ(test_support::read_file(dir.file("OUT.TXT")), "a 1\r\nb 2\r\nc 3\r\n\x1A");
}

// The same name given ahead of the question, by a script, still ends the run with status 8
// after "Please press RETURN", even with a terminal there.
TEST_F(Terminal, AMistypedInputNameFromRepliesEndsTheRunWithStatusEight) {
    test_support::write_file(dir.file("replies"), "s c c peple.csv out.txt v 1 1 c a 0\n");
    const std::string program = "'" + test_support::binary_path("ORDAXOS2") + "' -Q";
    const struct {
        const char* what;
        std::string command;
    } cases[] = {
        {"arguments", program + " s c c peple.csv out.txt v 1 1 c a 0"},
        {"a reply file", program + " @replies"},
        {"a pipe", "cat replies | " + program},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start("cd '" + dir.path() + "' && " + c.command + "; echo \"ended with $?\"; sleep 60");
        wait_for("Please press RETURN");
        type("");
        std::vector<std::string> rows = wait_for("ended with");
        bool ended = false;
        for (const std::string& row : rows) ended |= row == "ended with 8";
        EXPECT_TRUE(ended);
        int asked = 0;
        for (const std::string& row : rows) asked += row.rfind("ENTER NAME OF INPUT FILE", 0) == 0;
        EXPECT_EQ(asked, 0);
        EXPECT_FALSE(test_support::file_exists(dir.file("OUT.TXT")));
        restart_server();
    }
}

}  // namespace
