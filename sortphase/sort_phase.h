// The sort phase: sizing, loads, in-memory sorting, direct output or level-1 strings.
#pragma once

#include <cstdint>

#include "job/checkpoint.h"

// 1 when strings were written to work files and a merge must follow; 0 when the output was
// written from memory; another value when the memory query failed. The phase begins with
// checkpoint.phase_started(kSort) and calls checkpoint.save() once its strings are written.
int run_sort_phase(CheckpointPolicy& checkpoint);

// Input bytes accounted for so far in this run, in full width (the block keeps a clamped copy
// in bytes_read); drives the progress lines.
extern int64_t input_bytes_read;
