// The filter's comparison, heap sort and output of the sorted lines.
#pragma once

#include <cstdint>

#include "filter/filter_state.h"

// Settles, once before the lines are read, which slots take part in comparing.
void prepare_keys();

// Bytes of the line that begins at record, up to its line end (LF, or CR LF).
int64_t record_length(const uint8_t* record);

// The first 8 bytes of a line's sort key as one number: comparing two such numbers orders the
// lines as their keys do, as far as those bytes reach.
uint64_t line_key_prefix(const uint8_t* line, int64_t length);

// +1 when first goes ahead of second, -1 when second goes ahead, 0 when no slot decides.
int compare_lines(const SortEntry& first, const SortEntry& second);

// True when key_prefix holds every byte of the sort key, so that equal prefixes mean lines
// that no slot decides.
bool line_key_prefix_is_whole_key();

// Bytes of the line at table entry entry, up to its line end, found from where the next entry
// begins (every entry up to record_count + 1 holds its line's start).
int64_t table_line_length(int64_t entry);

// compare_lines on the lines of two table entries, not looking at their prefixes.
int compare_table_entries(int64_t first, int64_t second);

// Restores the heap below table index k, for a heap of indexes 1 to n.
void sift_line_down(int64_t k, int64_t n);

// Orders record table entries 1 to count.
void sort_lines(int64_t count);

// Sorts, on several threads where parallel_sort_applies, then writes every record with output_line_end to output_handle through the output
// buffer.
void write_sorted(int64_t count);
