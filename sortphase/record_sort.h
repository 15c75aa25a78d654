// Putting the records of one memory load into key order.
#pragma once

#include <cstdint>

#include "engine/job.h"
#include "records/record_reader.h"

// Sorts entries 1..count of record_table in order: the HeapSort for kHeap, the QuickSort (with
// its progress display) otherwise, on the threads the job may use, in exactly the order the
// sequential sorts give. The QuickSort's progress figures run from progress_base over the
// progress_span percent points of the input the load covers (kLoadProgress reports).
void sort_records(RecordEntry* record_table, int64_t count, const RecordOrder& order,
                  SortMethod method, int16_t progress_base, int16_t progress_span,
                  Reporter& reporter);
