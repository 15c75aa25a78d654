// The default user exits: the console stands in for the user's own routines.
//
// Both are weak definitions, so a user's source file that defines user_input_exit or
// user_output_exit (built in with -DORDAX_USER_EXITS=file) takes their place at link time.
#include <cstdio>
#include <cstring>

#include "platform/console_line.h"
#include "files/file_access.h"

namespace {
bool input_notice_pending = true;
bool output_notice_pending = true;
}  // namespace

extern "C" __attribute__((weak)) int user_input_exit(char* buffer, int room) {
    if (input_notice_pending) {
        input_notice_pending = false;
        std::fputs("\r\n\n\aUser i/p subroutine has not been linked.\n"
                   "You may enter data from the console.  Use a null line or ^Z to\n"
                   "Indicate End of Data.  Type ^BREAK to Quit.\n",
                   stdout);
    }
    if (room < 2) return -1;
    bool cut = false;
    if (!read_console_line(buffer, room, &cut)) return -1;
    if (cut) std::fprintf(stderr, "Input line cut to %d characters.\n", room - 1);
    if (buffer[0] == '\0' || buffer[0] == '\x1A') return -1;
    return static_cast<int>(std::strlen(buffer)) + 1;
}

extern "C" __attribute__((weak)) void user_output_exit(const char* record, int length) {
    if (output_notice_pending) {
        output_notice_pending = false;
        std::fputs("\r\n\n\aUser output subroutine has not been linked.\n"
                   "Output will be printed on console.\n",
                   stdout);
    }
    if (record == nullptr) {
        std::fputc('\x1A', stdout);
        return;
    }
    if (length > 0)
        std::fwrite(record, 1, static_cast<size_t>(length), stdout);
    else
        std::fputs(record, stdout);
    std::fputc('\n', stdout);
}
