// dBase tables: reading the header, listing the fields, finding a field by name.
#pragma once

#include <cstdint>

constexpr int kMaxFieldNames = 136;  // room of the field name table, null entry included

// Looks at a sort input named name (upper case): sets file_type to its dBase version byte, or 0
// for a plain file, and loads a dBase III family header into dbase3_header.
void read_dbase_header(const char* name, uint8_t& file_type, uint8_t* dbase3_header);

// Clear the screen and list the fields; return the record length.
int list_dbase2_fields(const uint8_t* dbase2_header);
int list_dbase3_fields(const uint8_t* dbase3_header, int first, int& last_field_index);

// Lookup by name: start (1-based record position) is -1 when the field cannot be used.
void find_dbase2_field(const uint8_t* dbase2_header, const char* name, int& start, int& length,
                       char& type);
void find_dbase3_field(const uint8_t* dbase3_header, const char* name, int& start, int& length,
                       char& type);

// Fill field_names (kMaxFieldNames entries) with pointers to the names in the header, then a
// null entry; return the number of names.
int build_dbase2_name_table(const uint8_t* dbase2_header, const char** field_names);
int build_dbase3_name_table(const uint8_t* dbase3_header, const char** field_names);

// Record length of the dBase III family table, computed by the first listing; 0 before it.
extern int dbase3_record_length;

// Paging of the dBase III family list ('+' and '-'): the first field index of the next and of
// the previous page. The first page holds the deletion entry and 35 fields, every later page 36,
// so every field shows on some page; next stays put on the last page.
int dbase3_next_page_start(int list_top, int last_field_index);
int dbase3_previous_page_start(int list_top);

// The memo file beside a table: table_name with its extension replaced by DBT (version 0x83) or
// FPT (0xF5), or the extension added when the name has none. out has room for 256 bytes; false
// (out empty) when the version has no memo file or the name does not fit.
bool memo_file_name(const char* table_name, uint8_t version, char* out);
