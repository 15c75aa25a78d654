// A program run in a real terminal: a detached tmux session on a server of its own.
//
// The server's socket lives in a private directory (not under /tmp/tmux-UID), so sessions of
// tests running at once, or as different users, never meet. The command runs in a shell that
// writes its exit status to a file and then stays, so the pane keeps the program's last screen
// until the server is killed (tmux's remain-on-exit would print over it).
#include "tests/support/tmux_terminal.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace test_support {

namespace {

const char kTmux[] = "/usr/bin/tmux";

// A tmux client command returns at once; this only bounds a server that hangs.
constexpr int kClientTimeLimitSeconds = 60;

std::string joined(const std::vector<std::string>& rows) {
    std::string text;
    for (const std::string& row : rows) text += row + "\n";
    return text;
}

}  // namespace

bool tmux_available() { return access(kTmux, X_OK) == 0; }

std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

TmuxTerminal::TmuxTerminal(const std::string& directory, const std::string& command) {
    write_file(server_dir_.file("tmux.conf"), "set -g status off\n");
    const std::string status = server_dir_.file("status");
    const std::string line = "cd " + shell_quoted(directory) + " && " + command + "; echo $? > " +
                             shell_quoted(status + ".new") + " && mv " +
                             shell_quoted(status + ".new") + " " + shell_quoted(status) +
                             "; exec sleep infinity";
    ProgramResult result = tmux({"new-session", "-d", "-x", std::to_string(kColumns), "-y",
                                 std::to_string(kRows), "-s", "main", line});
    started_ = result.exit_code == 0;
    if (!started_) started_error_ = "tmux new-session: " + result.err;
}

TmuxTerminal::~TmuxTerminal() { tmux({"kill-server"}); }

ProgramResult TmuxTerminal::tmux(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {kTmux, "-S", server_dir_.file("socket"), "-f",
                                     server_dir_.file("tmux.conf")};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, "", "", {}, kClientTimeLimitSeconds);
}

void TmuxTerminal::send(const std::vector<std::string>& keys) {
    std::vector<std::string> arguments = {"send-keys", "-t", "main"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

void TmuxTerminal::type(const std::string& text) { tmux({"send-keys", "-t", "main", "-l", text}); }

std::vector<std::string> TmuxTerminal::screen() {
    std::istringstream lines(tmux({"capture-pane", "-p", "-t", "main"}).out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
        line.erase(line.find_last_not_of(' ') + 1);
        rows.push_back(line);
    }
    rows.resize(kRows);
    return rows;
}

std::string TmuxTerminal::screen_text() { return joined(screen()); }

std::string TmuxTerminal::shown_text() const { return joined(shown_); }

bool TmuxTerminal::wait_until(const std::function<bool(const std::vector<std::string>&)>& ready) {
    return test_support::wait_until([&] {
        shown_ = screen();
        return ready(shown_);
    });
}

bool TmuxTerminal::wait_for(const std::string& text, bool present) {
    return wait_until([&](const std::vector<std::string>& rows) {
        return (joined(rows).find(text) != std::string::npos) == present;
    });
}

int TmuxTerminal::wait_for_exit() {
    const std::string status_file = server_dir_.file("status");
    if (!test_support::wait_until([&] { return file_exists(status_file); })) return -1;
    shown_ = screen();
    return std::atoi(read_file(status_file).c_str());
}

}  // namespace test_support
