// The terminal's input mode for single keys, and putting it back on every way out.
//
// Key mode clears canonical input, echo (unless asked for), CR-to-NL translation and flow
// control, so Enter reads as 13 and Ctrl+S/Ctrl+Q as keys; ISIG stays on, so Ctrl+C still
// ends the program as the user expects. The mode found before is saved once and put back by
// key_mode_leave, which uses only tcsetattr so that the signal handlers may call it. Those
// handlers (platform/exit) restore the terminal through console_restore as they end the program.
// The descriptor in key mode is published (an atomic store) only after the mode to put back is
// saved and before the terminal is changed, so a handler that runs at any moment in between, on
// this thread or another, either finds nothing to do or finds the whole saved mode.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/console.h"
#include "platform/exit.h"
#include "platform/terminal.h"

namespace {

struct termios saved_mode;      // the terminal's mode before key mode
std::atomic<int> key_mode_fd{-1};  // descriptor in key mode, -1 when none; read by handlers
static_assert(std::atomic<int>::is_always_lock_free, "the signal handlers read it");
bool handlers_installed = false;  // install_restore_handlers has run

void restore_at_exit() { console_restore(); }

}  // namespace

bool key_mode_enter(int fd, bool echo) {
    if (key_mode_fd.load() == fd) return true;
    key_mode_leave();
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0) return false;
    install_restore_handlers();
    saved_mode = mode;
    mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | IEXTEN);
    if (echo)
        mode.c_lflag |= ECHO;
    else
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // Marked before the change: an interrupt right after it must find the mode to put back.
    key_mode_fd.store(fd);
    if (tcsetattr(fd, TCSANOW, &mode) == 0) return true;
    key_mode_fd.store(-1);
    return false;
}

bool key_mode_active(int fd) { return key_mode_fd.load() == fd; }

void key_mode_leave() {
    // Cleared only after the mode is back: an interrupt before that puts it back itself.
    const int fd = key_mode_fd.load();
    if (fd < 0) return;
    tcsetattr(fd, TCSANOW, &saved_mode);
    key_mode_fd.store(-1);
}

void install_restore_handlers() {
    if (handlers_installed) return;
    handlers_installed = true;
    std::atexit(restore_at_exit);
    install_interrupt_handlers();
}
