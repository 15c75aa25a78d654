// The filter's input: sizing it, the memory warnings, the working areas and the split into lines.
#pragma once

#include <cstdint>

// Bytes of input behind input_handle: a file's size; a pipe or other stream is read to its end
// here (into input_buffer) and its byte count returned; a terminal counts as 0.
int64_t query_input_size();

// Compares the input size with the available memory; after a warning asks "Continue (Y or N)?"
// on the terminal and ends with status 4 unless the answer is Y.
void check_memory(int64_t size);

// Obtains the input buffer (size + 3 bytes), the output buffer and the record table.
void allocate_buffers(int64_t size);

// Result of read_lines.
enum class ReadResult {
    complete,    // every line is in the record table
    table_full,  // the record table could not grow; its message has been printed
};

// Gives back the input buffer, the output buffer and the record table.
void release_buffers();

// Reads the input, completes its last line end and enters every line into the record table.
ReadResult read_lines();
