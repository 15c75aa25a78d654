// The merge phase: passes over the work files down to the output.
#pragma once

#include "engine/job.h"

// Runs every merge pass of job: from the strings of job.state (a sort's, or a merge-only job's
// inputs) to job.output, saving the state through job.checkpoint before and after every pass.
// Failures end the run through job.reporter.
void run_merge_phase(JobDescription& job);
