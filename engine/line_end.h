// How text lines end: the two forms of the original system's lines, and the rule a job reads
// its lines by.
#pragma once

#include <cstdint>

// A line ends at LF; a CR right before the LF belongs to the line end.
enum class LineEnd : uint8_t {
    kCrLf,  // CR LF, the form of the original system
    kLf,    // a bare LF, the form of Linux text files
};

inline const char* line_end_bytes(LineEnd form) { return form == LineEnd::kLf ? "\n" : "\r\n"; }
inline int line_end_length(LineEnd form) { return form == LineEnd::kLf ? 1 : 2; }

// The rule a job's lines are read and written by. The default is the original system's: a line
// ends at LF, a CR right before it belongs to the line end, and a 0x1A byte at the start of a
// line ends the data (records/line_rule.h). sort(1)'s rule is one end byte (LF, or NUL for -z)
// with every other byte data: CR and 0x1A are text, and every line, a last one that had none
// included, is written with the end byte alone.
struct LineRule {
    char end_byte = '\n';        // the byte that ends a line: LF or NUL
    bool cr_in_line_end = true;  // a CR right before the end byte belongs to the line end
    bool end_mark = true;        // a 0x1A at the start of a line ends the data

    bool operator==(const LineRule&) const = default;
};

// sort(1)'s rule, lines ending at end_byte.
inline LineRule plain_lines(char end_byte) { return LineRule{end_byte, false, false}; }

// The bytes a line is written with.
struct LineEnding {
    const char* bytes;
    int length;
};

// A line of form written under rule: CR LF or LF as the form says under the original rule, the
// end byte alone under a rule whose CRs are data.
inline LineEnding line_ending(const LineRule& rule, LineEnd form) {
    if (rule.cr_in_line_end) return {line_end_bytes(form), line_end_length(form)};
    return {rule.end_byte == '\0' ? "" : "\n", 1};  // "" is one NUL byte
}
