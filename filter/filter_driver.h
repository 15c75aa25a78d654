// The sort filter's program flow.
#pragma once

#include <cstdint>

// Reads the input into records, then sorts and writes them; 0 on success, -1 when the record
// table could not hold the input.
int run_filter(uint8_t* buffer);

// The whole run of ordf32; returns the exit status.
int filter_main(int argument_count, char** arguments);
