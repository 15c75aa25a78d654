// Putting the records of one memory load into key order.
#pragma once

#include <cstdint>

#include "engine/job.h"
#include "records/record_reader.h"

// The input order of a load's records: each lies in the text buffer the reader filled it into,
// the buffers in the order they were filled, and at a higher address than the records read
// before it into the same buffer.
class InputPositions {
public:
    // buffers: kMaxTextBuffers slots in the order they were filled, null from the first unused.
    explicit InputPositions(char* const* buffers);

    // True when the record at a was read before the record at b.
    bool earlier(const char* a, const char* b) const {
        const int x = buffer_of(a);
        const int y = buffer_of(b);
        return x != y ? x < y : a < b;
    }

private:
    // The fill rank of the buffer holding address: the last buffer starting at or before it.
    int buffer_of(const char* address) const {
        int low = 0;
        int high = count_;
        while (high - low > 1) {
            const int middle = (low + high) / 2;
            if (starts_[middle] <= address) low = middle; else high = middle;
        }
        return ranks_[low];
    }

    const char* starts_[kMaxTextBuffers] = {};  // the buffers by address
    int ranks_[kMaxTextBuffers] = {};            // their fill ranks
    int count_ = 0;
};

// Sorts entries 1..count of record_table in order: the HeapSort for kHeap, the QuickSort (with
// its progress display) otherwise, on the threads the job may use, in exactly the order the
// sequential sorts give. The QuickSort's progress figures run from progress_base over the
// progress_span percent points of the input the load covers (kLoadProgress reports). With
// positions, records with equal keys come in input order (the sort is then stable, whatever the
// method); without, in the order the method leaves them.
void sort_records(RecordEntry* record_table, int64_t count, const RecordOrder& order,
                  SortMethod method, int16_t progress_base, int16_t progress_span,
                  Reporter& reporter, const InputPositions* positions = nullptr);

// Of every run of records with equal keys in sorted entries 1..count, keeps the first: the
// others are dropped and the kept ones close up in order. Returns the records kept.
int64_t keep_first_of_equals(RecordEntry* record_table, int64_t count, const RecordOrder& order);
