// Reading one memory load of records into the sort's text buffers.
#pragma once

#include <cstdint>

// Text buffers a load may use; buffers the reader adds by growth count among them.
constexpr int kMaxTextBuffers = 24;

// One record of a memory load, as the record table holds it.
struct RecordEntry {
    char* text;       // the record's first byte, in a text buffer
    uint32_t length;  // its bytes, the line end excluded; a line is followed by a NUL
};

// The longest line a record entry can describe.
constexpr int64_t kLongestLine = UINT32_MAX;

// Fills one load: records stay in place in text_buffers (each room bytes to read into, plus
// kRecordSlack owned bytes after them) and record_table[1..*count] describes them. Returns -1
// when the input has ended (the counted records are the last ones, *count may be 0), otherwise
// a positive value: the load is full and more input follows.
//
// input is a descriptor from the file layer, or kUserExitChannel for the user input exit.
// record_length: 1-4096 fixed records, 0 variable lines, -1 delimited lines.
// Lines end at LF; a CR right before it belongs to the line end, and a NUL inside a line is
// data. The first line end of the run sets input_line_end (records/line_ends.h).
// *longest_record: in, the longest record so far; out, raised to the longest line seen,
// counted with its line end. *bytes_read: in/out, input bytes accounted for.
// The caller stores both into the 16- and 32-bit fields of sort_params, clamped.
//
// The line reader may grow the buffer set: it allocates text_buffers[i + 1] itself with
// std::malloc(room + kRecordSlack) and lowers record_table_capacity by the entries that pay
// for it; the caller frees every non-null buffer with std::free.
//
// A line that cannot fit one buffer with its line end ends the run (exit code 4).
int read_records(RecordEntry* record_table, int64_t* count, char* text_buffers[kMaxTextBuffers],
                 int64_t room, int32_t input, int16_t record_length, int64_t* longest_record,
                 int64_t* bytes_read);

// Forgets the bytes carried from one load to the next: call before the first load of a run.
void reset_record_reader();

// A run restarted past its sort phase reads no records: input_line_end is taken from the first
// line end of the input file name instead. The user exit, an input without a line end and one
// that is gone leave CR LF, the form of a run that met no line end.
void find_input_line_end(const char* name);
