// Running the job an ordax command line describes: sort, merge or check.
#pragma once

#include "programs/ordax/ordax_options.h"

// The exit status: 0 done, 1 a check found disorder, 2 an error (its message printed).
int run_ordax_job(const OrdaxOptions& options);

// The line order of the options in the process's locale; the salt of R keys from
// --random-source or from the system's random bytes. An unreadable source ends the program.
LineOrder line_order_of(const OrdaxOptions& options);
