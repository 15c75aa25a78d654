// ordax's record jobs: the jobs its record options describe (fixed records, CR LF lines, CSV,
// a header, keys at byte positions or by name) and the sorts of dBase tables.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "programs/ordax/ordax_options.h"

// Runs the job when it is a record job and returns its exit status (0 done, 1 a check found
// disorder); nullopt, having read nothing, when it is a job of lines as sort(1) knows them.
std::optional<int> run_record_job(OrdaxOptions options, const std::vector<std::string>& names);
