// A program run in a real terminal: a detached tmux session of 80 x 25 on a private server.
#include "tests/dbase/tmux_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "tests/support/test_support.h"

namespace tmux_session {

namespace {

// An absolute path, used both for the check in available() and for running, so the two cannot
// disagree.
const char kTmux[] = "/usr/bin/tmux";

// How long a terminal program is given to show something: generous, as CI machines may be slow.
constexpr auto kDeadline = std::chrono::seconds(30);
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// The socket name selects a server of its own, and /dev/null as configuration keeps the user's
// tmux settings out.
test_support::ProgramResult tmux(const std::string& socket, std::vector<std::string> arguments) {
    std::vector<std::string> argv = {kTmux, "-L", socket, "-f", "/dev/null"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test_support::run_program(argv, "", "", {}, 60);
}

}  // namespace

bool available() { return access(kTmux, X_OK) == 0; }

Session::Session(const std::string& directory, const std::string& command)
    : directory_(directory) {
    static int serial = 0;
    // The process id separates test programs running at the same time, the serial number the
    // sessions within one.
    socket_ = "ordax-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    // The semicolon after the command lets the status be written after a failure, too. The sleep
    // keeps the pane alive, so the last screen can still be captured. The directory stands in
    // single quotes and must not contain one.
    std::string line = "cd '" + directory + "' && " + command + "; echo $? > status; sleep 600";
    tmux(socket_, {"new-session", "-d", "-x", "80", "-y", "25", "-s", "main", line});
}

// Ends the whole private server, and with it a program or sleep still running in the pane.
Session::~Session() { tmux(socket_, {"kill-server"}); }

void Session::send(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", "main"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(socket_, arguments);
}

// With -l tmux types the text as it is, so a word such as Enter is not taken for a key name.
void Session::type(const std::string& text) { tmux(socket_, {"send-keys", "-t", "main", "-l", text}); }

std::vector<std::string> Session::screen() const {
    std::istringstream lines(tmux(socket_, {"capture-pane", "-p", "-t", "main"}).out);
    std::vector<std::string> rows;
    std::string line;
    while (std::getline(lines, line)) {
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    // Callers index rows directly; a short or failed capture still gives 25 rows, the rest empty.
    rows.resize(25);
    return rows;
}

std::string Session::screen_text() const {
    std::string text;
    for (const std::string& row : screen()) text += row + "\n";
    return text;
}

bool Session::wait_for(const std::string& text, bool present) const {
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        // One comparison serves both directions: found with present true, or not found with
        // present false.
        if ((screen_text().find(text) != std::string::npos) == present) return true;
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

int Session::wait_for_exit() const {
    auto deadline = std::chrono::steady_clock::now() + kDeadline;
    std::string status_file = directory_ + "/status";
    while (std::chrono::steady_clock::now() < deadline) {
        std::string status = test_support::read_file(status_file);
        // The shell creates the file before echo fills it; the newline comes last, so its presence
        // means the number is complete.
        if (!status.empty() && status.back() == '\n') return std::atoi(status.c_str());
        std::this_thread::sleep_for(kPollInterval);
    }
    return -1;
}

}  // namespace tmux_session
