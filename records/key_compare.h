// Comparing two records on the keys of the job.
#pragma once

// Binds a comparator to each key from its type code; after the key dialog and every load.
void bind_comparators();

// +1: first goes ahead; -1: second goes ahead; 0: equal on every key.
int compare_records(char* first, char* second);
