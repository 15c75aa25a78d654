// The one way a program of this project ends early: flush, put the terminal back, exit.
#pragma once

// Removes the uncommitted output files and the temporary files, flushes standard output and
// error, restores the terminal mode and ends with exit_code.
[[noreturn]] void end_program(int exit_code);

// Prints a printf-style message on standard error (no line end added) and ends with exit_code.
[[noreturn]] void fatal(int exit_code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// As fatal, then prints the system's text for the current errno and a line end before ending.
[[noreturn]] void fatal_with_system_error(int exit_code, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT (where not ignored) end the program as a fatal
// error does: uncommitted outputs removed, the terminal restored, the interrupt note printed;
// then the signal ends the process (status 128 + the signal). Safe to call more than once.
void install_interrupt_handlers();

// Makes SIGPIPE (where not ignored) end the program as an interrupt does: uncommitted outputs
// and temporary files removed, the interrupt note printed (a program that sets none ends
// without a word, as a filter whose reader went away does); then the signal ends the process.
// Where SIGPIPE is ignored, a write to the reader that went away fails with EPIPE instead.
void install_broken_pipe_handler();

// True when install_broken_pipe_handler took SIGPIPE (the program did not start with it
// ignored): a reader that went away ends the program by the signal.
bool broken_pipe_ends_program();

// Ends the program as SIGPIPE does under that handler, from a write that failed with EPIPE on a
// thread that holds the signal back (the pool's workers hold every signal back).
[[noreturn]] void end_as_broken_pipe();

// The line an interrupt prints on standard error from now on (text of static storage), or
// null for none.
void set_interrupt_note(const char* note);
