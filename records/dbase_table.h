// The layout of a dBase table read from its header: the version, where the records begin, their
// length and count, and the fields by name, type and place.
//
// Two header forms: dBase II (version 2, 521 bytes: the record count at 1-2, the record length
// at 6-7, 32 field descriptors of 16 bytes from 8) and the dBase III family (versions 0x03,
// 0x83 with a .DBT memo file, 0xF5 FoxPro with a .FPT memo file: the count at 4-7, the header
// length at 8-9, the record length at 10-11, descriptors of 32 bytes from 32 up to a 0x0D).
// Every record begins with its deletion flag; the fields follow in descriptor order. A table
// ends after its last record, with a 0x1A end byte or without one.
//
// A header is a table's only when all of it agrees: the descriptors end within the header, the
// record length is one more than the sum of the field lengths, and the file holds exactly the
// records the header counts (and maybe the end byte). So a text or binary file that happens to
// begin with a version byte is not taken for a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DbaseField {
    std::string name;    // as the header holds it (upper case by convention)
    char type = 'C';     // C N F D L M, or another writer's letter
    int64_t start = 0;   // offset in the record, from 0 (the deletion flag is offset 0)
    int64_t length = 0;  // bytes
};

struct DbaseTable {
    uint8_t version = 0;
    int64_t header_length = 0;  // the records begin here
    int64_t record_length = 0;  // with the deletion flag
    int64_t record_count = 0;   // as the header says
    std::vector<DbaseField> fields;
};

// What the first bytes of a file say about it.
enum class DbaseHeaderKind {
    kNotTable,     // no table header: the file is not a table
    kTable,        // a table of a version the sort knows
    kOtherTable,   // a sound dBase III style header of another version (dBase IV, Visual
                   // FoxPro...), or a sound header whose file size does not agree with it
};

// Reads the header from the first size bytes of a file of file_size bytes (the whole header
// when the file holds it: 521 bytes for dBase II, the header length for the others).
DbaseHeaderKind read_dbase_table(const uint8_t* bytes, size_t size, int64_t file_size,
                                 DbaseTable& table);

// The bytes of the header to read before read_dbase_table can judge it (32 first, then the
// header length they give).
constexpr size_t kDbaseHeaderProbe = 32;
int64_t dbase_header_bytes(const uint8_t* probe, size_t size);

// The field named name, compared without regard to ASCII case; null when there is none.
const DbaseField* find_dbase_field(const DbaseTable& table, const std::string& name);

// True when two tables have the same fields (names, types, places and lengths) and record
// length: the records of one can stand in the other.
bool same_dbase_layout(const DbaseTable& a, const DbaseTable& b);

// The memo file of a table of version at path: the name with its extension (after the last dot
// of the last component) replaced by DBT for 0x83 or FPT for 0xF5, in the case of the
// extension it replaces (dbt for .dbf); empty for a version without a memo file.
std::string dbase_memo_name(const std::string& path, uint8_t version);
