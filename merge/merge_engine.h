// The engine of one merge pass: input and output buffers, reading records, merging groups.
#pragma once

#include <cstdint>
#include <functional>

#include "job/checkpoint.h"
#include "job/sort_params.h"
#include "records/line_ends.h"

constexpr int kMaxMergeInputs = 9;            // strings merged into one at most
constexpr int kOutputBufferEntry = 9;         // entry of merge_buffers that is the output
constexpr char kEndOfFileMark = 0x1A;         // ^Z: end of a text file, a work file, a dBase table
constexpr int kUserExitLineRoom = 4096;       // room the record reader gives an exit line record

// One input buffer of a pass, or the output buffer.
struct MergeBuffer {
    char* data;        // the buffer memory; inputs have two end-mark bytes and the key slack behind it
    int64_t pos;       // input: offset of the next record; output: bytes waiting to be written
    int64_t end;       // input: offset where the complete records end; output: flush threshold
    int64_t size;      // capacity in bytes (output: the longest record that can pass through)
    int64_t fill;      // input: bytes held, the unfinished line behind the records included
    int32_t at_end;    // input: 1 once nothing more can be read from the input
    int32_t channel;   // input: file handle, or the user-exit channel
    const char* name;  // input: the file's name, for messages
    bool line_end_seen;  // input: a line end has been read (line_end holds its form)
    LineEnd line_end;    // input: the form of the first line end read
    char* spare;         // output: a second buffer, filled while data is written; null for none
};

// One record handed on by the merge: its text and length (line end excluded).
struct MergedRecord {
    const char* text;
    int64_t length;
};

// Shared by the planner and the engine for the pass that is running.
extern MergeBuffer merge_buffers[kMaxMergeInputs + 1];   // 0-8 the inputs, 9 the output
extern char* record_pointers[kMaxMergeInputs];           // current record of each input
extern int64_t record_lengths[kMaxMergeInputs];          // its length (text length for lines)
extern uint8_t input_done[kMaxMergeInputs + 1];          // input i has no more records
extern int64_t group_counts[kMaxMergeInputs + 1];        // records still to take for the group
extern int64_t output_counts[kStringCountEntries];       // records of each string of the pass
extern int32_t output_channels[kMaxMergeInputs];         // channel of each output file of the pass
extern uint8_t* merge_dbase3_header;                     // the driver's dBase III header block
extern LineEnd merge_line_end;                           // line end the pass writes its lines with

// The byte budget of all merge buffers: sort_memory_bytes, measured when no sort phase ran.
int64_t merge_memory_budget(int k);

// Opens the k inputs of a pass at slots base.., allocates every buffer, reads the first records.
// merge_line_end is set to the form of the first line end of the first input (CR LF when that
// has none), the form a merge-only job writes; a sort job's planner sets its own after this.
void open_merge_buffers(int k, int base, int record_length, uint8_t file_type);

// Reads the next block of an input into its buffer.
void refill_merge_buffer(int record_length, MergeBuffer& buffer);

// The next record of an input and its length, or null when the input has no more.
char* next_merge_record(MergeBuffer& buffer, int record_length, uint8_t file_type,
                        int64_t& length);

// Merges strings c.. (at most k of them) into output string g on output file f of the pass.
// f is reset to 0 when it has reached k. Output files stay open until close_merge_outputs. A
// final group whose output replaces one of its inputs first discards the checkpoint.
void merge_group(int& f, int k, int g, int c, int n, int output_base, bool final,
                 CheckpointPolicy& checkpoint);

// Merges the current group of l inputs to channel; returns the records written.
int64_t merge_strings(int l, int32_t channel);

// Puts one record into the output buffer (or hands it to the user output exit).
void put_output_record(int32_t channel, const char* record, int64_t length, int record_length,
                       MergeBuffer& buffer);

// Puts count records into the output buffer of a file channel as put_output_record would put
// them one by one, writing at the same records, and copies them on every thread. progress(n)
// is called for each run of n records put between two writes, before the write after it.
void put_output_records(int32_t channel, const MergedRecord* records, int64_t count,
                        int record_length, MergeBuffer& buffer,
                        const std::function<void(int64_t)>& progress);

// Writes what the output buffer holds: with a spare buffer the write goes on behind the merge,
// which fills the spare meanwhile (finish_output_writes waits for it).
void flush_output_buffer(int32_t channel, MergeBuffer& buffer);

// After a group of a sort job merged strings c..c+l-1 of a pass over n strings with order k:
// stops the run (exit 4, every file kept) when an input ended before its string's count, or
// still holds a line record after the last string of its file.
void check_group_inputs(int c, int l, int k, int n);

// Before a pass of a sort job with fixed records over n strings with order k at slots base..:
// stops the run (exit 4, every file kept) when an input file is not a whole number of records
// (one ^Z end byte allowed) or holds fewer or more records than its strings count.
void check_fixed_work_files(int k, int base, int n);

// Waits for the output write in flight and prints the progress lines held back behind it.
void finish_output_writes();

// Closes the output files of the pass.
void close_merge_outputs(int k);

// Closes the inputs of the pass and releases every buffer.
void close_merge_buffers(int k);
