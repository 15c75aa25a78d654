// ORDAXOS2's checkpoints: the job block and the pending replies.
#include "programs/ordaxos2/job_checkpoint.h"

#include <cstdint>
#include <cstring>

#include "console/ask.h"
#include "job/settings.h"
#include "programs/ordaxos2/parameter_file.h"

// Carries typed-ahead replies over a restart: save() puts the pending ones into sort_params before
// the block is written, and phase_started() gives them to ask() behind their marker byte.
void SavedJobCheckpoint::phase_started(JobPhase phase) {
    char text[1 + kSavedRepliesSize];
    if (phase == JobPhase::kSort) {
        if (sort_params.replies_marker != static_cast<uint8_t>(kReplaceReplies)) return;
        text[0] = kReplaceReplies;
        std::memcpy(text + 1, sort_params.saved_replies, kSavedRepliesSize - 1);
    } else {
        if (sort_params.replies_marker == 0) return;
        text[0] = static_cast<char>(sort_params.replies_marker);
        std::memcpy(text + 1, sort_params.saved_replies, kSavedRepliesSize);
    }
    // Last byte of text: the merge branch has filled it, so its final copied byte gives way to the
    // terminator.
    text[kSavedRepliesSize] = '\0';
    ask(text);
}

void SavedJobCheckpoint::save() {
    save_pending_replies(sort_params.saved_replies);
    save_sort_params();
}

void SavedJobCheckpoint::discard() { remove_sort_params(); }
