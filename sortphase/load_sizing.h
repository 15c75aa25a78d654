// Sizing the memory loads of the sort phase from the memory available.
#pragma once

#include <cstdint>

#include "engine/job.h"

// The shape of one memory load before allocation.
struct LoadPlan {
    int64_t buffer_size;       // bytes per text buffer
    int64_t buffer_count;      // text buffers wanted
    int64_t planned_pointers;  // entries of the record table
    int32_t used_percent = -1;  // the share used, in percent; -1 when no memory figure given
};

// The share of available memory the sort may use.
struct MemoryShare {
    int32_t percent;  // in percent; a share in bytes counts its whole percent of the memory
    int64_t bytes;    // exactly this many bytes for a -U or -F figure in kilobytes, else -1
};

// The share the request asks for; reports a -U or -F figure in kilobytes that cannot be met.
MemoryShare choose_memory_share(int64_t available, const MemoryRequest& request,
                                Reporter& reporter);

// The bytes of record text a share allows: two thirds of it. The merge of a job that had no
// sort phase sizes its buffers with it too.
int64_t share_text_bytes(int64_t available, const MemoryShare& share);

// Sizes the loads for an input of input_size bytes (negative: size unknown, as for the user
// exit) and the job's record_length; available <= 0 keeps the start values. Reports the memory
// line (kMemoryShare). short_lines: the lines of an input that fits may be as short as their
// end byte, so its record table takes as many entries as the share has room for beyond the
// text (up to one per byte); otherwise it plans for lines of 8 bytes.
LoadPlan plan_loads(int64_t available, int64_t input_size, int16_t record_length,
                    const MemoryRequest& request, Reporter& reporter, bool short_lines = false);
