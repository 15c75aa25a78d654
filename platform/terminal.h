// Inside platform/: what the console's parts (model, drawing, keys, child programs) share.
#pragma once

#include <cstdint>

// Shows the model's changes on the terminal; does nothing when standard output is not drawn.
void console_draw();

// The terminal has echoed these input bytes itself: the model and the picture follow them.
void console_echo(const char* bytes, int64_t count);

// Around a child program: the terminal in its normal state, then repainted from the model.
void console_suspend();
void console_resume();

// Puts the terminal on fd into key mode (no line editing; no echo unless asked), saving its
// mode first; false when fd is not a terminal.
bool key_mode_enter(int fd, bool echo);

// True while key mode is on for fd.
bool key_mode_active(int fd);

// Puts the saved mode back; safe in a signal handler and when key mode is off.
void key_mode_leave();

// Makes SIGINT, SIGTERM, SIGHUP, SIGQUIT and exit restore the terminal first (once).
void install_restore_handlers();
