// Definitions of the process-wide settings of ORDAXOS2.
#include "job/settings.h"

// Gives the shared settings their starting values; sort_params has no initializer, so static
// storage zeroes it and method 0 means no job.
SortParams sort_params;

int32_t free_percent = -1;
int32_t use_percent = -1;
int16_t quiet_mode = 0;
bool hard_disk_choice = true;
bool restart_requested = false;

uint8_t* dbase3_header = nullptr;

int64_t buffer_size = 160000;
int64_t record_table_capacity = 0;
int64_t sort_memory_bytes = -1;
int64_t input_file_size = 0;
int16_t progress_base = 0;
