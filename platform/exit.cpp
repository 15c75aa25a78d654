// The one way a program of this project ends early.
#include "platform/exit.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/console.h"
#include "platform/file_replace.h"

namespace {

// One thread ends the program. A second one meeting its own fatal error at the same moment (a
// sort thread, say) waits here for the exit, so one message is printed and the handlers run
// once. Never unlocked: the process ends while it is held.
void claim_ending() {
    static std::mutex ending;
    ending.lock();
}

[[noreturn]] void finish(int exit_code) {
    // An output that is not complete never takes the place of the file it was to replace.
    platform_discard_replacements();
    std::fflush(stdout);
    std::fflush(stderr);
    console_restore();
    std::exit(exit_code);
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
