// Comparing two records on the keys of the job.
#pragma once

#include <cstdint>

// Binds a comparator to each key from its type code; after the key dialog and every load.
void bind_comparators();

// +1: first goes ahead; -1: second goes ahead; 0: equal on every key.
int compare_records(char* first, char* second);

// Writable bytes every record store keeps after the room it reads records into, so that a key
// reaching past the end of a record (start up to 4095, length up to 255), the NUL stored after
// it and the 8 bytes a double key reads always stay inside memory the store owns.
constexpr int64_t kRecordSlack = 4096 + 256 + 16;
