// Copying the memo file of a sorted dBase table beside the sorted table.
#pragma once

#include <cstdint>

// Copies input_memo to output_memo (a ':' name selects the user output exit) and ends the copy
// with one 0x1A byte, as the job's other outputs.
void copy_memo_file(const char* input_memo, char* output_memo);
