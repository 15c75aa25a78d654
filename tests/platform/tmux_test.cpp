// A check on a real terminal emulator (tmux): what the console draws matches the screen model,
// code page 437 frames included, and a key typed into the terminal reaches read_key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/support/tmux_terminal.h"

namespace {

using test_support::TempDir;
using test_support::TmuxTerminal;

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

TEST(Tmux, TerminalShowsTheModel) {
    if (!test_support::tmux_available()) GTEST_SKIP() << "tmux missing (Debian package tmux)";
    TempDir dir;
    const std::string rows_file = dir.file("model.txt");
    TmuxTerminal terminal(dir.path(),
                          test_support::shell_quoted(test_support::binary_path("platform_probe")) +
                              " screen " + test_support::shell_quoted(rows_file));
    ASSERT_TRUE(terminal.started()) << terminal.started_error();
    // The probe writes the model's rows (all of them, trailing blanks dropped) once it has
    // drawn; wait for them and for the terminal to show the same.
    std::string model;
    const bool same = terminal.wait_until([&](const std::vector<std::string>& rows) {
        model = test_support::read_file(rows_file);
        return !model.empty() && joined(rows) == model;
    });
    ASSERT_FALSE(model.empty()) << "the probe did not draw";
    const std::string shown = terminal.shown_text();
    EXPECT_TRUE(same) << "model:\n" << model << "shown:\n" << shown;
    EXPECT_NE(shown.find("\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2557"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("\u2551 \u2592\u2593\u2588\u00e9 \u2551"), std::string::npos) << shown;
    // The probe ends with status 0 once it has read the key.
    terminal.type("q");
    EXPECT_EQ(terminal.wait_for_exit(), 0) << terminal.shown_text();
}

}  // namespace
