// The filter's sort and output on several threads, in the order of the single-threaded heap sort.
#pragma once

#include <cstdint>
#include <memory>

#include "filter/filter_files.h"
#include "filter/filter_input.h"
#include "filter/filter_sort.h"

// True when write_sorted orders count lines on several threads: more than one thread, enough
// lines to gain from them, and entry numbers that fit 32 bits.
bool parallel_sort_applies(int64_t count);

// The record table's entry numbers (1 to count) in the order sort.sort() leaves them, found on
// every thread; nullptr when the working memory cannot be had (the heap sort is then the way).
std::unique_ptr<uint32_t[]> parallel_line_order(const LineSort& sort, int64_t count);

// Writes the lines of table entries order[0] to order[count - 1], each with the table's output
// line end, to the output of files: threads gather them into large blocks, written one after
// another while the next is gathered.
void write_in_order(const LineTable& lines, const uint32_t* order, int64_t count,
                    const FilterFiles& files);
