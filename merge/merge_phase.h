// The merge phase: passes over the work files down to the output.
#pragma once

#include <cstdint>

#include "job/checkpoint.h"

// Runs all merge passes of the job in sort_params, keeping its state through checkpoint before
// and after every pass. Ends the process on fatal errors.
void merge_phase(uint8_t* dbase3_header, CheckpointPolicy& checkpoint);
