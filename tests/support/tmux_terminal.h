// A program run in a real terminal: a detached tmux session of 80 x 25 rows on a server of its
// own, typed into and read back as text. Every terminal test of the suite drives tmux through
// this one class, with the suite's one patience for waits.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace test_support {

// True when tmux is installed; a test without it skips itself (Debian package tmux).
bool tmux_available();

class TmuxTerminal {
public:
    static constexpr int kRows = 25;
    static constexpr int kColumns = 80;

    // Runs command (a shell command line) in directory. After the command the pane keeps its
    // last screen, and the command's exit status is kept for wait_for_exit.
    TmuxTerminal(const std::string& directory, const std::string& command);
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // False when the server or the session could not be started; started_error() says why.
    bool started() const { return started_; }
    const std::string& started_error() const { return started_error_; }

    // tmux key names (Down, NPage, Enter, Escape, ...); text typed as it is.
    void send(const std::vector<std::string>& keys);
    void type(const std::string& text);

    // The screen now: kRows rows, trailing blanks dropped.
    std::vector<std::string> screen();
    std::string screen_text();

    // Waits until the screen shows text (or, with present false, no longer shows it); false
    // when patience ran out. shown() is then the screen that met the condition (or the last
    // one read).
    bool wait_for(const std::string& text, bool present = true);
    // The same for any condition on the screen's rows.
    bool wait_until(const std::function<bool(const std::vector<std::string>& rows)>& ready);
    const std::vector<std::string>& shown() const { return shown_; }
    std::string shown_text() const;

    // The command's exit status once it has ended; -1 when it has not ended within patience.
    int wait_for_exit();

private:
    ProgramResult tmux(const std::vector<std::string>& arguments);

    TempDir server_dir_;  // the server's socket, its configuration and the exit status
    bool started_ = false;
    std::string started_error_;
    std::vector<std::string> shown_;
};

// text in single quotes for a shell command line.
std::string shell_quoted(const std::string& text);

}  // namespace test_support
