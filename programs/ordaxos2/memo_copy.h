// Copying the memo file of a sorted dBase table beside the sorted table.
#pragma once

#include <cstdint>

#include "engine/reporter.h"

// Copies input_memo to output_memo (a ':' name selects the user output exit) and ends the copy
// with one 0x1A byte, as the job's other outputs. output_memo is a name field of the job block's
// size; the drive space asked for is output_bytes.
void copy_memo_file(const char* input_memo, char* output_memo, int64_t output_bytes,
                    Reporter& reporter);
