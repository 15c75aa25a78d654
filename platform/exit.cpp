// The one way a program of this project ends early.
#include "platform/exit.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console.h"

void end_program(int exit_code) {
    std::fflush(stdout);
    std::fflush(stderr);
    console_restore();
    std::exit(exit_code);
}

void fatal(int exit_code, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    end_program(exit_code);
}

void fatal_with_system_error(int exit_code, const char* format, ...) {
    int saved_errno = errno;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fprintf(stderr, "%s\n", std::strerror(saved_errno));
    end_program(exit_code);
}
