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

// +1: first goes ahead; -1: second goes ahead; 0: equal on every key.
// Records must be writable: a key field may be ended by a NUL written and put back.
int compare_records(char* first, char* second);

// The comparator bound to each key entry by bind_comparators.
extern FieldComparator key_comparators[kKeyEntries];

// Writable bytes every record store keeps after the room it reads records into, so that a key
// reaching past the end of a record (start up to 4095, length up to 255), the NUL stored after
// it and the 8 bytes a double key reads always stay inside memory the store owns.
constexpr int64_t kRecordSlack = 4096 + 256 + 16;
