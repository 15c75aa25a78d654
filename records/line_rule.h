// The rule of text lines, for every reader of them: the record reader, the merge's refills,
// the window merge and ordf32.
//
// A line ends at an LF; a CR right before the LF belongs to the line end, any other CR is text,
// and so is a NUL. A 0x1A byte (^Z, the old end-of-file mark) at the start of a line ends the
// data: nothing after it is read. The last line of an input may have no line end; a ^Z as its
// very last byte is then the end mark, not text. Where the readers differ they say so at the
// call: the user exit's lines never end the data with a ^Z, ordf32 looks for the end mark only
// after a line end, fixed records read no lines at all (a dBase table ends at its own ^Z).
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/line_end.h"

// The end-of-file byte: the end of a text file's data, of a work file, of a dBase table.
constexpr char kEndOfFileByte = 0x1A;

// The first LF in [from, end), or null.
template <typename Byte>
inline Byte* find_line_feed(Byte* from, Byte* end) {
    return static_cast<Byte*>(std::memchr(from, '\n', static_cast<size_t>(end - from)));
}

// Where the text of the line that begins at start and ends at the LF at lf ends: before the CR
// right in front of the LF, if there is one.
template <typename Byte>
inline Byte* line_text_end(Byte* start, Byte* lf) {
    return lf > start && lf[-1] == '\r' ? lf - 1 : lf;
}

// The form of the line end of a line whose text ends at text_end and whose LF is at lf.
template <typename Byte>
inline LineEnd line_end_form(const Byte* text_end, const Byte* lf) {
    return text_end < lf ? LineEnd::kCrLf : LineEnd::kLf;
}

// True when a line that begins with byte first ends the data instead.
inline bool ends_data(char first) { return first == kEndOfFileByte; }
inline bool ends_data(unsigned char first) { return first == static_cast<unsigned char>(kEndOfFileByte); }

// Where the text of the last line of an input, [start, end) without a line end, ends: before a
// ^Z that is its very last byte.
template <typename Byte>
inline Byte* last_line_text_end(Byte* start, Byte* end) {
    return end > start && ends_data(end[-1]) ? end - 1 : end;
}
