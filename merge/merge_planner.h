// The merge planner: the passes over the two work-file sets, their checkpoints and pass lines.
#pragma once

#include <cstdint>

#include "job/checkpoint.h"

// The pass loop, from the strings of the block to the output file, and the clean-up.
void run_merge_passes(CheckpointPolicy& checkpoint);

// Checkpoint and set-up of a pass over n strings writing to drive; returns the merge order k
// and sets output_base to the slot of the set the pass writes.
int prepare_merge_pass(int n, char drive, int& output_base, CheckpointPolicy& checkpoint);

// Keeps the block through checkpoint with n strings waiting and drive as the coming pass's drive.
void save_checkpoint(int n, char drive, CheckpointPolicy& checkpoint);

// The merge order of a pass over n strings.
int pass_merge_order(int n);

// Prints the pass line of a pass over n strings with merge order k.
void report_pass(int n, int k);

// Removes every work file the job created, except those of the set starting at slot kept_set
// (1 or 10; 0 keeps none). A merge-only job's inputs, the input and the output always stay.
void remove_work_files(int kept_set);
