// The engine of one merge pass: input and output buffers, reading records, merging groups.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/job.h"
#include "files/write_behind.h"
#include "platform/thread_pool.h"

// Strings merged into one at most: the work files of a set (ORDAXOS2 has kMaxWorkFiles), or
// the inputs of a merge-only job of stream inputs merged in one group.
constexpr int kMaxMergeInputs = 16;
constexpr int kUserExitLineRoom = 4096;         // room the record reader gives an exit line

// One input buffer of a pass, or the output buffer.
struct MergeBuffer {
    char* data = nullptr;  // the memory; inputs have two end-mark bytes and the key slack behind
    int64_t pos = 0;       // input: offset of the next record; output: bytes waiting to be written
    int64_t end = 0;       // input: offset where the complete records end; output: flush threshold
    int64_t size = 0;      // capacity in bytes (output: the longest record that can pass through)
    int64_t fill = 0;      // input: bytes held, the unfinished line behind the records included
    int32_t at_end = 0;    // input: 1 once nothing more can be read from the input
    int32_t channel = 0;   // input: file handle, or the user-exit channel
    const char* name = nullptr;  // input: the file's name, for messages
    bool line_end_seen = false;  // input: a line end has been read (line_end holds its form)
    LineEnd line_end = LineEnd::kCrLf;  // input: the form of the first line end read
    char* spare = nullptr;  // output: a second buffer, filled while data is written; null: none
};

// One record handed on by the merge: its text and length (line end excluded).
struct MergedRecord {
    const char* text;
    int64_t length;
};

// One pass of a job's merge: its k inputs open at once, the groups of strings it merges, and
// its output files. Call order: open_inputs, then merge_group for each group (check_group_inputs
// inside it), close_outputs, close_inputs. Everything the pass holds is released by
// close_inputs (and by the destructor).
class MergePass {
public:
    explicit MergePass(JobDescription& job);
    ~MergePass();
    MergePass(const MergePass&) = delete;
    MergePass& operator=(const MergePass&) = delete;

    // The byte budget of all merge buffers: the sort phase's memory, or measured when no sort
    // phase ran (job.state.memory_bytes keeps it).
    int64_t memory_budget(int k);

    // Opens the inputs named (k of them, at most kMaxMergeInputs), allocates every buffer and
    // reads the first records. line_end() is then the form of the first line end of the first
    // input (CR LF when that has none), the form a merge-only job writes.
    void open_inputs(const std::string* names, int k);

    // The form the pass writes its lines with (under the job's line rule).
    LineEnd line_end() const { return line_end_; }
    void set_line_end(LineEnd form) { line_end_ = form; }

    // True while the pass reads the job's own inputs (a merge-only job's first pass), whose
    // records are not counted; false for work files. A merge-only job's later passes set false.
    bool reads_job_inputs() const { return job_inputs_; }
    void set_reads_job_inputs(bool job_inputs) { job_inputs_ = job_inputs; }

    // Merges the pass's strings from first (at most order of them; the pass has strings in
    // all) into its string output_string, on its output file output_file: the job's output
    // (named output) when final, else file output_file of out_set. output_file goes back to 0
    // when it has reached order. Output files stay open until close_outputs. A final group
    // whose output replaces one of its inputs first discards the checkpoint. Returns the
    // records written.
    int64_t merge_group(int& output_file, int order, int output_string, int first, int strings,
                        int out_set, bool final, const std::string& output);

    // After a group of a sort job merged strings c..c+l-1 of a pass over n strings with order k:
    // stops the run (every file kept) when an input ended before its string's count, or still
    // holds a line record after the last string of its file.
    void check_group_inputs(int c, int l, int k, int n);

    // Before a pass of a sort job with fixed records over n strings with order k reading the
    // files named: stops the run (every file kept) when an input file is not a whole number of
    // records (one ^Z end byte allowed) or holds fewer or more records than its strings count.
    void check_fixed_work_files(const std::string* names, int k, int n);

    // Closes the output files of the pass, the work files of set, each flushed to the disk
    // first: the checkpoint after the pass counts their strings.
    void close_outputs(int set, int k);

    // Closes the inputs of the pass and releases every buffer.
    void close_inputs(int k);

    // The next record of input i and its length, or null when the input has no more.
    char* next_record(int i, int64_t& length);

    // Reads the next block of input i into its buffer.
    void refill(int i);

    // Stops the run: the record of input i just handed on goes after the next one of its
    // string (a sort job's work file that is not in order).
    [[noreturn]] void fail_out_of_order(int i);

    // Puts one record into the output buffer (or hands it to the user output exit).
    void put_output_record(int32_t channel, const char* record, int64_t length);

    // Puts count records into the output buffer of a file channel as put_output_record would
    // put them one by one, writing at the same records, and copies them on every thread.
    // progress(n) is called for each run of n records put between two writes, before the write
    // after it.
    void put_output_records(int32_t channel, const MergedRecord* records, int64_t count,
                            const std::function<void(int64_t)>& progress);

    // Writes what the output buffer holds: with a spare buffer the write goes on behind the
    // merge, which fills the spare meanwhile (finish_output_writes waits for it).
    void flush_output_buffer(int32_t channel);

    // Waits for the output write in flight and reports the progress held back behind it.
    void finish_output_writes();

    // The state the tournament and the window merge read and change.
    MergeBuffer buffers[kMaxMergeInputs + 1];   // the inputs, the last one the output
    char* record_pointers[kMaxMergeInputs] = {};   // current record of each input
    int64_t record_lengths[kMaxMergeInputs] = {};  // its length (text length for lines)
    uint8_t input_done[kMaxMergeInputs + 1] = {};  // input i has no more records
    int64_t group_counts[kMaxMergeInputs + 1] = {};  // records still to take for the group
    int64_t output_counts[kStringCountEntries] = {};  // records of each string of the pass
    int32_t output_channels[kMaxMergeInputs] = {};    // channel of each output file of the pass

    JobDescription& job;
    const RecordOrder& order;

private:
    MergeBuffer& output_buffer() { return buffers[kMaxMergeInputs]; }
    bool strings_are_counted() const { return !job_inputs_; }
    // The work files read are given back behind the reads (see giving_back_).
    bool gives_back() const { return strings_are_counted() && !job.checkpoint->keeps_state(); }
    // A record longer than the buffers makes them grow: a sort job's (every record it took
    // passes its merge), and any job that asks for it.
    bool may_grow() const { return strings_are_counted() || job.grow_buffers; }
    LineEnding output_line_ending() const {
        return record_length_ > 0 ? LineEnding{"", 0} : line_ending(job.format.lines, line_end_);
    }
    void put_unique(int32_t channel, const MergedRecord* records, int64_t count,
                    const std::function<void(int64_t)>& progress);
    int64_t records_of_input(int i, int k, int n) const;
    [[noreturn]] void fail_work_file(ReportKind kind, const char* name, int64_t missing = 0);
    [[noreturn]] void fail_record_too_long(const char* name, int64_t room);
    int64_t read_input_block(int32_t channel, char* into, int64_t count, const char* name);
    void refill_fixed(MergeBuffer& buffer);
    void refill_lines(MergeBuffer& buffer);
    char* next_line(MergeBuffer& buffer, int64_t& length);
    void refill_from_exit(MergeBuffer& buffer);
    void show_progress(int percent);
    int64_t merge_strings(int l, int32_t channel);
    bool output_is_open_input(const char* output, int l) const;

    Reporter& reporter_;
    int16_t record_length_;
    uint8_t file_type_;
    LineEnd line_end_ = LineEnd::kCrLf;
    bool job_inputs_ = false;
    // Gives the work files' bytes already read back to the file system, for a job whose
    // checkpoint keeps no state (nothing will read them again); close_inputs waits for it, so
    // no descriptor is closed, and its number taken again, under a task.
    TaskGroup giving_back_;
    std::string held_;                    // the last record written under kFirstOnly, once the
                                          // buffer it lay in is read again
    std::vector<MergedRecord> kept_;      // a window's records that are written under kFirstOnly
    std::string names_[kMaxMergeInputs];  // the inputs' names, which the buffers point to
    WriteBehind output_writer_;           // the output write in flight
    std::vector<int> held_progress_;      // progress figures reported after it was started
};
