// The two forms a text line may end with, and the form the sort's input gave its lines.
#pragma once

#include <cstdint>

// A line ends at LF; a CR right before the LF belongs to the line end.
enum class LineEnd : uint8_t {
    kCrLf,  // CR LF, the form of the original system
    kLf,    // a bare LF, the form of Linux text files
};

inline const char* line_end_bytes(LineEnd form) { return form == LineEnd::kLf ? "\n" : "\r\n"; }
inline int line_end_length(LineEnd form) { return form == LineEnd::kLf ? 1 : 2; }

// The form of the first line end the record reader met in this run's input, CR LF until it
// meets one: the sort writes its output lines with it, and ends a text output with a 0x1A byte
// only after CR LF lines. Work files are CR LF whatever the input's form.
extern LineEnd input_line_end;
