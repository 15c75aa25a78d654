// A program run in a real terminal: a detached tmux session of 80 x 25 on a private server.
#pragma once

#include <string>
#include <vector>

namespace tmux_session {

// True when tmux is installed.
bool available();

class Session {
public:
    // Runs command (a shell command line) in directory; its exit status lands in the file
    // "status" there, and the pane stays open afterwards.
    Session(const std::string& directory, const std::string& command);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // tmux key names (Down, NPage, Enter, Escape, ...) or, with literal, text to type.
    void send(const std::vector<std::string>& keys);
    void type(const std::string& text);

    // The screen as rows of text (trailing blanks dropped), 25 rows.
    std::vector<std::string> screen() const;
    std::string screen_text() const;

    // Waits until the screen shows text (or, with present false, no longer shows it); false
    // when that has not happened within the deadline.
    bool wait_for(const std::string& text, bool present = true) const;

    // The program's exit status once it has ended, -1 when it does not end within the deadline.
    int wait_for_exit() const;

private:
    std::string socket_;
    std::string directory_;
};

}  // namespace tmux_session
