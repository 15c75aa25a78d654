// The job's output files (sorted output, final merge pass, memo copy): never half-written.
#pragma once

#include <cstdint>

#include "engine/reporter.h"

// Opens the output named name for writing, as OutputWriter::open: a regular file (or a new
// one) is written under a temporary name beside it, and the old file, if any, stands under its
// name until commit_output; a device, a FIFO or another special file is written in place; a
// ':' name is the user-exit channel (-1). Never returns on failure (the reporter ends the run).
// to_disk false: renamed into place when whole without being flushed to the disk first
// (OutputWriter::open).
int32_t open_output(const char* name, Reporter& reporter, bool to_disk = true);

// Opens standard output for writing as it stands: its descriptor is taken again, never reopened
// by a name, so a file it is redirected or appended to keeps the bytes before its offset. Written
// in place; commit_output closes the descriptor taken. Never returns on failure.
int32_t open_standard_output(Reporter& reporter);

// Puts a complete output in place: flushed to the disk and renamed over its name (or, written
// in place, closed). Nothing for the user-exit channel. A failure ends the run (exit 4), and
// the temporary file goes with it.
void commit_output(int32_t channel, Reporter& reporter);

// Removes the stray temporary file an earlier, killed run left for the output named name.
void remove_stray_output(const char* name, Reporter& reporter);
