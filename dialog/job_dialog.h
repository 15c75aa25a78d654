// The job dialog: menu, files, drives, record format and the hand-over to the keys.
#pragma once

#include <cstdint>

// Runs the whole dialog; every answer lands in sort_params. May end the process.
void run_job_dialog(uint8_t* dbase3_header);
