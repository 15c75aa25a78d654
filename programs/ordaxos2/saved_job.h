// ORDAXOS2's job: its block (SORTPARM.DAT) translated to the engine's job description and back,
// its drives as the job's work places, its checkpoints.
//
// The block stays what the dialog fills and SORTPARM.DAT holds byte for byte; the engine never
// sees it. A SavedJob describes the block's job to the engine (describe, at construction) and
// writes what the engine did back into it (record_state, at every checkpoint and at the end of
// each phase): those two functions are the one place where the two meet. The drives, the
// OXMERGEx.DAT names in the block's slots, the space checks and prompts are DriveWorkPlaces; the
// checkpoint saves the block with the replies still pending.
//
// Typical use (the driver):
//     SavedJob job(sort_params, dbase3_header, console_reporter());
//     if (job.run_sort_phase() == 1) job.run_merge_phase();
#pragma once

#include <cstdint>
#include <string>

#include "engine/job.h"
#include "job/sort_params.h"
#include "records/key_compare.h"

// The block's two work drives and their slots.
class DriveWorkPlaces final : public WorkPlaces {
public:
    explicit DriveWorkPlaces(SortParams& block);

    void prepare_strings(int files, int64_t bytes) override;
    void prepare_merge(int files, int64_t bytes) override;
    void prepare_output(int64_t bytes, std::string& output) override;
    std::string name(int set, int index) const override;
    int32_t create(int set, int index, Reporter& reporter) override;
    bool created(int set, int index) const override;
    void remove(int set, int index) override;
    void release(int set, int first_index) override;
    bool place_output(int strings, int order, int set, std::string& output) override;
    void pass_done() override;

    // The drive the coming merge pass writes to, which the block keeps as current_drive.
    char current_drive() const { return drive_; }

    // 1 when a pass over strings strings with the given merge order, writing to drive, can
    // be the final one; then the block's output name holds the drive agreed. Otherwise 0 and
    // nothing is changed.
    int place_final_output(int strings, char drive, int merge_order);

    // Bytes the output of the job will take: the bytes read, or, when the block's 32-bit
    // counter is clamped, the input file's size, which bounds it.
    int64_t job_output_bytes() const;

private:
    char* slot(int set, int index) const { return block_.work_names[set * 9 + 1 + index]; }

    SortParams& block_;
    char drive_;
};

class SavedJob;

// Saves the block to SORTPARM.DAT at every checkpoint, with the replies still pending.
class SavedJobCheckpoint final : public CheckpointPolicy {
public:
    explicit SavedJobCheckpoint(SavedJob& job) : job_(job) {}

    // Sort: the replies saved with the job replace the pending ones. Merge: they are appended
    // to or replace the pending ones, as the saved marker says.
    void phase_started(JobPhase phase) override;

    // Writes the state into the block, the pending replies with it, and the block to
    // SORTPARM.DAT.
    void save() override;

    // Removes SORTPARM.DAT.
    void discard() override;

    // Saves the block with the identity of the complete output, which is about to replace one
    // of a merge-only job's inputs (see pending_output_identity).
    void final_output_pending(int64_t device, int64_t inode, int64_t size) override;

private:
    SavedJob& job_;
};

class SavedJob {
public:
    // The job of block (and, for a dBase III table, its header as the driver holds it).
    SavedJob(SortParams& block, const uint8_t* dbase3_header, Reporter& reporter);
    SavedJob(const SavedJob&) = delete;
    SavedJob& operator=(const SavedJob&) = delete;

    JobDescription& description() { return job_; }
    SortParams& block() { return block_; }
    DriveWorkPlaces& places() { return places_; }

    // The phases, with the block brought up to date after each.
    int run_sort_phase();
    void run_merge_phase();

    // Writes what the engine keeps in the job's state into the block.
    void record_state();

private:
    void describe(const uint8_t* dbase3_header);

    SortParams& block_;
    KeyFieldOrder order_;
    DriveWorkPlaces places_;
    SavedJobCheckpoint checkpoint_;
    JobDescription job_;
};
