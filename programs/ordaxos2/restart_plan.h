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
#include "job/work_files.h"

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
