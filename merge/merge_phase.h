// The merge phase: passes over the work files down to the output.
#pragma once

#include <cstdint>

// Runs all merge passes of the job in sort_params. Ends the process on fatal errors.
void merge_phase(uint8_t* dbase3_header);
