// Comparing two records on the keys of the job.
//
// The comparators bound to the keys are kept in key_comparators, one per key entry, because a
// native function pointer does not fit the 32-bit comparator field of the saved KeyField:
// bind_comparators leaves that field 0, so SORTPARM.DAT never carries a stale value.
#pragma once

#include <cstdint>

#include "job/sort_params.h"
#include "records/field_comparators.h"

// Binds a comparator to each key from its type code and picks the comparison each key needs.
// Run after the key dialog, after every load of sort_params, and after any change of
// record_length, key_slots or keys, before the next comparison.
void bind_comparators();

// +1: first goes ahead; -1: second goes ahead; 0: equal on every key. Each record is given
// with its length, its line end excluded: the bytes a key reads past that length read as NUL,
// whatever follows the record in memory. A line record is also ended by a NUL right after its
// length (a NUL inside it ends it for the delimited field search). Nothing is written.
int compare_records(const char* first, int64_t first_length, const char* second,
                    int64_t second_length);

// True when the bound keys order every pair of records that are not equal one way (types C, U,
// B, H, L, T, delimited C; ascending or descending): compare_records is then a total order of
// the records up to ties, which sorting and searching may rely on. No NaN of F or D, which
// compares +1 both ways, and no user type, whose comparator is the user's, can be among them.
bool keys_order_strictly();

// The comparator bound to each key entry by bind_comparators.
extern FieldComparator key_comparators[kKeyEntries];

// Bytes every record store keeps after the room it reads records into: the NUL that ends the
// last line, and room for the word loads of prefetching near the end (the comparison itself
// reads nothing past a record's length).
constexpr int64_t kRecordSlack = 16;
