// The sort phase: sizing, loads, in-memory sorting, direct output or the strings of set 0.
#pragma once

#include "engine/job.h"

// Sorts job's input (job.inputs[0]). Returns 0 when the output was written from memory; 1 when
// strings were written to work files and run_merge_phase must follow (job.state then holds
// them and job.checkpoint has saved it). Failures end the run through job.reporter (the
// machine's memory that cannot be measured among them: kMemoryQueryFailed).
int run_sort_phase(JobDescription& job);
