// Process-wide state of the sort filter.
#include "filter/filter_state.h"

#include "platform/exit.h"

// Gives the filter's shared state its starting values; the key slots start zeroed, so an unfilled
// one has order 0 and takes no part in comparing.
FilterKey filter_keys[kFilterKeySlots];
int32_t key_count = 0;
int input_handle = 0;
int output_handle = 1;
OutputWriter* output_writer = nullptr;
const char* input_name = nullptr;
const char* output_name = nullptr;
bool output_deferred = false;

uint8_t* input_buffer = nullptr;
int64_t input_size = 0;
bool input_already_read = false;
int64_t data_length = 0;
bool first_byte_ends_line = false;
char output_line_end[3] = "\r\n";
// Must change together with output_line_end: 2 for "\r\n", 1 for "\n".
int output_line_end_length = 2;
uint8_t* output_buffer = nullptr;
int64_t output_buffer_size = 0;
SortEntry* record_table = nullptr;
int64_t record_capacity = 0;
int64_t record_count = 0;

// Passing text as an argument to "%s" keeps a percent sign in it from being read as a conversion.
void fatal_error(const char* text) { fatal(4, "%s", text); }
