// Writing one sorted memory load: to the output file, a level-1 work file or the user exit.
#pragma once

#include <cstdint>

#include "records/line_ends.h"
#include "records/record_reader.h"

// Place text of every write error on the output and work files.
constexpr const char* kOutputDrivePlace = " output drive ";

// Sorts entries 1..count of record_table and writes them to channel (-1: the user output
// exit) with the progress line naming name. Records are written as the file formats want them:
// record_length bytes each for fixed records; for lines the record's bytes (a NUL among them
// is data) and line_end: the input's form for the output, CR LF for the work files.
// The idle tail of the table beyond count + 16 entries may serve as the output buffer.
void write_string(RecordEntry* record_table, int64_t count, int32_t channel, const char* name,
                  LineEnd line_end = input_line_end);

// Writes entries 1..count in table order with the writer of the record format (no sorting,
// no progress line); a short write ends the run with the " output drive " message.
void write_records(RecordEntry* record_table, int64_t count, int32_t channel,
                   LineEnd line_end = input_line_end);
