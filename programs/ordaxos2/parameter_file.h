// SORTPARM.DAT and db3parm.dat: initialising, completing, saving and loading the job block.
#pragma once

#include <cstdint>

#include "job/sort_params.h"

constexpr const char* kParameterFileName = "SORTPARM.DAT";
constexpr const char* kDbase3ParameterFileName = "db3parm.dat";

// Zeroes the block and sets eof_mark and hard_disk for a fresh job.
void initialise_sort_params(bool hard_disk);

// Completes the block after the dialog: saved replies, drives, work names, phase.
void complete_sort_params();

// Builds the work file names of slots 1-18 from the two work drives (byte 1 left 0).
void build_work_file_names();

// Writes the whole block to SORTPARM.DAT; a failure ends the run (" logged drive ").
void save_sort_params();

// The line an interrupt leaves on standard error: while no saved block can resume the job, and
// once one can.
inline constexpr const char* kInterrupted = "\nThe run was interrupted.\n";
inline constexpr const char* kInterruptedResumable =
    "\nThe run was interrupted.  ORDAXOS2 -R in this directory finishes the job.\n"
    "Give -R the -F or -U of this run again: the saved job does not keep them.\n";

// Removes SORTPARM.DAT, so that no restart takes up the job (an interrupt from then on says
// nothing of -R); a failure ends the run.
void remove_sort_params();

// Removes SORTPARM.$$$ and DB3PARM.$$$ that a killed run left half saved (a run that has
// finished a job needs neither); a temporary file some running program holds stays.
void remove_stale_parameter_temporaries();

// A merge-only job whose output is about to replace one of its own inputs keeps, in the last
// entries of string_counts (which such a job never uses), a mark and the device, inode and size
// of the complete output: a restart that finds that file under the output's name knows that
// the merge is done, one that finds another knows it is not. The block's layout stays.
void keep_pending_output_identity(SortParams& block, int64_t device, int64_t inode, int64_t size);
bool pending_output_identity(const SortParams& block, int64_t& device, int64_t& inode,
                             int64_t& size);
void clear_pending_output_identity(SortParams& block);

// Writes the dBase III header (dbase_header_length bytes) to db3parm.dat.
void save_dbase3_header(const uint8_t* header);

// Reads SORTPARM.DAT (and db3parm.dat for the dBase III family) after checking that it is a
// job this program could have written; a damaged block ends the run with exit code 4.
void load_sort_params(uint8_t* header);

// The check itself: returns null for a sound block, else the reason it is refused.
const char* validate_sort_params(const SortParams& block, int64_t file_size);
