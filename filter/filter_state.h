// Process-wide state of the sort filter: key slots, handles, working areas and the record table.
#pragma once

#include <cstdint>

// Number of key slots on the command line.
constexpr int kFilterKeySlots = 16;

// One key slot of the command line.
struct FilterKey {
    int32_t start;   // byte offset of the field in the line, from 0
    int32_t order;   // -1 ascending, +1 descending, 0 takes no part in comparing
    uint8_t length;  // bytes compared (1-127; 255 in the preset slot 0; 0 when never filled)
};

// One record table entry: a line in place in the input buffer and the head of its sort key.
struct SortEntry {
    uint64_t key_prefix;    // first 8 bytes of the line's comparison key (see filter_sort.h)
    const uint8_t* record;  // first byte of the line; the line runs to its line end
};

extern FilterKey filter_keys[kFilterKeySlots];  // slots in command-line order
extern int32_t key_count;                       // slots taken by argument groups (at most 16)
extern int input_handle;                        // 0, or the file named by -i
extern int output_handle;                       // 1, or the file named by -o
extern class OutputWriter* output_writer;       // the writer of the -o file, once opened
extern const char* input_name;                  // name given with -i, or nullptr
extern const char* output_name;                 // name given with -o, or nullptr
extern bool output_deferred;                    // -o names the input: opened after reading

extern uint8_t* input_buffer;        // the whole input, its completed line end and a spare byte
extern int64_t input_size;           // bytes of input
extern bool input_already_read;      // a stream's bytes were read to its end while sizing it
extern int64_t data_length;          // bytes in the input buffer after the line end is completed
extern bool first_byte_ends_line;    // an LF as the input's first byte ends an empty first line
extern char output_line_end[3];      // "\r\n" or "\n": the form of the input's first line end
extern int output_line_end_length;   // bytes of output_line_end (2 or 1)
extern uint8_t* output_buffer;       // lines are gathered here and written in blocks
extern int64_t output_buffer_size;   // bytes of output_buffer
extern SortEntry* record_table;      // records from index 1 to record_count
extern int64_t record_capacity;      // entries the record table holds
extern int64_t record_count;         // records in the table

// Prints the text on standard error as it is and ends the run with status 4.
[[noreturn]] void fatal_error(const char* text);
