// What a restart from a saved job block may touch: the checks of a loaded block and the files
// a run from it would open, create and remove, worked out from the block alone.
//
// A restart believes SORTPARM.DAT about the files it reads as merge data and removes at the
// end, so a loaded block is judged here before anything is done with it: load_sort_params
// refuses every block plan_restart refuses, and the merge planner and the driver remove only
// files the predicates below accept. plan_restart reads nothing but its arguments (it only maps
// names to compare them with the input and output), so it can be called in-process on any
// bytes, for instance by a fuzz target that checks that no name outside the job's own files
// is ever chosen.
//
// Typical use:
//     RestartFiles files;
//     const char* refusal = plan_restart(block, block_size, header, header_size, files);
//     // refusal == nullptr: files.reads, files.writes and files.removes list every name
//     // (as given to the file calls, e.g. "C:OXMERGE1.DAT") the restart may touch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "job/sort_params.h"

// The files a restart may touch, each name at most once per list.
struct RestartFiles {
    std::vector<std::string> reads;    // opened for reading: the input, merge inputs, work files
    std::vector<std::string> writes;   // created or truncated: work files, the output
    std::vector<std::string> removes;  // removed: work files of this job only
};

// Judges block, the block_size bytes read from SORTPARM.DAT (short reads leave the rest 0),
// with header the header_size bytes of db3parm.dat (null when there is no such file). Returns
// null when the run may restart from it, with files filled; otherwise the reason it is refused
// (a phrase that follows "SORTPARM.DAT is not a job saved by ORDAXOS2: "), files left empty.
const char* plan_restart(const SortParams& block, int64_t block_size, const uint8_t* header,
                         int64_t header_size, RestartFiles& files);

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
