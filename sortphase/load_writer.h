// Writing one sorted memory load: to the output file, a level-1 work file or the user exit.
#pragma once

#include <cstdint>

#include "engine/job.h"
#include "records/record_reader.h"

// Place text of every write error on the output and work files.
constexpr const char* kOutputDrivePlace = " output drive ";

// A load as the writers see it.
struct LoadLayout {
    RecordEntry* table;      // entries 1..count are the records
    int64_t table_capacity;  // entries of the table; the idle tail beyond count + 16 may serve
                             // as the output buffer
    int16_t record_length;   // 1-4096 fixed records; 0 or -1 lines
    int64_t longest_record;  // the longest line with its line end
    char* const* text_buffers = nullptr;  // the text buffers in the order the reader filled them
                                          // (kMaxTextBuffers slots; null from the first unused)
    Ties ties = Ties::kAsSorted;          // kInputOrder, kFirstOnly: text_buffers tell it
};

// Sorts entries 1..count of the load in order and writes them to channel (-1: the user output
// exit), with the progress reports naming name (kLoadSorting, kLoadProgress, kLoadSorted,
// kLoadWritten; the figures run from progress_base to progress_now). Records with equal keys
// come in the order load.ties asks; under kFirstOnly only the first of them is written.
// Records are written as the file formats want them: record_length bytes each for fixed
// records; for lines the record's bytes (a NUL among them is data) and line_end: the input's
// form for the output, CR LF for the work files (under the original line rule). Returns the
// records written.
int64_t sort_and_write(const LoadLayout& load, int64_t count, const RecordOrder& order,
                       SortMethod method, int32_t channel, const char* name, LineEnding line_end,
                       int16_t progress_base, int16_t progress_now, Reporter& reporter);

// Writes entries 1..count in table order with the writer of the record format (no sorting,
// no progress); a short write ends the run with the " output drive " report.
void write_records(const LoadLayout& load, int64_t count, int32_t channel, LineEnding line_end,
                   Reporter& reporter);

// The same with lines in a form of the original line rule.
inline int64_t sort_and_write(const LoadLayout& load, int64_t count, const RecordOrder& order,
                              SortMethod method, int32_t channel, const char* name, LineEnd form,
                              int16_t progress_base, int16_t progress_now, Reporter& reporter) {
    return sort_and_write(load, count, order, method, channel, name, line_ending(LineRule{}, form),
                          progress_base, progress_now, reporter);
}
inline void write_records(const LoadLayout& load, int64_t count, int32_t channel, LineEnd form,
                          Reporter& reporter) {
    write_records(load, count, channel, line_ending(LineRule{}, form), reporter);
}
