// Starting another program of this project, from an argument vector, without a shell.
#pragma once

#include <string>
#include <vector>

// Directory of the running executable.
std::string executable_directory();

// Runs argv[0] found beside our executable first, then on PATH; waits for it. Returns its exit
// status (128 + the signal when a signal ended it), or -1 when it could not be started (errno
// set).
int run_program(const std::vector<std::string>& argv);
