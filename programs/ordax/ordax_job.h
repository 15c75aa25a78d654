// Running the job an ordax command line describes: sort, merge or check.
#pragma once

#include "programs/ordax/ordax_options.h"

// The exit status: 0 done, 1 a check found disorder, 2 an error (its message printed).
int run_ordax_job(const OrdaxOptions& options);
