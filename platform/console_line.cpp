// Reading one console line from standard input, never past the caller's room.
#include "platform/console_line.h"

#include <cstdio>

#include "platform/exit.h"

// An empty line, or a last line ended by end of input, still returns true; room must be at least
// 1.
bool read_console_line(char* buffer, int room, bool* was_cut) {
    int length = 0;
    bool cut = false;
    int c = std::getchar();
    if (c == EOF) {
        buffer[0] = '\0';
        if (was_cut != nullptr) *was_cut = false;
        return false;
    }
    while (c != EOF && c != '\n') {
        // With room 4, "abcdef" stores "abc" and leaves a byte for the NUL; "def" is still
        // consumed, so the next call starts on a fresh line.
        if (length < room - 1)
            buffer[length++] = static_cast<char>(c);
        else
            cut = true;
        c = std::getchar();
    }
    buffer[length] = '\0';
    if (was_cut != nullptr) *was_cut = cut;
    return true;
}

void fail_replies_ended() {
    fatal(8, "\nNo more replies on standard input.  Processing Terminated.\n");
}
