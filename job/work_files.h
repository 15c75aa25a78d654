// The work files of a job block: the names its slots give, the files each phase writes, and
// the merge order of a pass. Pure functions of the block (names are only mapped, never opened).
#pragma once

#include <string>
#include <vector>

#include "job/sort_params.h"

// The merge order of a pass over n strings: the smaller of n and merge_order, cut down to the
// leading strings that hold records (the planner's pass_merge_order, for any block).
int merge_pass_order(const SortParams& block, int n);

// True when slot k of a sort job's block is empty or holds its work file name: a drive letter,
// ':' or a NUL (not created yet), and OXMERGEx.DAT.
bool is_work_file_slot(const char* slot, int k);

// True when slot k of a sort job's block names a work file that has been created: a drive
// letter, ':' and OXMERGEx.DAT, x the mark of slot k (1-9, A-I). A slot whose byte 1 is 0
// (not created yet) reads as a bare drive letter and is never a file name.
bool is_created_work_slot(const char* slot, int k);

// The work file slot k of a sort job names once created ("d:OXMERGEx.DAT"), or "" when the
// slot is unused; drive 0 keeps the slot's own drive.
std::string work_file_name(const char* slot, int k, char drive = 0);

// True when name is the job's input or output file (as mapped to the file system), which no
// clean-up may remove.
bool names_job_file(const SortParams& block, const std::string& name);

// The level-1 work files a sort phase of the block writes, on the drive it puts them on: the
// files a run stopped in its sort phase may have left. The input and output are never listed.
std::vector<std::string> sort_phase_work_files(const SortParams& block);

// The level-1 drive the sort phase takes before any prompt: level2_drive when the input lies
// on level1_drive, so that the input is not read from the drive being written.
char sort_level1_drive(const SortParams& block);

// True when a sort job's input is one of the work files the job writes (as mapped to the file
// system): the sort phase would empty it while reading it, or a merge pass overwrite it.
bool input_is_work_file(const SortParams& block);
