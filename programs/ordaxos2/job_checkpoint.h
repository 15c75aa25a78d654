// ORDAXOS2's checkpoints: the job block saved as SORTPARM.DAT, with the replies still pending.
#pragma once

#include "job/checkpoint.h"

class SavedJobCheckpoint final : public CheckpointPolicy {
public:
    // Sort: the replies saved with the job replace the pending ones. Merge: they are appended
    // to or replace the pending ones, as the saved marker says.
    void phase_started(JobPhase phase) override;

    // Stores the pending replies in the block and writes it to SORTPARM.DAT.
    void save() override;

    // Removes SORTPARM.DAT.
    void discard() override;
};
