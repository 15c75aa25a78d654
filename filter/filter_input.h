// The filter's input: sizing it, the memory warnings, the working areas and the split into lines.
#pragma once

#include <cstdint>

#include "filter/filter_keys.h"
#include "records/line_rule.h"

// One record table entry: a line in place in the input buffer and the head of its sort key.
struct SortEntry {
    uint64_t key_prefix;    // first 8 bytes of the line's comparison key (LineKeys::prefix)
    const uint8_t* record;  // first byte of the line; the line runs to its line end
};

// Result of LineTable::read_lines.
enum class ReadResult {
    complete,    // every line is in the record table
    table_full,  // the record table could not grow; its message has been printed
};

// Compares the input size with the available memory; after a warning asks "Continue (Y or N)?"
// on the terminal and ends with status 4 unless the answer is Y.
void check_memory(int64_t size);

// The input in memory and its lines: the buffer, the record table and the output buffer.
class LineTable {
public:
    LineTable() = default;
    ~LineTable() { release(); }
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    // Bytes of input behind the descriptor input: a file's size; a pipe or other stream is
    // read to its end here (into the input buffer) and its byte count returned; a terminal
    // counts as 0. The count is the table's input size from then on.
    int64_t query_input_size(int input);

    // Obtains the input buffer (the input size + 3 bytes), the output buffer and the record
    // table.
    void allocate();

    // Gives back the input buffer, the output buffer and the record table.
    void release();

    // Reads the input from the descriptor input, completes its last line end and enters every
    // line into the record table, with its prefix by keys.
    ReadResult read_lines(int input, const LineKeys& keys);

    // Bytes of the line that begins at record, up to its line end (LF, or CR LF).
    int64_t record_length(const uint8_t* record) const {
        // An LF as the input's very first byte is a line end only in an LF file.
        const uint8_t* scan = record == input_buffer && !first_byte_ends_line ? record + 1 : record;
        const uint8_t* data_end = input_buffer + data_length;
        return line_text_end(record, find_line_feed(scan, data_end)) - record;
    }

    // Bytes of the line at table entry entry, up to its line end, found from where the next
    // entry begins (every entry up to record_count + 1 holds its line's start).
    int64_t table_line_length(int64_t entry) const {
        const uint8_t* record = record_table[entry].record;
        return line_text_end(record, record_table[entry + 1].record - 1) - record;
    }

    uint8_t* input_buffer = nullptr;    // the whole input, its completed line end and a spare byte
    int64_t input_size = 0;             // bytes of input
    bool input_already_read = false;    // a stream's bytes were read to its end while sizing it
    int64_t data_length = 0;            // bytes in the input buffer after the line end is completed
    bool first_byte_ends_line = false;  // an LF as the input's first byte ends an empty first line
    char output_line_end[3] = "\r\n";   // "\r\n" or "\n": the form of the input's first line end
    int output_line_end_length = 2;     // bytes of output_line_end (2 or 1)
    uint8_t* output_buffer = nullptr;   // lines are gathered here and written in blocks
    int64_t output_buffer_size = 0;     // bytes of output_buffer
    SortEntry* record_table = nullptr;  // records from index 1 to record_count
    int64_t record_capacity = 0;        // entries the record table holds
    int64_t record_count = 0;           // records in the table

private:
    int64_t read_whole_stream(int input);
    bool obtain_record_table(int64_t capacity);
    bool resize_record_table(int64_t capacity);
    int64_t capacity_for_lines(int64_t lines) const;
    void settle_line_end_form();
    void complete_last_line_end();
    const uint8_t* first_scan_position() const;
    ReadResult split_lines(const LineKeys& keys);
    bool split_lines_in_parallel(const LineKeys& keys);

    void* record_table_block_ = nullptr;  // the allocation record_table lies in
};
