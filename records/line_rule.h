// The rule of text lines, for every reader of them: the record reader, the merge's refills,
// the window merge and ordf32.
//
// Under the original rule (LineRule's default, engine/line_end.h) a line ends at an LF; a CR
// right before the LF belongs to the line end, any other CR is text, and so is a NUL. A 0x1A
// byte (^Z, the old end-of-file mark) at the start of a line ends the data: nothing after it
// is read. The last line of an input may have no line end; a ^Z as its very last byte is then
// the end mark, not text. Under sort(1)'s rule a line ends at its one end byte (LF or NUL) and
// every other byte, CR and ^Z included, is text. Where the readers differ they say so at the
// call: the user exit's lines never end the data with a ^Z, ordf32 looks for the end mark only
// after a line end, fixed records read no lines at all (a dBase table ends at its own ^Z).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/line_end.h"

// The end-of-file byte: the end of a text file's data, of a work file, of a dBase table.
constexpr char kEndOfFileByte = 0x1A;

// The first end byte of the rule in [from, end), or null.
template <typename Byte>
inline Byte* find_line_end(const LineRule& rule, Byte* from, Byte* end) {
    return static_cast<Byte*>(std::memchr(from, rule.end_byte, static_cast<size_t>(end - from)));
}

// The last end byte of the rule in [from, end), or null.
template <typename Byte>
inline Byte* find_last_line_end(const LineRule& rule, Byte* from, Byte* end) {
    return static_cast<Byte*>(memrchr(from, rule.end_byte, static_cast<size_t>(end - from)));
}

// Where the text of the line that begins at start and ends at the end byte at at ends: before
// the CR right in front of it, if there is one and the rule counts it to the line end.
template <typename Byte>
inline Byte* line_text_end(const LineRule& rule, Byte* start, Byte* at) {
    return rule.cr_in_line_end && at > start && at[-1] == '\r' ? at - 1 : at;
}

// The form of the line end of a line whose text ends at text_end and whose end byte is at at.
template <typename Byte>
inline LineEnd line_end_form(const Byte* text_end, const Byte* at) {
    return text_end < at ? LineEnd::kCrLf : LineEnd::kLf;
}

// True when a line that begins with byte first ends the data instead.
inline bool ends_data(const LineRule& rule, char first) {
    return rule.end_mark && first == kEndOfFileByte;
}
inline bool ends_data(const LineRule& rule, unsigned char first) {
    return ends_data(rule, static_cast<char>(first));
}

// Where the text of the last line of an input, [start, end) without a line end, ends: before a
// ^Z that is its very last byte, where the rule has the mark.
template <typename Byte>
inline Byte* last_line_text_end(const LineRule& rule, Byte* start, Byte* end) {
    return end > start && ends_data(rule, end[-1]) ? end - 1 : end;
}

// The original rule's forms, for the readers that know no other (ordf32).
template <typename Byte>
inline Byte* find_line_feed(Byte* from, Byte* end) {
    return find_line_end(LineRule{}, from, end);
}
template <typename Byte>
inline Byte* line_text_end(Byte* start, Byte* lf) {
    return line_text_end(LineRule{}, start, lf);
}
inline bool ends_data(char first) { return ends_data(LineRule{}, first); }
inline bool ends_data(unsigned char first) { return ends_data(LineRule{}, first); }
template <typename Byte>
inline Byte* last_line_text_end(Byte* start, Byte* end) {
    return last_line_text_end(LineRule{}, start, end);
}
