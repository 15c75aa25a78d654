// The checkpoints of a job, kept as the front end decides.
//
// The sort phase and the merge do not know where a job is kept or how its replies come back:
// they call the policy the front end hands them. ORDAXOS2 saves its job block in SORTPARM.DAT
// at every checkpoint and makes the replies saved with it pending again when a phase begins;
// a front end that resumes nothing does nothing at either call.
#pragma once

#include <cstdint>

// The phases of a job that may begin from a checkpoint.
enum class JobPhase {
    kSort,   // the sort phase is about to read the input
    kMerge,  // the merge is about to run its passes
};

class CheckpointPolicy {
public:
    virtual ~CheckpointPolicy() = default;

    // False for a policy that keeps nothing: a checkpoint then needs nothing on the disk, and
    // the work files are not flushed for it, neither behind their writes nor when complete.
    virtual bool keeps_state() const { return true; }

    // A phase of the job begins: what was kept with the job comes back into force.
    virtual void phase_started(JobPhase phase) = 0;

    // The job has reached a state it can be resumed from: keep it.
    virtual void save() = 0;

    // What is kept can no longer resume the job (the output is about to replace one of the
    // job's own inputs, which a resumed merge would read again): give it up.
    virtual void discard() = 0;

    // The final output is complete and flushed under its temporary file, of the given device,
    // inode and size, and is about to take the name of one of the job's own inputs: a resumed
    // job tells from the file under that name whether it did. A policy that keeps nothing of
    // the kind gives the job up instead.
    virtual void final_output_pending(int64_t /*device*/, int64_t /*inode*/, int64_t /*size*/) {
        discard();
    }
};
