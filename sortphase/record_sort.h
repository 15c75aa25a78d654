// Putting the record pointers of one memory load into key order.
#pragma once

#include <cstdint>

#include "records/record_reader.h"

// Percent points of the input that the load being sorted covers (set by write_string).
extern int16_t progress_span;

// Sorts entries 1..count of record_table: HeapSort for method H, QuickSort otherwise.
void sort_records(RecordEntry* record_table, int64_t count);

// Sorts entries low..high with the QuickSort, showing progress for the first three levels.
void quick_sort(int64_t low, int64_t high, RecordEntry* record_table);

// Sorts entries 1..count with the HeapSort.
void heap_sort(RecordEntry* record_table, int64_t count);

// Lets entry k sink through the heap of entries 1..m until the heap order holds again.
void sift(RecordEntry* record_table, int64_t k, int64_t m);
