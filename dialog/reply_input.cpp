// Small helpers of the dialog for reading replies and for its "press RETURN, then stop" ends.
#include "dialog/reply_input.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "console/ask.h"
#include "platform/exit.h"

int reply_number(const char* reply) {
    long value = std::strtol(reply, nullptr, 10);
    // Where long is wider than int, a bare cast could turn 4294967297 into 1, which passes as a
    // record length; clamped, it fails the callers' upper limits.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void refuse_reply(const char* reply) {
    // Looks at the latest reply only, so call this before the next ask().
    if (!last_reply_given_ahead()) return;
    fatal(8, "\nThe reply \"%.40s\" was refused; a reply given in the arguments or a reply "
             "file cannot be asked for again.  Processing Terminated.\n",
          reply);
}

void end_after_return() {
    std::fflush(stdout);
    std::fflush(stderr);
    // End of input also returns here, so an exhausted standard input does not block the exit.
    std::getchar();
    end_program(8);
}

void upper_case_name(char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
}
