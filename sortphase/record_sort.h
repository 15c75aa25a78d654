// Putting the records of one memory load into key order.
#pragma once

#include <cstdint>

#include "records/record_reader.h"

// Percent points of the input that the load being sorted covers (set by write_string).
extern int16_t progress_span;

// Sorts entries 1..count of record_table: the HeapSort for method H, the QuickSort (with its
// progress display) otherwise, on the threads the job may use, in exactly the order the
// sequential sorts give.
void sort_records(RecordEntry* record_table, int64_t count);
