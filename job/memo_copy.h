// Copying the memo file of a sorted dBase table beside the sorted table.
#pragma once

#include <cstdint>

// The memo file name of a table: the table name with its extension replaced by .DBT (version
// 0x83) or .FPT (0xF5), or added when the name has none. out holds kNameSize bytes.
void memo_file_name(const char* table_name, uint8_t version, char* out);

// Copies input_memo to output_memo (a ':' name selects the user output exit) and ends the copy
// with one 0x1A byte, as the job's other outputs.
void copy_memo_file(const char* input_memo, char* output_memo);
