// The one way a program of this project ends early: a fatal error, or an interrupt.
#include "platform/exit.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/output_writer.h"
#include "platform/temporary_files.h"

namespace {

// Set once by the thread or signal handler that ends the program.
std::atomic<bool> ending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler claims the end too");

// What an interrupt prints on standard error, or null for nothing.
std::atomic<const char*> interrupt_note{nullptr};

// One thread ends the program. A second one meeting its own fatal error at the same moment (a
// sort thread, say) waits here for the exit, so one message is printed and the handlers run
// once.
void claim_ending() {
    if (ending.exchange(true))
        for (;;) pause();
}

[[noreturn]] void finish(int exit_code) {
    // An output that is not complete never takes the place of the file it was to replace.
    OutputWriter::remove_all_at_end();
    platform_remove_temporaries_at_end();
    std::fflush(stdout);
    std::fflush(stderr);
    console_restore();
    // A sort thread that meets a fatal error ends the process at once: std::exit would run the
    // static destructors while the other threads still use what they destroy.
    if (gettid() != getpid()) _exit(exit_code);
    std::exit(exit_code);
}

// The end of the program on an interrupt, with calls safe in a signal handler only. A fatal
// error already on its way out keeps its own message and exit code.
void end_on_signal(int signal_number) {
    if (ending.exchange(true)) return;
    OutputWriter::remove_all_at_end();
    platform_remove_temporaries_at_end();
    console_restore();
    if (const char* note = interrupt_note.load()) {
        ssize_t ignored = write(STDERR_FILENO, note, std::strlen(note));
        (void)ignored;
    }
    // Ended by the signal itself, so that the caller sees the status 128 + signal_number a
    // shell reports and a script stops as it does for any interrupted program.
    signal(signal_number, SIG_DFL);
    sigset_t this_signal;
    sigemptyset(&this_signal);
    sigaddset(&this_signal, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &this_signal, nullptr);
    raise(signal_number);
}

}  // namespace

void end_program(int exit_code) {
    claim_ending();
    finish(exit_code);
}

void fatal(int exit_code, const char* format, ...) {
    claim_ending();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    finish(exit_code);
}

void fatal_with_system_error(int exit_code, const char* format, ...) {
    int saved_errno = errno;
    claim_ending();
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s\n", std::strerror(saved_errno));
    finish(exit_code);
}

void set_interrupt_note(const char* note) { interrupt_note.store(note); }

namespace {

void take_ending_signal(int signal_number) {
    // A signal the caller ignores (nohup) stays ignored.
    struct sigaction current;
    if (sigaction(signal_number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction action {};
    action.sa_handler = end_on_signal;
    sigfillset(&action.sa_mask);
    sigaction(signal_number, &action, nullptr);
}

}  // namespace

// Set when the broken-pipe handler took SIGPIPE.
std::atomic<bool> broken_pipe_handled{false};

void install_broken_pipe_handler() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction current;
    if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        broken_pipe_handled.store(true);
    take_ending_signal(SIGPIPE);
}

bool broken_pipe_ends_program() { return broken_pipe_handled.load(); }

void end_as_broken_pipe() {
    end_on_signal(SIGPIPE);
    // Another thread is ending the program already.
    for (;;) pause();
}

void install_interrupt_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) take_ending_signal(signal_number);
}
