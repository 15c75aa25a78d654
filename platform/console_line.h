// Reading one console line from standard input, never past the caller's room.
#pragma once

// Reads one line into buffer (room bytes, NUL included) without its line end. A longer line is
// cut at room - 1 and the rest of it is skipped. Returns false at the end of input when nothing
// was read. When was_cut is given it tells whether the line was cut.
bool read_console_line(char* buffer, int room, bool* was_cut = nullptr);

// Ends the run when standard input has ended where a reply is needed, at a dialog question or
// a drive prompt alike: nobody can answer any more (exit 8).
[[noreturn]] void fail_replies_ended();
