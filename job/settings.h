// Process-wide settings of ORDAXOS2, shared by the driver and the dialog; the engine takes
// what it needs of them through the job description (programs/ordaxos2/saved_job.h).
#pragma once

#include <cstdint>

#include "job/sort_params.h"

// From the flags (job driver).
extern int32_t free_percent;    // -F value, -1 when not given
extern int32_t use_percent;     // -U value, -1 when not given; the sort phase leaves the share used
extern int16_t quiet_mode;      // 0; 1 after a reply file; 2 after -Q
extern bool hard_disk_choice;   // -H (default) true, -M false
extern bool restart_requested;  // -R

// The dBase III/IV table header, kDbase3HeaderSize bytes, owned by the driver for the whole run.
extern uint8_t* dbase3_header;

// Sizing results of the sort phase, copied from the job's state; the memo copy reads them.
extern int64_t buffer_size;            // bytes per text buffer
extern int64_t record_table_capacity;  // entries of the record table
extern int64_t sort_memory_bytes;      // text bytes obtained by the sort phase; -1 until it ran
extern int64_t input_file_size;        // size of the input file
extern int16_t progress_base;          // percent of the input read when the current load began
