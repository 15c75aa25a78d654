// An ordax sort run by the engine.
#pragma once

#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"

// True when the engine gives sort(1)'s bytes for this job on these inputs today.
bool engine_runs_job(const OrdaxOptions& options, const std::vector<std::string>& names);

// Sorts the one input into the output (standard output without -o) on the engine; 0.
int run_engine_job(const OrdaxOptions& options, const std::string& input);
