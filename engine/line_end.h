// The two forms a text line may end with.
#pragma once

#include <cstdint>

// A line ends at LF; a CR right before the LF belongs to the line end.
enum class LineEnd : uint8_t {
    kCrLf,  // CR LF, the form of the original system
    kLf,    // a bare LF, the form of Linux text files
};

inline const char* line_end_bytes(LineEnd form) { return form == LineEnd::kLf ? "\n" : "\r\n"; }
inline int line_end_length(LineEnd form) { return form == LineEnd::kLf ? 1 : 2; }
