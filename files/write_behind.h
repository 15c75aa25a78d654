// Writing one buffer on a pool thread while the caller fills the next.
//
// One write is in flight at a time, and writes reach the file in the order they are started.
// start() hands over bytes the caller leaves untouched until finish(); finish() waits for the
// write and, when it came up short, ends the run on the caller's thread with the message
// write_or_fail gives, as if the write had been made in place at that point. With one thread
// (ORDAX_THREADS=1) start() writes at once.
#pragma once

#include <cstdint>

#include "engine/reporter.h"
#include "platform/thread_pool.h"

struct WriteBehind {
    // Starts writing count bytes to channel; a write must not be in flight.
    void start(int32_t channel, const char* bytes, int64_t count, const char* place);
    // Waits for the write in flight, if any; a short one ends the run through reporter.
    void finish(Reporter& reporter);

    bool busy = false;           // a write has been started and not finished
    TaskGroup group;             // the write's task
    int32_t channel = 0;         // the write's channel
    const char* place = nullptr; // place text of its message
    int64_t count = 0;           // bytes it was to write
    int64_t written = 0;         // bytes it wrote (or -1)
    int error = 0;               // errno after it
};
