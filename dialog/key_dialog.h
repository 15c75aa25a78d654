// The key field dialog: position, length, type and sequence of each sort key.
#pragma once

#include <cstdint>

// Kept for the whole run, so the dBase III field list keeps its page from key to key.
extern int list_top;          // index of the first field on the page of the field list
extern int last_field_index;  // index of the table's last field, set by the first listing

// Asks for the keys (at most 31) into sort_params.keys, then binds their comparators.
void ask_keys(uint8_t* dbase3_header);

// Asks where key key_number lies; returns its position (1-4096), or 0 when no key follows.
// A dBase field found by name also sets length and type; delimited records set length to -1;
// otherwise both are left alone.
int ask_key_position(uint8_t* dbase2_header, uint8_t* dbase3_header, int& length, char& type,
                     int key_number, int record_length);

// Asks the type question once: the stored type code, or 0 after showing the help lines.
char ask_key_type();
