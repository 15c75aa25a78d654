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
        socket = "ordax-dialog-" + std::to_string(getpid());
    }
    void TearDown() override {
        if (!tmux.empty()) command({"kill-server"});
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

}  // namespace
