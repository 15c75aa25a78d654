// Checking that a job's input is already in order (sort(1)'s -c and -C).
#pragma once

#include <cstdint>
#include <string>

#include "engine/job.h"

// The first record of the job's inputs that is out of order: one that goes ahead of the record
// before it, or, for a job of Ties::kFirstOnly, one equal to it.
struct Disorder {
    bool found = false;
    int64_t number = 0;  // the record's number, from 1 (a line's line number)
    std::string text;    // its bytes, without the line end
};

// Reads the job's inputs (as the sort phase does: job.inputs, its format, line rule, memory
// share and threads) in loads, compares every record with the one before it on every thread,
// and returns the first disorder, or none. Nothing is written. Failures go to job.reporter.
Disorder find_disorder(JobDescription& job);
