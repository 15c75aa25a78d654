// A check on a real terminal emulator (tmux): what the console draws matches the screen model,
// code page 437 frames included, and a key typed into the terminal reaches read_key.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace {

using test_support::ProgramResult;
using test_support::TempDir;

// Runs tmux on its own server socket in dir, with a UTF-8 locale.
ProgramResult tmux(const TempDir& dir, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"/usr/bin/env", "LC_ALL=C.UTF-8", "tmux", "-u", "-S", dir.file("socket"), "-f", dir.file("tmux.conf")});
    return test_support::run_program(arguments, "", dir.path(), {}, 30);
}

std::string without_trailing_blanks(const std::string& text) {
    std::string out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
        start = end + 1;
    }
    return out;
}

TEST(Tmux, TerminalShowsTheModel) {
    if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    test_support::write_file(dir.file("tmux.conf"), "set -g status off\n");
    std::string rows = dir.file("model.txt");
    ProgramResult started = tmux(dir, {"new-session", "-d", "-x", "80", "-y", "25", "--",
                                       test_support::binary_path("platform_probe"), "screen", rows});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    // The probe writes the model's rows once it has drawn; wait for them and the drawing.
    std::string model;
    std::string shown;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        model = test_support::read_file(rows);
        if (!model.empty()) {
            shown = without_trailing_blanks(tmux(dir, {"capture-pane", "-p"}).out);
            if (shown == model) break;
        }
        usleep(10000);
    }
    ASSERT_FALSE(model.empty()) << "the probe did not draw";
    EXPECT_EQ(shown, model);
    EXPECT_NE(shown.find("\u2554\u2550\u2550\u2550\u2550\u2550\u2550\u2557"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\u2551 \u2592\u2593\u2588\u00e9 \u2551"), std::string::npos) << shown;
    ProgramResult typed = tmux(dir, {"send-keys", "q"});
    EXPECT_EQ(typed.exit_code, 0) << typed.err;
    // The session ends when the probe has read the key and exited with status 0.
    bool ended = false;
    for (int attempt = 0; attempt < 2000 && !ended; ++attempt) {
        ended = tmux(dir, {"has-session"}).exit_code != 0;
        if (!ended) usleep(10000);
    }
    EXPECT_TRUE(ended);
    tmux(dir, {"kill-server"});
}

}  // namespace
